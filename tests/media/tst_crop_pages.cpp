// The crop pages: the free frame's hit test, drag rules and full-resolution output, the
// square crop's pan limits and 512 × 512 output, drags with QTest mouse events, an
// encoder that gives nothing (the page can be used again), and leaving without a result.

#include "test_main.h"
#include "media/shot_looks.h"

#include "core/appearance.h"
#include "core/lang.h"
#include "media/crop_pages.h"
#include "media/shrink_image.h"
#include "test_pictures.h"
#include "page_host.h"

#include <QApplication>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace mv;

// Checks picture cropping at two levels: plain functions called with numbers, and whole pages
// shown, dragged and keyed as a user would. Geometry cases are tables: a _data() slot fills typed
// columns, and the slot of the same name runs once for each row, fetching them by column name. The
// two declarations here let a handle and a crop travel in those columns. Page cases wait for
// loaded() before touching a page, then act and read its state back. Cases about a page's result
// push it on a Host, whose outcome tells whether the page has closed and with what value.
Q_DECLARE_METATYPE(mv::CropHandle)
Q_DECLARE_METATYPE(mv::CropFrac)

namespace {

using Host = mediatest::PageHost;

// Compares with a tolerance because the sides are sums of decimal fractions: 0.94 - 0.1 need not
// equal 0.84 to the last bit. A gap of 1e-9 is far below one pixel on a picture of any ordinary
// size.
bool near(const CropFrac &a, const CropFrac &b)
{
    return std::abs(a.left - b.left) < 1e-9 && std::abs(a.top - b.top) < 1e-9 && std::abs(a.right - b.right) < 1e-9 &&
           std::abs(a.bottom - b.bottom) < 1e-9;
}

} // namespace

