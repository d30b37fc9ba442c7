// The message list's decisions on plain numbers: paging on synthetic scroll metrics,
// the jump slice, anchors, jump estimates, arrivals, mentions in view, reaction and
// edit folding, quote strips and double clicks.

#include "chat_fixture.h"
#include "test_main.h"

#include "core/clock.h"
#include "core/lang.h"

#include <QTest>

#include <algorithm>

using namespace mv;
using namespace chattest;

// Declared at global scope, since the macro specialises a Qt template there. It lets addColumn and
// QFETCH carry an optional PageRequest, so a data row can also say that no page is wanted.
Q_DECLARE_METATYPE(std::optional<mv::PageRequest>)

namespace {

// Offsets count from the newest end: 0 is the bottom of the list and maxOffset the oldest message.
// The leading true says that the position is known; the "no position" row below builds its metrics
// by hand to turn it off.
ScrollMetrics at(double offset, double maxOffset, double viewport = 600)
{
    return {true, offset, maxOffset, viewport};
}

// A reaction travels as a service message whose JSON payload names the emoji and the message
// reacted to, so it sits in the thread without being a row of its own.
TextMessage react(const QString &id, const QString &from, const QString &emoji, const QString &target)
{
    return service(id, from, QStringLiteral("react"),
                   QStringLiteral("{\"emoji\":\"%1\",\"target\":\"%2\"}").arg(emoji, target));
}

// The new text is a fixed "x", because the tests here only look at who sent the edit and which
// message it targets.
TextMessage edit(const QString &id, const QString &from, const QString &target)
{
    return service(id, from, QStringLiteral("edit"), QStringLiteral("{\"target\":\"%1\",\"text\":\"x\"}").arg(target));
}

// Flattens chips to strings such as "👍:Alice,Carol". The order of the chips and of the people in
// each chip is kept, so a comparison checks both orders as well as the names.
QStringList chipLine(const QList<ReactionChip> &chips)
{
    QStringList out;
    for (const auto &c : chips) {
        QStringList names;
        for (const auto &r : c.reactors)
            names << r.second;
        out << c.emoji + QLatin1Char(':') + names.join(QLatin1Char(','));
    }
    return out;
}

} // namespace

// Plain data in, plain answers out: no widget is built here. The tests that need a
// MessageListState build their own, so the language and the installed clock are the only things
// one test could leave behind for the next, and the tests that change them put them back.
class TestMessageWindow : public QObject {
    Q_OBJECT

private slots:
    // The expected strings below are Chinese literals, so the language is fixed before the first
    // test runs.
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void historyRequests_data()
    {
        QTest::addColumn<ScrollMetrics>("metrics");
        QTest::addColumn<bool>("hasSlice");
        QTest::addColumn<bool>("oldestReached");
        QTest::addColumn<bool>("paging");
        QTest::addColumn<int64_t>("threadMax");
        QTest::addColumn<std::optional<PageRequest>>("wanted");
        const std::optional<PageRequest> none;
        // A request carries the seq at the edge of the window and whether it goes towards older
        // messages: 100 is the oldest loaded seq, 150 the newest.
        const std::optional<PageRequest> older = PageRequest{100, true};
        const std::optional<PageRequest> newer = PageRequest{150, false};
        // Window seqs are 100..150 in every row.
        QTest::newRow("short chat never pages") << at(48, 48) << false << false << false << int64_t(150) << none;
        // 2000 - 1800 leaves 200 to the top, under the limit of 280; the next row leaves 300 and
        // asks for nothing.
        QTest::newRow("within 280 of the top") << at(1800, 2000) << false << false << false << int64_t(150) << older;
        QTest::newRow("300 from the top") << at(1700, 2000) << false << false << false << int64_t(150) << none;
        QTest::newRow("while a page loads") << at(1990, 2000) << false << false << true << int64_t(150) << none;
        QTest::newRow("top reached") << at(2000, 2000) << false << true << false << int64_t(150) << none;
        // The thread goes on to 400, but without a slice the bottom of the list asks for nothing
        // newer.
        QTest::newRow("bottom without slice") << at(0, 2000) << false << false << false << int64_t(400) << none;
        // A newer page needs all three: a slice, a position near the bottom, and a thread whose
        // newest seq (400) lies beyond the window's (150). The next row takes away only the last
        // of these.
        QTest::newRow("bottom of a slice") << at(50, 2000) << true << false << false << int64_t(400) << newer;
        QTest::newRow("slice at the newest seq") << at(50, 2000) << true << false << false << int64_t(150) << none;
        // A short extent brings both ends into reach: 60 from the bottom and 200 - 60 = 140 from
        // the top. Only one page is asked for at a time.
        QTest::newRow("both: older wins") << at(60, 200) << true << false << false << int64_t(400) << older;
        // Here the distance to the top is 2000 - 2100 = -100. It is below 280 too, yet an
        // overscrolled position must not start a page.
        QTest::newRow("beyond the extent") << at(2100, 2000) << false << false << false << int64_t(150) << none;
        QTest::newRow("no position") << ScrollMetrics{false, 1990, 2000, 600} << false << false << false
                                     << int64_t(150) << none;
    }
    void historyRequests()
    {
        QFETCH(ScrollMetrics, metrics);
        QFETCH(bool, hasSlice);
        QFETCH(bool, oldestReached);
        QFETCH(bool, paging);
        QFETCH(int64_t, threadMax);
        QFETCH(std::optional<PageRequest>, wanted);
        QList<int64_t> seqs;
        for (int64_t s = 100; s <= 150; ++s)
            seqs << s;
        QCOMPARE(historyRequest(metrics, seqs, threadMax, hasSlice, oldestReached, paging), wanted);
        // With no loaded seqs there is no edge to page from, so the answer is empty whatever the
        // metrics say.
        QCOMPARE(historyRequest(metrics, {}, threadMax, hasSlice, oldestReached, paging), std::optional<PageRequest>());
    }

