// The small service clients against the local service: message search, read receipts,
// last seen, push reports, the announcement feed and sign-out everywhere; and their
// pure helpers (reader order, time labels across a daylight-saving change, bands).

#include "test_main.h"

#include "social_fixture.h"

#include "core/clock.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "services/announce_api.h"
#include "services/message_search.h"
#include "core/account_scope.h"
#include "services/push_sync.h"
#include "services/read_times.h"
#include "services/seen_api.h"
#include "services/sign_out_everywhere.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace mv;
using namespace st;

namespace {

// Takes the value out without checking it, so the text must be valid JSON.
json::value parsed(const char *text) { return parseJson(QByteArray(text)).value(); }

// The result depends on the process time zone. initTestCase sets that before Qt Test calls any
// _data function, so the label rows are already built in Berlin time.
qint64 localMs(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

// Runs a coroutine on the virtual clock: waits until it has ended or `reached` tells
// that the exchange on loopback got as far as it can (a held request has arrived), then
// moves the clock by ms.
template <typename T>
std::shared_ptr<zt::Outcome<T>> pastLimit(VirtualClock &clock, QCoro::Task<T> &&task, int64_t ms,
                                          const std::function<bool()> &reached)
{
    // The exchange runs on real sockets while its limit runs on the virtual clock. The first wait
    // therefore uses real time, so the request is under way before the clock jumps.
    auto out = zt::launch(std::move(task));
    (void)QTest::qWaitFor([&] { return out->done || reached(); }, 10'000);
    // Fires the limits that fall due within ms. The wait after it runs the event loop again,
    // because the coroutine still has to resume and end.
    clock.advance(ms);
    (void)QTest::qWaitFor([&] { return out->done; }, 5'000);
    // Both wait results are dropped, so the caller has to check out->done before it reads a value.
    return out;
}

} // namespace

// Each test, and each data row, gets its own service with the accounts Ann, Bob and Cat, built in
// init and dropped in cleanup. Tests with time limits install a local VirtualClock and move it by
// hand, while network replies still arrive through the real event loop. Typed clients are checked
// first, and rawCall goes past them where the service's own refusal matters.
class TestServiceClients : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Local dates follow a zone with a daylight-saving change.
        m_oldTz = qgetenv("TZ");
        // qgetenv gives an empty array both for an unset and for an empty variable, so the
        // difference is kept apart for the restore.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library keeps its zone until tzset reads TZ again.
        tzset();
        // Proves that the zone took effect: two hours east of UTC in July, one in January. On a
        // machine without the zone data the test stops here rather than in the label rows.
        QCOMPARE(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
        QCOMPARE(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).offsetFromUtc(), 3600);
    }
    void cleanupTestCase()
    {
        // Puts back the exact earlier state. An unset TZ must not come back as an empty one, which
        // has its own meaning.
        if (m_hadTz)
            qputenv("TZ", m_oldTz);
        else
            qunsetenv("TZ");
        tzset();
    }
    void init()
    {
        // Some tests switch to English and do not switch back, while other tests expect Chinese
        // texts, so the language is set anew before each row.
        mvApplyLang(MvLang::zh);
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_bob = m_service->account(QStringLiteral("bob"));
        m_cat = m_service->account(QStringLiteral("cat"));
    }
    void cleanup()
    {
        // The virtual clocks are locals of the test functions and are already destroyed here, also
        // after a failed check returned early. The pointer has to go before anything asks for the
        // time again.
        Clock::install(nullptr);
        m_service.reset();
    }

    // ---------------------------------------------------------------- search

    void searchSeesOnlyWhatTheUserMayRead()
    {
        // Five messages match the word, but only two may be found: c3 is between Bob and Cat, c4
        // is revoked and c5 is deleted for Ann.
        auto &server = m_service->server;
        const QString group = server.addGroup(QStringLiteral("g"), {m_ann.userID, m_bob.userID});
        server.postText(m_bob.userID, m_ann.userID, QString(), QStringLiteral("Apple pie"), QStringLiteral("c1"));
        server.postText(m_bob.userID, QString(), group, QStringLiteral("apple in group"), QStringLiteral("c2"));
        server.postText(m_bob.userID, m_cat.userID, QString(), QStringLiteral("apple for cat"), QStringLiteral("c3"));
        // The returned number names the message inside its conversation; revokeMine and
        // deleteForMe take it below.
        const qint64 revoked =
            server.postText(m_ann.userID, m_bob.userID, QString(), QStringLiteral("apple revoked"), QStringLiteral("c4"));
        const qint64 deleted =
            server.postText(m_ann.userID, m_bob.userID, QString(), QStringLiteral("apple deleted"), QStringLiteral("c5"));
        SocialApi api(m_ann.session);
        const QString single = st::single(m_ann.userID, m_bob.userID);
        QVERIFY(succeeds(api.revokeMine(single, revoked)));
        QVERIFY(succeeds(api.deleteForMe(single, {deleted})));

        // The upper-case query has to match both "Apple" and "apple". Without a conversation
        // argument the search covers direct and group chats together.
        const MessageHits hits = valueOf(MessageSearch(m_ann.session).find(QStringLiteral("APPLE")));
        QStringList texts;
        for (const MessageHit &h : hits.hits)
            texts << h.text;
        // The comparison includes the order: the group message was posted after the pie, so it
        // comes first.
        QCOMPARE(texts, (QStringList{QStringLiteral("apple in group"), QStringLiteral("Apple pie")}));
        QVERIFY(!hits.more);

        // Cleared: nothing before the clear.
        QVERIFY(succeeds(api.clearConversation(single)));
        // Limited to the direct chat, because the clear does not touch the group, where "apple in
        // group" would still match.
        const MessageHits after = valueOf(MessageSearch(m_ann.session).find(QStringLiteral("apple"), single));
        QVERIFY(after.hits.isEmpty());
        // Another user's chat cannot be named.
        QVERIFY(failureOf(MessageSearch(m_ann.session).find(QStringLiteral("apple"),
                                                             st::single(m_bob.userID, m_cat.userID))));
    }

    // Pages never end inside a millisecond; `before` is strictly older.
    void searchPagesLoseNothing()
    {
        // The 45 messages are posted in a tight loop, so several can share one send time. If a
        // page ended between two of them, the strictly older cursor would skip the rest.
        auto &server = m_service->server;
        for (int i = 0; i < 45; ++i)
            server.postText(m_bob.userID, m_ann.userID, QString(), QStringLiteral("hit %1").arg(i),
                            QStringLiteral("m%1").arg(i));
        MessageSearch search(m_ann.session);
        QSet<QString> seen;
        // Zero stands for no bound, which gives the newest page.
        int64_t before = 0;
        // The bound of ten pages ends the test even if `more` never turns false; the count at the
        // end then tells whether hits were lost.
        for (int page = 0; page < 10; ++page) {
            const MessageHits hits = valueOf(search.find(QStringLiteral("hit"), QString(), before));
            for (const MessageHit &h : hits.hits) {
                QVERIFY(before == 0 || h.sendTime < before);
                QVERIFY2(!seen.contains(h.clientMsgID), qPrintable(h.clientMsgID));
                seen.insert(h.clientMsgID);
            }
            if (!hits.more)
                break;
            // A page that promises more must hold at least one hit, since the next cursor is taken
            // from its last one.
            QVERIFY(!hits.hits.isEmpty());
            // Hits run from newest to oldest, so the last one carries the oldest time of the page.
            before = hits.hits.last().sendTime;
        }
        // Together with the check for repeats in the loop this means that each message came
        // exactly once.
        QCOMPARE(seen.size(), 45);
    }

    void hitLines_data()
    {
        // The rows also fix how seq is read: the text "15" counts as 15, while 1.5 and a missing
        // value give 0. A missing or unknown kind gives the bare text without a label.
        QTest::addColumn<QByteArray>("hit");
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("seq");
        QTest::newRow("text by default") << QByteArray(R"({"text":"hi"})") << "hi" << qint64(0);
        QTest::newRow("image") << QByteArray(R"({"kind":"image","text":"cap","seq":"15"})") << "[图片] cap" << qint64(15);
        QTest::newRow("image without text") << QByteArray(R"({"kind":"image"})") << "[图片] " << qint64(0);
        QTest::newRow("file") << QByteArray(R"({"kind":"file","text":"a.pdf","seq":1.5})") << "[文件] a.pdf" << qint64(0);
        QTest::newRow("unknown kind") << QByteArray(R"({"kind":"voice","text":"x"})") << "x" << qint64(0);
    }
    void hitLines()
    {
        QFETCH(QByteArray, hit);
        QFETCH(QString, line);
        QFETCH(qint64, seq);
        const MessageHit h = MessageHit::fromJson(parseJsonObject(hit).value());
        QCOMPARE(h.line(), line);
        QCOMPARE(h.seq, seq);
    }

    // ---------------------------------------------------------------- receipts

    void receiptsGoOutOncePerBurst()
    {
        // The second mark comes one second after the first, before a receipt has left. One more
        // second later a single request goes out, and it carries 42, not 40.
        VirtualClock clock;
        Clock::install(&clock);
        auto &server = m_service->server;
        // The group gets 42 messages, so that positions 40 to 42 exist when they are marked.
        const QString group = server.addGroup(QStringLiteral("g"), {m_bob.userID, m_ann.userID});
        for (int i = 0; i < 42; ++i)
            server.postText(m_bob.userID, QString(), group, QStringLiteral("m"), QStringLiteral("r%1").arg(i));
        server.recordRequests(true);
        ReadTimes reads(m_ann.session);
        reads.mark(group, 40);
        clock.advance(1'000);
        reads.mark(group, 42);
        clock.advance(1'000);
        // The request is sent by the virtual clock, but its reply comes over loopback, so the
        // event loop has to run in real time until sent() moves.
        QVERIFY(QTest::qWaitFor([&] { return reads.sent(group) == 42; }, 5'000));
        const auto marks = m_service->requestsTo(QStringLiteral("/reads/mark"));
        QCOMPARE(marks.size(), 1);
        QCOMPARE(jsonInt(parseJsonObject(marks[0].body).value(), "seq"), 42);
        // Counting the pending timers shows at once that the lower mark scheduled nothing, without
        // waiting for a request that must not come.
        const int timers = clock.pending();
        reads.mark(group, 41); // already covered: no receipt is scheduled
        QCOMPARE(clock.pending(), timers);
        // A second proof from the service's side: even three seconds later the number of requests
        // is still one.
        clock.advance(3'000);
        QCOMPARE(m_service->requestsTo(QStringLiteral("/reads/mark")).size(), 1);

        // Bob sees when Ann read his message; Ann may not ask about Bob's message.
        const auto times = valueOf(ReadTimes(m_bob.session).times(group, 42));
        // Only Ann is listed. Bob wrote the message and does not appear as its reader.
        QCOMPARE(times.keys(), QList<QString>{m_ann.userID});
        QVERIFY(times.value(m_ann.userID) > 0);
        // Goes past the client to see the refusal itself. The client call below gives an empty map
        // for the same question instead of an error.
        const Reply refused = rawCall(m_ann, QStringLiteral("/svc/reads/list"),
                                      json::object{{"groupID", jstr(group)}, {"seq", 42}});
        QCOMPARE(refused.errMsg, QStringLiteral("NoPermissionError"));
        QVERIFY(valueOf(ReadTimes(m_ann.session).times(group, 42)).isEmpty());
    }

    void failedReceiptIsSentAgain()
    {
        // The counterpart to the test above: a receipt that was refused must not count as sent, or
        // the same position could never be reported again.
        VirtualClock clock;
        Clock::install(&clock);
        auto &server = m_service->server;
        const QString group = server.addGroup(QStringLiteral("g"), {m_bob.userID, m_ann.userID});
        for (int i = 0; i < 42; ++i)
            server.postText(m_bob.userID, QString(), group, QStringLiteral("m"), QStringLiteral("f%1").arg(i));
        server.recordRequests(true);
        // The HTTP status stays 200 and the failure is in the errMsg of the reply, so the client
        // has to look into the body to notice it.
        server.answerPath(QStringLiteral("/svc/reads/mark"), 200, QStringLiteral("ServerInternalError"));
        ReadTimes reads(m_ann.session);
        reads.mark(group, 42);
        clock.advance(2'000);
        QVERIFY(QTest::qWaitFor([&] { return m_service->requestsTo(QStringLiteral("/reads/mark")).size() == 1; }, 5'000));
        // The refusal has been taken once no time-out of the request waits any more.
        QTRY_COMPARE_WITH_TIMEOUT(clock.pending(), 0, 10'000);
        // Still 0, so the next mark of 42 is not taken for one already covered, as 41 was in the
        // test above.
        QCOMPARE(reads.sent(group), 0);
        server.clearAnswers();
        // The test marks the same position again to start the second attempt; two requests in
        // total are expected below.
        reads.mark(group, 42);
        clock.advance(2'000);
        QVERIFY(QTest::qWaitFor([&] { return reads.sent(group) == 42; }, 5'000));
        QCOMPARE(m_service->requestsTo(QStringLiteral("/reads/mark")).size(), 2);
    }

    void readerOrder()
    {
        // Asked about message 10. D has read only up to 9 and is left out; the other four have
        // reached it.
        const QList<GroupReader> readers{{QString(), QStringLiteral("A"), 10, QStringLiteral("a")},
                                         {QString(), QStringLiteral("B"), 10, QStringLiteral("b")},
                                         {QString(), QStringLiteral("C"), 10, QStringLiteral("c")},
                                         {QString(), QStringLiteral("D"), 9, QStringLiteral("d")},
                                         {QString(), QStringLiteral("E"), 10, QStringLiteral("e")}};
        // C has no entry, so it is shown with time 0.
        const QHash<QString, int64_t> times{{QStringLiteral("a"), 500}, {QStringLiteral("b"), 100},
                                            {QStringLiteral("e"), 100}};
        QStringList order;
        for (const SeenReader &r : orderReaders(readers, 10, times))
            order << r.userID + QLatin1Char(':') + QString::number(r.at);
        // Earliest reader first. B and E share time 100 and stay in their given order, A follows
        // with 500, and C goes last although its 0 is the smallest number.
        QCOMPARE(order, (QStringList{"b:100", "e:100", "a:500", "c:0"}));
    }

    void readAtLabels_data()
    {
        // The label goes by calendar days in the local zone, not by elapsed hours. The rows around
        // the clock changes are those where the two disagree.
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("label");
        QTest::newRow("earlier today") << localMs(2026, 6, 10, 18, 0) << localMs(2026, 6, 10, 9, 5) << "09:05";
        // Only 31 minutes lie between the two times, but midnight is among them, so the day counts
        // as yesterday.
        QTest::newRow("yesterday") << localMs(2026, 6, 10, 0, 30) << localMs(2026, 6, 9, 23, 59) << "昨天 23:59";
        // 29 March 2026: the clocks go forward; from 00:30 on the 30th back to 23:30 on
        // the 28th is less than 48 hours but two calendar days.
        QTest::newRow("after spring-forward, yesterday")
            << localMs(2026, 3, 30, 0, 30) << localMs(2026, 3, 29, 0, 10) << "昨天 00:10";
        // By the wall clock this is 24 h 40 min, but the skipped hour makes it 23 h 40 min.
        // Dividing the elapsed time by 24 hours would give zero days instead of two.
        QTest::newRow("after spring-forward, two days")
            << localMs(2026, 3, 30, 0, 30) << localMs(2026, 3, 28, 23, 50) << "3月28日 23:50";
        // This day has 25 hours, so 24 h 45 min pass between the two times although the date is
        // the same.
        QTest::newRow("after fall-back, today")
            << localMs(2026, 10, 25, 23, 50) << localMs(2026, 10, 25, 0, 5) << "00:05";
        QTest::newRow("same year") << localMs(2026, 6, 10, 12, 0) << localMs(2026, 2, 3, 7, 8) << "2月3日 07:08";
        // With a different year the label carries the year and drops the time of day, even though
        // only about a month has passed.
        QTest::newRow("earlier year") << localMs(2026, 1, 5, 12, 0) << localMs(2025, 12, 3, 7, 8) << "2025年12月3日";
        QTest::newRow("no time") << localMs(2026, 1, 5, 12, 0) << qint64(0) << "";
    }
    void readAtLabels()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, at);
        QFETCH(QString, label);
        // readAtLabel takes the present from the installed clock, while seenExactLine gets it as
        // an argument; both are given the same moment.
        VirtualClock clock(now);
        Clock::install(&clock);
        QCOMPARE(readAtLabel(at), label);
        // The "no time" row has nothing to show as last seen, so only its empty label is checked.
        if (at > 0) {
            const QString seen = seenExactLine(at, now);
            QVERIFY2(seen.startsWith(QStringLiteral("最后上线 ")), qPrintable(seen));
        }
    }

    void groupSettings_data()
    {
        // One stored value is read by two functions with different accepted sets. For example, 30
        // is no valid cap and falls back to 100, but is a valid top; -1 is kept as a cap, while
        // the top falls back to 10. A number written as text is accepted too.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("top");
        QTest::newRow("text 50") << QByteArray(R"("50")") << 50 << 50;
        QTest::newRow("20") << QByteArray("20") << 100 << 10;
        QTest::newRow("-1") << QByteArray("-1") << -1 << 10;
        QTest::newRow("25") << QByteArray("25") << 100 << 10;
        QTest::newRow("30") << QByteArray("30") << 100 << 30;
        QTest::newRow("null") << QByteArray("null") << 100 << 10;
        QTest::newRow("0") << QByteArray("0") << 0 << 0;
    }
    void groupSettings()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, cap);
        QFETCH(int, top);
        const json::value v = parseJson(value).value();
        QCOMPARE(seenCapOf(v), cap);
        QCOMPARE(seenTopOf(v), top);
    }

    // ---------------------------------------------------------------- last seen

    void lastSeenFollowsTheChoice_data()
    {
        // The column `exact` says whether Ann may see Bob's real time; otherwise she gets only a
        // band.
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("friends");
        QTest::addColumn<bool>("exact");
        QTest::newRow("all, strangers") << "all" << false << true;
        QTest::newRow("friends, friends") << "friends" << true << true;
        QTest::newRow("friends, strangers") << "friends" << false << false;
        QTest::newRow("none, friends") << "none" << true << false;
    }
    void lastSeenFollowsTheChoice()
    {
        QFETCH(QString, choice);
        QFETCH(bool, friends);
        QFETCH(bool, exact);
        // The friendship must exist before Ann looks, since the choice "friends" is judged by it.
        if (friends)
            m_service->server.makeFriends(m_ann.userID, m_bob.userID);
        const SeenApi bob(m_bob.session);
        // Gives Bob a fresh time and the online state, so that a missing time in Ann's view can
        // only come from his choice.
        QVERIFY(succeeds(bob.touch(true)));
        const SeenPrivacy set = valueOf(bob.setPrivacy(seenPrivacyOf(jstr(choice))));
        QCOMPARE(seenPrivacyName(set), choice);
        const SeenStates states = valueOf(SeenApi(m_ann.session).look({m_bob.userID}));
        const SeenInfo info = states.users.value(m_bob.userID);
        QCOMPARE(info.at > 0, exact);
        QCOMPARE(info.online, exact);
        // Exact time and band exclude each other. Bob was active a moment ago, so the band that
        // replaces his time is the most recent one.
        QCOMPARE(info.band, exact ? QString() : QStringLiteral("recent"));
        // An empty list of users still brings back the caller's own choice.
        QCOMPARE(valueOf(bob.look({})).me, set);

        // The profile tells the last-seen time only where the choice lets it.
        const json::object info2{{"userID", jstr(m_bob.userID)},
                                 {"ex", R"({"lastSeen":1700000000000,"devices":[{"id":"d","at":1700000001000}]})"}};
        // `ex` is JSON inside a text. It holds two times one second apart, so the checks below can
        // tell which of them was used.
        QCOMPARE(rawCall(m_bob, QStringLiteral("/api/user/update_user_info"), json::object{{"userInfo", info2}}).errMsg,
                 QString());
        const std::optional<Person> seenByAnn = valueOf(SocialApi(m_ann.session).findUser(m_bob.userID));
        QVERIFY(seenByAnn);
        // Others never see the device list, so only the profile's own time shows.
        QCOMPARE(seenByAnn->lastSeen, exact ? 1'700'000'000'000 : 0);
        const std::optional<Person> own = valueOf(SocialApi(m_bob.session).findUser(m_bob.userID));
        // Bob sees his own devices, so he gets the later device time, 1'700'000'001'000, whatever
        // his choice is.
        QCOMPARE(own->lastSeen, 1'700'000'001'000);
    }

    void lookSendsTheFirst200()
    {
        // The list is cut at 200 ids. The other 50 are not sent in a second request, so a caller
        // with a longer list has to split it itself.
        m_service->server.recordRequests(true);
        QStringList ids;
        for (int i = 0; i < 250; ++i)
            ids << QStringLiteral("u%1").arg(i);
        // Only the end of the call matters here. The ids belong to no account; the test looks at
        // the request, not at the answer.
        QVERIFY(settle(SeenApi(m_ann.session).look(ids))->done);
        const auto sent = m_service->requestsTo(QStringLiteral("/svc/seen"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(jsonTexts(jsonAt(parseJsonObject(sent[0].body).value(), "userIDs")).size(), 200);
        QVERIFY(failureOf(SeenApi(m_ann.session).setPrivacy(SeenPrivacy::all)) == std::nullopt);
    }

    void seenEntries_data()
    {
        // Malformed entries must not make someone look recent: an unknown band, a time of 0 and a
        // value that is no object all become "long". A time may come as text, but online counts
        // only as a real JSON true. With a valid time the band stays empty.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("band");
        QTest::newRow("band") << QByteArray(R"({"band":"week"})") << qint64(0) << false << "week";
        QTest::newRow("unknown band") << QByteArray(R"({"band":"soon"})") << qint64(0) << false << "long";
        QTest::newRow("at 0") << QByteArray(R"({"at":0})") << qint64(0) << false << "long";
        QTest::newRow("at as text") << QByteArray(R"({"at":"1700000000000","online":true})") << qint64(1'700'000'000'000)
                                    << true << "";
        QTest::newRow("online as text") << QByteArray(R"({"at":5,"online":"true"})") << qint64(5) << false << "";
        QTest::newRow("not an object") << QByteArray("[1]") << qint64(0) << false << "long";
    }
    void seenEntries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(qint64, at);
        QFETCH(bool, online);
        QFETCH(QString, band);
        QCOMPARE(SeenInfo::from(parseJson(entry).value()), (SeenInfo{at, online, band}));
    }

    void bandBounds_data()
    {
        // Each upper bound belongs to the nearer band: 3 days are 3 x 86'400'000 = 259'200'000 ms
        // and still "recent", and one millisecond more is "week".
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("band");
        QTest::newRow("3 days") << qint64(259'200'000) << "recent";
        QTest::newRow("3 days + 1 ms") << qint64(259'200'001) << "week";
        QTest::newRow("7 days") << qint64(604'800'000) << "week";
        QTest::newRow("7 days + 1 ms") << qint64(604'800'001) << "month";
        QTest::newRow("30 days") << qint64(2'592'000'000) << "month";
        QTest::newRow("30 days + 1 ms") << qint64(2'592'000'001) << "long";
    }
    void bandBounds()
    {
        QFETCH(qint64, age);
        QFETCH(QString, band);
        const qint64 now = 1'800'000'000'000;
        QCOMPARE(seenBandOf(now - age, now), band);
        // Zero means that no time is known and gives the farthest band.
        QCOMPARE(seenBandOf(0, now), QStringLiteral("long"));
        mvApplyLang(MvLang::en);
        QCOMPARE(seenBandLine(QStringLiteral("week")), L(QStringLiteral("一周内上线")));
        // The check above would also pass if the text had no translation, since both sides would
        // then be the same Chinese text. This one proves that an English line exists.
        QVERIFY(seenBandLine(QStringLiteral("week")) != QStringLiteral("一周内上线"));
    }

    // ---------------------------------------------------------------- push

    void pushPathsAreBoundToTheToken_data()
    {
        // The "$" in each body stands for a user id and is replaced in the test, once by Ann's and
        // once by Bob's.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("device") << "/svc/push/device" << QByteArray(R"({"rid":"r","userID":"$","hide":false})");
        QTest::newRow("device remove") << "/svc/push/device" << QByteArray(R"({"rid":"r","userID":"$","remove":true})");
        QTest::newRow("read") << "/svc/push/read" << QByteArray(R"({"thread":"u:x","rid":"","userID":"$"})");
        QTest::newRow("prefs") << "/svc/push/prefs" << QByteArray(R"({"userID":"$","muted":[],"alerts":true})");
        QTest::newRow("desk") << "/svc/push/desk" << QByteArray(R"({"userID":"$","active":true})");
    }
    void pushPathsAreBoundToTheToken()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // Both calls below carry Ann's token and differ only in the userID of the body, so the
        // refusal can only come from the mismatch.
        const json::object own = parseJsonObject(QByteArray(body).replace("$", m_ann.userID.toUtf8())).value();
        const json::object other = parseJsonObject(QByteArray(body).replace("$", m_bob.userID.toUtf8())).value();
        QCOMPARE(rawCall(m_ann, path, own).errMsg, QString());
        QCOMPARE(rawCall(m_ann, path, other).errMsg, QStringLiteral("NoPermissionError"));
    }

    void pushReportsOnThisPlatform()
    {
        // Calls about the device end without sending anything on this platform, while read and
        // desk reports still go out.
        m_service->server.recordRequests(true);
        QVERIFY(settle(PushSync::registerSession(m_ann.session))->done);
        QVERIFY(settle(PushSync::drop(m_ann.session))->done);
        // An empty and a repeated id are passed on purpose; the call still has to end without a
        // request.
        QVERIFY(settle(PushSync::keepOnly({m_ann.userID, QString(), m_ann.userID}))->done);
        QVERIFY(m_service->requestsTo(QStringLiteral("/push/device")).isEmpty());
        QVERIFY(m_service->requestsTo(QStringLiteral("/push/device/keep")).isEmpty());
        QVERIFY(settle(PushSync::read(m_ann.session, QStringLiteral("g:1")))->done);
        QVERIFY(settle(PushSync::desk(m_ann.session, true))->done);
        const auto reads = m_service->requestsTo(QStringLiteral("/push/read"));
        QCOMPARE(reads.size(), 1);
        // Compares the exact bytes, which fixes the order of the keys and the empty rid.
        QCOMPARE(reads[0].body, ("{\"thread\":\"g:1\",\"rid\":\"\",\"userID\":\"" + m_ann.userID + "\"}").toUtf8());
        QCOMPARE(m_service->requestsTo(QStringLiteral("/push/desk")).size(), 1);
    }

    void prefsSendOncePerSignature()
    {
        // The client remembers what it last sent for a sign-in and stays silent while the values
        // are unchanged. The growing request count shows after each step whether a call went out.
        auto &server = m_service->server;
        server.recordRequests(true);
        const auto sentPrefs = [&] { return m_service->requestsTo(QStringLiteral("/push/prefs")); };
        auto scope = std::make_unique<AccountScope>(m_ann.session);
        QVERIFY(settle(PushSync::prefs(*scope, true, {QStringLiteral("u:b"), QStringLiteral("g:a")}, QString()))
                    ->done);
        QCOMPARE(sentPrefs().size(), 1);
        const json::object body = parseJsonObject(sentPrefs()[0].body).value();
        // The muted list was given as u:b, g:a and leaves sorted. That is why another order does
        // not count as a change.
        QCOMPARE(jsonTexts(jsonAt(body, "muted")), (QStringList{QStringLiteral("g:a"), QStringLiteral("u:b")}));
        // With an empty sound the key is left out rather than sent as an empty text.
        QVERIFY(!body.contains("sound"));
        // The same values in another order: nothing.
        QVERIFY(settle(PushSync::prefs(*scope, true, {QStringLiteral("g:a"), QStringLiteral("u:b")}, QString()))
                    ->done);
        QCOMPARE(sentPrefs().size(), 1);
        // A failure leaves the old signature: the next identical call sends again.
        server.answerPath(QStringLiteral("/svc/push/prefs"), 200, QStringLiteral("ServerInternalError"));
        // The call ends normally although the service refuses; a caller learns nothing of the
        // failure, and only the next identical call repairs it.
        QVERIFY(settle(PushSync::prefs(*scope, false, {}, QStringLiteral("bell")))->done);
        QCOMPARE(sentPrefs().size(), 2);
        server.clearAnswers();
        QVERIFY(settle(PushSync::prefs(*scope, false, {}, QStringLiteral("bell")))->done);
        QCOMPARE(sentPrefs().size(), 3);
        QVERIFY(settle(PushSync::prefs(*scope, false, {}, QStringLiteral("bell")))->done);
        QCOMPARE(sentPrefs().size(), 3);
        // What was sent belongs to the account's sign-in: the next one sends again.
        scope = std::make_unique<AccountScope>(m_ann.session);
        // make_unique builds the new scope before the assignment destroys the old one. The memory
        // of sent values must not pass from one to the other, even though both belong to Ann's
        // session.
        QVERIFY(settle(PushSync::prefs(*scope, false, {}, QStringLiteral("bell")))->done);
        QCOMPARE(sentPrefs().size(), 4);
        // Another account is its own: the same values are sent for it.
        AccountScope other(m_bob.session);
        // Bob's scope lives next to Ann's, so the two must not share what they remember.
        QVERIFY(settle(PushSync::prefs(other, false, {}, QStringLiteral("bell")))->done);
        QCOMPARE(sentPrefs().size(), 5);
    }

    void keepWithoutTokenOnlyPrunes()
    {
        // Ann's device is registered first, so that there is an entry her id could leak from in
        // the reply below.
        QCOMPARE(rawCall(m_ann, QStringLiteral("/svc/push/device"),
                         json::object{{"rid", "dev"}, {"userID", jstr(m_ann.userID)}, {"hide", false}})
                     .errMsg,
                 QString());
        // An empty account has no token, so rawCall leaves the header out. Only Bob is on the list
        // to keep.
        const Reply keep = rawCall(Account{}, QStringLiteral("/svc/push/device/keep"),
                                   json::object{{"rid", "dev"}, {"userIDs", json::array{jstr(m_bob.userID)}}});
        QCOMPARE(keep.errMsg, QString());
        // A caller without a token must not learn from the reply who was registered on the device.
        QCOMPARE(keep.body.contains(m_ann.userID.toUtf8()), false);
    }

    // ---------------------------------------------------------------- announcements

    void announcementShapes_data()
    {
        // In the last row " a1 " is trimmed, the second post gets p1 from its index, and "ann:x"
        // stays as it is. Entries without any text are unusable, and a feed with nothing usable
        // gives the welcome post.
        QTest::addColumn<QByteArray>("posts"); // the feed as the service keeps it
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("firstText");
        QTest::newRow("empty list") << QByteArray("[]") << QStringList{"welcome"}
                                    << "欢迎使用 Zindle。官方公告会出现在这里。";
        QTest::newRow("nothing usable") << QByteArray(R"([{"image":"x"},7])") << QStringList{"welcome"}
                                        << "欢迎使用 Zindle。官方公告会出现在这里。";
        QTest::newRow("ids given and made")
            << QByteArray(R"([{"id":" a1 ","text":"one"},{"text":" two "},{"id":"ann:x","texts":{"en":"","zh":"三"}}])")
            << QStringList{"a1", "p1", "ann:x"} << "one";
    }
    void announcementShapes()
    {
        QFETCH(QByteArray, posts);
        QFETCH(QStringList, ids);
        QFETCH(QString, firstText);
        // English is chosen so that the third post has to fall back: its "en" text is empty, and
        // the "zh" text is used instead.
        mvApplyLang(MvLang::en);
        QVERIFY(m_service->server.setAnnouncements(QString::fromUtf8(posts)));
        const QList<AnnouncePost> loaded = valueOf(AnnounceApi::load());
        QStringList got;
        for (const AnnouncePost &p : loaded)
            got << p.id;
        QCOMPARE(got, ids);
        QCOMPARE(loaded.first().text, firstText);
        // Only the row with three posts has more to check: the spaces around " two " are kept,
        // unlike those around an id.
        if (ids.size() == 3) {
            QCOMPARE(loaded[1].text, QStringLiteral(" two "));
            QCOMPARE(loaded[2].text, QStringLiteral("三"));
            const QList<TextMessage> messages = AnnounceApi::toMessages(loaded);
            QCOMPARE(messages[2].clientMsgID(), QStringLiteral("ann:x"));
            // The prefix "ann:" is added to a1, but not a second time to "ann:x" above.
            QCOMPARE(messages[0].clientMsgID(), QStringLiteral("ann:a1"));
            // The second post has no time of its own and gets 2, its place counted from one, which
            // keeps the feed's order.
            QCOMPARE(messages[1].sendTime(), 2);
            QCOMPARE(messages[0].sendID(), QStringLiteral("zindle-official"));
        }
    }

    void announcementsFallBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("404") << "404";
        QTest::newRow("held past 8 s") << "hold";
        QTest::newRow("not JSON") << "text";
    }
    void announcementsFallBack()
    {
        QFETCH(QString, how);
        VirtualClock clock;
        Clock::install(&clock);
        // The feed holds a real post that differs from the fallback, so the final comparison
        // cannot pass by reading the feed after all.
        QVERIFY(m_service->server.setAnnouncements(QStringLiteral(R"([{"id":"a","text":"t"}])")));
        if (how == QLatin1String("404"))
            m_service->server.answerPath(QStringLiteral("/svc/announce"), 404);
        else if (how == QLatin1String("hold"))
            m_service->server.holdPath(QStringLiteral("/svc/announce"));
        else
            m_service->server.answerPath(QStringLiteral("/svc/announce"), 200);
        m_service->server.recordRequests(true);
        // One millisecond past the limit of 8 s. In the rows with an immediate answer the clock
        // may move before the reply is read, but a time-out leads to the same fallback.
        const auto out = pastLimit(clock, AnnounceApi::load(), 8'001,
                                   [&] { return !m_service->requestsTo(QStringLiteral("/svc/announce")).isEmpty(); });
        QVERIFY(out->done && !out->error);
        // The failure shows as an ordinary value and not as an error, so callers need no separate
        // path for it.
        QCOMPARE(*out->value, AnnounceApi::fallback());
    }

    void announcementPictures()
    {
        // The later post is put first, so the test sees whether toMessages sorts by time.
        const QList<AnnouncePost> posts = {
            AnnouncePost{QStringLiteral("b"), QStringLiteral("later"), QStringLiteral("http://x/p.png"), 0, 0, 20},
            AnnouncePost{QStringLiteral("a"), QStringLiteral("earlier"), QString(), 0, 0, 10}};
        const QList<TextMessage> messages = AnnounceApi::toMessages(posts);
        QCOMPARE(messages[0].text(), QStringLiteral("earlier"));
        // A picture link turns the post into an image message; the other post, without a link,
        // stays first by its time.
        QCOMPARE(messages[1].mediaKind(), QStringLiteral("image"));
        QCOMPARE(messages[1].seq(), 20);
        // Sizes come from the first entry of "images" and the link from "image". The width "640"
        // is read from text, while 2.5 is no whole number and gives 0.
        const json::object item = parsed(R"({"id":"i","text":"t","image":"u","images":[{"width":"640","height":2.5}]})")
                                      .as_object();
        QVERIFY(m_service->server.setAnnouncements(QString::fromUtf8(toJsonBytes(json::array{item}))));
        const AnnouncePost p = valueOf(AnnounceApi::load()).first();
        QCOMPARE(p.width, 640);
        QCOMPARE(p.height, 0);
        QCOMPARE(p.image, QStringLiteral("u"));
    }

    // ---------------------------------------------------------------- sign out everywhere

    void signOutEverywhereWipes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("services answer") << "normal";
        QTest::newRow("offline") << "offline";
        QTest::newRow("replies held past 8 s") << "hold";
    }
    void signOutEverywhereWipes()
    {
        QFETCH(QString, how);
        // Declared first and so destroyed last: the directory is removed only after the store in
        // it has been closed.
        QTemporaryDir dir;
        LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
        MemorySecretStore secrets;
        installSecretStore(&secrets);
        resetAccountMemory();
        installAccountForgetter(); // as the application does at start
        VirtualClock clock(QDateTime::currentMSecsSinceEpoch());
        Clock::install(&clock);
        auto &server = m_service->server;
        // Ann has a sign-in cache; Cat is remembered without one.
        QVERIFY(settle(LocalStore::writeAccounts(
                           {SavedAccount{m_ann.email, QStringLiteral("pw-1"), m_ann.userID, {}, {}, 0},
                            SavedAccount{m_cat.email, QStringLiteral("pw-2"), m_cat.userID, {}, {}, 0}},
                           m_ann.email))
                    ->done);
        QVERIFY(settle(LocalStore::saveSession(m_ann.email, QString(), m_ann.session.token, QString(), m_ann.userID))
                    ->done);
        bool watchStopped = false;
        // The coroutine reaches its capture through the closure held in the hooks, so the hook
        // must stay in place until signOutEverywhere has ended.
        signOutHooks().stopWatch = [&watchStopped]() -> QCoro::Task<void> {
            watchStopped = true;
            co_return;
        };
        server.recordRequests(true);
        // Points the client at a loopback port where no service is expected, so the requests fail
        // while the local wipe still has to finish.
        if (how == QLatin1String("offline"))
            Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:1"));
        if (how == QLatin1String("hold"))
            server.holdPath(QStringLiteral("/api/user/get_users_info"));

        // Only the held row may stop waiting early. In the other rows the clock moves after the
        // sign-out has ended by itself or ten real seconds have passed.
        const auto out = pastLimit(clock, signOutEverywhere(), 8'001, [&] {
            return how == QLatin1String("hold") && !m_service->requestsTo(QStringLiteral("/get_users_info")).isEmpty();
        });
        QVERIFY(out->done && !out->error);
        QVERIFY(watchStopped);
        clock.advance(1); // the protected storage forgets in the background
        // Reads the accounts again and again, since the wipe may finish after the coroutine has
        // ended.
        QTRY_VERIFY_WITH_TIMEOUT(settle(LocalStore::readAccounts())->value->isEmpty(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!settle(LocalStore::readSession(m_ann.email))->value->has_value(), 10'000);
        // The account without a cache was not asked about.
        for (const auto &r : server.recordedRequests())
            QVERIFY(!r.body.contains(m_cat.userID.toUtf8()));
        // Guards the loop above, which would also pass if no request had been recorded at all.
        if (how == QLatin1String("normal"))
            QVERIFY(!m_service->requestsTo(QStringLiteral("/get_users_info")).isEmpty());
        // The hook refers to the local watchStopped and must be gone before this function returns.
        signOutHooks() = {};
        LocalStore::setAccountForgetter({});
        resetAccountMemory();
        // The installed pointer leads to the local `secrets`, so it is taken back while that
        // object still exists.
        installSecretStore(nullptr);
        LocalStore::close();
    }

private:
    // In these tests an empty errMsg means success. A missing or unreadable reply gets a text in
    // angle brackets, so it cannot pass for a success.
    struct Reply {
        QString errMsg;
        QByteArray body;
    };
    // Posts directly to the service with the given account's token and any body, which lets a test
    // send what the typed clients would not.
    Reply rawCall(const Account &who, const QString &path, const json::object &body)
    {
        HttpHeaders headers{{"Content-Type", "application/json"}, {"operationID", "op-1"}};
        // The header is left out entirely for an account without a token, rather than sent empty.
        if (!who.session.token.isEmpty())
            headers.append({"token", who.session.token.toUtf8()});
        const auto out = settle(mvHttp().post(QUrl(m_service->server.baseUrl() + path), headers, toJsonBytes(body), 5'000));
        if (!out->done || out->error)
            return Reply{QStringLiteral("<no reply>"), {}};
        const auto reply = parseJsonObject(out->value->body);
        return Reply{reply ? jsonText(*reply, "errMsg") : QStringLiteral("<not json>"), out->value->body};
    }

    std::unique_ptr<Service> m_service;
    // The accounts belong to the current m_service; init fills them again for each row, so their
    // sessions must not be kept beyond it.
    Account m_ann;
    Account m_bob;
    Account m_cat;
    // Meaningful only when m_hadTz is true.
    QByteArray m_oldTz;
    bool m_hadTz = false;
};

// The class is declared in a .cpp file, so its moc code has to be included at the end of this same
// file for Q_OBJECT to link.
ZINDLE_TEST(TestServiceClients)
#include "tst_service_clients.moc"
