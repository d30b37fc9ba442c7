// Display rules of a chat's messages (which are shown, quote and day labels, hide and
// reaction payloads, notice waits, delivery ticks) and the small home rules (keys,
// channel IDs, list order, roles, mute ends, moderation rights).

#include "test_main.h"

#include "core/clock.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <algorithm>
#include <QMap>
#include <QTest>

using namespace mv;

namespace {

// The receiver is fixed to "other", and an empty group makes a direct message. Extras are passed
// as designated initialisers, so a row names just the field it is about, such as {.isRead = true}.
TextMessage msg(const QString &id, const QString &from, int64_t seq = 0, TextMessage::Extra x = {},
                const QString &text = QStringLiteral("hi"), int64_t time = 1000, const QString &group = {})
{
    // The seq argument replaces whatever sequence the extras carried, so a sequence must be given
    // as the argument and not inside the braces.
    x.seq = seq;
    return TextMessage(id, from, QStringLiteral("other"), text, time, group, std::move(x));
}

// The sender is "p" and the sequence 0, so the service kind and the text are what set one such
// message apart from another.
TextMessage kind(const QString &id, const QString &serviceKind, const QString &text = QStringLiteral("x"))
{
    return msg(id, QStringLiteral("p"), 0, {.serviceKind = serviceKind}, text);
}

// A call signal message of one call.
TextMessage call(const QString &id, const QString &action, const QString &callID, int seconds = 0,
                 const QString &from = QStringLiteral("me"), const QString &to = QStringLiteral("p"), int64_t seq = 0)
{
    // The values go into the JSON text unescaped, so they must hold no quotes or backslashes. The
    // multi-argument arg() fills all four places in one pass, so a percent sign in one value is
    // not expanded by the next.
    QString body = QStringLiteral("{\"v\":1,\"action\":\"%1\",\"callID\":\"%2\",\"room\":\"r\",\"kind\":\"voice\","
                                  "\"from\":\"%3\",\"to\":\"%4\"")
                       .arg(action, callID, from, to);
    // A call without talk time carries no "seconds" member at all, rather than a zero.
    if (seconds > 0)
        body += QStringLiteral(",\"seconds\":%1").arg(seconds);
    body += QLatin1Char('}');
    // The message's own receiver stays "other" from msg(); the callee is named in the JSON body
    // alone, while the sender appears in both.
    return msg(id, from, seq, {.serviceKind = QStringLiteral("call")}, body);
}

// Comparing IDs checks membership and order in one step, and a failed comparison prints readable
// names.
QStringList ids(const QList<TextMessage> &list)
{
    QStringList out;
    for (const auto &m : list)
        out << m.clientMsgID();
    return out;
}

} // namespace

// Checks the pure rules of threads and the home screen, mostly as tables: a slot ending in _data
// fills rows, and the slot of the same name runs once for each row. The UI language and the
// installed clock are process-wide, so a test that changes either one puts it back before the next
// slot runs.
class TestThreadRules : public QObject {
    Q_OBJECT
private slots:
    // Many expected labels below are Chinese literals, so the language has to be fixed before the
    // first slot.
    void initTestCase() { mvApplyLang(MvLang::zh); }