    // Walks one state through the ways a page can end. endPage gets the request and the number of
    // messages it brought, or nullopt when it failed; paging ends in either case, so that a later
    // page can be asked for.
    void pageOutcomes()
    {
        MessageListState state;
        state.update(inputs(run(1, 50)));
        state.beginPage();
        // The anchor is set by hand before the page ends. An older page drops it, while the newer
        // page at the end of this test leaves it in place.
        state.anchorID = QStringLiteral("s3");
        state.anchorOffset = 10;
        state.endPage({1, true}, 2);
        QVERIFY(!state.paging());
        QVERIFY(!state.oldestReached());
        QVERIFY(!state.anchorID);
        state.beginPage();
        state.endPage({1, true}, std::nullopt); // the request threw
        QVERIFY(!state.paging());
        state.beginPage();
        // An older page that brings nothing means the start of the thread, which is remembered as
        // oldestReached.
        state.endPage({1, true}, 0);
        QVERIFY(state.oldestReached());
        // The list stands at the very top, where a request would otherwise be due; the remembered
        // flag holds it back.
        QCOMPARE(state.wantedPage(at(2000, 2000)), std::optional<PageRequest>());
        // Another chat may page again.
        state.update(inputs(run(1, 50), QStringLiteral("u:other")));
        QVERIFY(!state.oldestReached());
        // A newer page that merged keeps its anchor for the restore.
        state.anchorID = QStringLiteral("s3");
        state.beginPage();
        state.endPage({50, false}, 1);
        QCOMPARE(state.anchorID, std::optional<QString>(QStringLiteral("s3")));
    }

