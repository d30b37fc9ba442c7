// Swipe to reply and long press: the recogniser's thresholds with synthetic pointer
// tracks, the wrapper replying on real touch events, and the right-click rules.

#include "test_main.h"
#include "ui_fixture.h"

#include "core/clock.h"
#include "ui/toolkit/long_press.h"
#include "ui/toolkit/swipe_reply.h"

#include <QPointingDevice>
#include <QTest>

#include <memory>

using namespace mv;
using namespace uitest;

// QFETCH and addColumn carry each cell by its metatype, so the move lists need one for
// QList<QPointF>.
Q_DECLARE_METATYPE(QList<QPointF>)

namespace {
// Writes down what one recogniser calls back, as words in log. The callbacks capture this, so a
// Track has to stay where it was built: a copy would still write to the first one.
struct Track {
    QStringList log;
    double offset = 0;
    LeftSwipeRecognizer r;
    Track()
    {
        r.onStart = [this] { log << QStringLiteral("start"); };
        // The recogniser reports the raw distance and swipeOffsetFor turns it into the shown
        // offset: -200 becomes -84, and 20 to the right becomes 0.
        r.onUpdate = [this](double dx) { offset = swipeOffsetFor(dx); };
        // The choice between reply and end falls here, at the lift, on the last shown offset: -56
        // logs "end", -57 logs "reply".
        r.onEnd = [this] { log << (swipeReplies(offset) ? QStringLiteral("reply") : QStringLiteral("end")); };
        r.onCancel = [this] { log << QStringLiteral("cancel"); };
    }
};
} // namespace