    void orderedContainersKeepInsertionOrder()
    {
        OrderedMap<QString, int> m;
        m.insert(QStringLiteral("b"), 1);
        m.insert(QStringLiteral("a"), 2);
        m.insert(QStringLiteral("c"), 3);
        m.insert(QStringLiteral("b"), 4); // known key keeps its place
        QCOMPARE(m.keys(), (QList<QString>{"b", "a", "c"}));
        QCOMPARE(m.value(QStringLiteral("b")), 4);
        // Removing "a" shifts "c" from position 2 to 1, so a lookup through stale positions would
        // miss it or return another entry's value.
        QVERIFY(m.remove(QStringLiteral("a")));
        QCOMPARE(m.keys(), (QList<QString>{"b", "c"}));
        QCOMPARE(m.value(QStringLiteral("c")), 3); // index follows the removal
        m[QStringLiteral("d")] = 5;
        // The values are now b=4, c=3 and d=5, so the predicate takes out the first and the last
        // entry. The survivor must still be found by key after both removals.
        QCOMPARE(m.removeIf([](const QString &, int v) { return v > 3; }), 2);
        QCOMPARE(m.keys(), (QList<QString>{"c"}));
        QCOMPARE(m.value(QStringLiteral("c")), 3);

        OrderedSet<QString> s{QStringLiteral("z"), QStringLiteral("y")};
        // insert() reports whether the value was new. A repeated "z" gives false and does not
        // move, so removing it later leaves "y" before "a".
        QVERIFY(!s.insert(QStringLiteral("z")));
        QVERIFY(s.insert(QStringLiteral("a")));
        QVERIFY(s.remove(QStringLiteral("z")));
        QCOMPARE(s.values(), (QList<QString>{"y", "a"}));
        QVERIFY(s.contains(QStringLiteral("a")));
    }

    // In the control-kinds row, an unknown service kind such as "someday-kind" stays visible:
    // hiding works from known kinds, not from the mere presence of a kind.
    void shownMessages_data()
    {
        QTest::addColumn<QList<TextMessage>>("messages");
        QTest::addColumn<QStringList>("shown");
        // The same message serves both rows, so the difference in outcome comes from the
        // neighbouring "create" line alone.
        const TextMessage created = kind(QStringLiteral("c2"), QStringLiteral("created"));
        QTest::newRow("created line hidden when the chat has a create line")
            << QList<TextMessage>{kind(QStringLiteral("c1"), QStringLiteral("create")), created}
            << QStringList{"c1"};
        QTest::newRow("created line shown without one") << QList<TextMessage>{created} << QStringList{"c2"};
        // A typed text shaped like a hide body is shown like any text.
        QTest::newRow("control kinds, joins and hide notes hidden")
            << QList<TextMessage>{kind("r", "react"), kind("t", "typing"), kind("e", "edit"), kind("p", "pin"),
                                  kind("w", "wipe"), kind("j", "group_join"), kind("h", "hide"),
                                  msg("hj", "p", 0, {}, "{\"ids\":[\"a\"],\"seqs\":[1]}"), kind("n", "notice"),
                                  kind("u", "someday-kind")}
            << QStringList{"hj", "n", "u"};
        // Signals with one call ID collapse to a single line, and a hang-up outranks a cancel and
        // a timeout wherever it stands in the list.
        QTest::newRow("only the best closing signal of a call")
            << QList<TextMessage>{call("h", "hangup", "c1", 12), call("x", "cancel", "c1"), call("t", "timeout", "c1")}
            << QStringList{"h"};
        QTest::newRow("of two cancels the earlier")
            << QList<TextMessage>{call("a", "cancel", "c1"), call("b", "cancel", "c1")} << QStringList{"a"};
        // The winner keeps its own position instead of taking over the place of the signal it
        // replaces: "x" drops out, "y" belongs to another call, and "h" stays last.
        QTest::newRow("a later hang-up wins over an earlier cancel, per call")
            << QList<TextMessage>{call("x", "cancel", "c1"), call("y", "cancel", "c2"), call("h", "hangup", "c1", 3)}
            << QStringList{"y", "h"};
        QTest::newRow("ring never shown, other calls apart")
            << QList<TextMessage>{call("r", "ring", "c1"), call("x", "cancel", "c2"), call("y", "busy", "c3")}
            << QStringList{"x", "y"};
    }