    void slices_data()
    {
        QTest::addColumn<QList<TextMessage>>("thread");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int64_t>("from"); // 0: no slice
        QTest::addColumn<int64_t>("to");
        const auto far = run(1, 5) + run(400, 450);
        QTest::newRow("far target") << far << "s12" << int64_t(0) << int64_t(0); // s12 not loaded
        QList<TextMessage> loaded = run(10, 14) + run(400, 450);
        // The slice reaches 30 seqs to each side of the target: 12 - 30 is raised to 1, and 12 +
        // 30 gives 42.
        QTest::newRow("seq 12, recent run from 400") << loaded << "s12" << int64_t(1) << int64_t(42);
        QList<TextMessage> contiguous = run(40, 60) + run(400, 450);
        // The basic slice 1..42 touches the loaded run 40..60, so its end moves on to 60 instead
        // of cutting that run in two.
        QTest::newRow("widened over loaded seqs") << run(5, 12) + contiguous << "s12" << int64_t(1) << int64_t(60);
        // 395 + 30 = 425 runs into the recent messages from 400 on. Nothing separates the two any
        // more, so the whole thread is shown without a slice.
        QTest::newRow("seq 395 dissolves") << run(390, 396) + run(400, 450) << "s395" << int64_t(0) << int64_t(0);
        QTest::newRow("target in the recent run") << run(400, 450) << "s420" << int64_t(0) << int64_t(0);
        QTest::newRow("unknown ID") << run(400, 450) << "nope" << int64_t(0) << int64_t(0);
        // A message still being sent has seq 0, which gives no place in the thread to build a
        // slice around.
        QList<TextMessage> pending = run(400, 450);
        pending << msg(QStringLiteral("p1"), QStringLiteral("me"), QStringLiteral("pending"), 0);
        QTest::newRow("target without seq") << pending << "p1" << int64_t(0) << int64_t(0);
        // 100 - 30 and 100 + 30 give 70..130. The loaded run 90..110 lies inside, so it widens
        // nothing.
        QTest::newRow("seq 100 in a gap") << run(90, 110) + run(400, 450) << "s100" << int64_t(70) << int64_t(130);
    }
    void slices()
    {
        QFETCH(QList<TextMessage>, thread);
        QFETCH(QString, target);
        QFETCH(int64_t, from);
        QFETCH(int64_t, to);
        MessageListState state;
        auto in = inputs(thread);
        // The chat is opened first without a jump; the second update then differs only by the
        // target and its tick, as when the user asks for a jump in an open chat.
        state.update(in);
        in.jumpTarget = target;
        in.jumpTick = 1;
        state.update(in);
        QCOMPARE(state.hasSlice(), from > 0);
        if (from > 0) {
            QCOMPARE(*state.sliceFrom(), from);
            QCOMPARE(*state.sliceTo(), to);
            for (const auto &m : state.rows())
                QVERIFY(m.seq() >= from && m.seq() <= to);
        } else {
            // Without a slice each message of the thread is a row, the pending one with seq 0
            // included.
            QCOMPARE(state.rows().size(), thread.size());
        }
    }

    void windowRules()
    {
        auto thread = run(10, 14) + run(400, 450);
        thread << msg(QStringLiteral("mine"), QStringLiteral("me"), QStringLiteral("pending"), 0);
        thread << react(QStringLiteral("r1"), QStringLiteral("peer"), QStringLiteral("👍"), QStringLiteral("s400"));
        MessageListState state;
        auto in = inputs(thread);
        state.update(in);
        // 5 rows for seqs 10..14, 51 for 400..450 and the pending message.
        QCOMPARE(state.rows().size(), 5 + 51 + 1); // the reaction is not a row
        in.jumpTarget = QStringLiteral("s12");
        in.jumpTick = 1;
        state.update(in);
        QCOMPARE(state.rows().size(), 5); // the pending own message is outside the slice
        // The slice grows at each update of the same chat: seqs 15..40 arrive.
        in.messages = run(10, 40) + run(400, 450);
        state.update(in);
        // The new seqs end at 40, inside the slice 1..42, so its end does not move.
        QCOMPARE(*state.sliceTo(), int64_t(42));
        // Both runs hold seq 400, so no gap is left between the slice and the recent messages.
        in.messages = run(10, 400) + run(400, 450);
        state.update(in);
        QVERIFY(!state.hasSlice()); // met the recent run
        // The search shows the whole thread even with a slice.
        in.messages = thread;
        // The target is unchanged; the new tick alone makes this a second jump and brings the
        // slice back.
        in.jumpTick = 2;
        state.update(in);
        QVERIFY(state.hasSlice());
        in.searchOpen = true;
        state.update(in);
        QCOMPARE(state.rows().size(), 57);
        // previousVisible
        QVERIFY(!state.previousVisible(0));
        // An index asks for the row before it, so index 0 has none. One past the row count or more
        // must give nothing too, not read beyond the list.
        QCOMPARE(state.previousVisible(1)->clientMsgID(), state.rows()[0].clientMsgID());
        QVERIFY(!state.previousVisible(int(state.rows().size()) + 1));
    }

