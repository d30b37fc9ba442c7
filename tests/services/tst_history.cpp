// History against the local service: the sync of the last 50 messages of every
// conversation, paging, the search of a message's seq, read cursors, and removal
// (revoked by the sender versus deleted for this user).

#include "test_main.h"

#include "social_fixture.h"

#include "core/lang.h"

#include <QTest>

#include <QSet>

#include <algorithm>

using namespace mv;
using namespace st;

namespace {

// The seq ranges of a kept pull request, as "begin-end/num" texts.
QStringList rangesOf(const devserver::RecordedRequest &r)
{
    QStringList out;
    const auto body = parseJsonObject(r.body);
    // A body that is no JSON object gives an empty list, so the caller's comparison fails instead
    // of an empty optional being read.
    if (!body)
        return out;
    // The ranges keep the order they have in the request, which lets the tests check the order of
    // the windows and not only which ones were asked.
    for (const json::object &range : jsonMaps(*body, "seqRanges"))
        out << QStringLiteral("%1-%2/%3")
                   .arg(jsonInt(range, "begin"))
                   .arg(jsonInt(range, "end"))
                   .arg(jsonInt(range, "num"));
    return out;
}

// Sorted, so the tests can compare with a span without relying on the order in which the messages
// were returned. Duplicates are kept and would make such a comparison fail.
QList<int64_t> seqsOf(const QList<TextMessage> &messages)
{
    QList<int64_t> out;
    for (const TextMessage &m : messages)
        out << m.seq();
    std::sort(out.begin(), out.end());
    return out;
}

// Both ends are included: span(1, 40) has 40 entries. An empty list comes out when from is above
// to.
QList<int64_t> span(int64_t from, int64_t to)
{
    QList<int64_t> out;
    for (int64_t s = from; s <= to; ++s)
        out << s;
    return out;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row, so every case starts with a
    // new service whose seqs begin at 1. The API object comes last because it needs Ann's session.
    void init()
    {
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_bob = m_service->account(QStringLiteral("bob"));
        m_carol = m_service->account(QStringLiteral("carol"));
        m_api = std::make_unique<SocialApi>(m_ann.session);
    }
    void cleanup()
    {
        // The client goes before the service it talks to.
        m_api.reset();
        m_service.reset();
    }

    // ---- reading one server message ----
    void serverMessages_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seq");
        // Content type and seq are passed as JSON values, not integers, so that a row can send
        // them as numbers or as texts. The send time is a text in all rows.
        const auto entry = [](json::value contentType, QString content, json::value seq) {
            json::object o;
            o["contentType"] = std::move(contentType);
            o["content"] = jstr(content);
            o["seq"] = std::move(seq);
            o["sendTime"] = "5";
            o["clientMsgID"] = "c1";
            return toJsonBytes(o);
        };
        // The sample mixes Chinese characters with an emoji that takes two UTF-16 units, so a
        // wrong decoding of the UTF-8 bytes would show.
        const QString smile = QStringLiteral("\u4F60\u597D \U0001F642");
        const QString inner = toJsonText(json::object{{"content", jstr(smile)}});
        // The content has two layers, base64 around a JSON object with the text inside. The seq
        // arrives as the text "12" and must be read as 12.
        QTest::newRow("base64 of utf-8") << entry(101, QString::fromLatin1(inner.toUtf8().toBase64()), "12") << true
                                         << smile << qint64(12);
        QTest::newRow("plain json content") << entry("101", toJsonText(json::object{{"content", "hi"}}), 3) << true
                                            << QStringLiteral("hi") << qint64(3);
        // "/w==" decodes to one byte (0xFF) that is not UTF-8: the text is used as it is.
        QTest::newRow("base64 of bytes that are not utf-8") << entry(101, QStringLiteral("/w=="), "x") << true
                                                            << QStringLiteral("/w==") << qint64(0);
        // An entry without content makes no message at all, rather than one with an empty text.
        QTest::newRow("empty content") << entry(101, QString(), 1) << false << QString() << qint64(0);
        // Here the content is present, so the unknown type alone makes the entry be skipped.
        QTest::newRow("unknown content type") << entry(999, QStringLiteral("eA=="), 1) << false << QString()
                                              << qint64(0);
    }
    void serverMessages()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, made);
        QFETCH(QString, text);
        QFETCH(qint64, seq);
        const auto message = textFromServer(*parseJsonObject(entry));
        QCOMPARE(message.has_value(), made);
        // For rows that expect no message, the text and seq columns are only fillers.
        if (!made)
            return;
        QCOMPARE(message->text(), text);
        QCOMPARE(message->seq(), seq);
    }

    void alreadyRevoked_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("errMsg");
        QTest::addColumn<bool>("already");
        // The code alone is enough, even with an empty error text. With another code, the text
        // decides, and its letter case does not matter.
        QTest::newRow("1404") << qint64(1404) << "" << true;
        QTest::newRow("text in any case") << qint64(500) << "Msg ALREADY Revoked" << true;
        QTest::newRow("other refusal") << qint64(1002) << "NoPermissionError" << false;
    }
    void alreadyRevoked()
    {
        QFETCH(qint64, code);
        QFETCH(QString, errMsg);
        QFETCH(bool, already);
        QCOMPARE(isAlreadyRevoked(ChatApiException(QStringLiteral("x"), code, errMsg)), already);
    }

    // ---- the sync ----
    void recentWindows_data()
    {
        QTest::addColumn<bool>("asText");
        // Both rows run the same test. In the second, the service writes its integers as JSON
        // texts, which the client has to read just the same.
        QTest::newRow("numbers") << false;
        QTest::newRow("integers as texts") << true;
    }
    void recentWindows()
    {
        QFETCH(bool, asText);
        m_service->server.setIntegersAsText(asText);
        const QString withBob = single(m_ann.userID, m_bob.userID);
        const QString withCarol = single(m_ann.userID, m_carol.userID);
        // The two chats lie on either side of the window of 50: 30 messages fit in it whole, while
        // 120 have to be cut to the newest ones.
        for (int i = 1; i <= 30; ++i)
            QVERIFY(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("b%1").arg(i), {}) > 0);
        for (int i = 1; i <= 120; ++i)
            QVERIFY(m_service->server.postText(m_ann.userID, m_carol.userID, {}, QStringLiteral("c%1").arg(i), {}) > 0);
        // A group without messages is listed but not pulled.
        const QString groupID = m_service->server.addGroup(QStringLiteral("quiet"), {m_bob.userID, m_ann.userID});

        // Recording starts just before the sync, so the counts below cover its requests alone.
        m_service->server.recordRequests(true);
        const ChatHistory history = valueOf(m_api->recentMessages());
        QVERIFY(history.conversationIDs.contains(withBob));
        QVERIFY(history.conversationIDs.contains(withCarol));
        QVERIFY(history.conversationIDs.contains(QStringLiteral("sg_") + groupID));
        const auto pulls = m_service->requestsTo(QStringLiteral("/msg/pull_msg_by_seq"));
        QCOMPARE(pulls.size(), 1);
        const QStringList ranges = rangesOf(pulls[0]);
        // The window ends at the newest seq and reaches back 50, but not below 1. With 120
        // messages it starts at 120 - 49 = 71; with 30 it starts at 1. The number asked for stays
        // 50 in both.
        QVERIFY2(ranges.contains(QStringLiteral("1-30/50")), qPrintable(ranges.join(' ')));
        QVERIFY2(ranges.contains(QStringLiteral("71-120/50")), qPrintable(ranges.join(' ')));
        // The quiet group has no seq to ask for, so no range with an end of 0 or a count of 0 may
        // appear on its account.
        QVERIFY(!ranges.join(' ').contains(QStringLiteral("/0")));
        // The newest seqs of all conversations come from one request, not one for each
        // conversation.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/msg/newest_seq")).size(), 1);

        QList<int64_t> bobSeqs, carolSeqs;
        for (const TextMessage &m : history.messages) {
            // Bob's chat is told by its sender and Carol's by its receiver, since Ann wrote all
            // the messages in the latter.
            if (m.sendID() == m_bob.userID)
                bobSeqs << m.seq();
            else if (m.recvID() == m_carol.userID)
                carolSeqs << m.seq();
        }
        std::sort(bobSeqs.begin(), bobSeqs.end());
        std::sort(carolSeqs.begin(), carolSeqs.end());
        QCOMPARE(bobSeqs, span(1, 30));
        QCOMPARE(carolSeqs, span(71, 120));
        // Messages of different conversations are merged into one list by send time. Equal times
        // pass the check.
        QVERIFY(std::is_sorted(history.messages.begin(), history.messages.end(),
                               [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); }));
        const auto first = std::find_if(history.messages.begin(), history.messages.end(),
                                        [](const TextMessage &m) { return m.text() == QLatin1String("b1"); });
        QVERIFY(first != history.messages.end());
        QCOMPARE(first->senderName(), QStringLiteral("bob"));
        QVERIFY(history.revokedIDs.isEmpty());
        QVERIFY(history.deletedIDs.isEmpty());
    }

    void nothingToSync()
    {
        m_service->server.recordRequests(true);
        const ChatHistory history = valueOf(m_api->recentMessages());
        // With no conversation that holds messages there are no ranges, and the client must then
        // skip the pull rather than send an empty one.
        QVERIFY(history.messages.isEmpty());
        QVERIFY(history.conversationIDs.isEmpty());
        QCOMPARE(m_service->requestsTo(QStringLiteral("/msg/pull_msg_by_seq")).size(), 0);
    }

    // The server takes at most 1,000 ranges in one pull (more is an argument error): a
    // sync of more conversations pulls them in batches and merges the answers, with
    // every conversation, every message and each revocation exactly once.
    void recentInBatches_data()
    {
        QTest::addColumn<int>("conversations");
        QTest::addColumn<int>("pulls");
        // The rows stand on both sides of the limit: 1,000 conversations still fit in one pull,
        // 1,001 need a second one for a single range, and 2,001 a third.
        QTest::newRow("one under the limit") << 999 << 1;
        QTest::newRow("at the limit") << 1000 << 1;
        QTest::newRow("one over the limit") << 1001 << 2;
        QTest::newRow("two batches and one") << 2001 << 3;
    }
    void recentInBatches()
    {
        QFETCH(int, conversations);
        QFETCH(int, pulls);
        // A direct chat with a revoked message, then groups of one message each up to the
        // wanted number of conversations with messages.
        const QString direct = single(m_ann.userID, m_bob.userID);
        // The returned seqs are checked because the revocation below names its message by seq 1.
        QCOMPARE(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("oops"), QStringLiteral("m1")), 1);
        QCOMPARE(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("kept"), QStringLiteral("m2")), 2);
        QVERIFY(succeeds(SocialApi(m_bob.session).revokeMine(direct, 1)));
        // Every conversation of Ann's holds messages, so her read cursors list them all.
        const auto withMessages = [&] { return int(valueOf(m_api->readCursors()).size()); };
        // The starting number is measured, not assumed, because the revocation and the chat may
        // bring conversations of their own. It must be taken after the revocation and before the
        // first demo chat.
        const int base = withMessages();
        QCOMPARE(m_service->server.addDemoChats(m_ann.userID, 1, 1), 1);
        // Adding one demo chat and counting again shows how many conversations each one brings,
        // which the next lines divide by.
        const int perChat = withMessages() - base; // a group brings its notice conversation
        QVERIFY(perChat >= 1);
        // The number of whole demo chats that fit. With a base of 1 and 2 conversations a chat, a
        // target of 1,000 gives 999 / 2 = 499 chats and 999 conversations, and the loop below adds
        // the last one as a direct chat.
        const int chats = (conversations - base) / perChat;
        // One demo chat was already added for the measurement, so only the remaining ones are
        // created here.
        if (chats > 1)
            QCOMPARE(m_service->server.addDemoChats(m_ann.userID, chats - 1, 1), chats - 1);
        // Direct chats fill what the groups leave.
        for (int i = base + chats * perChat; i < conversations; ++i) {
            const Account other = m_service->account(QStringLiteral("extra%1").arg(i));
            QVERIFY(m_service->server.postText(other.userID, m_ann.userID, {}, QStringLiteral("hi"), {}) > 0);
        }
        // Confirms the arithmetic before the sync runs. A wrong number of conversations would
        // otherwise look like a wrong number of batches.
        QCOMPARE(withMessages(), conversations);

        m_service->server.recordRequests(true);
        const ChatHistory history = valueOf(m_api->recentMessages());
        const auto requests = m_service->requestsTo(QStringLiteral("/msg/pull_msg_by_seq"));
        QCOMPARE(requests.size(), pulls);
        QSet<QString> pulled;
        for (const auto &r : requests) {
            QVERIFY(rangesOf(r).size() <= 1000);
            const auto body = parseJsonObject(r.body);
            QVERIFY(body);
            for (const json::object &range : jsonMaps(*body, "seqRanges")) {
                const QString id = jsonText(range, "conversationID");
                // The set spans all batches, so a conversation asked for twice is caught even when
                // its two ranges are in different requests.
                QVERIFY2(!pulled.contains(id), qPrintable(id));
                pulled.insert(id);
            }
        }
        QCOMPARE(int(pulled.size()), conversations);
        QCOMPARE(int(history.conversationIDs.size()), conversations);
        // The list has as many entries as the set of its IDs, so it holds no duplicate, and it
        // names exactly the conversations that were pulled.
        QCOMPARE(QSet<QString>(history.conversationIDs.begin(), history.conversationIDs.end()), pulled);

        // Every demo chat's message, once; the direct chat's kept message; the revoked one
        // reported once (its original and its notice may come in different batches).
        QSet<QString> groups;
        int demo = 0;
        for (const TextMessage &m : history.messages) {
            if (!m.text().startsWith(QLatin1String("Demo message")))
                continue;
            ++demo;
            groups.insert(m.groupID());
        }
        // Messages and distinct groups must both equal the number of chats. A message merged twice
        // would raise only the first count, and a lost one would lower both.
        QCOMPARE(demo, chats);
        QCOMPARE(int(groups.size()), chats);
        QCOMPARE(std::count_if(history.messages.begin(), history.messages.end(),
                               [](const TextMessage &m) { return m.clientMsgID() == QLatin1String("m2"); }),
                 1);
        // A list with exactly one entry: the ID may not be repeated, even if both the original and
        // the notice report it.
        QCOMPARE(history.revokedIDs, QStringList{QStringLiteral("m1")});
        QVERIFY(std::is_sorted(history.messages.begin(), history.messages.end(),
                               [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); }));
    }

    // Status 4 is a message this user deleted; content type 2101 one its sender revoked.
    void deletedAndRevokedReportedApart()
    {
        const QString conv = single(m_ann.userID, m_bob.userID);
        QCOMPARE(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("one"), QStringLiteral("m1")), 1);
        QCOMPARE(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("two"), QStringLiteral("m2")), 2);
        QCOMPARE(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("three"), QStringLiteral("m3")), 3);
        // Of the three messages, Ann deletes seq 1 for herself and Bob revokes seq 2 for both
        // sides, so each way of removal has one message and only seq 3 is left untouched.
        QVERIFY(succeeds(m_api->deleteForMe(conv, {1})));
        QVERIFY(succeeds(SocialApi(m_bob.session).revokeMine(conv, 2)));

        const ChatHistory mine = valueOf(m_api->recentMessages());
        QCOMPARE(mine.deletedIDs, QStringList{QStringLiteral("m1")});
        QCOMPARE(mine.revokedIDs, QStringList{QStringLiteral("m2")});
        QCOMPARE(mine.messages.size(), 1);
        QCOMPARE(mine.messages[0].clientMsgID(), QStringLiteral("m3"));
        // Pages leave both out.
        QCOMPARE(seqsOf(valueOf(m_api->pullSeqRange(conv, 1, 3))), (QList<int64_t>{3}));
        // The peer deleted nothing: only the revocation.
        const ChatHistory his = valueOf(SocialApi(m_bob.session).recentMessages());
        QVERIFY(his.deletedIDs.isEmpty());
        QCOMPARE(his.revokedIDs, QStringList{QStringLiteral("m2")});
        // Bob still has m1, which was deleted only in Ann's view, and m3.
        QCOMPARE(his.messages.size(), 2);
    }

    // A revocation names the revoked message in its detail; its own ID is the notice's.
    void revokedIDOfAnEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("revoked");
        // The detail is itself JSON kept as a text inside the content, so the reader has to parse
        // twice to reach the ID m9.
        const QString tips = toJsonText(json::object{{"clientMsgID", "m9"}, {"seq", 4}});
        const QString withDetail = toJsonText(json::object{{"detail", jstr(tips)}});
        QTest::newRow("detail text, base64") << withDetail.toUtf8().toBase64() << QStringLiteral("m9");
        QTest::newRow("detail text, plain") << withDetail.toUtf8() << QStringLiteral("m9");
        // When the detail names no message, or there is no content at all, the entry's own ID is
        // the only one left to report.
        QTest::newRow("detail naming none") << QByteArray(R"({"detail":"{}"})") << QStringLiteral("own");
        QTest::newRow("no content") << QByteArray() << QStringLiteral("own");
    }
    void revokedIDOfAnEntry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, revoked);
        // The entry's own ID differs from the one in the detail, so the result shows which of the
        // two was taken.
        json::object entry{{"contentType", 2101}, {"clientMsgID", "own"}, {"content", jstr(QString::fromUtf8(content))}};
        QCOMPARE(revokedIDOfServerMessage(entry), revoked);
    }

    // A revocation whose push was missed is repaired from history even when the pull
    // holds only the notification (the original is no longer in this user's view).
    void revocationRepairedFromTheNotificationAlone()
    {
        const QString conv = single(m_ann.userID, m_bob.userID);
        QCOMPARE(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("oops"), QStringLiteral("m1")), 1);
        QVERIFY(succeeds(m_api->clearConversation(conv))); // Ann's view of the chat starts after m1
        // The order matters: the revocation comes after the clearing, so its notice falls in the
        // part of the chat Ann can still see, while m1 itself does not.
        QVERIFY(succeeds(SocialApi(m_bob.session).revokeMine(conv, 1)));
        // Makes sure that the original really is out of her view. Otherwise the sync could have
        // learned of the revocation from the message itself.
        QVERIFY(valueOf(m_api->pullSeqRange(conv, 1, 1)).isEmpty());
        const ChatHistory history = valueOf(m_api->recentMessages());
        QCOMPARE(history.revokedIDs, QStringList{QStringLiteral("m1")});
        QVERIFY(history.messages.isEmpty());
    }

    // Revoke and delete refuse what the server cannot have (seq 0: not synced yet) before
    // any request, with a user text; an empty deletion sends nothing.
    void removalGuards()
    {
        const QString conv = single(m_ann.userID, m_bob.userID);
        m_service->server.recordRequests(true);
        // Running in both languages checks that the refusal is translated at the time of the call.
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            const auto revoke = failureOf(m_api->revokeMine(conv, 0));
            QVERIFY(revoke);
            QCOMPARE(revoke->message, L("这条消息还没有同步到服务器，请稍后再试"));
            // One seq of 0 refuses the whole list. Seq 3 is valid, but it is not sent on its own
            // either, as the empty record at the end proves.
            const auto remove = failureOf(m_api->deleteForMe(conv, {3, 0}));
            QVERIFY(remove);
            QCOMPARE(remove->message, revoke->message);
        }
        mvApplyLang(MvLang::zh);
        QVERIFY(succeeds(m_api->deleteForMe(conv, {})));
        // Covers all the calls above: neither the four refusals nor the empty deletion reached the
        // server.
        QVERIFY(m_service->server.recordedRequests().isEmpty());
    }

    void revokeTwice()
    {
        const QString conv = single(m_ann.userID, m_bob.userID);
        QVERIFY(m_service->server.postText(m_ann.userID, m_bob.userID, {}, QStringLiteral("oops"), {}) > 0);
        // Bob's message gets seq 2 and serves the last part of the test, where Ann tries to revoke
        // what she did not write.
        QVERIFY(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("his"), {}) > 0);
        m_service->server.recordRequests(true);
        QVERIFY(succeeds(m_api->revokeMine(conv, 1)));
        // The service answers 1404 the second time; that is success here.
        QVERIFY(succeeds(m_api->revokeMine(conv, 1)));
        // Both calls reached the service, so the second success comes from reading its answer and
        // not from the client remembering the first.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/msg/revoke_msg")).size(), 2);
        // Someone else's message in a direct chat is refused.
        const auto e = failureOf(m_api->revokeMine(conv, 2));
        QVERIFY(e);
        // The service's code is passed on unchanged, together with a text for the user.
        QCOMPARE(e->code, qint64(1002));
        QVERIFY(!e->message.isEmpty());
    }

    void pullGuards_data()
    {
        QTest::addColumn<QString>("conversation"); // "$" for the chat with Bob
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("ranges");
        // The first three rows are bad arguments. They are not errors: the call succeeds with an
        // empty list and sends no request.
        QTest::newRow("no conversation") << "" << qint64(1) << qint64(3) << 0 << QStringList();
        QTest::newRow("last below first") << "$" << qint64(3) << qint64(2) << 0 << QStringList();
        QTest::newRow("first seq 0") << "$" << qint64(0) << qint64(2) << 0 << QStringList();
        // The count asked for is last - first + 1, so 2 to 2 asks for 1 message and 1 to 3 asks
        // for 3.
        QTest::newRow("one message") << "$" << qint64(2) << qint64(2) << 1 << QStringList{"2-2/1"};
        QTest::newRow("a range") << "$" << qint64(1) << qint64(3) << 1 << QStringList{"1-3/3"};
    }
    void pullGuards()
    {
        QFETCH(QString, conversation);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(int, requests);
        QFETCH(QStringList, ranges);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QString::number(i), {}) > 0);
        // The conversation ID depends on accounts that are made anew for each row, so the data
        // table can hold only a placeholder.
        if (conversation == QLatin1String("$"))
            conversation = single(m_ann.userID, m_bob.userID);
        m_service->server.recordRequests(true);
        const QList<TextMessage> got = valueOf(m_api->pullSeqRange(conversation, first, last));
        const auto pulls = m_service->requestsTo(QStringLiteral("/msg/pull_msg_by_seq"));
        QCOMPARE(pulls.size(), requests);
        // Without a request there is no recorded pull to look at, and reading pulls[0] would go
        // past the end of the list.
        if (requests) {
            QCOMPARE(rangesOf(pulls[0]), ranges);
            QCOMPARE(seqsOf(got), span(first, last));
        }
    }

    // The backward search: 80 messages a request from the newest down to seq 1.
    void findSeqWindows_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<QList<int64_t>>("result");
        // With 200 messages the windows are 200 - 79 = 121 to 200, then 41 to 120. The rest is
        // shorter than 80, so the last one asks for only 40.
        QTest::newRow("not there: every window") << "missing" << QStringList{"121-200/80", "41-120/80", "1-40/40"}
                                                 << QList<int64_t>{};
        // Once found, the message is pulled again with 30 on each side. Around seq 10 that is cut
        // at 1 and gives 1 to 40, by chance the same range as the last search window.
        QTest::newRow("found in the last window, then pulled around")
            << "c10" << QStringList{"121-200/80", "41-120/80", "1-40/40", "1-40/40"} << span(1, 40);
        // The search stops at the window that holds the message. Then 150 - 30 to 150 + 30 is
        // pulled, which is 61 messages.
        QTest::newRow("found in the first window") << "c150" << QStringList{"121-200/80", "120-180/61"}
                                                   << span(120, 180);
    }
    void findSeqWindows()
    {
        QFETCH(QString, wanted);
        QFETCH(QStringList, windows);
        QFETCH(QList<int64_t>, result);
        const QString conv = single(m_ann.userID, m_bob.userID);
        // Each returned seq is compared with i, so client ID cN surely stands at seq N, which the
        // expected windows rely on.
        for (int i = 1; i <= 200; ++i)
            QCOMPARE(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QStringLiteral("t%1").arg(i),
                                                QStringLiteral("c%1").arg(i)),
                     qint64(i));
        m_service->server.recordRequests(true);
        // A seq of 0 means the place is unknown, so the search starts at once, without a first
        // pull around a guess.
        const QList<TextMessage> around = valueOf(m_api->messagesAround(conv, wanted, 0));
        QStringList asked;
        for (const auto &r : m_service->requestsTo(QStringLiteral("/msg/pull_msg_by_seq")))
            asked << rangesOf(r);
        QCOMPARE(asked, windows);
        QCOMPARE(seqsOf(around), result);
        // The newest seq is asked once at the start of the search and not again for each window.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/msg/newest_seq")).size(), 1);
    }

    void messagesAroundASeq_data()
    {
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QList<int64_t>>("result");
        QTest::addColumn<int>("pulls");
        // 30 messages are wanted on each side. Below seq 10 there are only 9, so the window starts
        // at 1 and still ends at 40.
        QTest::newRow("seq 10 pulls from 1") << qint64(10) << "c10" << span(1, 40) << 1;
        QTest::newRow("seq 60 pulls 30 each side") << qint64(60) << "c60" << span(30, 90) << 1;
        // With no ID to look for, nothing can show that the seq is stale, so the first window is
        // returned without a search.
        QTest::newRow("no client ID: the window as it is") << qint64(60) << "" << span(30, 90) << 1;
        // A stale seq: the message is not in the window, so it is searched and pulled again.
        QTest::newRow("stale seq") << qint64(100) << "c20" << span(1, 50) << 4;
        // One pull goes around seq 100, then the search asks for 41 to 120 and 1 to 40, which
        // makes 3. The row above needs a fourth, for the window around the place where it found
        // c20.
        QTest::newRow("stale seq, message gone") << qint64(100) << "nope" << QList<int64_t>{} << 3;
    }
    void messagesAroundASeq()
    {
        QFETCH(qint64, seq);
        QFETCH(QString, wanted);
        QFETCH(QList<int64_t>, result);
        QFETCH(int, pulls);
        const QString conv = single(m_ann.userID, m_bob.userID);
        for (int i = 1; i <= 120; ++i)
            QVERIFY(m_service->server.postText(m_ann.userID, m_bob.userID, {}, QStringLiteral("t%1").arg(i),
                                               QStringLiteral("c%1").arg(i)) > 0);
        m_service->server.recordRequests(true);
        QCOMPARE(seqsOf(valueOf(m_api->messagesAround(conv, wanted, seq))), result);
        QCOMPARE(m_service->requestsTo(QStringLiteral("/msg/pull_msg_by_seq")).size(), pulls);
    }

    // ---- read cursors and marks ----
    void readCursors_data()
    {
        QTest::addColumn<bool>("asText");
        QTest::newRow("numbers") << false;
        QTest::newRow("integers as texts") << true;
    }
    void readCursors()
    {
        QFETCH(bool, asText);
        m_service->server.setIntegersAsText(asText);
        const QString conv = single(m_ann.userID, m_bob.userID);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QString::number(i), {}) > 0);
        QCOMPARE(valueOf(m_api->readCursors()).value(conv).hasReadSeq, 0);

        m_service->server.recordRequests(true);
        // Only the first three of four messages are marked, so the test can tell a cursor at 3
        // from one that jumps to the newest seq.
        QVERIFY(succeeds(m_api->markConversationRead(conv, 3, {1, 2, 3})));
        QVERIFY(succeeds(m_api->markConversationRead(conv, 4, {})));   // nothing sent
        QVERIFY(succeeds(m_api->markConversationRead(QString(), 4, {4}))); // nothing sent
        const auto marks = m_service->requestsTo(QStringLiteral("/msg/mark_conversation_as_read"));
        QCOMPARE(marks.size(), 1);
        // The order of the keys in the body is checked too, not just their presence.
        QCOMPARE(keysOrder(marks[0].body), (QStringList{"userID", "conversationID", "seqs", "hasReadSeq"}));

        const QHash<QString, ReadCursor> cursors = valueOf(m_api->readCursors());
        QCOMPARE(cursors.value(conv).hasReadSeq, 3);
        // Bob wrote them all: he has read up to the newest.
        QCOMPARE(valueOf(SocialApi(m_bob.session).readCursors()).value(conv).hasReadSeq, 4);
        const QList<TextMessage> msgs = valueOf(m_api->pullSeqRange(conv, 1, 4));
        QCOMPARE(msgs.size(), 4);
        QVERIFY(msgs[0].isRead());
        // The message at seq 4 lies above the cursor and stays unread, while seq 1 below it counts
        // as read. Indexing like this relies on the page being in seq order.
        QVERIFY(!msgs[3].isRead());
    }

    void groupReadMarks()
    {
        m_service->server.recordRequests(true);
        QVERIFY(succeeds(m_api->rememberGroupRead(QStringLiteral("g1"), 9)));
        QVERIFY(succeeds(m_api->rememberGroupRead(QStringLiteral("g1"), 7)));  // lower: nothing written
        QVERIFY(succeeds(m_api->rememberGroupRead(QStringLiteral("g1"), 9)));  // equal: nothing written
        QVERIFY(succeeds(m_api->rememberGroupRead(QStringLiteral("g2"), 5)));
        QVERIFY(succeeds(m_api->rememberGroupRead(QStringLiteral("g2"), 0)));  // nothing at all
        QVERIFY(succeeds(m_api->rememberGroupRead(QString(), 5)));             // nothing at all
        QVERIFY(succeeds(m_api->rememberGroupRead(QStringLiteral("g2"), 6)));
        // Only a higher seq is written: 9 for g1, then 5 and 6 for g2. The lower, equal, zero and
        // unnamed calls succeed without a request.
        QCOMPARE(m_service->requestsTo(QStringLiteral("/user/update_user_info")).size(), 3);
        const Person me = valueOf(m_api->myself());
        // The marks are stored with the user's own data, and writing one group's mark must keep
        // that of the other.
        QCOMPARE(me.reads, (ReadSeqs{{QStringLiteral("g1"), 9}, {QStringLiteral("g2"), 6}}));
    }

    void clearAndDelete()
    {
        const QString conv = single(m_ann.userID, m_bob.userID);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(m_service->server.postText(m_bob.userID, m_ann.userID, {}, QString::number(i), {}) > 0);
        // Deleting one message leaves a gap: the others keep their seqs, so the page holds 1 and
        // 3.
        QVERIFY(succeeds(m_api->deleteForMe(conv, {2})));
        QCOMPARE(seqsOf(valueOf(m_api->pullSeqRange(conv, 1, 3))), (QList<int64_t>{1, 3}));
        QVERIFY(succeeds(m_api->clearConversation(conv)));
        QVERIFY(valueOf(m_api->pullSeqRange(conv, 1, 3)).isEmpty());
        // Deleting and clearing touch only Ann's view. Bob still reads all three messages.
        QCOMPARE(valueOf(SocialApi(m_bob.session).pullSeqRange(conv, 1, 3)).size(), 3);
        // Someone else's conversation is refused.
        const auto e = failureOf(SocialApi(m_carol.session).clearConversation(conv));
        QVERIFY(e);
        QCOMPARE(e->code, qint64(1002));
    }

private:
    // Returns the keys in the order the parsed body yields them, or an empty list when the body is
    // no JSON object.
    static QStringList keysOrder(const QByteArray &body)
    {
        QStringList out;
        if (const auto o = parseJsonObject(body)) {
            for (const auto &e : *o)
                out << qstr(e.key());
        }
        return out;
    }

    // Declared before m_api, so that even without cleanup the client is destroyed first.
    std::unique_ptr<Service> m_service;
    Account m_ann;
    Account m_bob;
    Account m_carol;
    std::unique_ptr<SocialApi> m_api;
};

// The moc output is included after the class, because a class with Q_OBJECT in a source file has
// no header from which it could be built separately.
ZINDLE_TEST(TestHistory)
#include "tst_history.moc"
