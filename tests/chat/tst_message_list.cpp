// The message list on screen (offscreen): a long chat opened at the bottom, older pages
// loaded while the visible row stays put, a far jump that loads around its target and
// highlights it, failed pages that do not stop paging, mentions cleared once seen,
// the delete animation (photographs, and the rows folding away), the row effects
// stepped on the virtual clock, and the menus of the right click, the keyboard and a
// finger held on a message.

#include "chat_fixture.h"
#include "test_main.h"
#include "ui/ui_fixture.h"

#include "chat/dust_cloud.h"
#include "chat/dust_relay.h"
#include "chat/message_row.h"
#include "chat/row_effects.h"
#include "core/clock.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/text_selection.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/long_press.h"
#include "ui/toolkit/navigator.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTest>

#include <memory>
#include <optional>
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

// Height of a message's row as the list placed it, 0 when it has none.
int rowHeight(MvMessageList *list, const QString &id) { return list->list()->rowRect(id).height(); }

// The labels of the anchored menu on top of the stage, empty when none shows.
QStringList menuLabels(const uitest::Stage &stage)
{
    QStringList out;
    if (auto *layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page()))
        for (QWidget *e : layer->card()->entries())
            if (auto *a = qobject_cast<JbMenuAction *>(e))
                out << a->label();
    return out;
}