    void anchors()
    {
        // Each row is an ID with its top edge, listed from older to newer. The row whose top is
        // nearest the given line becomes the anchor: for 300, b and c are both 50 away; for 330, c
        // is 20 away and b 80.
        const QList<RowTop> rows{{"a", 100}, {"b", 250}, {"c", 350}, {"d", 500}};
        QCOMPARE(chooseAnchor(rows, 300)->id, QStringLiteral("b")); // tie: the older one
        QCOMPARE(chooseAnchor(rows, 330)->id, QStringLiteral("c"));
        QVERIFY(!chooseAnchor({}, 300));
        // A shift of 0.6 px is ignored, so rounding in the layout does not nudge the list. Larger
        // shifts come back signed, as the new top minus the old one.
        QCOMPARE(anchorCorrection(200, 200.6), 0.0);
        QCOMPARE(anchorCorrection(200, 230), 30.0);
        QCOMPARE(anchorCorrection(200, 170), -30.0);
    }

    void jumpEstimates()
    {
        // Row indexes run from oldest to newest while offsets run from the bottom, so the estimate
        // is the share of rows below the target times the maximum offset.
        QCOMPARE(estimatedJumpOffset(199, 200, 9000), 0.0);     // the newest
        QCOMPARE(estimatedJumpOffset(0, 200, 9000), 9000.0);    // the oldest
        // A single row would make the divisor, the row count minus one, zero; the answer is 0
        // instead.
        QCOMPARE(estimatedJumpOffset(0, 1, 9000), 0.0);         // one row
        // 100 of the 200 steps between rows lie below the target, so half of 1000 is expected.
        QCOMPARE(estimatedJumpOffset(100, 201, 1000), 500.0);
        // Probes alternate above and below the estimate in steps of 420, which is 0.7 of the
        // viewport of 600: 1000 + 420, 1000 - 420, and so on. The 48 probes make 24 steps each
        // way, and each is held within 0 and 5000.
        const auto probes = probeOffsets(1000, 600, 5000);
        QCOMPARE(probes.size(), 48);
        QCOMPARE(probes[0], 1420.0);
        QCOMPARE(probes[1], 580.0);
        QCOMPARE(probes[3], 160.0);
        QCOMPARE(probes[5], 0.0); // clamped
        QCOMPARE(probes.last(), 0.0);
        // Step 24 upwards would be 1000 + 24 * 420 = 11080, so it is held at the maximum offset.
        QCOMPARE(probes[46], 5000.0);
    }

