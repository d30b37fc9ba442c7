// Text layers: the outline's colour and stroke, the selection frame and the drag's
// clamp as tables; the frame encloses the drawn text, CJK lines included; a layer of spaces paints nothing; the same layers on a small stage
// and on the output agree when scaled; the text sheet's confirm, delete and keyboard.

#include "test_main.h"

#include "run_task.h"

#include "stickers/sticker_texts.h"
#include "stickers/text_sheet.h"

#include "sticker_world.h"

#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTest>

using namespace mv;
using namespace mv::stickers;

namespace textstest {

// Gives the tests a picture whose alpha channel is the result: the canvas starts fully
// transparent, so every pixel with alpha was put there by paintStickerTexts. The painter's size
// and the layers' reference size are the same w by h, which lets one list of layers be drawn at
// 300 and at 512 px and compared.
QImage painted(int w, int h, const QList<StickerText> &layers)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill inkBox would find ink that
    // nobody painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintStickerTexts(p, QSizeF(w, h), layers);
    return image;
}

// The box of the pixels that are not transparent, in fractions of the picture.
QRectF inkBox(const QImage &image)
{
    // The edges start inside out, left and top at the far end and right and bottom at -1, so the
    // first ink pixel sets all four, and r stays -1 when there is none.
    int l = image.width(), t = image.height(), r = -1, b = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Pixels at half opacity or less do not count, which keeps the faint antialiased rim
            // of a glyph from moving the box by a pixel between two sizes.
            if (qAlpha(line[x]) > 128) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
        }
    }
    // No ink gives a null rectangle, which callers test with isNull() before they use the numbers.
    if (r < 0)
        return {};
    // r and b are the last ink column and row themselves, hence the + 1: ink in columns 10 to 19
    // of a 100 px wide picture gives left 0.1 and width 0.1. Fractions make boxes from canvases of
    // different sizes comparable.
    return QRectF(double(l) / image.width(), double(t) / image.height(), double(r + 1 - l) / image.width(),
                  double(b + 1 - t) / image.height());
}

} // namespace textstest

using namespace textstest;

// Most slots here call the layout and paint functions directly and need no window; only the two
// sheet tests build a StickerWorld. The data slots hold the expected numbers, and the slot of the
// same name without _data runs once for each row.
class TestStickerTexts : public QObject {
    Q_OBJECT
    std::unique_ptr<stickertest::StickerWorld> world;

private slots:
    // Runs after each test and each data row, also after a failed one, so a sheet left open by one
    // row cannot be found by the next row's findChild.
    void cleanup() { world.reset(); }