void tapMenu(const uitest::Stage &stage, const QString &label)
{
    auto *layer = qobject_cast<AnchoredMenuLayer *>(stage.nav->current()->page());
    QVERIFY(layer);
    for (QWidget *e : layer->card()->entries())
        if (auto *a = qobject_cast<JbMenuAction *>(e); a && a->label() == label)
            a->tap();
    settleFrames();
}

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

    // A list given its place while hidden (its resize waits for the show) measures its
    // rows at that place, not at a width it never has, and not again when it shows.
    void aListPlacedWhileHiddenMeasuresItsRowsOnce()
    {
        QWidget host;
        host.resize(700, 800);
        MessageListState state;
        auto *list = new MvMessageList(&state, &host);
        list->setGeometry(host.rect());
        list->setInputs(inputs(run(1, 60)));
        const int64_t measured = list->list()->rowsMeasured();
        QVERIFY(measured > 0);
        host.show();
        settleFrames();
        QCOMPARE(list->list()->rowsMeasured(), measured);
        QCOMPARE(list->list()->width(), 700);
    }

    // New inputs rebuild only the rows whose look changed; a change of theme or language
    // rebuilds every built row, so that none shows the old one.
    void rowsRebuiltWhereTheyChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("rebuilt"); // -1: every row built before the change
        // Rows measured again: a kept row keeps its height (-1: at least every row built
        // before the change; -2: not looked at, as a row shown or built again asks the
        // list to measure what it holds).
        QTest::addColumn<int>("measured");
        QTest::newRow("same inputs again") << "none" << 0 << 0;
        QTest::newRow("an arrival") << "arrival" << 0 << -2;
        QTest::newRow("an older page merged above") << "older" << 0 << -2;
        QTest::newRow("one message edited") << "edit" << 1 << -2;
        QTest::newRow("a reaction to one message") << "reaction" << 1 << -2;
        QTest::newRow("a member renamed") << "rename" << -1 << -1;
        QTest::newRow("dark theme") << "theme" << -1 << -1;
        QTest::newRow("another language") << "language" << -1 << -1;
    }

    void rowsRebuiltWhereTheyChanged()
    {
        QFETCH(QString, change);
        QFETCH(int, rebuilt);
        QFETCH(int, measured);
        Screen s;
        QList<TextMessage> all = run(1, 100);
        MessageListInputs in = inputs(all.mid(40));
        in.isGroup = true;
        in.senderLabel = [](const QString &id) { return id == QLatin1String("peer") ? QStringLiteral("Peer") : id; };
        s.list->setInputs(in);
        settleFrames();
        const QStringList before = s.list->list()->builtKeys();
        QVERIFY(before.contains(QStringLiteral("s95")));
        const int64_t builtBefore = s.list->rowsBuilt();
        const int64_t measuredBefore = s.list->list()->rowsMeasured();
        auto *kept = s.list->rowWidget(QStringLiteral("s90"));
        if (change == "arrival") {
            in.messages << msg(QStringLiteral("s101"), QStringLiteral("peer"), QStringLiteral("new"), 101);
        } else if (change == "older") {
            in.messages = all;
        } else if (change == "edit") {
            in.messages[55] = in.messages[55].copyWith({.text = QStringLiteral("edited text")}); // s96
        } else if (change == "reaction") {
            in.messages << service(QStringLiteral("r1"), QStringLiteral("peer"), QStringLiteral("react"),
                                   QStringLiteral("{\"emoji\":\"👍\",\"target\":\"s96\"}"));
        } else if (change == "rename") {
            in.senderLabel = [](const QString &) { return QStringLiteral("Renamed"); };
        } else if (change == "theme") {
            setThemeOverride(s.list, true);
        } else if (change == "language") {
            mvApplyLang(MvLang::en);
        }
        s.list->setInputs(in);
        settleFrames();
        uitest::useSourceTexts();
        QCOMPARE(s.list->rowsRebuilt(), rebuilt < 0 ? int64_t(before.size()) : int64_t(rebuilt));
        const int64_t measuredNow = s.list->list()->rowsMeasured() - measuredBefore;
        if (measured >= 0)
            QCOMPARE(measuredNow, int64_t(measured));
        else if (measured == -1)
            QVERIFY(measuredNow >= int64_t(before.size()));
        if (rebuilt == 0)
            QCOMPARE(s.list->rowWidget(QStringLiteral("s90")), kept);
        if (change == "arrival") {
            QCOMPARE(s.list->rowsBuilt(), builtBefore + 1);
            QVERIFY(s.list->rowWidget(QStringLiteral("s101")));
        }
        if (change == "edit") {
            auto *row = static_cast<MessageRow *>(s.list->rowWidget(QStringLiteral("s96")));
            QCOMPARE(row->message().text(), QStringLiteral("edited text"));
            QVERIFY(row->strip() == nullptr);
        }
        if (change == "reaction") {
            auto *row = static_cast<MessageRow *>(s.list->rowWidget(QStringLiteral("s96")));
            QVERIFY(row->strip());
        }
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

    // While messages are picked a tap picks the row under it and moves nothing: the
    // list keeps its offset and every row on screen its place, wherever the list stands
    // and whichever row is tapped (the one at the top edge, the middle or the bottom one).
    void pickingTapKeepsTheViewStill_data()
    {
        QTest::addColumn<double>("from"); // offset from the bottom, logical px
        QTest::addColumn<int>("row");     // which row on screen: 0 first, -1 last, else the middle
        QTest::newRow("at the bottom, last row") << 0.0 << -1;
        QTest::newRow("at the bottom, middle row") << 0.0 << 1;
        QTest::newRow("scrolled up, first row") << 900.0 << 0;
        QTest::newRow("scrolled up, middle row") << 900.0 << 1;
        QTest::newRow("scrolled up, last row") << 900.0 << -1;
    }
    void pickingTapKeepsTheViewStill()
    {
        QFETCH(double, from);
        QFETCH(int, row);
        Screen s;
        History h(200, 200);
        h.list = s.list;
        h.in.selection = {QStringLiteral("s200")};
        h.in.onToggleSelect = [&h](const TextMessage &m) {
            if (!h.in.selection.remove(m.clientMsgID()))
                h.in.selection.insert(m.clientMsgID());
            h.list->setInputs(h.in);
        };
        s.list->setInputs(h.in);
        settleFrames();
        auto *lazy = s.list->list();
        lazy->jumpTo(dp(from));
        settleFrames();
        const QStringList shown = onScreen(s.list);
        QVERIFY(shown.size() > 3);
        const QString key = row == 0 ? shown.first() : row < 0 ? shown.last() : shown.value(shown.size() / 2);
        const double offset = lazy->offset();
        QHash<QString, double> places;
        for (const QString &k : shown)
            places.insert(k, windowY(lazy->rowWidget(k)));
        // The tap lands on the part of the row that shows.
        QWidget *holder = lazy->rowWidget(key);
        const QRect seen = holder->visibleRegion().boundingRect();
        QVERIFY(!seen.isEmpty());
        QWidget *under = holder->childAt(seen.center());
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(holder, seen.center()));
        settleFrames();
        QCOMPARE(h.in.selection.contains(key), key != QStringLiteral("s200"));
        QCOMPARE(lazy->offset(), offset);
        for (auto it = places.cbegin(); it != places.cend(); ++it) {
            QVERIFY2(lazy->rowWidget(it.key()), qPrintable(it.key()));
            QCOMPARE(windowY(lazy->rowWidget(it.key())), it.value());
        }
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

    // A deleted message's row keeps its measured height when the dust starts, folds
    // away over 320 ms so the list closes the gap while the dust flies, and comes back
    // when the message was not removed after all.
    void dustRowFolds()
    {
        UseClock use;
        VirtualClock &clock = use.clock;
        setMotionEnabled(true);
        DustRelay relay; // outlives the list, which detaches from it when it goes
        Screen s;
        History h(60, 60);
        h.list = s.list;
        h.in.dustRelay = &relay;
        s.list->setInputs(h.in);
        settleFrames();
        const QString id = QStringLiteral("s59");
        const int full = rowHeight(s.list, id);
        QVERIFY(full > 20);
        const int below = rowHeight(s.list, QStringLiteral("s60"));
        auto done = uitest::run(relay.play({id}));
        settleFrames();
        QCOMPARE(rowHeight(s.list, id), full); // no jump when the effect starts
        const int64_t measuredBefore = s.list->list()->rowsMeasured();
        clock.advance(96);
        settleFrames();
        const int half = rowHeight(s.list, id);
        QVERIFY2(half > 0 && half < full, qPrintable(QString::number(half)));
        // Each frame of the fold measures the folding row, not every row on screen.
        const int64_t measured = s.list->list()->rowsMeasured() - measuredBefore;
        QVERIFY2(measured < s.list->list()->builtCount(),
                 qPrintable(QStringLiteral("%1 measured, %2 built").arg(measured).arg(s.list->list()->builtCount())));
        clock.advance(240);
        settleFrames();
        QCOMPARE(rowHeight(s.list, id), 0);
        QVERIFY(done->done);
        // The row below and the bottom of the list stay where they were.
        QCOMPARE(rowHeight(s.list, QStringLiteral("s60")), below);
        QCOMPARE(s.list->list()->offset(), 0.0);
        // A rebuild while the mark holds keeps the row folded.
        s.list->setInputs(h.in);
        settleFrames();
        QCOMPARE(rowHeight(s.list, id), 0);
        // Not removed: the mark goes after 4 s and the row unfolds to its height.
        clock.advance(4000);
        settleFrames();
        clock.advance(400);
        settleFrames();
        QCOMPARE(rowHeight(s.list, id), full);
        auto *row = static_cast<MessageRow *>(s.list->rowWidget(id));
        QVERIFY(row && row->line()->isVisible());
    }

    // The message menu of the pointer and of the keyboard, and the copy menu that takes
    // their place while text is selected.
    // Rows folding away pull the rows above them into view; those of messages that are
    // folding away too are not built just to be folded (many rows deleted at once would
    // have a screen's worth made on every frame of the fold). If the deletion does not
    // happen they come back, measured, when the marks go.
    void foldingRowsBuildNoFoldedRows_data()
    {
        QTest::addColumn<int>("picked"); // the newest messages deleted
        QTest::addColumn<double>("from"); // offset from the bottom, logical px
        QTest::newRow("the newest 60, at the bottom") << 60 << 0.0;
        QTest::newRow("the newest 60, scrolled up") << 60 << 400.0;
        QTest::newRow("the newest 3, at the bottom") << 3 << 0.0;
    }
    void foldingRowsBuildNoFoldedRows()
    {
        QFETCH(int, picked);
        QFETCH(double, from);
        UseClock use;
        setMotionEnabled(true);
        DustRelay relay; // outlives the list attached to it
        Screen s;
        History h(200, 200);
        h.list = s.list;
        h.in.dustRelay = &relay;
        s.list->setInputs(h.in);
        settleFrames();
        auto *lazy = s.list->list();
        lazy->jumpTo(dp(from));
        settleFrames();
        QStringList ids;
        for (int i = 0; i < picked; ++i)
            ids << QStringLiteral("s%1").arg(200 - i);
        const QStringList before = lazy->builtKeys();
        const QHash<QString, int> heights = [&] {
            QHash<QString, int> out;
            for (const QString &k : before)
                out.insert(k, rowHeight(s.list, k));
            return out;
        }();
        auto done = uitest::run(relay.play(ids));
        settleFrames();
        for (int step = 0; step < 22; ++step) { // the fold, frame by frame
            use.clock.advance(16);
            settleFrames();
            for (const QString &k : lazy->builtKeys())
                QVERIFY2(!ids.contains(k) || before.contains(k), qPrintable(k));
        }
        QVERIFY(done->done);
        // Rows of messages kept fill the screen.
        QVERIFY(!lazy->visibleKeys().isEmpty());
        for (const QString &k : lazy->visibleKeys())
            QVERIFY2(!ids.contains(k) || rowHeight(s.list, k) == 0, qPrintable(k));
        // Not deleted: after 4 s every row is back at its height.
        use.clock.advance(4000);
        settleFrames();
        lazy->jumpTo(0);
        settleFrames();
        QVERIFY(s.state.dusting.isEmpty());
        QVERIFY(lazy->visibleKeys().contains(QStringLiteral("s200")));
        for (const QString &k : lazy->visibleKeys())
            if (heights.contains(k))
                QCOMPARE(rowHeight(s.list, k), heights.value(k));
    }

    void messageMenus_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("selected");  // text selected in the list first
        QTest::addColumn<bool>("selecting"); // messages being selected
        QTest::addColumn<bool>("searching"); // the chat's search open
        QTest::addColumn<bool>("arrived");   // the message came in while the chat was open
        QTest::addColumn<int>("menus");      // message menus asked for
        QTest::addColumn<bool>("copyMenu");
        QTest::newRow("right click") << "right" << false << false << false << false << 1 << false;
        QTest::newRow("menu key") << "key" << false << false << false << false << 1 << false;
        QTest::newRow("Shift+F10") << "shiftF10" << false << false << false << false << 1 << false;
        QTest::newRow("right click over a selection") << "right" << true << false << false << false << 0 << true;
        QTest::newRow("menu key over a selection") << "key" << true << false << false << false << 0 << true;
        QTest::newRow("menu key while selecting messages") << "key" << false << true << false << false << 0 << false;
        QTest::newRow("left click") << "left" << false << false << false << false << 0 << false;
        // A finger held on the bubble, on the virtual clock.
        QTest::newRow("touch held") << "hold" << false << false << false << false << 1 << false;
        QTest::newRow("touch lifted just before the hold") << "lifted" << false << false << false << false << 0 << false;
        QTest::newRow("touch moved away while held") << "moved" << false << false << false << false << 0 << false;
        QTest::newRow("touch held while selecting messages") << "hold" << false << true << false << false << 0 << false;
        QTest::newRow("mouse button held") << "mouseHeld" << false << false << false << false << 0 << false;
        // While the search is open the rows have no message menu at all.
        QTest::newRow("right click while searching") << "right" << false << false << true << false << 0 << false;
        QTest::newRow("touch held while searching") << "hold" << false << false << true << false << 0 << false;
        QTest::newRow("menu key while searching") << "key" << false << false << true << false << 0 << false;
        // A row that slid in keeps its menu once it is in place.
        QTest::newRow("right click on an arrived row") << "right" << false << false << false << true << 1 << false;
        QTest::newRow("touch held on an arrived row") << "hold" << false << false << false << true << 1 << false;
        QTest::newRow("menu key on an arrived row") << "key" << false << false << false << true << 1 << false;
        QTest::newRow("Shift+F10 on an arrived row") << "shiftF10" << false << false << false << true << 1 << false;
    }
    void messageMenus()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, selected);
        QFETCH(bool, selecting);
        QFETCH(bool, searching);
        QFETCH(bool, arrived);
        QFETCH(int, menus);
        QFETCH(bool, copyMenu);
        const bool touch = gesture == QLatin1String("hold") || gesture == QLatin1String("lifted") ||
                           gesture == QLatin1String("moved");
        std::optional<UseClock> use;
        if (touch || gesture == QLatin1String("mouseHeld") || arrived)
            use.emplace();
        Screen s;
        History h(30, 30);
        h.list = s.list;
        QList<std::pair<QString, MessagePeek>> asked;
        h.in.onMessageMenu = [&](const TextMessage &m, const MessagePeek &peek) { asked.append({m.clientMsgID(), peek}); };
        if (selecting)
            h.in.selection = {QStringLiteral("s1")};
        h.in.searchOpen = searching;
        const QString id = QStringLiteral("s30");
        if (arrived) {
            // The last message comes in after the chat opened, and slides in.
            setMotionEnabled(true);
            const TextMessage last = h.in.messages.takeLast();
            s.list->setInputs(h.in);
            settleFrames();
            h.in.messages << msg(last.clientMsgID(), last.sendID(), last.text(), last.seq(), nowMs() + 1);
        }
        s.list->setInputs(h.in);
        settleFrames();
        auto *row = static_cast<MessageRow *>(s.list->rowWidget(id));
        QVERIFY(row);
        QCOMPARE(bool(row->press()), !selecting && !searching);
        if (arrived) {
            QVERIFY(row->graphicsEffect()); // sliding in
            use->clock.advance(Arrive::kMs);
            settleFrames();
            QVERIFY(!row->graphicsEffect()); // in place: drawn as itself
            QCOMPARE(static_cast<MessageRow *>(s.list->rowWidget(id)), row);
        }
        auto *bubble = qobject_cast<JbBubble *>(row->content());
        QVERIFY(bubble);
        if (selected)
            s.list->selection()->selectAll(s.state.indexOf(id));
        QCOMPARE(hasMessageSelection(), selected);
        const QPoint at = bubble->body()->rect().center();
        if (gesture == QLatin1String("right")) {
            QTest::mousePress(bubble->body(), Qt::RightButton, {}, at);
            QTest::mouseRelease(bubble->body(), Qt::RightButton, {}, at);
            // The platform's menu event that follows the click does not open another.
            QContextMenuEvent follow(QContextMenuEvent::Mouse, at, bubble->body()->mapToGlobal(at));
            QApplication::sendEvent(bubble->body(), &follow);
        } else if (touch) {
            // Sent to the window at the bubble's centre, as the platform delivers a finger.
            std::unique_ptr<QPointingDevice> finger(QTest::createTouchDevice());
            QWidget *win = bubble->window();
            const QPoint down = bubble->body()->mapTo(win, at);
            QTest::touchEvent(win, finger.get()).press(0, down);
            if (gesture == QLatin1String("moved"))
                QTest::touchEvent(win, finger.get()).move(0, down + QPoint(40, 0));
            if (gesture == QLatin1String("lifted")) {
                use->clock.advance(kLongPressMs - 1);
                QTest::touchEvent(win, finger.get()).release(0, down);
            }
            use->clock.advance(kLongPressMs);
            settleFrames();
            if (gesture != QLatin1String("lifted"))
                QTest::touchEvent(win, finger.get()).release(0, gesture == QLatin1String("moved") ? down + QPoint(40, 0) : down);
        } else if (gesture == QLatin1String("mouseHeld")) {
            // The hold is a touch and pen gesture: a mouse button held as long opens nothing.
            QTest::mousePress(bubble->body(), Qt::LeftButton, {}, at);
            use->clock.advance(kLongPressMs * 2);
            settleFrames();
            QTest::mouseRelease(bubble->body(), Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("left")) {
            QTest::mouseClick(bubble->body(), Qt::LeftButton, {}, at);
        } else if (gesture == QLatin1String("key")) {
            // What the platform sends to the focused row for the menu key.
            QCOMPARE(row->focusPolicy(), Qt::TabFocus);
            QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), row->mapToGlobal(QPoint()));
            QApplication::sendEvent(row, &key);
        } else {
            QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
        }
        settleFrames();
        QCOMPARE(int(asked.size()), menus);
        if (menus) {
            const auto &[which, peek] = asked.first();
            QCOMPARE(which, id);
            if (touch) {
                // The hold stages the pressed line over the chat view, lifted from its place.
                QVERIFY(peek.staged);
                QVERIFY(peek.stageArea && peek.lift && peek.drop);
                QVERIFY(peek.bubble);
                auto *held = row->findChild<MvLongPress *>();
                QVERIFY(held);
                QVERIFY(held->isAncestorOf(bubble));
                const QPointF tl = QPointF(held->mapTo(held->window(), QPoint(0, 0))) / dp(1);
                const QRectF line(tl, QSizeF(held->size()) / dp(1));
                QCOMPARE(peek.bubbleRect, line);
                const QRect box = bubble->boxRect();
                const QPointF boxTl = QPointF(bubble->mapTo(bubble->window(), box.topLeft())) / dp(1);
                QVERIFY(line.contains(QRectF(boxTl, QSizeF(box.size()) / dp(1))));
                const QPoint listTl = s.list->mapTo(s.list->window(), QPoint(0, 0));
                QCOMPARE(*peek.stageArea, QRectF(QPointF(listTl) / dp(1), QSizeF(s.list->size()) / dp(1)));
                QVERIFY(s.state.peekedID.isEmpty()); // lifted only when the stage opens
            } else {
                QVERIFY(!peek.staged);
                QVERIFY(!peek.stageArea && !peek.lift && !peek.drop);
                QVERIFY(peek.bubble);
                // The menu stands beside the bubble's box, for a right click as for the
                // keyboard (a menu at the pointer would cover the message).
                const QRect box = bubble->boxRect();
                const QPointF tl = QPointF(bubble->mapTo(bubble->window(), box.topLeft())) / dp(1);
                QCOMPARE(peek.bubbleRect, QRectF(tl, QSizeF(box.size()) / dp(1)));
            }
        }
        const QStringList shown = copyMenu ? QStringList{"复制", "全选"} : QStringList();
        QCOMPARE(menuLabels(s.stage), shown);
        if (copyMenu) {
            tapMenu(s.stage, QStringLiteral("复制"));
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("message 30"));
            QVERIFY(menuLabels(s.stage).isEmpty());
        }
        s.list->selection()->clear();
    }

    // "Select all" of the copy menu takes the text of every message of the window,
    // rows that are not built included.
    void copyMenuSelectsAll()
    {
        Screen s;
        History h(300, 300);
        h.list = s.list;
        s.list->setInputs(h.in);
        settleFrames();
        s.list->selection()->selectAll(s.state.indexOf(QStringLiteral("s300")));
        s.list->openCopyMenu(QPointF(100, 100));
        settleFrames();
        tapMenu(s.stage, QStringLiteral("全选"));
        const QString text = selectedMessageText();
        QVERIFY(text.startsWith(QStringLiteral("message 1\n\nmessage 2\n\n")));
        QVERIFY(text.endsWith(QStringLiteral("message 300")));
        QCOMPARE(text.count(QStringLiteral("\n\n")), 299);
        s.list->selection()->clear();
        QVERIFY(!hasMessageSelection());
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

    // A row sliding in is rendered once for the slide, not on every frame; the picture
    // is made again when the row changes size, and the row paints itself once still.
    // A row the list lets go (its place scrolled far off) is hidden at once and taken
    // apart only once the frame without it is on screen; a list that goes first takes
    // it along, once.
    void droppedRowGoesAfterTheFrame_data()
    {
        QTest::addColumn<bool>("listGoesFirst");
        QTest::newRow("the row goes after the frame") << false;
        QTest::newRow("the list goes before that") << true;
    }
    void droppedRowGoesAfterTheFrame()
    {
        QFETCH(bool, listGoesFirst);
        auto s = std::make_unique<Screen>();
        History h(1000, 1000);
        h.list = s->list;
        s->list->setInputs(h.in);
        settleFrames();
        const QPointer<QWidget> row = s->list->list()->rowWidget(QStringLiteral("s1000"));
        QVERIFY(row);
        s->list->list()->jumpToKey(QStringLiteral("s100"), 0.5);
        s->list->list()->ensureLayout();
        QVERIFY(!s->list->list()->rowWidget(QStringLiteral("s1000")));
        QVERIFY(row && row->isHidden());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(row); // not before the frame
        if (listGoesFirst)
            s.reset();
        settleFrames();
        QCoreApplication::processEvents();
        QVERIFY(!row);
    }

    void arrivalRendersTheRowOnce()
    {
        UseClock use;
        VirtualClock &clock = use.clock;
        setMotionEnabled(true);
        struct Counted : QWidget {
            int paints = 0;
            void paintEvent(QPaintEvent *) override
            {
                ++paints;
                QPainter(this).fillRect(rect(), Qt::blue);
            }
        };
        // The row in its holder, as the list keeps it.
        QWidget holder;
        holder.resize(100, 40);
        auto *child = new Counted;
        child->setParent(&holder);
        child->resize(100, 40);
        Arrive arrive(child);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        clock.advance(32); // faded in a little: drawn from now on
        holder.repaint();
        QCOMPARE(child->paints, 1);
        for (int frame = 0; frame < 6; ++frame) {
            clock.advance(16);
            holder.repaint();
        }
        QCOMPARE(child->paints, 1);
        holder.resize(100, 60);
        child->resize(100, 60);
        clock.advance(16);
        holder.repaint();
        QCOMPARE(child->paints, 2);
        clock.advance(Arrive::kMs);
        holder.repaint();
        QCOMPARE(arrive.opacity(), 1.0);
        QVERIFY(!child->graphicsEffect());
        QCOMPARE(child->paints, 3); // in place: painted as itself
    }

    void rowEffects()
    {
        UseClock use;
        VirtualClock &clock = use.clock;
        setMotionEnabled(true);
        {
            QWidget holder;
            auto *child = new QWidget(&holder);
            child->resize(100, 40);
            Arrive arrive(child);
            holder.show();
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
            PeekPress press(new QWidget, [&](QRectF) { ++menus; }, [&](QRectF) { ++menus; });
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
            QVERIFY(!press.graphicsEffect()); // at rest the line draws as itself
        }
    }
};

ZINDLE_TEST(TestMessageList)
#include "tst_message_list.moc"