    void arrivals()
    {
        VirtualClock clock(1'700'000'000'000);
        Clock::install(&clock);
        // A shared_ptr runs its deleter even for a null pointer, so this uninstalls the clock on
        // every way out, a failed check's early return included. It is declared after the clock
        // and therefore runs before the clock is destroyed.
        const std::shared_ptr<void> uninstall(nullptr, [](void *) { Clock::install(nullptr); });
        auto thread = run(1, 20);
        MessageListState state;
        auto in = inputs(thread);
        state.update(in);
        // The two positions used throughout: 500 above the bottom, well past the limit of 160
        // checked at the end, and the bottom itself.
        const ScrollMetrics up = at(500, 3000);
        const ScrollMetrics bottom = at(0, 3000);
        // Three messages of others arrive while scrolled up.
        in.messages += run(21, 23);
        state.update(in);
        // The return value says whether the list should be pulled down to the newest message.
        // Messages of others never do that here; they only raise the count.
        QVERIFY(!state.noteArrivals(up));
        QCOMPARE(state.arrivals(), 3);
        QVERIFY(state.jumpShown());
        in.messages += run(24, 25);
        state.update(in);
        state.noteArrivals(up);
        // Only the two messages since the last call are added to the 3 already counted.
        QCOMPARE(state.arrivals(), 5);
        state.onScrolled(bottom);
        QCOMPARE(state.arrivals(), 0);
        QVERIFY(!state.jumpShown());
        // At the bottom nothing is counted.
        in.messages += run(26, 27);
        state.update(in);
        state.noteArrivals(bottom);
        QCOMPARE(state.arrivals(), 0);
        // Service lines and hidden messages do not count.
        in.messages << service(QStringLiteral("t1"), QStringLiteral("peer"), QStringLiteral("typing"), QString())
                    << service(QStringLiteral("n1"), QStringLiteral("peer"), QStringLiteral("notice"), "x");
        state.update(in);
        state.noteArrivals(up);
        QCOMPARE(state.arrivals(), 0);
        // The user's own message sent now pulls the list down.
        in.messages << msg(QStringLiteral("own"), QStringLiteral("me"), QStringLiteral("hi"), 30, clock.nowMs());
        state.update(in);
        QVERIFY(state.noteArrivals(up));
        QCOMPARE(state.arrivals(), 0);
        // One sent before the chat was opened (a late history pull) does not.
        in.messages << msg(QStringLiteral("old"), QStringLiteral("me"), QStringLiteral("hi"), 31,
                           state.openedAt() - 5000);
        state.update(in);
        QVERIFY(!state.noteArrivals(up));
        // A previous newest that left the thread: only the newest message counts.
        in.messages = run(100, 105);
        state.update(in);
        state.noteArrivals(up);
        // Six messages are in the thread now, but with the former newest gone there is no telling
        // which are new, so the count is 1 and not 6.
        QCOMPARE(state.arrivals(), 1);
        // While a slice exists the list counts as scrolled up at offset 0.
        QVERIFY(scrolledUpAt(true, bottom));
        // 160 still counts as being at the bottom; 161 is the first offset tested that does not.
        QVERIFY(!scrolledUpAt(false, at(160, 3000)));
        QVERIFY(scrolledUpAt(false, at(161, 3000)));
        QVERIFY(!scrolledUpAt(false, ScrollMetrics{}));
    }

    void bottomJump()
    {
        // From far away the list first jumps to one viewport (600) above the bottom, leaving only
        // a short way to go. At 1800, three viewports, no first jump is made.
        QCOMPARE(goBottomFirstJump(5000, 600), std::optional<double>(600));
        QCOMPARE(goBottomFirstJump(1800, 600), std::optional<double>());
    }

    void mentionsInView_data()
    {
        QTest::addColumn<double>("rowTop");
        QTest::addColumn<bool>("seen");
        // List from y = 100, 600 high; rows 80 high.
        QTest::newRow("top 10 px showing at the bottom") << 690.0 << false;
        // The list spans y = 100 to 700. A top at 680 leaves 20 px of the row visible, which is
        // enough; 690 leaves 10, which is not.
        QTest::newRow("top 20 px showing at the bottom") << 680.0 << true;
        // The bottom edge is at 30 + 80 = 110, only 10 px below the list's top edge.
        QTest::newRow("bottom 10 px showing at the top") << 30.0 << false;
        QTest::newRow("bottom 20 px showing at the top") << 40.0 << true;
        QTest::newRow("well inside") << 300.0 << true;
        QTest::newRow("below") << 800.0 << false;
    }
    void mentionsInView()
    {
        QFETCH(double, rowTop);
        QFETCH(bool, seen);
        QCOMPARE(mentionSeen(100, 600, rowTop, 80), seen);
    }