class TestCropPages : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each data row, also when a check fails halfway, so a case that
    // switched to English can't change the texts the next one sees.
    void cleanup() { mvApplyLang(MvLang::zh); }

    // The points in reach lie up to 20 px off a side, inside or outside the frame: (320, 80) is 20
    // px right of and 20 px above the top right corner and still takes it.
    void hits_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<CropHandle>("handle");
        // The frame (100, 100)–(300, 250).
        QTest::addRow("corner wins over its edges") << QPointF(110, 115) << CropHandle::topLeft;
        QTest::addRow("top right") << QPointF(320, 80) << CropHandle::topRight;
        QTest::addRow("bottom left") << QPointF(90, 260) << CropHandle::bottomLeft;
        QTest::addRow("bottom right") << QPointF(299, 251) << CropHandle::bottomRight;
        QTest::addRow("left edge") << QPointF(95, 180) << CropHandle::left;
        QTest::addRow("right edge") << QPointF(310, 180) << CropHandle::right;
        QTest::addRow("top edge") << QPointF(200, 120) << CropHandle::top;
        QTest::addRow("bottom edge") << QPointF(200, 270) << CropHandle::bottom;
        QTest::addRow("inside") << QPointF(200, 180) << CropHandle::move;
        QTest::addRow("far outside") << QPointF(20, 180) << CropHandle::none;
        // x = 95 is 5 px from the left side's line, but y = 300 is 50 px below the frame's bottom.
        // Closeness to the line is not enough; the point must also lie along the side.
        QTest::addRow("beside an edge but past its end") << QPointF(95, 300) << CropHandle::none;
    }
    void hits()
    {
        QFETCH(QPointF, at);
        QFETCH(CropHandle, handle);
        QCOMPARE(frameHit(QRectF(QPointF(100, 100), QPointF(300, 250)), at), handle);
    }

    // Each row starts from the default crop, 0.06 to 0.94 both ways, and dx and dy are fractions
    // of the picture, not pixels. For the left side, 0.06 + 0.9 = 0.96 would pass the right side
    // at 0.94, so it halts kFrameMin before it.
    void drags_data()
    {
        QTest::addColumn<CropHandle>("handle");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<CropFrac>("after");
        QTest::addRow("left stops short of right") << CropHandle::left << 0.9 << 0.0
                                                   << CropFrac{0.94 - kFrameMin, 0.06, 0.94, 0.94};
        QTest::addRow("right stops at the border") << CropHandle::right << 0.5 << 0.0 << CropFrac{0.06, 0.06, 1, 0.94};
        QTest::addRow("top stops at the border") << CropHandle::top << 0.0 << -0.5 << CropFrac{0.06, 0, 0.94, 0.94};
        QTest::addRow("bottom stops short of top") << CropHandle::bottom << 0.0 << -2.0
                                                   << CropFrac{0.06, 0.06, 0.94, 0.06 + kFrameMin};
        QTest::addRow("corner moves two sides") << CropHandle::bottomRight << -0.1 << -0.2
                                                << CropFrac{0.06, 0.06, 0.84, 0.74};
        // Both shifts are cut to the 0.06 of room left: -0.5 becomes -0.06 and 0.5 becomes 0.06.
        // That gives 0 to 0.88 across and 0.12 to 1 down, so the frame stays 0.88 wide and high.
        // Limiting each side by itself would squash it.
        QTest::addRow("move keeps the size at a border") << CropHandle::move << -0.5 << 0.5
                                                         << CropFrac{0, 0.12, 0.88, 1};
        QTest::addRow("none moves nothing") << CropHandle::none << 0.3 << 0.3 << CropFrac{};
    }
    void drags()
    {
        QFETCH(CropHandle, handle);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(CropFrac, after);
        const CropFrac got = frameDrag(CropFrac{}, handle, dx, dy);
        // On a failure the four sides reached are printed, since a bare true or false would not
        // show which one went wrong.
        QVERIFY2(near(got, after), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(got.left).arg(got.top).arg(got.right).arg(got.bottom)));
    }

    // The smaller of the two ratios wins and the rest is split evenly: 1000 × 500 in 400 × 400
    // scales by 0.4 to 400 × 200, leaving 100 above and below. An invalid size gives an empty
    // rectangle.
    void fitting()
    {
        QCOMPARE(fitImageRect(QSize(1000, 500), QSizeF(400, 400)), QRectF(0, 100, 400, 200));
        QCOMPARE(fitImageRect(QSize(500, 1000), QSizeF(400, 400)), QRectF(100, 0, 200, 400));
        QCOMPARE(fitImageRect(QSize(), QSizeF(400, 400)), QRectF());
    }

    // The default frame keeps 0.88 of each side, so 1000 × 800 gives 880 × 704. The size is
    // counted in the picture's own pixels; no widget or screen scale takes part.
    void frameOutputAtFullResolution()
    {
        QImage image(1000, 800, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QByteArray png = frameCropPng(image, CropFrac{});
        QCOMPARE(imageSize(png), QSize(880, 704));
    }

    // The base makes the shorter side fill the 320 window: 320 / 500 = 0.64. The offset is
    // measured from the centred position, so its limit is half the overhang: (640 - 320) / 2 = 160
    // sideways and (320 - 320) / 2 = 0 vertically. At zoom 2 the height is 640, which gives 160
    // there too.
    void squarePanLimits_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("offset");
        // A 1000 × 500 picture: base 0.64, drawn 640 × 320 at zoom 1.
        QTest::addRow("sideways up to 160") << 1.0 << QPointF(500, 0) << QPointF(160, 0);
        QTest::addRow("not at all vertically") << 1.0 << QPointF(0, 90) << QPointF(0, 0);
        QTest::addRow("vertically at zoom 2") << 2.0 << QPointF(0, -500) << QPointF(0, -160);
    }
    void squarePanLimits()
    {
        QFETCH(double, scale);
        QFETCH(QPointF, delta);
        QFETCH(QPointF, offset);
        QCOMPARE(squareBase(QSize(1000, 500)), 0.64);
        QCOMPARE(squarePan(QSize(1000, 500), scale, {}, delta), offset);
    }

    // An offset allowed at one zoom can be too large at a smaller one. Here -160 fits at zoom 2,
    // but at zoom 1 the picture is exactly as high as the window, so setScale() has to limit the
    // offset again or an empty strip would show.
    void squareZoomOutPullsTheOffsetBack()
    {
        CropPage page(zt::pngBytes(QSize(1000, 500), Qt::blue), QStringLiteral("裁剪头像"));
        page.resize(400, 600);
        page.show();
        QTRY_VERIFY(page.loaded());
        page.setScale(2);
        page.pan({0, -500});
        QCOMPARE(page.offset(), QPointF(0, -160));
        page.setScale(1);
        QCOMPARE(page.offset(), QPointF(0, 0));
        // Dragged on the window with the mouse (the window is 320 logical px wide).
        QWidget *window = page.window320();
        // The offset is in the window's logical units while mouse events are in widget pixels, so
        // the 50 unit drag is multiplied by k. Cutting to whole pixels loses a little, hence the
        // 1.5 tolerance below.
        const double k = window->width() / kSquareWindow;
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(160, 160));
        QTest::mouseMove(window, QPoint(int(160 + 50 * k), 160));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(int(160 + 50 * k), 160));
        QVERIFY(std::abs(page.offset().x() - 50) < 1.5);
    }

    // Covers both directions of scaling: a 20 × 10 picture has to be enlarged, and a 3000 × 2000
    // one is cropped at zoom 3.
    void squareOutputIsAlways512()
    {
        QImage tiny(20, 10, QImage::Format_RGB32);
        tiny.fill(Qt::green);
        QCOMPARE(imageSize(squareCropPng(tiny, 1, {})), QSize(512, 512));
        QImage big(3000, 2000, QImage::Format_RGB32);
        big.fill(Qt::green);
        QCOMPARE(imageSize(squareCropPng(big, 3, {})), QSize(512, 512));
    }

    void frameDragsWithTheMouse()
    {
        FrameCropPage page(zt::pngBytes(QSize(400, 400), Qt::yellow));
        page.resize(500, 600);
        page.show();
        QTRY_VERIFY(page.loaded());
        QWidget *view = page.view();
        const QRectF frame = page.cropRect();
        // The frame must be wide enough for the 60 px drag; on a narrow one the minimum width
        // could stop the left side early and the position check would fail for the wrong reason.
        QVERIFY(frame.width() > 100);
        // The left edge dragged 60 px to the right.
        const QPoint from(int(frame.left()), int(frame.center().y()));
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QCOMPARE(page.handle(), CropHandle::left);
        QTest::mouseMove(view, from + QPoint(60, 0));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(60, 0));
        QCOMPARE(page.handle(), CropHandle::none);
        QVERIFY(std::abs(page.cropRect().left() - (frame.left() + 60)) < 1.5);
        // The opposite side must not follow; if it did, the press would have moved the whole frame
        // instead of resizing it.
        QCOMPARE(page.cropRect().right(), frame.right());
        // A press far outside takes nothing.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(page.handle(), CropHandle::none);
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(2, 2));
    }

    void encoderGivingNothingLeavesThePageUsable_data()
    {
        QTest::addColumn<bool>("square");
        QTest::addRow("square") << true;
        QTest::addRow("frame") << false;
    }
    void encoderGivingNothingLeavesThePageUsable()
    {
        QFETCH(bool, square);
        Host host;
        const QByteArray bytes = zt::pngBytes(QSize(300, 200), Qt::cyan);
        int encodes = 0;
        // Stands in for the real encoder and counts its calls, so the test can tell an encoder
        // that returned nothing from one that never ran.
        const PngEncoder nothing = [&](const QImage &) {
            ++encodes;
            return QByteArray();
        };
        QWidget *page = nullptr;
        if (square) {
            auto *p = new CropPage(bytes, QStringLiteral("裁剪头像"));
            p->setEncoder(nothing);
            page = p;
        } else {
            auto *p = new FrameCropPage(bytes);
            p->setEncoder(nothing);
            page = p;
        }
        const auto outcome = host.open(page, QStringLiteral("/crop"));
        // The page is held as a plain QWidget, so square decides which type it is cast back to; it
        // must be the same flag that chose the page above.
        const auto loaded = [&] { return square ? static_cast<CropPage *>(page)->loaded() : static_cast<FrameCropPage *>(page)->loaded(); };
        const auto busy = [&] { return square ? static_cast<CropPage *>(page)->busy() : static_cast<FrameCropPage *>(page)->busy(); };
        QTRY_VERIFY(loaded());
        if (square)
            static_cast<CropPage *>(page)->save();
        else
            static_cast<FrameCropPage *>(page)->save();
        // Checked straight after save() with no event loop run between, so the encoder has to be
        // called before save() returns. The page must then be neither busy nor closed, or the user
        // could not try again.
        QCOMPARE(encodes, 1);
        QVERIFY(!busy());
        QVERIFY(!outcome->done);
        // Escape leaves without a result.
        QTest::keyClick(host.nav, Qt::Key_Escape);
        QTRY_VERIFY(outcome->done);
        // Done with an empty value is how leaving differs from saving, where the value holds the
        // PNG bytes.
        QVERIFY(!outcome->value);
    }

    void keyboardReachesAndWorksEveryControl_data()
    {
        QTest::addColumn<bool>("square");
        QTest::addRow("square") << true;
        QTest::addRow("frame") << false;
    }
    void keyboardReachesAndWorksEveryControl()
    {
        QFETCH(bool, square);
        Host host;
        const QByteArray bytes = zt::pngBytes(QSize(300, 200), Qt::cyan);
        CropPage *squarePage = square ? new CropPage(bytes, QStringLiteral("裁剪头像")) : nullptr;
        FrameCropPage *framePage = square ? nullptr : new FrameCropPage(bytes);
        QWidget *page = square ? static_cast<QWidget *>(squarePage) : framePage;
        const auto outcome = host.open(page, QStringLiteral("/crop"));
        QTRY_VERIFY(square ? squarePage->loaded() : framePage->loaded());
        QWidget *action = square ? squarePage->action() : framePage->action();
        QWidget *picture = square ? squarePage->window320() : framePage->view();
        // Tab goes round every control of the page; each has a name.
        action->setFocus(Qt::TabFocusReason);
        QList<QWidget *> chain{action};
        // Eight steps bound the walk in case focus never comes back to the action; the chain would
        // then hold nine widgets and fail the count below.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == action)
                break;
            chain << QApplication::focusWidget();
        }
        QVERIFY(chain.contains(picture));
        QCOMPARE(chain.size(), square ? 4 : 3); // back, action, picture (and the zoom slider)
        for (QWidget *w : std::as_const(chain)) {
            // Focus that slipped out to a widget beyond the page shows up here, with its class
            // name in the message.
            QVERIFY2(page->isAncestorOf(w), w->metaObject()->className());
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
        }
        // The arrow keys move the picture or the frame.
        picture->setFocus(Qt::TabFocusReason);
        // The right arrow is used because this picture has room sideways: 300 × 200 is drawn 480 ×
        // 320 at zoom 1, 80 to spare on each side and none vertically.
        if (square) {
            const QPointF before = squarePage->offset();
            QTest::keyClick(picture, Qt::Key_Right);
            QVERIFY(squarePage->offset() != before);
        } else {
            const CropFrac before = framePage->crop();
            QTest::keyClick(picture, Qt::Key_Left);
            QVERIFY(framePage->crop().left < before.left);
            // The width must stay the same, which tells a move of the frame from a drag of its
            // left side.
            QVERIFY(qFuzzyCompare(framePage->crop().right - framePage->crop().left, before.right - before.left));
            // With Shift the bottom right corner moves: the frame narrows, its top left stays.
            const CropFrac moved = framePage->crop();
            QTest::keyClick(picture, Qt::Key_Left, Qt::ShiftModifier);
            QVERIFY(framePage->crop().right < moved.right);
            QCOMPARE(framePage->crop().left, moved.left);
            QCOMPARE(framePage->crop().top, moved.top);
        }
        // Enter on the action gives the picture.
        QTest::keyClick(action, Qt::Key_Return);
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->value);
        // The result travels as std::any and must hold exactly a QByteArray, or the cast throws. A
        // size that can be read from it shows the bytes are a picture.
        QVERIFY(!imageSize(std::any_cast<QByteArray>(*outcome->value)).isEmpty());
    }

    // The language is set before each page is built, and L() is evaluated after that, so the
    // expected text is the one for the current language. save() without a picture must not leave
    // the page stuck as busy.
    void undecodablePictureSaysSo()
    {
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            FrameCropPage page(QByteArray("not a picture"));
            page.show();
            QTRY_COMPARE(page.error(), L("这张图片打不开"));
            page.save();
            QVERIFY(!page.busy());
        }
    }

    // Renders the pages for a look (ZINDLE_SHOTS=folder), both languages.
    void shots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SHOTS");
        if (folder.isEmpty())
            QSKIP("set ZINDLE_SHOTS to a folder to render the pages");
        const ThemeMode theme = appThemeMode().value();
        // Puts the theme back on every way out, including the early return of a failed wait; the
        // language is left to cleanup().
        const auto restore = qScopeGuard([theme] { appThemeMode().set(theme); });
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(QColor(0x4c, 0x8b, 0xd6));
        {
            QPainter p(&picture);
            p.setBrush(QColor(0xf2, 0xb1, 0x3c));
            p.drawEllipse(QRect(250, 150, 300, 300));
        }
        const QByteArray bytes = encodePng(picture);
        for (const auto &[lang, dark] : mediatest::shotLooks()) {
            mvApplyLang(lang);
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            Host frame;
            auto *framePage = new FrameCropPage(bytes);
            frame.nav->pushRoute(framePage, RouteOptions::page(QStringLiteral("/f")));
            // Waits for the page to reach the host's top left corner as well as to load, so the
            // grab doesn't catch it while it is still sliding in.
            QTRY_VERIFY(framePage->loaded() && framePage->mapTo(&frame.top, QPoint()) == QPoint());
            frame.top.grab().save(folder + QStringLiteral("/framecrop-%1.png").arg(mediatest::shotTag(lang, dark)));
            Host square;
            auto *squarePage = new CropPage(bytes, QStringLiteral("裁剪头像"));
            square.nav->pushRoute(squarePage, RouteOptions::page(QStringLiteral("/c")));
            QTRY_VERIFY(squarePage->loaded() && squarePage->mapTo(&square.top, QPoint()) == QPoint());
            square.top.grab().save(folder + QStringLiteral("/crop-%1.png").arg(mediatest::shotTag(lang, dark)));
        }
    }
};

// The class has Q_OBJECT inside a .cpp, so the moc output is included below, after the class it
// refers to.
ZINDLE_TEST(TestCropPages)
#include "tst_crop_pages.moc"
