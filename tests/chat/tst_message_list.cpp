// The message list on screen (offscreen): a long chat opened at the bottom, older pages
// loaded while the visible row stays put, a far jump that loads around its target and
// highlights it, failed pages that do not stop paging, mentions cleared once seen,
// the delete animation, and the row effects stepped on the virtual clock.

#include "chat_fixture.h"
#include "test_main.h"
#include "ui/ui_fixture.h"

#include "chat/dust_cloud.h"
#include "chat/dust_relay.h"
#include "chat/message_row.h"
#include "chat/row_effects.h"
#include "core/clock.h"
#include "ui/kit/jb_bubble.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/long_press.h"

#include <QPainter>
#include <QTest>

#include <stdexcept>

using namespace mv;
using namespace chattest;

namespace {

// A thread of `total` messages of which the newest `loaded` are in the inputs; pages of
// 40 are merged into the inputs (and handed to the list) when asked for.
struct History {
    MvMessageList *list = nullptr;
    MessageListInputs in;
    QList<TextMessage> all;
    int calls = 0;
    bool hold = false; // pages wait while set
    int fail = 0; // the next requests that fail: 1 answers 2, then throws
    bool throwIt = false;

    History(int total, int loaded)
    {
        all = run(1, total);
        in = inputs(all.mid(total - loaded));
        in.loadNeighbor = [this](int64_t seq, bool older) -> QCoro::Task<int> { return page(seq, older); };
    }
    QCoro::Task<int> page(int64_t seq, bool older)
    {
        ++calls;
        co_await nextFrame();
        while (hold)
            co_await nextFrame();
        if (fail > 0) {
            --fail;
            if (throwIt)
                throw std::runtime_error("network down");
            co_return 2;
        }
        QList<TextMessage> add;
        for (const auto &m : all) {
            if (older ? (m.seq() < seq && m.seq() >= seq - 40) : (m.seq() > seq && m.seq() <= seq + 40))
                add << m;
        }
        if (add.isEmpty())
            co_return 0;
        QList<TextMessage> merged = in.messages + add;
        std::sort(merged.begin(), merged.end(), [](const auto &a, const auto &b) { return a.seq() < b.seq(); });
        merged.erase(std::unique(merged.begin(), merged.end(),
                                 [](const auto &a, const auto &b) { return a.seq() == b.seq(); }),
                     merged.end());
        in.messages = merged;
        list->setInputs(in);
        co_return 1;
    }
};

struct Screen {
    MessageListState state;
    MvMessageList *list = new MvMessageList(&state);
    uitest::Stage stage{QSize(700, 800), list};
};

// The virtual clock for one test, uninstalled on every way out.
struct UseClock {
    VirtualClock clock;
    UseClock() { Clock::install(&clock); }
    ~UseClock()
    {
        Clock::install(nullptr);
        setMotionEnabled(false);
    }
};

double windowY(QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); }

// Keys of rows that are fully or partly on screen.
QStringList onScreen(MvMessageList *list) { return list->list()->visibleKeys(); }

} // namespace