    void reactions_data()
    {
        QTest::addColumn<QList<TextMessage>>("notes");
        QTest::addColumn<QStringList>("chips");
        const QString a = "alice", b = "bob", c = "carol";
        // Notes are folded in thread order, and each person holds at most one reaction per
        // message: the same emoji again removes it, another one takes its place.
        QTest::newRow("same emoji twice takes it back")
            << QList<TextMessage>{react("1", a, "👍", "m"), react("2", a, "👍", "m")} << QStringList{};
        QTest::newRow("a new emoji replaces")
            << QList<TextMessage>{react("1", a, "👍", "m"), react("2", a, "❤", "m")} << QStringList{"❤:Alice"};
        QTest::newRow("grouped by emoji")
            << QList<TextMessage>{react("1", a, "👍", "m"), react("2", b, "❤", "m"), react("3", c, "👍", "m")}
            << QStringList{"👍:Alice,Carol", "❤:Bob"};
        // Alice's change to ❤ comes after Bob's reaction, yet she is listed first: changing the
        // emoji keeps the place of her first reaction.
        QTest::newRow("keeps the earlier place")
            << QList<TextMessage>{react("1", a, "👍", "m"), react("2", b, "❤", "m"), react("3", a, "❤", "m")}
            << QStringList{"❤:Alice,Bob"};
        QTest::newRow("unreadable payload skipped")
            << QList<TextMessage>{service("1", a, "react", "not json"), react("2", b, "🎉", "m")}
            << QStringList{"🎉:Bob"};
        QTest::newRow("unknown face shows the ID")
            << QList<TextMessage>{react("1", "zed", "👍", "m")} << QStringList{"👍:zed"};
    }
    void reactions()
    {
        QFETCH(QList<TextMessage>, notes);
        QFETCH(QStringList, chips);
        // The reacted message comes first in the thread, and the faces below turn IDs into names;
        // zed is left out of them on purpose to reach the fallback to the ID.
        auto in = inputs(QList<TextMessage>{msg("m", "peer", "hello", 1)} + notes);
        in.faces.insert("alice", {"Alice", "https://x/a.png"});
        in.faces.insert("bob", {"Bob", ""});
        in.faces.insert("carol", {"Carol", ""});
        MessageListState state;
        state.update(in);
        const auto *list = state.chipsFor("m");
        // chipsFor gives a null pointer when no chips are left, which is read here as an empty
        // line of chips.
        QCOMPARE(list ? chipLine(*list) : QStringList(), chips);
        // Turning reactions off hides the chips even though the notes are still in the thread.
        in.reactionsOn = false;
        state.update(in);
        QVERIFY(!state.chipsFor("m"));
    }

    void reactionDetails()
    {
        auto in = inputs({msg("m", "peer", "hello", 1)});
        // Six people give one shared chip, and the user's own 😂 a second. The reaction of u1 to
        // "gone" leaves the same person's 👍 on "m" alone, since folding goes by message as well as
        // by person.
        for (int i = 0; i < 6; ++i)
            in.messages << react(QString::number(i), QStringLiteral("u%1").arg(i), "👍", "m");
        in.messages << react("mine", "me", "😂", "m") << react("far", "u1", "👍", "gone");
        const ReactionIndex index = indexReactions(in);
        QCOMPARE(index.size(), 2); // reactions to a message not in the thread are indexed
        QCOMPARE(index[0].second[0].reactors.size(), 6);
        QVERIFY(!index[0].second[0].own);
        QVERIFY(index[0].second[1].own);
        // Chips folded from a thread leave count at 0, as their reactors are listed by name.
        // Channel chips work the other way round: no reactors and a count, 12 below.
        QCOMPARE(index[0].second[0].count, 0);
        // Pairs are grouped by their second value, in the order in which each value first appears:
        // x collects a and c although b stands between them.
        const auto grouped = groupPeople({{"a", "x"}, {"b", "y"}, {"c", "x"}});
        QCOMPARE(grouped.size(), 2);
        QCOMPARE(grouped[0].first, QStringLiteral("x"));
        QCOMPARE(grouped[0].second, QStringList({"a", "c"}));
        // Channels hand their chips over as they are.
        in.channelChips = QHash<QString, QList<ReactionChip>>{{"m", {ReactionChip{"🔥", {}, true, 12}}}};
        MessageListState state;
        state.update(in);
        QCOMPARE(state.chipsFor("m")->first().count, 12);
    }

    void editedMarks()
    {
        // Only the author of a message can mark it as edited. The edit e1 counts; e2 comes from
        // the peer but targets the user's message, e3 has a broken payload and e4 names no target.
        const QList<TextMessage> thread{msg("a", "peer", "one", 1), msg("b", "me", "two", 2),
                                        edit("e1", "peer", "a"), edit("e2", "peer", "b"),
                                        service("e3", "peer", "edit", "{broken"), edit("e4", "me", "")};
        QCOMPARE(indexEdited(thread), QSet<QString>({"a"}));
        QCOMPARE(indexEdited({msg("a", "peer", "one", 1)}), QSet<QString>());
    }