    // Four ways of asking must agree on every row: the whole list, the walk from the end, the last
    // shown message, and the per-message question. A rule changed in one path but not in the
    // others fails here.
    void shownMessages()
    {
        QFETCH(QList<TextMessage>, messages);
        QFETCH(QStringList, shown);
        Thread t(QStringLiteral("p"), false, QStringLiteral("P"));
        t.messages = messages;
        QCOMPARE(ids(t.shown()), shown);
        // Walked from the newest back, the same messages; the newest alone, the last.
        QStringList back;
        // Returning false lets the walk go on to the oldest message. Prepending turns the
        // newest-first visits back into list order.
        t.visitShownFromEnd([&back](const TextMessage &m) {
            back.prepend(m.clientMsgID());
            return false;
        });
        QCOMPARE(back, shown);
        // With nothing shown there is no last message, which is compared as an empty string.
        const std::optional<TextMessage> last = t.lastShown();
        QCOMPARE(last ? last->clientMsgID() : QString(), shown.isEmpty() ? QString() : shown.last());
        // One message asked alone gives the same answer as the whole list.
        const bool hideCreated = std::any_of(messages.cbegin(), messages.cend(),
                                             [](const TextMessage &m) { return m.serviceKind() == "create"; });
        // shownInChat() is handed the answer about the "create" line, so the caller has to work it
        // out from the full list first.
        QStringList one;
        for (const TextMessage &m : messages)
            if (shownInChat(m, messages, hideCreated))
                one << m.clientMsgID();
        QCOMPARE(one, shown);
    }

    void closingSignalWithoutCallIDIsAlwaysShown()
    {
        // A call signal needs its call ID to decode; a "call" message that does not
        // decode is an ordinary service line and stays.
        const TextMessage odd = msg("o", "p", 0, {.serviceKind = QStringLiteral("call")}, "{\"action\":\"cancel\"}");
        // The body has an action but no call ID, which is enough to make decoding fail.
        QVERIFY(!CallSignal::tryParse(odd));
        // The message is listed twice to show that undecodable signals are not folded together as
        // repeats of one call.
        QVERIFY(shownInChat(odd, {odd, odd}, false));
    }

    void quoteLabels_data()
    {
        QTest::addColumn<TextMessage>("message");
        QTest::addColumn<QString>("label");
        // A caption is trimmed and set after the tag with one space, so "  hi " gives "[图片] hi".
        QTest::newRow("captioned picture") << msg("a", "p", 0, {.mediaKind = QStringLiteral("image")}, "  hi ")
                                           << "[图片] hi";
        // Without a caption the tag stands alone, with no trailing space.
        QTest::newRow("file without text") << msg("b", "p", 0, {.mediaKind = QStringLiteral("file")}, "")
                                           << "[文件]";
        // Two rules in one row: an unrecognised media kind falls back to the file tag, and a
        // caption of blanks counts as none.
        QTest::newRow("other media kinds are files")
            << msg("c", "p", 0, {.mediaKind = QStringLiteral("sticker-pack")}, " ") << "[文件]";
        QTest::newRow("voice") << msg("d", "p", 0, {.mediaKind = QStringLiteral("voice")}, "") << "[语音]";
        QTest::newRow("video") << msg("e", "p", 0, {.mediaKind = QStringLiteral("video")}, "v") << "[视频] v";
        // Trimming applies to captions only; a message without media keeps its outer spaces.
        QTest::newRow("plain text untouched") << msg("f", "p", 0, {}, "  x  ") << "  x  ";
    }

    void quoteLabels()
    {
        QFETCH(TextMessage, message);
        QFETCH(QString, label);
        QCOMPARE(quoteLabel(message), label);
    }

    void quoteLabelsInEnglish()
    {
        mvApplyLang(MvLang::en);
        // The expected label is looked up in the language table by its Chinese key, so rewording
        // the translation does not break this test.
        QCOMPARE(quoteLabel(msg("a", "p", 0, {.mediaKind = QStringLiteral("image")}, "")),
                 tableL(MvLang::en, QStringLiteral("[图片]")));
        // Later slots compare with Chinese literals, such as the day labels, and would fail if
        // English stayed on.
        mvApplyLang(MvLang::zh);
    }