class TestMessageList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { uitest::useSourceTexts(); }

    void opensAtTheBottom()
    {
        Screen s;
        History h(1000, 1000);
        h.list = s.list;
        s.list->setInputs(h.in);
        settleFrames();
        QCOMPARE(s.list->list()->count(), 1000);
        QCOMPARE(s.list->list()->offset(), 0.0);
        QVERIFY(onScreen(s.list).contains(QStringLiteral("s1000")));
        QVERIFY(s.list->list()->builtCount() < 80);
        // At the bottom no page is asked for.
        QCOMPARE(h.calls, 0);
        QVERIFY(!s.state.jumpShown());
    }

    void olderPagesKeepTheViewStill()
    {
        Screen s;
        History h(300, 60);
        h.list = s.list;
        s.list->setInputs(h.in);
        settleFrames();
        // Scroll to within 280 px of the top.
        auto *lazy = s.list->list();
        h.hold = true;
        lazy->jumpTo(lazy->maxOffset() - dp(100));
        settleFrames();
        QVERIFY(s.state.paging());
        // While the request runs, more scrolling asks for nothing.
        lazy->scrollBy(dp(10));
        settleFrames();
        QCOMPARE(h.calls, 1);
        const QString key = onScreen(s.list).value(3);
        QVERIFY(!key.isEmpty());
        const double before = windowY(lazy->rowWidget(key));
        h.hold = false;
        settleFrames();
        QVERIFY(!s.state.paging());
        QCOMPARE(h.in.messages.size(), 100);
        QCOMPARE(s.list->list()->count(), 100);
        QCOMPARE(windowY(lazy->rowWidget(key)), before);
        // Paging on to the top: the last request answers 0 and nothing more is asked.
        for (int i = 0; i < 20 && !s.state.oldestReached(); ++i) {
            lazy->jumpTo(lazy->maxOffset());
            settleFrames();
        }
        QVERIFY(s.state.oldestReached());
        QCOMPARE(s.list->list()->count(), 300);
        const int calls = h.calls;
        lazy->jumpTo(lazy->maxOffset() - dp(5));
        lazy->jumpTo(lazy->maxOffset());
        settleFrames();
        QCOMPARE(h.calls, calls);
    }

    void failedPagesDoNotStopPaging_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("answer 2") << false;
        QTest::newRow("request throws") << true;
    }
    void failedPagesDoNotStopPaging()
    {
        QFETCH(bool, throws);
        Screen s;
        History h(300, 60);
        h.list = s.list;
        h.fail = 1;
        h.throwIt = throws;
        s.list->setInputs(h.in);
        settleFrames();
        auto *lazy = s.list->list();
        lazy->jumpTo(lazy->maxOffset());
        settleFrames();
        QCOMPARE(h.calls, 1);
        QVERIFY(!s.state.paging());
        QVERIFY(!s.state.oldestReached());
        QCOMPARE(h.in.messages.size(), 60);
        // The next scroll asks again and gets the page.
        lazy->scrollBy(-dp(2));
        settleFrames();
        QCOMPARE(h.calls, 2);
        QCOMPARE(h.in.messages.size(), 100);
    }

    void pagingClearedWhenTheListGoesAway()
    {
        MessageListState state;
        History h(300, 60);
        {
            uitest::Stage stage(QSize(700, 800));
            auto *list = new MvMessageList(&state, stage.root);
            list->resize(700, 800);
            list->show();
            h.list = list;
            h.in.loadNeighbor = [](int64_t, bool) -> QCoro::Task<int> {
                co_await nextFrame();
                co_await nextFrame();
                co_return 2;
            };
            list->setInputs(h.in);
            settleFrames();
            list->list()->jumpTo(list->list()->maxOffset());
            QVERIFY(state.paging());
        }
        settleFrames();
        QVERIFY(!state.paging());
    }

    void farJumpLoadsAroundAndHighlights()
    {
        UseClock use;
        VirtualClock &clock = use.clock;
        {
            Screen s;
            History h(1000, 50);
            h.list = s.list;
            // The controller loaded the messages around seq 12 for a search hit.
            h.in.messages = run(1, 40) + h.in.messages;
            s.list->setInputs(h.in);
            settleFrames();
            h.in.jumpTarget = QStringLiteral("s12");
            h.in.jumpTick = 1;
            s.list->setInputs(h.in);
            QVERIFY(s.state.hasSlice());
            QCOMPARE(s.list->list()->count(), 40);
            settleFrames();
            settleFrames();
            QCOMPARE(s.state.jumpHighlight, QStringLiteral("s12"));
            QVERIFY(onScreen(s.list).contains(QStringLiteral("s12")));
            auto *row = static_cast<MessageRow *>(s.list->rowWidget(QStringLiteral("s12")));
            QVERIFY(row && row->highlighted());
            // The list counts as scrolled up while the slice shows.
            QVERIFY(s.state.jumpShown());
            clock.advance(1500);
            settleFrames();
            QVERIFY(s.state.jumpHighlight.isEmpty());
            QVERIFY(!row->highlighted());
            // The bottom of the slice asks for newer pages; the jump button leaves it.
            startDetached(s.list->goBottom());
            settleFrames();
            QVERIFY(!s.state.hasSlice());
            QCOMPARE(s.list->list()->count(), h.in.messages.size());
            QVERIFY(h.in.messages.size() >= 90);
            clock.advance(300);
            settleFrames();
        }
    }

    void jumpToMissingMessageToasts()
    {
        Screen s;
        History h(100, 100);
        h.list = s.list;
        s.list->setInputs(h.in);
        settleFrames();
        auto done = uitest::run(s.list->jumpTo(QStringLiteral("nope")));
        settleFrames();
        QVERIFY(done->done);
        QVERIFY(s.state.jumpHighlight.isEmpty());
    }

    void mentionsClearedOnceSeen()
    {
        Screen s;
        History h(200, 200);
        h.list = s.list;
        QStringList seen;
        h.in.unreadMentions = {QStringLiteral("s199"), QStringLiteral("s20")};
        h.in.onSeeMention = [&seen](const QString &id) { seen << id; };
        s.list->setInputs(h.in);
        settleFrames();
        QCOMPARE(seen, QStringList{QStringLiteral("s199")});
        // The next-mention button reports and jumps to the newest first.
        seen.clear();
        h.in.unreadMentions = {QStringLiteral("s20")};
        s.list->setInputs(h.in);
        settleFrames();
        startDetached(s.list->nextMention());
        settleFrames();
        settleFrames();
        QVERIFY(seen.contains(QStringLiteral("s20")));
        QVERIFY(onScreen(s.list).contains(QStringLiteral("s20")));
    }

    void deleteAnimation()
    {
        UseClock use;
        VirtualClock &clock = use.clock;
        setMotionEnabled(true);
        {
            Screen s;
            History h(200, 200);
            h.list = s.list;
            DustRelay relay;
            h.in.dustRelay = &relay;
            s.list->setInputs(h.in);
            settleFrames();
            QVERIFY(relay.attached());
            auto done = uitest::run(relay.play({QStringLiteral("s200"), QStringLiteral("s199"), QStringLiteral("s5"),
                                                QStringLiteral("s200")}));
            settleFrames();
            QVERIFY(!done->done);
            QVERIFY(s.state.dusting.contains(QStringLiteral("s5"))); // hidden even when not captured
            auto *row = static_cast<MessageRow *>(s.list->rowWidget(QStringLiteral("s200")));
            QVERIFY(row && !row->line()->isVisible());
            DustCloud *cloud = nullptr;
            for (QWidget *e : s.stage.host->entries())
                if (auto *c = qobject_cast<DustCloud *>(e))
                    cloud = c;
            QVERIFY(cloud);
            QCOMPARE(cloud->grains().size(), 2); // two rows on screen were photographed
            QVERIFY(cloud->grainCount() > 100);
            clock.advance(320);
            settleFrames();
            QVERIFY(done->done);
            clock.advance(1100);
            settleFrames();
            QVERIFY(s.stage.host->entries().isEmpty() || !qobject_cast<DustCloud *>(s.stage.host->entries().last()));
            // The deletion did not happen: the rows come back after 4 s.
            clock.advance(3000);
            settleFrames();
            QVERIFY(s.state.dusting.isEmpty());
            QVERIFY(row->line()->isVisible());
            // A second list on the same relay; the first one going away leaves it alone.
            MessageListState other;
            auto *second = new MvMessageList(&other);
            second->setInputs(h.in);
            delete s.list;
            QVERIFY(relay.attached());
            delete second;
            QVERIFY(!relay.attached());
            auto quick = uitest::run(relay.play({QStringLiteral("s1")}));
            QVERIFY(quick->done); // nobody attached: at once
        }
    }

    void dustGrains()
    {
        DustShard shard;
        shard.image = QImage(40, 20, QImage::Format_ARGB32_Premultiplied);
        shard.image.fill(Qt::transparent);
        QPainter(&shard.image).fillRect(0, 0, 20, 20, Qt::red); // the left half only
        shard.rect = QRectF(100, 200, 40, 20);
        shard.ratio = 1;
        std::mt19937 random(7);
        const auto grains = grainsOf(shard, random, 4);
        QCOMPARE(grains.size(), 5 * 5); // transparent squares make no grain
        for (const auto &g : grains) {
            QVERIFY(g.cell.left() < 20);
            QVERIFY(g.delay >= 0 && g.delay <= 0.56);
            QVERIFY(g.drift.x() >= 24 && g.drift.x() <= 94);
            QVERIFY(g.drift.y() <= -18 && g.drift.y() >= -82);
        }
        QCOMPARE(grains[0].home, QPointF(100, 200));
        const GrainPose rest = grainPose(grains[0], 0, 1);
        QCOMPARE(rest.p, 0.0);
        QCOMPARE(rest.scale, 1.0);
        QCOMPARE(grainPose(grains[0], 1, 1).p, 1.0);
        QCOMPARE(dustCellSize({shard}), 3.0);
        DustShard big = shard;
        big.rect = QRectF(0, 0, 1000, 1000);
        QVERIFY(std::abs(dustCellSize({big}) - std::sqrt(0.45 * 1e6 / 14000)) < 1e-9);
    }

    void rowEffects()
    {
        UseClock use;
        VirtualClock &clock = use.clock;
        setMotionEnabled(true);
        {
            auto *child = new QWidget;
            child->resize(100, 40);
            Arrive arrive(child);
            arrive.resize(100, 40);
            arrive.show();
            QCOMPARE(arrive.opacity(), 0.0);
            QCOMPARE(arrive.shiftY(), 1.05 * 40);
            clock.advance(140);
            QVERIFY(arrive.opacity() > 0.5 && arrive.opacity() < 1);
            clock.advance(150);
            QCOMPARE(arrive.opacity(), 1.0);
            QCOMPARE(arrive.shiftY(), 0.0);

            PopIn pop(true, new QWidget);
            QCOMPARE(pop.scale(), 0.2);
            clock.advance(700);
            QCOMPARE(pop.scale(), 1.0);
            PopIn still(false, new QWidget);
            QCOMPARE(still.scale(), 1.0);

            int menus = 0;
            PeekPress press(new QWidget, [&](QRectF) { ++menus; }, [&](QRectF) { ++menus; }, true);
            press.arm();
            clock.advance(150);
            press.release();
            clock.advance(500);
            QCOMPARE(press.scale(), 1.0); // lifted before the sink started
            press.arm();
            clock.advance(300);
            QVERIFY(press.scale() < 1.0 && press.scale() > 0.95);
            clock.advance(200);
            QCOMPARE(press.scale(), PeekPress::kSunk);
            press.release();
            double lowest = 1, highest = 0;
            for (int i = 0; i < 30; ++i) {
                clock.advance(16);
                lowest = std::min(lowest, press.scale());
                highest = std::max(highest, press.scale());
            }
            QVERIFY(highest > 1.0); // springs back with a slight overshoot
            QCOMPARE(press.scale(), 1.0);
            PeekPress off(new QWidget, {}, {}, false);
            QVERIFY(!off.detector());
        }
    }
};

ZINDLE_TEST(TestMessageList)
#include "tst_message_list.moc"