class TestSwipe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useSourceTexts();
        m_touch.reset(QTest::createTouchDevice()); // the caller owns it
    }

    void thresholds_data()
    {
        QTest::addColumn<int>("kind");
        // Each point is the distance from the press, not from the move before it, so {-20, 0},
        // {-56, 0} ends 56 px left.
        QTest::addColumn<QList<QPointF>>("moves");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<double>("offset");
        const int touch = int(PointerKind::Touch);
        QTest::newRow("exactly -56 does not reply") << touch << QList<QPointF>{{-20, 0}, {-56, 0}}
                                                    << QStringList{"start", "end"} << -56.0;
        QTest::newRow("-57 replies") << touch << QList<QPointF>{{-20, 0}, {-57, 0}} << QStringList{"start", "reply"}
                                     << -57.0;
        QTest::newRow("200 px stops at -84 and replies")
            << touch << QList<QPointF>{{-30, 0}, {-200, 0}} << QStringList{"start", "reply"} << -84.0;
        QTest::newRow("mouse never swipes") << int(PointerKind::Mouse) << QList<QPointF>{{-30, 0}, {-200, 0}}
                                            << QStringList{} << 0.0;
        // A single move is enough: it both starts the swipe and sets the offset.
        QTest::newRow("pen swipes") << int(PointerKind::Pen) << QList<QPointF>{{-70, 0}} << QStringList{"start", "reply"}
                                    << -70.0;
        // A rejection holds until the lift: the 100 px to the left that follow start nothing.
        QTest::newRow("7 px right first rejects")
            << touch << QList<QPointF>{{7, 0}, {-100, 0}} << QStringList{} << 0.0;
        // 40 across is less than 1.5 × 30 = 45, so the second move rejects the track.
        QTest::newRow("40 left, 30 down rejects")
            << touch << QList<QPointF>{{-10, 10}, {-40, 30}} << QStringList{} << 0.0;
        // Accepted only when the horizontal run beats 1.5 × the vertical one.
        QTest::newRow("diagonal inside the slop waits") << touch << QList<QPointF>{{-19, 15}} << QStringList{} << 0.0;
        // The swipe has begun, so the way back to the right ends it with "end" rather than
        // dropping it silently.
        QTest::newRow("right after acceptance follows back to 0")
            << touch << QList<QPointF>{{-30, 0}, {20, 0}} << QStringList{"start", "end"} << 0.0;
    }
    void thresholds()
    {
        QFETCH(int, kind);
        QFETCH(QList<QPointF>, moves);
        QFETCH(QStringList, log);
        QFETCH(double, offset);
        Track t;
        t.r.down(1, PointerKind(kind), QPointF(500, 300));
        for (const QPointF &d : moves)
            t.r.move(1, QPointF(500, 300) + d);
        t.r.up(1);
        // A track that was not accepted leaves the log empty; it does not even report a cancel.
        QCOMPARE(t.log, log);
        QCOMPARE(t.offset, offset);
        // Whatever became of the track, the lift frees the recogniser for the next press.
        QVERIFY(!t.r.tracking());
    }

    void secondPointerIgnored()
    {
        Track t;
        QVERIFY(t.r.down(1, PointerKind::Touch, QPointF(0, 0)));
        // down() returns whether the pointer was taken; while pointer 1 is held a second one is
        // refused.
        QVERIFY(!t.r.down(2, PointerKind::Touch, QPointF(10, 0)));
        t.r.move(2, QPointF(-100, 0));
        QVERIFY(t.log.isEmpty());
        // Pointer 1 still works after the stray move. 60 px would reply on a lift, but a cancel
        // logs no reply.
        t.r.move(1, QPointF(-60, 0));
        t.r.cancel(1);
        QCOMPARE(t.log, (QStringList{"start", "cancel"}));
    }

    void lostToAnotherGesture()
    {
        Track t;
        t.r.down(1, PointerKind::Touch, QPointF(0, 0));
        t.r.move(1, QPointF(-60, 0));
        t.r.lose();
        // The lift after the loss adds nothing to the log: a gesture is closed once.
        t.r.up(1);
        QCOMPARE(t.log, (QStringList{"start", "cancel"}));
    }

    void badge()
    {
        QCOMPARE(swipeBadgeProgress(0), 0.0);
        // Half way comes at 32 px, not at half of the 84 px stop, so the badge is full before the
        // child stops.
        QCOMPARE(swipeBadgeProgress(-32), 0.5);
        QCOMPARE(swipeBadgeProgress(-84), 1.0);
    }

    // Real touch events on the wrapper: the child follows and the reply fires once.
    void wrapperRepliesOnTouch()
    {
        Stage stage;
        int replies = 0;
        auto *child = new QWidget;
        auto *swipe = new JbSwipeReply(child, [&] { ++replies; }, stage.root);
        swipe->setGeometry(0, 0, 400, 60);
        swipe->show();
        QPointingDevice *device = m_touch.get();
        // The temporary sequence sends its event when it is destroyed at the end of the statement,
        // so the press, both moves and the release arrive one by one.
        QTest::touchEvent(swipe, device).press(0, QPoint(300, 30));
        QTest::touchEvent(swipe, device).move(0, QPoint(270, 30));
        QTest::touchEvent(swipe, device).move(0, QPoint(220, 32));
        // 300 to 220 is 80 px left, short of the 84 px stop, so the child follows the full
        // distance; the 2 px down do not matter.
        QCOMPARE(swipe->offset(), -80.0);
        QCOMPARE(child->x(), -80);
        QTest::touchEvent(swipe, device).release(0, QPoint(220, 32));
        QCOMPARE(replies, 1);
        QCOMPARE(swipe->offset(), 0.0);
        // A mouse drag never moves it.
        QTest::mousePress(swipe, Qt::LeftButton, {}, QPoint(300, 30));
        QTest::mouseMove(swipe, QPoint(150, 30));
        QTest::mouseRelease(swipe, Qt::LeftButton, {}, QPoint(150, 30));
        QCOMPARE(swipe->offset(), 0.0);
        QCOMPARE(replies, 1);
    }

    // A right click runs the menu action unless text is selected; without a
    // right-click action it acts as a long press with the click position.
    void rightClick()
    {
        Stage stage;
        bool selected = false;
        // The probe is static and holds a reference to the local flag, so it must be cleared
        // before this method returns.
        MvLongPress::setSelectionProbe([&] { return selected; });
        QList<QPointF> starts;
        int presses = 0;
        auto *child = new QWidget;
        auto *lp = new MvLongPress(child, {.onStart = [&](QPointF at) { starts << at; }, .onPress = [&] { ++presses; }},
                                   stage.root);
        lp->setGeometry(20, 30, 200, 50);
        lp->show();
        selected = true;
        // The press goes to the child, not the wrapper: the wrapper has to notice clicks that land
        // on what it wraps.
        QTest::mousePress(child, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(presses, 0);
        selected = false;
        QTest::mousePress(child, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(presses, 1);
        // One start after two right clicks: the click with text selected did not call onStart
        // either.
        QCOMPARE(starts.size(), 1);
        // The click at (10, 10) in the child plus the wrapper's place at (20, 30).
        QCOMPARE(starts.first(), QPointF(30, 40)); // window coordinates
        // A left press is not a right click.
        QTest::mousePress(child, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(presses, 1);
        MvLongPress::setSelectionProbe({});
    }

    // Touch held 400 ms without moving is a long press; moving beyond the slop or
    // lifting early cancels.
    void longPressTiming()
    {
        VirtualClock clock;
        // Time moves only by advance() from here, so the 400 ms limit can be checked to the
        // millisecond without waiting.
        Clock::install(&clock);
        Stage stage;
        int presses = 0, cancels = 0;
        auto *lp = new MvLongPress(new QWidget, {.onPress = [&] { ++presses; }, .onCancel = [&] { ++cancels; }},
                                   stage.root);
        lp->setGeometry(0, 0, 200, 50);
        lp->show();
        QPointingDevice *device = m_touch.get();
        QTest::touchEvent(lp, device).press(0, QPoint(50, 20));
        // One millisecond short of the limit; the next advance reaches 400 exactly and fires.
        clock.advance(399);
        QCOMPARE(presses, 0);
        clock.advance(1);
        QCOMPARE(presses, 1);
        QTest::touchEvent(lp, device).release(0, QPoint(50, 20));
        // Lifting after the press has fired is not a cancel.
        QCOMPARE(cancels, 0);

        QTest::touchEvent(lp, device).press(0, QPoint(50, 20));
        // 30 px is beyond the slop, so the hold is given up here and the 500 ms that follow bring
        // no press.
        QTest::touchEvent(lp, device).move(0, QPoint(80, 20));
        clock.advance(500);
        QCOMPARE(presses, 1);
        QCOMPARE(cancels, 1);
        QTest::touchEvent(lp, device).release(0, QPoint(80, 20));

        QTest::touchEvent(lp, device).press(0, QPoint(50, 20));
        clock.advance(200);
        QTest::touchEvent(lp, device).release(0, QPoint(50, 20));
        // Goes well past the 400 ms mark of the lifted touch, to show that its timer no longer
        // fires.
        clock.advance(500);
        QCOMPARE(presses, 1);
        QCOMPARE(cancels, 2);
        // The clock is a local, so it must be uninstalled before it goes out of scope.
        Clock::install(nullptr);
    }

private:
    std::unique_ptr<QPointingDevice> m_touch;
};

ZINDLE_TEST(TestSwipe)
#include "tst_swipe.moc"