    void dayLabels()
    {
        // Local noon keeps the tested offsets well away from midnight, so a day earlier falls on
        // the previous calendar date in whatever time zone the test runs.
        VirtualClock clock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toMSecsSinceEpoch());
        Clock::install(&clock);
        const int64_t now = clock.nowMs();
        // Zero and negative times mean no known time and give an empty label, not a date around
        // 1970.
        QCOMPARE(dayLabel(0), QString());
        QCOMPARE(dayLabel(-5), QString());
        QCOMPARE(dayLabel(now), QStringLiteral("今天"));
        // Times may come in seconds or milliseconds and the size tells them apart: now / 1000 is
        // about 1.78 billion, which would be a day in January 1970 if read as milliseconds.
        QCOMPARE(dayLabel(now / 1000), QStringLiteral("今天")); // seconds
        QCOMPARE(dayLabel(now - 86'400'000), QStringLiteral("昨天"));
        QCOMPARE(dayLabel(1'700'000'000), dayLabel(1'700'000'000'000));
        const QDateTime march(QDate(2026, 3, 5), QTime(9, 0));
        // The flag given to mvDate follows the year: false for a date in the clock's own year,
        // true for one in an earlier year.
        QCOMPARE(dayLabel(march.toMSecsSinceEpoch()), mvDate(march, false));
        const QDateTime lastYear(QDate(2025, 3, 5), QTime(9, 0));
        QCOMPARE(dayLabel(lastYear.toMSecsSinceEpoch()), mvDate(lastYear, true));
        QVERIFY(sameDay(now, now / 1000));
        QVERIFY(!sameDay(now, now - 86'400'000));
        // The clock is a local object, so it must be uninstalled before it goes out of scope, or
        // the global pointer would dangle.
        Clock::install(nullptr);
    }

    void hideNotes_data()
    {
        QTest::addColumn<TextMessage>("message");
        QTest::addColumn<bool>("hide");
        // The body here is just "x", so the service kind alone decides; the text is not needed to
        // recognise the note.
        QTest::newRow("kind hide") << kind("a", "hide") << true;
        // A typed text shaped like a hide body is only text.
        QTest::newRow("ids list typed as text") << msg("b", "p", 0, {}, " {\"ids\":[\"x\"],\"seqs\":[3]}") << false;
        QTest::newRow("ids as text") << msg("c", "p", 0, {}, "{\"ids\":\"x\",\"seqs\":[3]}") << false;
        QTest::newRow("quoted words, not JSON") << msg("d", "p", 0, {}, "{ \"ids\" and \"seqs\" are words") << false;
        QTest::newRow("no seqs word") << msg("e", "p", 0, {}, "{\"ids\":[]}") << false;
    }

    void hideNotes()
    {
        QFETCH(TextMessage, message);
        QFETCH(bool, hide);
        QCOMPARE(isHideNote(message), hide);
    }

    void reactionPayloads()
    {
        // A reaction without an emoji yields no payload, the same result as for text that is not
        // JSON.
        QCOMPARE(reactPayload(QStringLiteral("{\"target\":\"m1\"}")), std::nullopt);
        // A numeric target is accepted and turned into text, so 5 becomes "5". In ReactPayload the
        // emoji comes first and the target second.
        QCOMPARE(reactPayload(QStringLiteral("{\"target\":5,\"emoji\":\"👍\"}")),
                 (ReactPayload{QStringLiteral("👍"), QStringLiteral("5")}));
        // Valid JSON is not enough: the top level has to be an object.
        QCOMPARE(reactPayload(QStringLiteral("[1]")), std::nullopt);
        QCOMPARE(reactPayload(QStringLiteral("not json")), std::nullopt);
    }

    void friendNoticeTexts()
    {
        QVERIFY(friendHelloText(QStringLiteral("你们现在已经是好友了")));
        QVERIFY(friendHelloText(QStringLiteral("嗨，你们现在成为了好友！")));
        // The English wording is recognised while the UI is in Chinese, so the match does not
        // depend on the language now in use.
        QVERIFY(friendHelloText(tableL(MvLang::en, QStringLiteral("你们现在已经是好友了"))));
        QVERIFY(!friendHelloText(QStringLiteral("你好")));
        QVERIFY(!friendHelloText(QString()));
        // The stored text "whatever" does not reach the label; the fixed friend wording is shown
        // in its place.
        QCOMPARE(serviceNoticeLabel(kind("friend-1", "notice", "whatever")), QStringLiteral("你们现在已经是好友了"));
    }

    // The argument is the time already passed, and the result is what remains of 8000 ms, held
    // between 600 and 8000. So 5000 leaves 3000, 7700 would leave 300 and is raised to 600, and
    // -3000 would give 11000 and is cut to 8000.
    void socialNoticeWaits()
    {
        QCOMPARE(socialNoticeWait(0), 8000);
        QCOMPARE(socialNoticeWait(7700), 600);
        QCOMPARE(socialNoticeWait(-3000), 8000);
        QCOMPARE(socialNoticeWait(5000), 3000);
    }

    void deliveryTicks_data()
    {
        QTest::addColumn<TextMessage>("message");
        // The column type must match the streamed value exactly, which is why the rows write
        // qint64(0) and not a plain 0.
        QTest::addColumn<qint64>("maxSeen");
        QTest::addColumn<QList<TextMessage>>("messages");
        QTest::addColumn<int>("ticks");
        // Sequence 40 is the mark for the rows below: 39 falls just short of it, while 40 or 41
        // proves that it was reached.
        const TextMessage mine = msg("m", "me", 40);
        const TextMessage peerLater = msg("p", "p", 41);
        // A later message from the peer counts as having read mine, even though no read flag or
        // reader position says so.
        QTest::newRow("direct: peer wrote later, unread") << mine << qint64(0)
                                                          << QList<TextMessage>{mine, peerLater} << 2;
        QTest::newRow("direct: peer wrote earlier") << mine << qint64(0)
                                                    << QList<TextMessage>{msg("p", "p", 39), mine} << 1;
        QTest::newRow("group: reader below") << mine << qint64(39) << QList<TextMessage>{} << 1;
        QTest::newRow("group: reader reached it") << mine << qint64(40) << QList<TextMessage>{} << 2;
        // Sequence 0 lies below every reader position and every peer message, so without a rule of
        // its own an unsent message would get two ticks at once.
        QTest::newRow("no sequence yet") << msg("n", "me") << qint64(99) << QList<TextMessage>{peerLater} << 1;
        QTest::newRow("read flag") << msg("r", "me", 0, {.isRead = true}) << qint64(0) << QList<TextMessage>{} << 2;
        QTest::newRow("not mine") << peerLater << qint64(100) << QList<TextMessage>{} << 0;
        QTest::newRow("service line") << kind("s", "notice") << qint64(100) << QList<TextMessage>{} << 0;
        QTest::newRow("call I placed, rejected") << call("c", "reject", "c1", 0, "p", "me", 5) << qint64(0)
                                                 << QList<TextMessage>{} << 2;
        // A cancel comes from the caller and proves nothing about the other side, so it earns one
        // tick until the peer writes, as in the next row.
        QTest::newRow("call I placed, cancelled") << call("c", "cancel", "c1", 0, "me", "p", 5) << qint64(0)
                                                  << QList<TextMessage>{} << 1;
        QTest::newRow("cancelled, then the peer wrote")
            << call("c", "cancel", "c1", 0, "me", "p", 5) << qint64(0) << QList<TextMessage>{msg("x", "p", 6)} << 2;
        QTest::newRow("hang-up after a talk") << call("c", "hangup", "c1", 3, "me", "p", 5) << qint64(0)
                                              << QList<TextMessage>{} << 2;
        QTest::newRow("call the peer placed") << call("c", "cancel", "c1", 0, "p", "me", 5) << qint64(0)
                                              << QList<TextMessage>{} << 0;
    }

    void deliveryTicks()
    {
        QFETCH(TextMessage, message);
        QFETCH(qint64, maxSeen);
        QFETCH(QList<TextMessage>, messages);
        QFETCH(int, ticks);
        QCOMPARE(deliveryChecks(message, maxSeen, QStringLiteral("me"), messages), ticks);
    }

    void keysAndConversations()
    {
        QCOMPARE(threadKeyOf(QStringLiteral("g1"), true), QStringLiteral("g:g1"));
        QCOMPARE(threadKeyOfMessage(msg("a", "me", 0, {}, "x", 1, ""), QStringLiteral("me")), QStringLiteral("u:other"));
        QCOMPARE(threadKeyOfMessage(msg("a", "p", 0, {}, "x", 1, ""), QStringLiteral("me")), QStringLiteral("u:p"));
        QCOMPARE(threadKeyOfMessage(msg("a", "p", 0, {}, "x", 1, "g7"), QStringLiteral("me")), QStringLiteral("g:g7"));
        // The same conversation on both sides; the saved-messages chat names me twice.
        QCOMPARE(conversationOfThread(Thread("b", false, ""), "a"), conversationOfThread(Thread("a", false, ""), "b"));
        QCOMPARE(conversationOfThread(Thread("me", false, ""), "me"), QStringLiteral("si_me_me"));
        QCOMPARE(conversationOfThread(Thread("g1", true, ""), "me"), QStringLiteral("sg_g1"));
        // The accepted form is "ch-" and twelve lowercase hexadecimal digits. The next two lines
        // break it once each, with capitals and with eleven digits.
        QVERIFY(isChannelID(QStringLiteral("ch-0123456789ab")));
        QVERIFY(!isChannelID(QStringLiteral("ch-0123456789AB")));
        QVERIFY(!isChannelID(QStringLiteral("ch-0123456789a")));
        QVERIFY(isAnnounceID(QStringLiteral("zindle-official")));
    }

    void listOrder()
    {
        Thread pinnedOld("a", false, "A");
        pinnedOld.pinned = true;
        Thread b("b", false, "B"), c("c", false, "C");
        // Pinning outranks activity: 1 against 100 still puts the pinned chat first.
        QVERIFY(listsBefore(pinnedOld, 1, b, 100));
        QVERIFY(listsBefore(b, 100, c, 50));
        QVERIFY(listsBefore(b, 50, c, 50)); // equal activity: by title
        QVERIFY(!listsBefore(c, 50, b, 50));
        // Activity: the last shown message, not a trailing control line, floored by baseTime.
        Thread t("p", false, "P");
        t.messages = {msg("a", "p", 1, {}, "x", 500), msg("b", "p", 2, {.serviceKind = "react"}, "{}", 900)};
        // The reaction at 900 is not a shown message, so the text at 500 sets the activity.
        QCOMPARE(threadActivity(t), 500);
        // baseTime acts as a lower bound, so 700 replaces the 500 found in the messages.
        t.baseTime = 700;
        QCOMPARE(threadActivity(t), 700);
    }

    // The chat list's order kept between builds: a chat moved by one change lands where a
    // sort of the whole list puts it, whether it keeps its place, moves, leaves or comes.
    void chatOrderMovesAsAFullSort_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("activity"); // -1: the chat leaves the list
        QTest::addColumn<bool>("stays");      // the keys are not touched
        QTest::newRow("the top chat, newer again") << "u:a" << qint64(700) << true;
        // The row starts from p (pinned), a 600, b 500, c 500, d 300, e 200. At 900 "d" passes "a"
        // but still stops below the pinned chat.
        QTest::newRow("a chat from the middle to the top") << "u:d" << qint64(900) << false;
        QTest::newRow("the last chat, unchanged") << "u:e" << qint64(200) << true;
        // At 500 "d" ties with "b" and "c", and its title sorts after both, so it stays where it
        // was although its activity changed.
        QTest::newRow("tied with the one before, after it by title") << "u:d" << qint64(500) << true;
        // At 600 "e" ties with "a" and goes directly after it by title, ahead of "b" and "c".
        QTest::newRow("tied with the top, after it by title") << "u:e" << qint64(600) << false;
        QTest::newRow("older than the one after") << "u:a" << qint64(400) << false;
        QTest::newRow("the pinned chat, newer") << "u:p" << qint64(1000) << true;
        QTest::newRow("a chat leaves") << "u:b" << qint64(-1) << false;
        // At 550 the new chat belongs between "a" at 600 and "b" at 500.
        QTest::newRow("a new chat") << "u:n" << qint64(550) << false;
    }
    void chatOrderMovesAsAFullSort()
    {
        QFETCH(QString, key);
        QFETCH(qint64, activity);
        QFETCH(bool, stays);
        QMap<QString, ThreadPtr> threads;
        QMap<QString, int64_t> activities;
        // The title is the ID in capitals, so ties on activity are settled in the alphabetical
        // order of the IDs.
        const auto add = [&](const char *id, int64_t at, bool pinned = false) {
            auto t = std::make_shared<Thread>(QString::fromLatin1(id), false, QString::fromLatin1(id).toUpper());
            t->pinned = pinned;
            threads.insert(t->key(), t);
            activities.insert(t->key(), at);
        };
        add("p", 10, true);
        add("a", 600);
        add("b", 500);
        add("c", 500);
        add("d", 300);
        add("e", 200);
        // "n" needs a thread for its own row to look up, but listed() leaves it out so that the
        // starting order does not contain it.
        add("n", 0);
        const auto listed = [&] {
            QList<ChatOrder::Entry> out;
            for (auto it = threads.cbegin(); it != threads.cend(); ++it)
                if (it.key() != QLatin1String("u:n") && activities.value(it.key()) >= 0)
                    out.append({it.value(), activities.value(it.key())});
            return out;
        };
        ChatOrder order;
        order.reset(listed());
        QCOMPARE(order.keys(), (QStringList{"u:p", "u:a", "u:b", "u:c", "u:d", "u:e"}));
        // QStringList is implicitly shared, so this copy costs nothing and pins the buffer. If the
        // order rewrites its keys afterwards, the list detaches and the data pointer compared at
        // the end differs.
        const QStringList shown = order.keys(); // as the chat list holds them

        activities[key] = activity;
        // No entry means that the chat leaves the list; an entry covers both a changed chat and a
        // new one.
        order.move(key, activity >= 0 ? std::optional(ChatOrder::Entry{threads.value(key), activity}) : std::nullopt);

        // The reference list is built from the updated activities and sorted from scratch. It
        // takes in "n" only in the row that adds it, or the other rows would expect a chat that
        // never came.
        QList<ChatOrder::Entry> all;
        for (auto it = activities.cbegin(); it != activities.cend(); ++it)
            if (it.value() >= 0 && (it.key() != QLatin1String("u:n") || key == it.key()))
                all.append({threads.value(it.key()), it.value()});
        ChatOrder sorted;
        sorted.reset(all);
        QCOMPARE(order.keys(), sorted.keys());
        // Equal keys are not enough: a chat that keeps its place must still take on its new
        // activity, or the next move would compare against an old value.
        for (qsizetype i = 0; i < sorted.entries().size(); ++i)
            QCOMPARE(order.entries().at(i).activity, sorted.entries().at(i).activity);
        // A chat that keeps its place leaves the keys the chat list holds as they are.
        QCOMPARE(order.keys().constData() == shown.constData(), stays);
    }