    void quoteStrips_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quotedID");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain quote") << "Bob" << "hello" << "q1" << "hello" << "Bob";
        // The stamp depends on whether the quoted ID is still in the thread: "gone" is not, so the
        // quoted text gives way to the notice that the original was deleted.
        QTest::newRow("deleted original") << "Bob" << "hello" << "gone" << "原消息已删除" << "Bob";
        // IDs starting with "ann:" or "chp:" point outside the thread. They must not be taken for
        // deleted messages and get their own wording.
        QTest::newRow("announcement") << "x" << "y" << "ann:7" << "查看详情" << "x";
        // With no ID to go by, the quote is recognised as an announcement by its name and text.
        QTest::newRow("announcement by name") << "官方公告" << "查看详情" << "" << "查看详情" << "官方公告";
        QTest::newRow("channel post") << "C" << "t" << "chp:c1:4" << "查看频道" << "C";
        QTest::newRow("no quote") << "" << "" << "" << "" << "";
        QTest::newRow("forwarded") << "转发自 Carol" << "" << "" << "" << "Peer：转发自 Carol";
        // With no name after the marker it does not count as a forward, so the text is shown as it
        // is, without the sender in front.
        QTest::newRow("forward marker alone") << "转发自 " << "" << "" << "" << "转发自 ";
    }
    void quoteStrips()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, quotedID);
        QFETCH(QString, stamp);
        QFETCH(QString, shown);
        TextMessage::Extra x;
        x.quote = {name, text, quotedID};
        const TextMessage m = msg("m", "peer", "reply", 3, 0, x);
        const QList<TextMessage> thread{msg("q1", "peer", "hello", 1), m};
        // Only q1 and the reply itself are in the thread, so other IDs count as missing.
        const auto inThread = [&thread](const QString &id) {
            return std::any_of(thread.cbegin(), thread.cend(), [&](const TextMessage &o) { return o.clientMsgID() == id; });
        };
        QCOMPARE(quoteStamp(m, inThread), stamp);
        QCOMPARE(shownQuote(m, [](const QString &) { return QStringLiteral("Peer"); }), shown);
    }

    // A forwarded quote names who forwarded it with the language's colon.
    void forwardedQuoteSeparator_data()
    {
        // The language travels as an int and is turned back into the enum in the test, which saves
        // declaring another type for the data table.
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Chinese") << int(MvLang::zh) << QStringLiteral("Peer：转发自 Carol");
        QTest::newRow("English") << int(MvLang::en) << QStringLiteral("Peer: Forwarded from Carol");
    }
    void forwardedQuoteSeparator()
    {
        QFETCH(int, lang);
        QFETCH(QString, shown);
        TextMessage::Extra x;
        // The marker is stored in Chinese whatever the language; the English row expects it to be
        // translated when the quote is shown.
        x.quote = {QStringLiteral("转发自 Carol"), QString(), QString()};
        const TextMessage m = msg("m", "peer", "reply", 3, 0, x);
        mvApplyLang(MvLang(lang));
        const QString got = shownQuote(m, [](const QString &) { return QStringLiteral("Peer"); });
        // The language goes back before the comparison: a failing QCOMPARE returns at once and
        // would leave the later tests in English.
        mvApplyLang(MvLang::zh);
        QCOMPARE(got, shown);
    }

    void doubleClicks()
    {
        MessageListState state;
        // A click gives true when it completes a pair with the click before it. It is judged by
        // message ID, time in milliseconds and position.
        QVERIFY(!state.click("a", 1000, {10, 10}));
        QVERIFY(state.click("a", 1200, {20, 10}));       // within 300 ms and 100 px
        // Only 100 ms after the last click and at the same point, but that pair is used up.
        QVERIFY(!state.click("a", 1300, {20, 10}));      // a third click starts a new pair
        QVERIFY(!state.click("b", 1400, {20, 10}));      // another message
        // 1800 - 1400 is 400 ms, over the limit of 300. This click then becomes the first of a new
        // pair, which the next one misses by its distance of 180 px.
        QVERIFY(!state.click("b", 1800, {20, 10}));      // too late
        QVERIFY(!state.click("b", 1900, {200, 10}));     // too far
    }
};

ZINDLE_TEST(TestMessageWindow)
#include "tst_message_window.moc"
