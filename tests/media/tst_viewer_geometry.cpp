// The media viewer's arithmetic: where a picture of a ratio sits, how a dismiss drag
// scales and lightens it and when its release closes, the keyboard table by page kind
// and page count, zoom clamps and snapping, and the video clocks.

#include "test_main.h"

#include "media/viewer_geometry.h"

#include <QTest>

using namespace mv;

// Lets the enum travel through QVariant, which carries the values of a test table from addColumn
// to QFETCH. The macro specialises a Qt template, so it stands at global scope and ahead of
// keyboardTable_data, where the type is first used as a column.
Q_DECLARE_METATYPE(mv::ViewerKey)

namespace {

// Compares the four numbers with an absolute tolerance. Qt's relative fuzzy compare is of little
// use against 0, and several expected rectangles start at 0.
bool near(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) < 1e-6 && std::abs(a.top() - b.top()) < 1e-6 &&
           std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row. The values in a
// row must follow the order and the types of the columns.
class TestViewerGeometry : public QObject {
    Q_OBJECT

private slots:
    // The ratio is width divided by height, and the spare room is split evenly. In the first row a
    // width of 400 at ratio 2 gives a height of 200, and (800 - 200) / 2 puts the top at 300. In
    // the second the height of 400 is the limit: 400 x 0.5 = 200 wide, with (800 - 200) / 2 = 300
    // on the left.
    void containRectCentres_data()
    {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("wide picture in a tall box") << QSizeF(400, 800) << 2.0 << QRectF(0, 300, 400, 200);
        QTest::newRow("tall picture in a wide box") << QSizeF(800, 400) << 0.5 << QRectF(300, 0, 200, 400);
        QTest::newRow("same ratio fills") << QSizeF(300, 200) << 1.5 << QRectF(0, 0, 300, 200);
        // A ratio of zero or less can't shape a rectangle, so 0.75 takes its place: 300 x 0.75 =
        // 225 wide, and (300 - 225) / 2 = 37.5 on the left.
        QTest::newRow("no ratio counts as 0.75") << QSizeF(300, 300) << 0.0 << QRectF(37.5, 0, 225, 300);
        QTest::newRow("negative ratio counts as 0.75") << QSizeF(300, 300) << -2.0 << QRectF(37.5, 0, 225, 300);
    }
    void containRectCentres()
    {
        QFETCH(QSizeF, box);
        QFETCH(double, ratio);
        QFETCH(QRectF, expected);
        const QRectF got = containRect(box, ratio);
        // The helper gives only a bool, so the message prints the rectangle that came out.
        QVERIFY2(near(got, expected), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // The insets of the bars move the picture into the area between them.
    void fitRectKeepsClearOfTheBars_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("caption");
        QTest::addColumn<QRectF>("expected");
        // A 1000 x 800 screen, a square picture.
        QTest::newRow("bars hidden") << false << true << true << QRectF(100, 0, 800, 800);
        // The square reaches from y 52 to 752, which leaves 52 above and 48 below; its left edge
        // is (1000 - 700) / 2 = 150. In the row before, hidden bars take no room even though video
        // and caption are both set.
        QTest::newRow("picture") << true << false << false << QRectF(150, 52, 700, 700);
        // From y 52 to 632: the top stays as for a picture, but 168 is kept below instead of 48.
        // The left edge follows as (1000 - 580) / 2 = 210.
        QTest::newRow("video with caption") << true << true << true << QRectF(210, 52, 580, 580);
    }
    void fitRectKeepsClearOfTheBars()
    {
        QFETCH(bool, shown);
        QFETCH(bool, video);
        QFETCH(bool, caption);
        QFETCH(QRectF, expected);
        const QRectF got = fitRect(QRectF(0, 0, 1000, 800), viewerChromeInsets(shown, video, caption), 1.0);
        QVERIFY2(near(got, expected), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // Both values fall in a straight line with the length of the drag and reach their floors at
    // 280. Half of that, 140, takes half of 0.18 from the scale (0.91) and half of 0.88 from the
    // veil (0.56).
    void dragScalesAndLightens_data()
    {
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("veil");
        QTest::newRow("still") << QPointF(0, 0) << 1.0 << 1.0;
        QTest::newRow("half way down") << QPointF(0, 140) << 0.91 << 0.56;
        // The length counts, not the downward part: the root of 168² + 224² is 280, so this drag
        // is already at both floors.
        QTest::newRow("diagonal counts its length") << QPointF(168, 224) << 0.82 << 0.12;
        QTest::newRow("beyond the range stays at the floor") << QPointF(0, 900) << 0.82 << 0.12;
    }
    void dragScalesAndLightens()
    {
        QFETCH(QPointF, drag);
        QFETCH(double, scale);
        QFETCH(double, veil);
        // qFuzzyCompare is relative and doesn't work against 0. It serves here because the
        // smallest expected value is 0.12.
        QVERIFY(qFuzzyCompare(dragScale(drag), scale));
        QVERIFY(qFuzzyCompare(dragVeil(drag), veil));
        // The rectangle shrinks about its own centre and then moves by the whole drag. With (0,
        // 140) the width becomes 182 and the centre goes from (100, 50) to (100, 190).
        const QRectF r = draggedRect(QRectF(0, 0, 200, 100), drag);
        QVERIFY(qFuzzyCompare(r.width(), 200 * scale));
        QCOMPARE(r.center(), QPointF(100, 50) + drag);
    }

    // addDrag takes the drag so far and the next step. Height above the start counts at 0.28, so
    // 100 up gives -28, while the sideways 10 and anything below the start count in full. In the
    // last check the first 20 of the 120 lead back to the start undamped, and the remaining 100
    // become -28.
    void upwardDragBarelyMoves()
    {
        QCOMPARE(addDrag(QPointF(0, 0), QPointF(10, -100)), QPointF(10, -28));
        QCOMPARE(addDrag(QPointF(0, 50), QPointF(0, 30)), QPointF(0, 80));
        // Crossing above the start: only the part above is damped.
        QCOMPARE(addDrag(QPointF(0, 20), QPointF(0, -120)), QPointF(0, -28));
    }

    // A release closes by distance or by speed, downward or to either side, and never upward. The
    // distance has to be more than 88, so 88 itself snaps back. For speed the rows fix only that
    // 100 is too slow and that 800 is enough.
    void dismissDecision_data()
    {
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<QPointF>("velocity");
        QTest::addColumn<bool>("closes");
        QTest::newRow("80 px down, slow: snaps back") << QPointF(0, 80) << QPointF(0, 100) << false;
        QTest::newRow("90 px down: closes") << QPointF(0, 90) << QPointF(0, 0) << true;
        QTest::newRow("exactly 88 px: snaps back") << QPointF(0, 88) << QPointF(0, 0) << false;
        QTest::newRow("quick flick from a short drag") << QPointF(0, 10) << QPointF(0, 800) << true;
        QTest::newRow("upward drag never closes by distance") << QPointF(0, -200) << QPointF(0, 0) << false;
        // Upward speed doesn't count either, however high: 1500 is well beyond the 800 that closes
        // downward.
        QTest::newRow("quick upward flick stays") << QPointF(0, -20) << QPointF(0, -1500) << false;
        // Sideways the sign is dropped, so 95 to the left passes the limit of 88 as 95 to the
        // right would.
        QTest::newRow("sideways to the left") << QPointF(-95, 0) << QPointF(0, 0) << true;
        QTest::newRow("sideways flick to the right") << QPointF(5, 0) << QPointF(900, 0) << true;
    }
    void dismissDecision()
    {
        QFETCH(QPointF, drag);
        QFETCH(QPointF, velocity);
        QFETCH(bool, closes);
        QCOMPARE(dismissCloses(drag, velocity), closes);
    }

    void keyboardTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The four bools in a row come in the order repeat, video, single, protect. They look
        // alike in the rows below, so a swapped pair compiles and tests a different case.
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<mv::ViewerKey>("expected");
        // Plain ints, as the columns for key and modifiers are declared int and Qt Test checks the
        // type of each value against its column. The keys are wrapped in int() for the same
        // reason.
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        const int keypad = Qt::KeypadModifier;
        QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << ctrl << false << false << false << false << ViewerKey::save;
        // "consumed" and "ignored" differ: a consumed key does nothing but goes no further, while
        // an ignored one passes on to others. Holding Ctrl+S must not start a save with each
        // repeat.
        QTest::newRow("Ctrl+S repeat consumed") << int(Qt::Key_S) << ctrl << true << false << false << false << ViewerKey::consumed;
        QTest::newRow("Ctrl+S protected consumed") << int(Qt::Key_S) << ctrl << false << false << false << true << ViewerKey::consumed;
        QTest::newRow("Ctrl+C copies") << int(Qt::Key_C) << ctrl << false << true << false << false << ViewerKey::copy;
        QTest::newRow("Ctrl+C protected consumed") << int(Qt::Key_C) << ctrl << false << false << false << true << ViewerKey::consumed;
        // A shortcut wants Ctrl alone. With Shift added the key is no longer the viewer's.
        QTest::newRow("Ctrl+Shift+S passes") << int(Qt::Key_S) << (ctrl | shift) << false << false << false << false << ViewerKey::ignored;
        QTest::newRow("Alt+Left passes") << int(Qt::Key_Left) << int(Qt::AltModifier) << false << false << false << false << ViewerKey::ignored;
        QTest::newRow("Left on pictures") << int(Qt::Key_Left) << none << false << false << false << false << ViewerKey::previous;
        // Turning pages accepts auto-repeat, unlike saving and closing.
        QTest::newRow("Right held keeps turning") << int(Qt::Key_Right) << none << true << false << false << false << ViewerKey::next;
        QTest::newRow("Right on a video among several") << int(Qt::Key_Right) << none << false << true << false << false << ViewerKey::next;
        // Among several pages the plain arrows turn, so on a video Shift is what makes them seek.
        // A single video has no page to turn to, and there the plain arrow seeks, as the next row
        // shows.
        QTest::newRow("Shift+Right on a video seeks") << int(Qt::Key_Right) << shift << false << true << false << false << ViewerKey::seekForward;
        QTest::newRow("Left on a single video seeks") << int(Qt::Key_Left) << none << false << true << true << false << ViewerKey::seekBack;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << false << true << false << false << ViewerKey::next;
        QTest::newRow("Home") << int(Qt::Key_Home) << none << true << false << false << false << ViewerKey::first;
        QTest::newRow("End") << int(Qt::Key_End) << none << false << false << false << false << ViewerKey::last;
        QTest::newRow("Escape closes") << int(Qt::Key_Escape) << none << false << false << false << false << ViewerKey::close;
        QTest::newRow("Escape held closes once") << int(Qt::Key_Escape) << none << true << false << false << false << ViewerKey::ignored;
        QTest::newRow("Space on a video") << int(Qt::Key_Space) << none << false << true << false << false << ViewerKey::togglePlay;
        QTest::newRow("K on a video") << int(Qt::Key_K) << none << false << true << true << false << ViewerKey::togglePlay;
        QTest::newRow("Space on a picture consumed") << int(Qt::Key_Space) << none << false << false << false << false << ViewerKey::consumed;
        // Zoom keys belong to pictures. On a video they pass, whereas Space, which has no use on a
        // picture, is consumed there.
        QTest::newRow("plus on a video passes") << int(Qt::Key_Plus) << none << false << true << false << false << ViewerKey::ignored;
        QTest::newRow("equals zooms in") << int(Qt::Key_Equal) << none << false << false << false << false << ViewerKey::zoomIn;
        // Qt reports keypad keys with KeypadModifier set. It must not count as a held modifier, or
        // the keypad would be taken for a foreign shortcut and pass by.
        QTest::newRow("keypad plus zooms in") << int(Qt::Key_Plus) << keypad << false << false << false << false << ViewerKey::zoomIn;
        QTest::newRow("keypad minus zooms out") << int(Qt::Key_Minus) << keypad << false << false << false << false << ViewerKey::zoomOut;
        QTest::newRow("digit 0 resets") << int(Qt::Key_0) << none << false << false << false << false << ViewerKey::zoomReset;
        QTest::newRow("a letter passes") << int(Qt::Key_A) << none << false << false << false << false << ViewerKey::ignored;
    }
    void keyboardTable()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(bool, video);
        QFETCH(bool, single);
        QFETCH(bool, protect);
        QFETCH(mv::ViewerKey, expected);
        ViewerKeyContext context;
        context.video = video;
        context.single = single;
        context.protect = protect;
        // Set for the whole table, so that the Ctrl+C rows are decided by protection and not by a
        // lack of clipboard support.
        context.canCopy = true;
        QCOMPARE(viewerKeyFor(key, Qt::KeyboardModifiers(modifiers), repeat, context), expected);
        // While closing every key passes by.
        context.closing = true;
        // The same row again with closing set: even the keys that were consumed above are now
        // ignored.
        QCOMPARE(viewerKeyFor(key, Qt::KeyboardModifiers(modifiers), repeat, context), ViewerKey::ignored);
    }

    // The key press is neither a repeat nor protected, so saving alone turns Ctrl+S into consumed.
    // canCopy stays at its default, and the second check rests on that being false.
    void savingBlocksAnotherSave()
    {
        ViewerKeyContext context;
        context.saving = true;
        QCOMPARE(viewerKeyFor(Qt::Key_S, Qt::ControlModifier, false, context), ViewerKey::consumed);
        // Without the clipboard's support Ctrl+C is an ordinary Ctrl key and passes.
        QCOMPARE(viewerKeyFor(Qt::Key_C, Qt::ControlModifier, false, context), ViewerKey::ignored);
    }

    void zoomClampsAndSnaps_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("zoomed");
        QTest::addColumn<bool>("reset");
        // 4.5 x 1.25 = 5.625, held at the upper limit of 5.
        QTest::newRow("in from 4.5 stops at 5") << 4.5 << 1.25 << 5.0 << true << false;
        // 1.1 x 0.8 = 0.88, raised to the lower limit of 1.
        QTest::newRow("out from 1.1 lands on 1") << 1.1 << 0.8 << 1.0 << false << true;
        // A factor of 0 is how a reset is asked for: it leads from 3 straight to 1.
        QTest::newRow("reset") << 3.0 << 0.0 << 1.0 << false << true;
        QTest::newRow("in from 1") << 1.0 << 1.25 << 1.25 << true << false;
        // 1.2875 x 0.8 = 1.03 lies between the two thresholds: too large to snap back, too small
        // to count as zoomed. Both flags are false there, so neither can be read as the opposite
        // of the other.
        QTest::newRow("out to 1.03 stays but counts as normal") << 1.2875 << 0.8 << 1.03 << false << false;
    }
    void zoomClampsAndSnaps()
    {
        QFETCH(double, current);
        QFETCH(double, factor);
        QFETCH(double, target);
        QFETCH(bool, zoomed);
        QFETCH(bool, reset);
        // The target goes on into readZoomScale, so the flags describe the scale that was reached
        // and not the step that was asked for.
        const double got = zoomTarget(current, factor);
        QVERIFY(qFuzzyCompare(got, target));
        QCOMPARE(readZoomScale(got).zoomed, zoomed);
        QCOMPARE(readZoomScale(got).reset, reset);
    }