    void roles()
    {
        // The levels sit on both sides of the limits: 100 is an owner, 60 and 99 are admins, 59
        // and 20 get no label.
        const QList<MemberFacts> roster{{"o", 100, 0}, {"a", 60, 0}, {"a2", 99, 0}, {"m", 20, 0}, {"x", 59, 0}};
        // "owner2" is not in the roster but is named as the group's owner, so it is added after
        // the labelled members.
        const auto labels = roleLabels(roster, QStringLiteral("owner2"));
        QCOMPARE(labels.keys(), (QList<QString>{"o", "a", "a2", "owner2"}));
        QCOMPARE(labels.value("o"), QStringLiteral("群主"));
        QCOMPARE(labels.value("a2"), QStringLiteral("管理员"));
        QCOMPARE(labels.value("owner2"), QStringLiteral("群主"));
        // The labels are made in the language in force at the call, so the same roster has to be
        // labelled again after a switch.
        mvApplyLang(MvLang::en);
        QCOMPARE(roleLabels(roster, {}).value("a"), QStringLiteral("Admin"));
        QCOMPARE(roleLabels(roster, {}).value("o"), QStringLiteral("Owner"));
        mvApplyLang(MvLang::zh);
    }

    void muteEnds()
    {
        const int64_t now = 1'750'000'000'000;
        QCOMPARE(muteEndMs(0), 0);
        QCOMPARE(muteEndMs(-4), 0);
        // An end given in seconds is scaled up: (1,750,000,000 + 60) * 1000 equals now + 60,000.
        // One already in milliseconds passes unchanged.
        QCOMPARE(muteEndMs(now / 1000 + 60), now + 60'000);
        QCOMPARE(muteEndMs(now + 60'000), now + 60'000);
        // One minute ahead is written in both units, beside an end one second ago and no mute at
        // all; only the first two count as muted.
        const QList<MemberFacts> roster{{"s", 0, now / 1000 + 60}, {"ms", 0, now + 60'000}, {"past", 0, now / 1000 - 1},
                                        {"none", 0, 0}};
        QCOMPARE(mutedMembers(roster, now), (QSet<QString>{"s", "ms"}));
    }

    void moderation_data()
    {
        QTest::addColumn<QString>("me");
        QTest::addColumn<bool>("iModerate");
        QTest::addColumn<QString>("kickPolicy");
        QTest::addColumn<QString>("mutePolicy");
        QTest::addColumn<int>("memberLevel");
        QTest::addColumn<bool>("removal");
        QTest::addColumn<bool>("inHold");
        QTest::addColumn<bool>("may");
        QTest::newRow("admin removes a member") << "adm" << true << "admin" << "" << 20 << true << false << true;
        // Level 60 is where admin rank begins, and an admin cannot act on someone of that rank.
        QTest::newRow("admin may not remove an admin") << "adm" << true << "admin" << "" << 60 << true << false << false;
        // The owner is known by ID, so neither the moderator flag nor a policy is needed.
        QTest::newRow("owner removes an admin") << "own" << false << "" << "" << 60 << true << false << true;
        QTest::newRow("nobody removes the owner level") << "own" << false << "" << "" << 100 << true << false << false;
        // The two policies are read separately: "admin" for kicking does not help with a mute.
        QTest::newRow("mute policy not admin: admin cannot mute") << "adm" << true << "admin" << "owner" << 20 << false
                                                                   << false << false;
        QTest::newRow("owner mutes a held member") << "own" << false << "" << "" << 20 << false << true << true;
        // Being in hold is what bars the admin here; the row after it differs only in that and is
        // allowed.
        QTest::newRow("admin may not mute a held member") << "adm" << true << "" << "admin" << 20 << false << true
                                                          << false;
        QTest::newRow("admin mutes a member") << "adm" << true << "" << "admin" << 20 << false << false << true;
        QTest::newRow("not a moderator") << "adm" << false << "admin" << "admin" << 20 << true << false << false;
    }

    void moderation()
    {
        QFETCH(QString, me);
        QFETCH(bool, iModerate);
        QFETCH(QString, kickPolicy);
        QFETCH(QString, mutePolicy);
        QFETCH(int, memberLevel);
        QFETCH(bool, removal);
        QFETCH(bool, inHold);
        QFETCH(bool, may);
        const GroupFacts g{QStringLiteral("g"), QStringLiteral("own"), kickPolicy, mutePolicy};
        // The member's ID "x" is also what goes into the hold set below, so the hold applies to
        // this very member.
        const MemberFacts m{QStringLiteral("x"), memberLevel, 0};
        QCOMPARE(mayDrop(g, m, me, iModerate, removal, inHold ? QSet<QString>{"x"} : QSet<QString>{}), may);
        // Never myself.
        QVERIFY(!mayDrop(g, MemberFacts{me, 0, 0}, me, iModerate, removal, {}));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a .cpp file,
// and it must come after the class it describes.
ZINDLE_TEST(TestThreadRules)
#include "tst_thread_rules.moc"
