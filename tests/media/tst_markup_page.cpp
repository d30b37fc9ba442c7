// The markup page: the colour bar's colours, strokes, dots, the eraser, undo and redo,
// the result at full resolution with strokes as wide as they looked, the input bytes
// untouched when nothing was drawn, and strokes drawn with QTest mouse events on a
// small generated picture.

#include "test_main.h"
#include "media/shot_looks.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "media/markup_page.h"
#include "test_pictures.h"
#include "page_host.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;

namespace {

using Host = mediatest::PageHost;

// Most model tests use this 400 × 300 rectangle at the origin, so their points can be checked
// against its edges by eye: (-5, 50) is outside, (380, 280) is inside.
MarkupModel modelOver(QRectF rect = QRectF(0, 0, 400, 300))
{
    MarkupModel m;
    m.imageRect = rect;
    return m;
}

// One whole drag in three positions: press, halfway, end. The end goes through update() first
// because end() takes no point. Whether the drag draws or erases depends on m.eraser at the time
// of the call.
void line(MarkupModel &m, QPointF from, QPointF to)
{
    m.begin(from);
    m.update((from + to) / 2);
    m.update(to);
    m.end();
}

} // namespace

// The model tests call MarkupModel directly, with no widget or event loop. The page tests put a
// MarkupPage in a Host and must wait for loaded() before they use the model's imageRect.
class TestMarkupPage : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test, failed or skipped ones too, so a language set in shots() can't leak
    // into the next test.
    void cleanup() { mvApplyLang(MvLang::zh); }

    void colours_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("start is red") << 0.0 << QColor::fromHsvF(0, 0.86f, 1);
        QTest::addRow("below the start clamps") << -1.0 << QColor::fromHsvF(0, 0.86f, 1);
        // 0.39 is half of 0.78, the position where brown is expected, and the hue there is 165
        // degrees. fromHsvF takes the hue as a fraction of the circle, hence the division by 360.
        QTest::addRow("middle of the spectrum") << 0.39 << QColor::fromHsvF(float(165.0 / 360), 0.86f, 1);
        QTest::addRow("brown") << 0.78 << QColor(0x5A3A22);
        // The stretch from 0.78 to 1 is 0.22 wide; black lies 35 % into it, at 0.857, and grey 70
        // % into it, at 0.934.
        QTest::addRow("black") << 0.78 + 0.35 * 0.22 << QColor(Qt::black);
        QTest::addRow("grey") << 0.78 + 0.7 * 0.22 << QColor(0xBDBDBD);
        QTest::addRow("end is white") << 1.0 << QColor(Qt::white);
    }
    void colours()
    {
        QFETCH(double, x);
        QFETCH(QColor, colour);
        const QColor got = markupColor(x);
        // Each channel may be off by one, which leaves room for rounding between fractional and
        // 8-bit colours.
        QVERIFY2(std::abs(got.red() - colour.red()) <= 1 && std::abs(got.green() - colour.green()) <= 1 &&
                     std::abs(got.blue() - colour.blue()) <= 1,
                 qPrintable(got.name() + QStringLiteral(" vs ") + colour.name()));
    }

    void strokesUndoRedoAndErase()
    {
        MarkupModel m = modelOver();
        // A drag that starts outside the picture draws nothing, even into it.
        m.begin(QPointF(-5, 50));
        m.update(QPointF(100, 50));
        m.end();
        QVERIFY(m.strokes.isEmpty());
        // The refused press must not leave an undo step either, or the first undo would appear to
        // do nothing.
        QVERIFY(m.undo.isEmpty());
        // A tap is a dot: its point twice.
        m.begin(QPointF(10, 10));
        m.end();
        QCOMPARE(m.strokes.size(), 1);
        QCOMPARE(m.strokes[0].points, (QList<QPointF>{QPointF(10, 10), QPointF(10, 10)}));
        line(m, QPointF(100, 100), QPointF(200, 100));
        QCOMPARE(m.strokes.size(), 2);
        QCOMPARE(m.undo.size(), 2);
        // An eraser that touches nothing adds no step; one that removes does, once.
        m.eraser = true;
        line(m, QPointF(350, 250), QPointF(380, 280));
        QCOMPARE(m.undo.size(), 2);
        // The press is 15 px below the line at y = 100, and the move ends about 20 px from the dot
        // at (10, 10). Both strokes go in one drag, so undo grows from 2 to 3 and not to 4.
        m.begin(QPointF(150, 115));
        m.update(QPointF(12, 30));
        m.end();
        QVERIFY(m.strokes.isEmpty());
        QCOMPARE(m.undo.size(), 3);
        // One undo brings back both strokes, as the drag that removed them was a single step.
        QVERIFY(m.undoStep());
        QCOMPARE(m.strokes.size(), 2);
        QVERIFY(m.redoStep());
        QVERIFY(m.strokes.isEmpty());
        QVERIFY(m.undoStep());
        // A new stroke after an undo empties the redo steps.
        m.eraser = false;
        // Makes sure there is a redo step to lose; without it the check after the new stroke would
        // pass for nothing.
        QCOMPARE(m.redo.size(), 1);
        line(m, QPointF(50, 200), QPointF(60, 220));
        QVERIFY(m.redo.isEmpty());
        QVERIFY(!m.redoStep());
    }

    void resultStrokesAsWideAsOnScreen()
    {
        // A 4000 px wide picture shown 800 px wide: strokes 4.2 × 5 = 21 px wide.
        QImage picture(4000, 1000, QImage::Format_RGB32);
        picture.fill(Qt::white);
        MarkupModel m = modelOver(QRectF(0, 0, 800, 200));
        m.colorPos = 0.78 + 0.35 * 0.22; // black
        // At five times the size this runs from x = 500 to 3500 on row 500 of the picture.
        line(m, QPointF(100, 100), QPointF(700, 100));
        const QImage out = renderMarkup(picture, m.imageRect, m.strokes);
        QCOMPARE(out.size(), QSize(4000, 1000));
        // Column 2000 crosses the horizontal stroke at its middle, away from the ends, so its dark
        // pixels count the stroke's width. One pixel either way is allowed for soft edges.
        int dark = 0;
        for (int y = 0; y < out.height(); ++y)
            dark += qGray(out.pixel(2000, y)) < 128 ? 1 : 0;
        QVERIFY2(dark >= 20 && dark <= 22, qPrintable(QString::number(dark)));
        // Row 200 is 300 px above the stroke and must keep the white of the picture.
        QCOMPARE(qGray(out.pixel(2000, 200)), 255);
    }

    void pageDrawsAndReturns_data()
    {
        QTest::addColumn<bool>("draw");
        QTest::addRow("nothing drawn gives the bytes back") << false;
        QTest::addRow("a stroke gives a new picture") << true;
    }
    void pageDrawsAndReturns()
    {
        QFETCH(bool, draw);
        Host host;
        const QByteArray bytes = zt::pngBytes(QSize(200, 150), Qt::darkBlue);
        auto *page = new MarkupPage(bytes);
        const auto outcome = host.open(page, QStringLiteral("/markup"));
        QTRY_VERIFY(page->loaded());
        QWidget *canvas = page->canvas();
        // Read only after loading; the mouse points below are worked out from this rectangle.
        const QRectF r = page->model().imageRect;
        QVERIFY(r.width() > 50);
        if (draw) {
            const QPoint a = r.center().toPoint() - QPoint(30, 0);
            QTest::mousePress(canvas, Qt::LeftButton, {}, a);
            QTest::mouseMove(canvas, a + QPoint(30, 10));
            QTest::mouseMove(canvas, a + QPoint(60, 0));
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, a + QPoint(60, 0));
            QCOMPARE(page->model().strokes.size(), 1);
            // The tools come in the order cancel, undo, redo, brush, eraser, done, so index 1 is
            // undo.
            QVERIFY(page->tools().at(1)->isEnabled());
        }
        page->finish();
        QTRY_VERIFY(outcome->done);
        // Must hold before the value is dereferenced on the next line; a failed QVERIFY leaves the
        // test here.
        QVERIFY(outcome->value);
        const QByteArray out = std::any_cast<QByteArray>(*outcome->value);
        if (!draw) {
            QCOMPARE(out, bytes);
        } else {
            QVERIFY(out != bytes);
            QImage decoded;
            QVERIFY(decoded.loadFromData(out));
            // The result has the size of the input picture, not the size it was shown at.
            QCOMPARE(decoded.size(), QSize(200, 150));
        }
    }

    void encoderGivingNothingKeepsTheDrawing()
    {
        Host host;
        auto *page = new MarkupPage(zt::pngBytes(QSize(100, 100), Qt::gray));
        // Stands in for an encoder that fails: an empty array means there is no picture to return.
        page->setEncoder([](const QImage &) { return QByteArray(); });
        const auto outcome = host.open(page, QStringLiteral("/markup"));
        QTRY_VERIFY(page->loaded());
        MarkupModel &m = page->model();
        line(m, m.imageRect.center(), m.imageRect.center() + QPointF(20, 20));
        page->finish();
        // Checked straight after finish(), with no event loop in between: the page must be usable
        // again and still open, with the stroke in its model.
        QVERIFY(!page->busy());
        QVERIFY(!outcome->done);
        QCOMPARE(m.strokes.size(), 1);
        // Escape leaves without a result.
        QTest::keyClick(host.nav, Qt::Key_Escape);
        QTRY_VERIFY(outcome->done);
    }

    void toolsAreNamedAndReachable()
    {
        MarkupPage page(zt::pngBytes(QSize(10, 10), Qt::red));
        for (QWidget *t : page.tools())
            QVERIFY(!t->accessibleName().isEmpty());
        // Pins the count that the indices in the other tests rely on.
        QCOMPARE(page.tools().size(), 6);
    }

    // Tab walks from the colour bar through every tool that can act; Space and Enter
    // work them; Escape leaves without a result.
    void keyboardWorksTheTools()
    {
        Host host;
        auto *page = new MarkupPage(zt::pngBytes(QSize(120, 90), Qt::darkGreen));
        const auto outcome = host.open(page, QStringLiteral("/markup"));
        QTRY_VERIFY(page->loaded());
        MarkupModel &m = page->model();
        line(m, m.imageRect.center(), m.imageRect.center() + QPointF(20, 10));
        // The stroke went straight into the model, past the page's mouse handling, so the page has
        // to catch up before undo can take the focus.
        page->refresh();
        const QList<QWidget *> tools = page->tools();
        QWidget *bar = page->colorBar();
        bar->setFocus(Qt::TabFocusReason);
        QVERIFY(bar->hasFocus());
        QTest::keyClick(bar, Qt::Key_Right);
        QVERIFY(m.colorPos > 0);
        // Cancel, undo, brush, eraser and done take the focus in turn; redo has nothing to do.
        QList<QWidget *> reached;
        for (int i = 0; i < 5; ++i) {
            // Each Tab goes to the widget that has the focus now, since the one before moved it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QCOMPARE(reached, (QList<QWidget *>{tools[0], tools[1], tools[3], tools[4], tools[5]}));
        QTest::keyClick(tools[4], Qt::Key_Space);
        QVERIFY(m.eraser);
        QTest::keyClick(tools[3], Qt::Key_Return);
        QVERIFY(!m.eraser);
        QTest::keyClick(tools[1], Qt::Key_Space);
        QVERIFY(m.strokes.isEmpty());
        // Undo has just made a redo step, so the tool that Tab skipped above accepts the focus
        // now.
        QVERIFY(tools[2]->focusPolicy() & Qt::TabFocus);
        // Key_Enter is the keypad's key and Key_Return the main one; the test uses both.
        QTest::keyClick(tools[2], Qt::Key_Enter);
        QCOMPARE(m.strokes.size(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(outcome->done);
        // An empty value is what tells leaving from finishing, as both set done.
        QVERIFY(!outcome->value);
    }

    // Renders the page for a look (ZINDLE_SHOTS=folder), both languages.
    void shots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SHOTS");
        if (folder.isEmpty())
            QSKIP("set ZINDLE_SHOTS to a folder to render the page");
        const ThemeMode theme = appThemeMode().value();
        // Restores the theme even when a QVERIFY in the loop returns early; the language is left
        // to cleanup().
        const auto restore = qScopeGuard([theme] { appThemeMode().set(theme); });
        for (const auto &[lang, dark] : mediatest::shotLooks()) {
            // Language and theme are set before the page is built, and each look gets a new page.
            mvApplyLang(lang);
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            MarkupPage page(zt::pngBytes(QSize(600, 400), QColor(0x4c, 0x8b, 0xd6)));
            page.resize(480, 720);
            page.show();
            QTRY_VERIFY(page.loaded());
            MarkupModel &m = page.model();
            m.colorPos = 0.1;
            line(m, m.imageRect.center() - QPointF(80, 20), m.imageRect.center() + QPointF(60, 30));
            page.refresh();
            page.grab().save(folder + QStringLiteral("/markup-%1.png").arg(mediatest::shotTag(lang, dark)));
        }
    }
};

ZINDLE_TEST(TestMarkupPage)
#include "tst_markup_page.moc"