    // These rows pin the thresholds from both sides: the snap back ends somewhere between 1.01 and
    // 1.03, and zoomed begins above 1.05, with 1.05 itself left out.
    void pinchReadings_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("zoomed");
        QTest::addColumn<bool>("reset");
        QTest::newRow("1.01 snaps back") << 1.01 << false << true;
        QTest::newRow("1.03 enlarged but not zoomed") << 1.03 << false << false;
        QTest::newRow("1.05 not zoomed") << 1.05 << false << false;
        QTest::newRow("1.06 zoomed") << 1.06 << true << false;
    }
    void pinchReadings()
    {
        QFETCH(double, scale);
        QFETCH(bool, zoomed);
        QFETCH(bool, reset);
        QCOMPARE(readZoomScale(scale).zoomed, zoomed);
        QCOMPARE(readZoomScale(scale).reset, reset);
    }

    void videoClocksAndSeeks()
    {
        QCOMPARE(viewerClock(0), QStringLiteral("00:00"));
        QCOMPARE(viewerClock(59'999), QStringLiteral("01:00")); // whole seconds as a video's length is taken
        // 3725 seconds are 62 x 60 + 5: the minutes run on past 59, with no hours field.
        QCOMPARE(viewerClock(3'725'000), QStringLiteral("62:05"));
        // The arguments are position, step and length in milliseconds. 3000 - 5000 would be
        // negative and stops at 0; 58000 + 5000 stops at the length of 60000. The casts are there
        // because QCOMPARE wants the same type on both sides.
        QCOMPARE(seekTarget(3000, -5000, 60000), int64_t(0));
        QCOMPARE(seekTarget(58000, 5000, 60000), int64_t(60000));
        // A length of 0 stands for not known, so there is no upper limit and 63000 remains.
        QCOMPARE(seekTarget(58000, 5000, 0), int64_t(63000));
        // Play starts over when the position is at the end or close to it: 200 ms before counts,
        // 300 ms before doesn't. With a length of 0 it never does, although position and length
        // are equal there.
        QVERIFY(playRestarts(59'800, 60'000));
        QVERIFY(!playRestarts(59'700, 60'000));
        QVERIFY(!playRestarts(0, 0));
    }

    void flightHelpers()
    {
        // Position and size are blended separately: half way from 0 to 100 is 50, and from 10 to
        // 20 is 15.
        QCOMPARE(lerpRect(QRectF(0, 0, 10, 10), QRectF(100, 100, 20, 20), 0.5), QRectF(50, 50, 15, 15));
        QCOMPARE(scaledRect(QRectF(0, 0, 100, 50), 0.52).center(), QPointF(50, 25));
        // This rectangle spans x from -50 to 0 and only touches the screen's edge, which is no
        // overlap. Moved by 1 in the next check, it shows a strip 1 wide and counts. The last one
        // starts at y 600, exactly the screen's height.
        QVERIFY(!overlapsScreen(QRectF(-50, 10, 50, 10), QSizeF(800, 600)));
        QVERIFY(overlapsScreen(QRectF(-49, 10, 50, 10), QSizeF(800, 600)));
        QVERIFY(!overlapsScreen(QRectF(10, 600, 50, 10), QSizeF(800, 600)));
        // The curves run from 0 to 1; ease-out runs ahead of ease-in half way.
        QCOMPARE(viewerEaseOut().valueForProgress(0), 0.0);
        QCOMPARE(viewerEaseInOut().valueForProgress(1), 1.0);
        // A straight line would give 0.5 half way, so the two bounds tell both curves from it
        // without fixing their exact shape.
        QVERIFY(viewerEaseOut().valueForProgress(0.5) > 0.8);
        QVERIFY(viewerEaseIn().valueForProgress(0.5) < 0.4);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this .cpp and
// not in a header.
ZINDLE_TEST(TestViewerGeometry)
#include "tst_viewer_geometry.moc"