    void outlineColourAndStroke_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QColor>("stroke");
        QTest::addColumn<double>("width");
        // The stroke is 0.16 of the font's pixel size, and that is stage times size: 512 * 0.13 =
        // 66.56 px of font gives a stroke of about 10.65 px.
        QTest::newRow("white text, black stroke") << QColor(Qt::white) << 0.13 << 512 << QColor(Qt::black) << 512 * 0.13 * 0.16;
        QTest::newRow("black text, white stroke") << QColor(Qt::black) << 0.13 << 512 << QColor(Qt::white) << 512 * 0.13 * 0.16;
        // The colour rows check that the outline goes by how light the text is and not by whether
        // it is exactly white or black.
        QTest::newRow("yellow is light") << QColor(0xFF, 0xC5, 0x3D) << 0.24 << 300 << QColor(Qt::black) << 300 * 0.24 * 0.16;
        QTest::newRow("blue is dark") << QColor(0x33, 0x90, 0xEC) << 0.13 << 300 << QColor(Qt::white) << 300 * 0.13 * 0.16;
        // 150 * 0.07 = 10.5 px of font would give a stroke of 1.68 px, so the lower limit of 2 px
        // applies.
        QTest::newRow("small font keeps 2 px") << QColor(Qt::white) << 0.07 << 150 << QColor(Qt::black) << 2.0;
    }
    void outlineColourAndStroke()
    {
        QFETCH(QColor, text);
        QFETCH(double, size);
        QFETCH(int, stage);
        QFETCH(QColor, stroke);
        QFETCH(double, width);
        QCOMPARE(stickerOutlineColour(text), stroke);
        // qFuzzyCompare is relative and unsuited to zero; the limit of 2 px keeps the expected
        // widths away from it.
        QVERIFY(qFuzzyCompare(stickerOutlineWidth(stage * size), width));
    }

    void selectionFrame_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("stage");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wraps"); // a taller frame holds the wrapped lines
        // The width is estimated at 0.9 of the font size per character: one character at 300 *
        // 0.13 = 39 px makes 35.1 px, which is raised to the minimum of 60.
        QTest::newRow("one character: 60 px") << "A" << 300.0 << 60.0 << false;
        // The emoji and its skin tone are two code points and four UTF-16 units. Counted by units
        // the frame would be 4 * 35.1 = 140.4 px wide, so this row fails if the count is not by
        // visible characters.
        QTest::newRow("one emoji with a skin tone is one character") << "👍🏽" << 300.0 << 60.0 << false;
        // The stage's width wins over the minimum, otherwise the frame would be wider than the
        // stage itself.
        QTest::newRow("narrow stage caps the minimum") << "A" << 50.0 << 50.0 << false;
        // 40 * 35.1 = 1404 px is cut to the stage's 300, and the text has to wrap.
        QTest::newRow("forty characters: the stage width") << QString(40, QLatin1Char('W')) << 300.0 << 300.0 << true;
        // Between the two limits the estimate is used as it is: 5 * 35.1 = 175.5 px.
        QTest::newRow("five characters") << "abcde" << 300.0 << 5 * 300 * 0.13 * 0.9 << false;
    }
    void selectionFrame()
    {
        QFETCH(QString, text);
        QFETCH(double, stage);
        QFETCH(double, width);
        QFETCH(bool, wraps);
        // Only the text is set, so the expected numbers also pin the layer's defaults: size 0.13
        // and the centre at (0.5, 0.82).
        StickerText layer;
        layer.text = text;
        const QRectF frame = stickerTextFrame(layer, QSizeF(stage, stage));
        QVERIFY2(qAbs(frame.width() - width) < 1e-9, qPrintable(QString::number(frame.width())));
        // A single line gets exactly 1.5 times the font size, 58.5 px on a 300 px stage. For
        // wrapped text only a lower bound is checked, two lines of 1.1 times the font size or 85.8
        // px, because the number of lines depends on the font.
        if (wraps)
            QVERIFY(frame.height() > 2 * 1.1 * stage * 0.13);
        else
            QVERIFY2(qAbs(frame.height() - 1.5 * stage * 0.13) < 1e-9, qPrintable(QString::number(frame.height())));
        QVERIFY(qAbs(frame.center().x() - 0.5 * stage) < 1e-9);
        QVERIFY(qAbs(frame.center().y() - 0.82 * stage) < 1e-9);
    }

    // The frame holds what is drawn: lines of wide CJK glyphs, a wrapped caption and an
    // outlined word all lie inside it, on a small stage and on the output alike.
    void theFrameEnclosesTheDrawnText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("outline");
        QTest::addColumn<int>("stage");
        // Full-width glyphs are about as wide as the font size, so 0.9 of it per character is too
        // little here: seven glyphs at 39 px need about 273 px, while the estimate gives 245.7.
        // The frame has to follow the real text.
        QTest::newRow("a CJK line") << QStringLiteral("今天也要开心鸭") << 0.13 << true << 300;
        QTest::newRow("a CJK line, large, on the output") << QStringLiteral("好耶好耶") << 0.24 << true << 512;
        QTest::newRow("CJK without outline") << QStringLiteral("周末愉快") << 0.13 << false << 300;
        QTest::newRow("a wrapped CJK caption") << QStringLiteral("这是一句很长很长的中文字幕会换到下一行去") << 0.13 << true << 300;
        QTest::newRow("a Latin word") << QStringLiteral("WOW") << 0.2 << true << 300;
        QTest::newRow("CJK and emoji") << QStringLiteral("干杯🍻🎉") << 0.16 << true << 300;
    }
    void theFrameEnclosesTheDrawnText()
    {
        QFETCH(QString, text);
        QFETCH(double, size);
        QFETCH(bool, outline);
        QFETCH(int, stage);
        StickerText layer;
        layer.text = text;
        layer.size = size;
        layer.outline = outline;
        // The layer sits in the middle so that large or wrapped text is not cut off by the canvas
        // edge, which would make the ink box smaller than what the layer really draws.
        layer.y = 0.5;
        const QRectF ink = inkBox(painted(stage, stage, {layer}));
        // Without ink the comparison below would say nothing about the frame, for instance when no
        // glyph was drawn at all.
        QVERIFY(!ink.isNull());
        // inkBox answers in fractions and the frame is in pixels, so the ink is scaled back to the
        // stage before the two are compared.
        const QRectF drawn(ink.x() * stage, ink.y() * stage, ink.width() * stage, ink.height() * stage);
        const QRectF frame = stickerTextFrame(layer, QSizeF(stage, stage));
        QVERIFY2(frame.contains(drawn), qPrintable(QStringLiteral("ink %1,%2 %3x%4 outside the frame %5,%6 %7x%8")
                                                       .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())
                                                       .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        QVERIFY(frame.width() <= stage);
        // Centred on the layer's point.
        QVERIFY(qAbs(frame.center().x() - 0.5 * stage) < 1e-6);
        QVERIFY(qAbs(frame.center().y() - 0.5 * stage) < 1e-6);
    }

    // Emoji keep their colours in a layer, outlined or not, and stroking an outlined
    // layer does not spoil how emoji draw afterwards (the outlined rows come first).
    void emojiShowInTheirColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("outline");
        QTest::newRow("emoji, outlined") << QStringLiteral("🍻🎉") << true;
        QTest::newRow("CJK and emoji, outlined") << QStringLiteral("干杯🍻") << true;
        QTest::newRow("emoji, plain") << QStringLiteral("🍻🎉") << false;
        QTest::newRow("emoji, outlined again") << QStringLiteral("🎉") << true;
    }
    void emojiShowInTheirColours()
    {
        QFETCH(QString, text);
        QFETCH(bool, outline);
        StickerText layer;
        layer.text = text;
        layer.outline = outline;
        layer.size = 0.16;
        layer.y = 0.5;
        const QImage image = painted(300, 300, {layer});
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                // White text and its black stroke have no saturation, so only the emoji's own
                // colours can count. The alpha limit leaves out blended edge pixels.
                coloured += c.alpha() > 200 && c.hsvSaturation() > 100 ? 1 : 0;
            }
        // The limit is low on purpose: emoji drawn as plain filled or stroked shapes would give
        // hardly any saturated pixels, while one colour emoji at 48 px gives many more.
        QVERIFY2(coloured > 150, qPrintable(QString::number(coloured)));
    }

    void dragStopsAtTheEdge_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("centre");
        // The delta is in stage pixels and the centre in fractions: 0.5 + 30 / 300 = 0.6 and 0.82
        // - 60 / 300 = 0.62.
        QTest::newRow("inside") << QPointF(30, -60) << QPointF(0.6, 0.62);
        // Unclamped this would be 0.5 + 3 = 3.5. The centre stops at 0.95, and at 0.05 on the
        // other side, so part of the layer stays on the stage and can be dragged back.
        QTest::newRow("past the right and bottom") << QPointF(900, 900) << QPointF(0.95, 0.95);
        QTest::newRow("past the left and top") << QPointF(-900, -900) << QPointF(0.05, 0.05);
    }
    void dragStopsAtTheEdge()
    {
        QFETCH(QPointF, delta);
        QFETCH(QPointF, centre);
        StickerText layer;
        layer.text = QStringLiteral("hi");
        const StickerText moved = stickerTextMoved(layer, delta, QSizeF(300, 300));
        QVERIFY(qAbs(moved.x - centre.x()) < 1e-9);
        QVERIFY(qAbs(moved.y - centre.y()) < 1e-9);
        // A move changes the position only; the text and size must come through as they were.
        QCOMPARE(moved.text, layer.text);
        QCOMPARE(moved.size, layer.size);
    }

    void aLayerOfSpacesPaintsNothing()
    {
        StickerText blank;
        blank.text = QStringLiteral("   ");
        QVERIFY(inkBox(painted(200, 200, {blank})).isNull());
        // The layout has to be empty too, not just the painting, so that code which measures the
        // block sees no text either.
        QVERIFY(stickerTextBlock(blank, QSizeF(200, 200)).isNull());
    }

    // The same layers on a 300 px stage and on the 512 px output: the painted ink lies in
    // the same place relative to the canvas, and the later layer covers the earlier one.
    void stageAndOutputAgree()
    {
        StickerText top;
        top.text = QStringLiteral("Hello there");
        top.x = 0.4;
        top.y = 0.25;
        top.size = 0.11;
        top.color = QColor(0xFF, 0x4D, 0x4F);
        StickerText bottom;
        bottom.text = QStringLiteral("好耶 a long caption that wraps onto more lines");
        bottom.size = 0.09;
        bottom.color = Qt::black;
        const QList<StickerText> layers{top, bottom};
        const QImage stage = painted(300, 300, layers);
        const QImage output = painted(512, 512, layers);
        // Each layer is painted alone here. In the joint picture one layer's ink could hide that
        // the other has shifted.
        for (const StickerText &one : layers) {
            const QRectF small = inkBox(painted(300, 300, {one}));
            const QRectF big = inkBox(painted(512, 512, {one}));
            QVERIFY(!small.isNull());
            // 0.02 is 6 px on the stage and about 10 px on the output, room for glyph
            // rasterisation and rounding that differ between font sizes.
            const double tol = 0.02;
            QVERIFY2(qAbs(small.left() - big.left()) < tol && qAbs(small.top() - big.top()) < tol
                         && qAbs(small.width() - big.width()) < tol && qAbs(small.height() - big.height()) < tol,
                     qPrintable(QStringLiteral("%1,%2 %3x%4 vs %5,%6 %7x%8")
                                    .arg(small.left()).arg(small.top()).arg(small.width()).arg(small.height())
                                    .arg(big.left()).arg(big.top()).arg(big.width()).arg(big.height())));
            // The laid-out block is the same fraction of either canvas.
            const QRectF a = stickerTextBlock(one, QSizeF(300, 300));
            const QRectF b = stickerTextBlock(one, QSizeF(512, 512));
            // The layout is held to a far tighter tolerance than the ink, since it must scale
            // exactly: a line that wrapped at a different word on one canvas would show here.
            QVERIFY(qAbs(a.width() / 300 - b.width() / 512) < 1e-6);
            QVERIFY(qAbs(a.center().x() / 300 - one.x) < 1e-6);
        }
        // The output scaled down to the stage's size looks like the stage.
        const QImage scaled = output.scaled(300, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        qint64 diff = 0, count = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const int sa = qAlpha(stage.pixel(x, y));
                const int oa = qAlpha(scaled.pixel(x, y));
                // Pixels empty in both pictures are left out; counting them would thin the average
                // until even misplaced text passed.
                if (sa > 0 || oa > 0) {
                    diff += qAbs(sa - oa);
                    ++count;
                }
            }
        QVERIFY(count > 0);
        // The limit is a mean alpha difference of 40 out of 255 over the inked pixels, which
        // allows for the smoothing of the scaled picture.
        QVERIFY2(double(diff) / count < 40, qPrintable(QString::number(double(diff) / count)));
        // The wrapped caption stays within 96 % of the width.
        const QRectF wrapped = inkBox(painted(512, 512, {bottom}));
        // The 0.03 is slack for ink beyond the layout width, such as the outline, whose stroke
        // here is 0.09 * 0.16 = 0.0144 of the canvas.
        QVERIFY(wrapped.width() <= 0.96 + 0.03);
        // More than two font sizes of ink height, 0.18 of the canvas, shows that the caption
        // really wrapped and the width check was not met by a short line.
        QVERIFY(wrapped.height() > 2 * 0.09 * 1.0);
    }

    // Outlined white text is ringed in black: the darkest pixel near its ink is black.
    void outlinedWhiteTextIsRingedInBlack()
    {
        StickerText layer;
        layer.text = QStringLiteral("O");
        layer.size = 0.24;
        layer.y = 0.5;
        // Colour and outline are left at their defaults, white and outlined; the second picture
        // differs only in the outline flag.
        const QImage with = painted(200, 200, {layer});
        layer.outline = false;
        const QImage without = painted(200, 200, {layer});
        int blackWith = 0, blackWithout = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const QRgb a = with.pixel(x, y);
                const QRgb b = without.pixel(x, y);
                // The alpha test is needed because a transparent pixel also has a grey value of 0
                // and the whole empty canvas would count as black.
                blackWith += qAlpha(a) > 200 && qGray(a) < 40;
                blackWithout += qAlpha(b) > 200 && qGray(b) < 40;
            }
        QVERIFY(blackWith > 100);
        QCOMPARE(blackWithout, 0);
    }

    // Walks one new text through the sheet by keyboard and reads the layer that the launched task
    // returns. The steps build on each other: the values set along the way are the ones compared
    // at the end.
    void sheetConfirmsTrimmedText()
    {
        world = std::make_unique<stickertest::StickerWorld>(QStringLiteral("tia"));
        // A widget reports focus only in an active window, so the wait for the field's focus
        // further down depends on this.
        world->top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&world->top));
        // No layer is passed, which means a new text. The task stays open until the sheet closes,
        // and out then holds its result.
        auto out = zt::launch(showTextSheet(world->base, std::nullopt));
        TextSheet *sheet = nullptr;
        // The sheet may appear only after some turns of the event loop, so the search is repeated
        // in the wait, which also fills the pointer.
        QVERIFY(QTest::qWaitFor([&] { return (sheet = world->top.findChild<TextSheet *>()) && sheet->isVisible(); }));
        QVERIFY(QTest::qWaitFor([&] { return sheet->field()->hasFocus(); }));
        QTest::keyClicks(sheet->field(), QStringLiteral("   "));
        QVERIFY(!sheet->canConfirm());
        // Return in the field must respect the same rule as the button: with only spaces typed the
        // task stays open.
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QVERIFY(!out->done);
        sheet->field()->setText(QString(60, QLatin1Char('x')));
        // The field holds at most 40 characters, and this goes for text set by code as well as for
        // typing.
        QCOMPARE(sheet->field()->text().size(), 40);
        sheet->field()->setText(QStringLiteral("  Hi!  "));
        // The keyboard reaches the palette: Tab to a swatch, Space picks it.
        QWidget *third = sheet->swatches().at(2);
        third->setFocus(Qt::TabFocusReason);
        QTest::keyClick(third, Qt::Key_Space);
        QCOMPARE(sheet->colour(), QColor(0xFF, 0x4D, 0x4F));
        QVERIFY(!third->accessibleName().isEmpty());
        sheet->outlineSwitch()->setFocus(Qt::TabFocusReason);
        // The outline starts switched on, so one press turns it off.
        QTest::keyClick(sheet->outlineSwitch(), Qt::Key_Return);
        QVERIFY(!sheet->outline());
        // The slider counts in thousandths of the stage: 200 comes back as a size of 0.2.
        sheet->sizeSlider()->setValue(200);
        // A new text has nothing to delete, so the button does not exist; the accessor returns
        // null.
        QVERIFY(!sheet->deleteButton());
        sheet->confirmButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sheet->confirmButton(), Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        // Two levels of optional: the outer one says the task delivered a result, the inner one
        // says the user confirmed a layer.
        QVERIFY(out->value && *out->value);
        const StickerText got = **out->value;
        // The spaces around the text are removed on confirming, not while typing.
        QCOMPARE(got.text, QStringLiteral("Hi!"));
        QCOMPARE(got.x, 0.5);
        QCOMPARE(got.y, 0.82);
        QCOMPARE(got.size, 0.2);
        QCOMPARE(got.color, QColor(0xFF, 0x4D, 0x4F));
        QVERIFY(!got.outline);
    }

    void sheetDeletesAndEscapeLeaves_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("delete") << true;
        QTest::newRow("escape") << false;
    }
    void sheetDeletesAndEscapeLeaves()
    {
        QFETCH(bool, remove);
        world = std::make_unique<stickertest::StickerWorld>(QStringLiteral("tib"));
        StickerText layer;
        layer.text = QStringLiteral("old");
        layer.color = Qt::black;
        // Passing a layer opens the sheet for editing: its text and colour are filled in and a
        // delete button is there.
        auto out = zt::launch(showTextSheet(world->base, layer));
        TextSheet *sheet = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (sheet = world->top.findChild<TextSheet *>()) && sheet->isVisible(); }));
        QCOMPARE(sheet->field()->text(), QStringLiteral("old"));
        QCOMPARE(sheet->colour(), QColor(Qt::black));
        QVERIFY(sheet->deleteButton());
        if (remove) {
            sheet->deleteButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(sheet->deleteButton(), Qt::Key_Return);
        } else {
            // The key goes to the text field, where the focus would be while typing, and still has
            // to close the sheet.
            QTest::keyClick(sheet->field(), Qt::Key_Escape);
        }
        QVERIFY(QTest::qWaitFor([&] { return out->done; }));
        QVERIFY(out->value);
        // The caller tells the two ways out apart by the result: deleting returns a layer with
        // empty text, leaving returns no layer, so the old one can stay unchanged.
        if (remove) {
            QVERIFY(*out->value);
            QVERIFY((**out->value).text.isEmpty());
        } else {
            QVERIFY(!*out->value);
        }
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated .moc has to be included
// here, after the class, or its meta-object is missing at link time.
ZINDLE_TEST(TestStickerTexts)
#include "tst_sticker_texts.moc"
