// The IM API request core: the reply convention, transport failures, and the sharing of
// identical running reads (one request, every caller its own copy).

#include "test_main.h"

#include "social_fixture.h"

#include "core/clock.h"
#include "core/lang.h"

#include <QTest>

#include <cstdlib>
#include <new>

// Allocations made on this thread while counting is switched on (the other threads,
// the worker that parses a long reply among them, are not counted).
namespace {
// Counting covers whatever this thread runs while the flag is up, including event loop work done
// while a coroutine is suspended, and not just one call chain.
thread_local bool tCoreCountAllocs = false;
thread_local qint64 tCoreAllocs = 0;
} // namespace

// Replaces the global allocator for the whole test program; the standard array form forwards here,
// so those allocations are counted too. Memory taken with malloc directly does not pass through
// here and stays out of the count.
void *operator new(std::size_t size)
{
    if (tCoreCountAllocs)
        ++tCoreAllocs;
    // malloc(0) may return null, which would look like exhaustion, so a request for zero bytes
    // asks for one.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Must stay paired with the malloc above: releasing these blocks any other way is undefined
// behaviour.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace mv;
using namespace st;

namespace {
// Sends, counting this thread's allocations from the request until the reply is in hand.
QCoro::Task<void> countedSend(QUrl uri, qint64 *allocs, size_t *entries)
{
    tCoreAllocs = 0;
    tCoreCountAllocs = true;
    // The body and the token are built with counting already on. They cost the same in both
    // measured runs, so they cancel out when the two totals are compared.
    json::object body;
    QString token = QStringLiteral("tk");
    json::object reply = co_await SocialApi::send(std::move(uri), std::move(body), std::move(token));
    // Counting stops before the reply is looked into, so reading the list adds nothing. If send
    // throws, this line is skipped, and the measuring lambda lowers the flag instead.
    tCoreCountAllocs = false;
    *allocs = tCoreAllocs;
    *entries = jsonAt(reply, "list").as_array().size();
}
} // namespace

using zt::FakeHttpServer;
using zt::FakeReply;
using zt::FakeRequest;

// The tests drive SocialApi in two ways: against a FakeHttpServer with a scripted reply, where the
// exact bytes matter, and against a Service with accounts, where the number of requests matters.
// The API root override and the installed clock are shared by all tests, so a test sets them
// before it builds an address or sends.
class TestSocialCore : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, failed ones included, so a
    // QVERIFY that returns early cannot leave its settings to the next test.
    void cleanup()
    {
        // The installed clock is a local variable of the test that sets it, so the pointer must
        // not be carried into the next test.
        Clock::install(nullptr);
        Endpoints::setApiRootOverride(std::nullopt);
    }

    void replyConvention_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        // Compared as serialized bytes, so the order of the keys counts as well as their values.
        QTest::addColumn<QByteArray>("data");   // the map given back, on success
        QTest::addColumn<qint64>("code");       // on failure
        QTest::addColumn<QString>("errMsg");    // on failure
        // An empty text here means the message is not checked, whereas code and errMsg are
        // compared on every failing row.
        QTest::addColumn<QString>("message");   // on failure
        const QString unreadable = QStringLiteral("服务器返回了无法解析的内容");
        const QString failed = QStringLiteral("请求失败");
        // An errCode sent as the text "0" counts as success, and null data gives an empty map, not
        // a failure.
        QTest::newRow("text zero, null data") << 200 << QByteArray(R"({"errCode":"0","data":null})") << true
                                              << QByteArray("{}") << qint64(0) << QString() << QString();
        QTest::newRow("zero with an object") << 200 << QByteArray(R"({"errCode":0,"errMsg":"","data":{"a":1,"b":[2]}})")
                                             << true << QByteArray(R"({"a":1,"b":[2]})") << qint64(0) << QString()
                                             << QString();
        // The body decides, not the HTTP status: errCode 0 under a 500 is still a success.
        QTest::newRow("http error status, errCode 0") << 500 << QByteArray(R"({"errCode":0,"data":{"x":"y"}})") << true
                                                      << QByteArray(R"({"x":"y"})") << qint64(0) << QString()
                                                      << QString();
        QTest::newRow("list data is an empty map") << 200 << QByteArray(R"({"errCode":0,"data":[1,2]})") << true
                                                   << QByteArray("{}") << qint64(0) << QString() << QString();
        // A missing errCode is not taken as zero. The exception then carries code 0, so a code of
        // 0 in an exception does not mean that the call succeeded.
        QTest::newRow("errMsg without errCode") << 200 << QByteArray(R"({"errMsg":"boom"})") << false << QByteArray()
                                                << qint64(0) << QStringLiteral("boom") << QString();
        QTest::newRow("code as text") << 200 << QByteArray(R"({"errCode":"1404","errMsg":"MsgAlreadyRevoke"})")
                                      << false << QByteArray() << qint64(1404) << QStringLiteral("MsgAlreadyRevoke")
                                      << QString();
        QTest::newRow("code not a number") << 200 << QByteArray(R"({"errCode":"abc","errMsg":""})") << false
                                           << QByteArray() << qint64(0) << QString() << failed;
        // 12.5 is not cut down to 12: a code that is no whole number is reported as 0 with the
        // general failure text.
        QTest::newRow("code with a fraction") << 200 << QByteArray(R"({"errCode":12.5})") << false << QByteArray()
                                              << qint64(0) << QString() << failed;
        QTest::newRow("html error page") << 502 << QByteArray("<html><body>Bad Gateway</body></html>") << false
                                         << QByteArray() << qint64(0) << QString() << unreadable;
        // Valid JSON that is not an object is treated like a page that cannot be parsed at all.
        QTest::newRow("json null") << 200 << QByteArray("null") << false << QByteArray() << qint64(0) << QString()
                                   << unreadable;
        QTest::newRow("json list") << 200 << QByteArray("[]") << false << QByteArray() << qint64(0) << QString()
                                   << unreadable;
        // Long replies (a list of a few hundred entries) are read apart from short ones:
        // the same convention holds. The padding lies beside the data.
        const auto padded = [](const char *json) {
            return QByteArray("{\"pad\":\"") + QByteArray(40 * 1024, 'x') + "\"," + QByteArray(json + 1);
        };
        QTest::newRow("long, zero with an object")
            << 200 << padded("{\"errCode\":0,\"errMsg\":\"\",\"data\":{\"a\":1,\"b\":[2]}}") << true
            << QByteArray("{\"a\":1,\"b\":[2]}") << qint64(0) << QString() << QString();
        QTest::newRow("long, code as text")
            << 200 << padded("{\"errCode\":\"1404\",\"errMsg\":\"MsgAlreadyRevoke\"}") << false << QByteArray()
            << qint64(1404) << QStringLiteral("MsgAlreadyRevoke") << QString();
        QTest::newRow("long, list data is an empty map")
            << 200 << padded("{\"errCode\":0,\"data\":[1,2]}") << true << QByteArray("{}") << qint64(0) << QString()
            << QString();
        QTest::newRow("long html error page") << 502 << QByteArray("<html>") + QByteArray(40 * 1024, ' ') + "</html>"
                                              << false << QByteArray() << qint64(0) << QString() << unreadable;
    }
    void replyConvention()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QByteArray, data);
        QFETCH(qint64, code);
        QFETCH(QString, errMsg);
        QFETCH(QString, message);
        FakeHttpServer server([&](const FakeRequest &) { return FakeReply::json(body, status); });
        // The override has to be in place before Endpoints::im is called, since the address is
        // built from it.
        Endpoints::setApiRootOverride(server.origin());
        const QUrl uri = Endpoints::im(QStringLiteral("/msg/revoke_msg"));
        auto out = settle(SocialApi::send(uri, json::object{{"userID", "u1"}, {"seq", 3}}, QStringLiteral("tk")));
        QVERIFY(out->done);
        if (ok) {
            QVERIFY(out->value);
            QCOMPARE(toJsonBytes(*out->value), data);
        } else {
            const auto e = out->errorAs<ChatApiException>();
            QVERIFY(e);
            QCOMPARE(e->code, code);
            QCOMPARE(e->errMsg, errMsg);
            if (!message.isEmpty())
                QCOMPARE(e->message, L(message));
        }
        // The request convention.
        QCOMPARE(server.requests.size(), 1);
        const FakeRequest &r = server.requests[0];
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path(), QStringLiteral("/api/msg/revoke_msg"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(r.header("token"), QByteArray("tk"));
        // toLongLong gives 0 for a missing header or for text that is no number, so this one
        // comparison rejects both.
        QVERIFY(r.header("operationid").toLongLong() > 0);
        // The body goes out compact and with its keys in the order the caller gave them.
        QCOMPARE(r.body, QByteArray(R"({"userID":"u1","seq":3})"));
    }

    // A long reply is parsed on a worker and handed over whole: the caller's thread does
    // not build its entries again. A reply of thousands of entries costs this thread no
    // more allocations than one of the same length holding a single text (a copy would
    // allocate at least once per entry).
    void longReplyIsNotCopiedOnTheCallersThread()
    {
        constexpr int entries = 4000;
        QByteArray list;
        for (int i = 0; i < entries; ++i) {
            if (i > 0)
                list += ',';
            list += "{\"userID\":\"person-with-a-long-id-" + QByteArray::number(i) + "\",\"n\":" +
                    QByteArray::number(i) + '}';
        }
        const QByteArray many = "{\"errCode\":0,\"errMsg\":\"\",\"data\":{\"list\":[" + list + "]}}";
        // The single text is as long as the whole list: its two quotes replace two of the list's
        // bytes. A list of 10 bytes, for instance, becomes 8 x's between quotes.
        const QByteArray one = "{\"errCode\":0,\"errMsg\":\"\",\"data\":{\"list\":[\"" +
                               QByteArray(list.size() - 2, 'x') + "\"]}}";
        // Equal lengths rule out size as a reason for different counts, leaving the number of
        // entries as the difference between the replies.
        QCOMPARE(one.size(), many.size());
        const auto measure = [](const QByteArray &body, qint64 *allocs, size_t *got) {
            FakeHttpServer server([&](const FakeRequest &) { return FakeReply::json(body, 200); });
            Endpoints::setApiRootOverride(server.origin());
            // The coroutine writes through allocs and got when it finishes, so both must stay
            // alive until then.
            auto out = zt::launch(countedSend(Endpoints::im(QStringLiteral("/friend/get_friend_list")), allocs, got));
            const bool done = QTest::qWaitFor([&] { return out->done; }, 10'000);
            // Covers the ways out in which countedSend did not lower the flag itself: an exception
            // or the ten second limit.
            tCoreCountAllocs = false;
            return done && !out->error;
        };
        qint64 oneAllocs = -1, manyAllocs = -1;
        size_t got = 0;
        QVERIFY(measure(one, &oneAllocs, &got));
        QCOMPARE(got, size_t(1));
        QVERIFY(measure(many, &manyAllocs, &got));
        QCOMPARE(got, size_t(entries));
        // The margin is 400 allocations. If the single text cost 300, the long list could cost up
        // to 699, while a copy of its 4000 entries would add at least 4000. Small differences
        // between the runs therefore pass, and a copy cannot.
        QVERIFY2(manyAllocs < oneAllocs + entries / 10,
                 qPrintable(QStringLiteral("%1 allocations, %2 for one text").arg(manyAllocs).arg(oneAllocs)));
    }

    void brokenConnectionNamesTheAddress()
    {
        quint16 closedPort = 0;
        {
            // The server is opened just to obtain a port number. Leaving the scope closes it
            // again, so the request below meets a port where nobody listens.
            FakeHttpServer gone;
            closedPort = gone.port();
        }
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        const QUrl uri = Endpoints::im(QStringLiteral("/msg/newest_seq"));
        const auto e = failureOf(SocialApi::data(uri, json::object{{"userID", "u1"}}, QStringLiteral("tk")));
        QVERIFY(e);
        // Code 0 with an empty errMsg tells a transport failure from a refusal by the service; the
        // address is found in the message alone.
        QCOMPARE(e->code, 0);
        QCOMPARE(e->errMsg, QString());
        QVERIFY2(e->message.contains(uri.toString()), qPrintable(e->message));
    }

    void noReplyWithinTwentySeconds()
    {
        VirtualClock clock;
        // Installed before the request starts, so that its time limit is measured on the virtual
        // clock and the test need not wait twenty real seconds.
        Clock::install(&clock);
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::hanging(); });
        Endpoints::setApiRootOverride(server.origin());
        auto out = zt::launch(SocialApi::send(Endpoints::im(QStringLiteral("/x")), {}, QStringLiteral("tk")));
        // Time is moved once the server holds the request, so the limit is tested on a call that
        // is truly under way.
        QTRY_COMPARE(server.requests.size(), 1);
        clock.advance(19'999);
        QCoreApplication::processEvents(); // the server hangs: only the clock ends the call
        QVERIFY(!out->done);
        // 19,999 + 1 reaches exactly 20,000 ms: the call must still be running one millisecond
        // earlier and end at the limit itself.
        clock.advance(1);
        QTRY_VERIFY(out->done);
        const auto e = out->errorAs<ChatApiException>();
        QVERIFY(e);
        QCOMPARE(e->code, 0);
    }

    void sharedPaths_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("shared");
        QTest::newRow("users") << "http://h/api/user/get_users_info" << true;
        QTest::newRow("newest seq") << "http://h/api/msg/newest_seq" << true;
        QTest::newRow("read cursors") << "http://h/api/msg/get_conversations_has_read_and_max_seq" << true;
        QTest::newRow("own alias of") << "http://h/svc/alias/of" << true;
        QTest::newRow("own alias lookup") << "http://h/svc/alias/lookup" << true;
        QTest::newRow("members") << "http://h/api/group/get_group_member_list" << true;
        // The whole path has to match; beginning with a shared path is not enough.
        QTest::newRow("more after a shared path") << "http://h/api/user/get_users_info/more" << false;
        QTest::newRow("pull") << "http://h/api/msg/pull_msg_by_seq" << false;
        QTest::newRow("profile write") << "http://h/api/user/update_user_info" << false;
        // The write address is the beginning of the two shared alias reads, yet it must not be
        // shared itself: two identical writes are two separate orders.
        QTest::newRow("alias write") << "http://h/svc/alias" << false;
    }
    void sharedPaths()
    {
        QFETCH(QString, url);
        QFETCH(bool, shared);
        // The path is judged without any request, so the host in these addresses need not exist.
        QCOMPARE(SocialApi::isSharedPath(QUrl(url)), shared);
    }

    // Two identical reads at once cost one request; each caller gets a map of its own.
    void identicalReadsShareOneRequest()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        service.server.recordRequests(true);
        const QUrl uri = Endpoints::im(QStringLiteral("/user/get_users_info"));
        const json::object body{{"userIDs", json::array{jstr(ann.userID), jstr(bob.userID)}}};
        auto first = zt::launch(SocialApi::data(uri, body, ann.session.token));
        // Started before the event loop gets a chance to deliver the first reply, so the second
        // call finds the first still running. Waiting for the first in between would lead to two
        // requests.
        auto second = zt::launch(SocialApi::data(uri, body, ann.session.token));
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->value && second->value);
        QCOMPARE(service.server.requestCount(QStringLiteral("/api/user/get_users_info")), 1);
        QCOMPARE(*first->value, *second->value);
        QCOMPARE(jsonMaps(*first->value, "usersInfo").size(), size_t(2));
        // Removing the list from one result must leave the other whole, which would fail if both
        // callers held the same map.
        first->value->erase("usersInfo");
        QCOMPARE(jsonMaps(*second->value, "usersInfo").size(), size_t(2));

        // A read started after the first completed asks again: replies are never kept.
        QVERIFY(settle(SocialApi::data(uri, body, ann.session.token))->value);
        QCOMPARE(service.server.requestCount(QStringLiteral("/api/user/get_users_info")), 2);

        // Through the operations: two profile reads of the same users, one request each path.
        SocialApi api(ann.session);
        // A second client with the same session shows that running reads are shared across
        // SocialApi objects, not within a single one.
        SocialApi other(ann.session);
        // Switching recording on again starts the count afresh: the two requests made above are
        // not part of the totals below.
        service.server.recordRequests(true);
        auto a = zt::launch(api.findUsers({ann.userID, bob.userID}));
        auto b = zt::launch(other.findUsers({ann.userID, bob.userID}));
        QTRY_VERIFY(a->done && b->done);
        QCOMPARE(a->value->size(), 2);
        QCOMPARE(*a->value, *b->value);
        QCOMPARE(service.server.requestCount(QStringLiteral("/api/user/get_users_info")), 1);
        // findUsers also looks up aliases, and that read is shared in the same way.
        QCOMPARE(service.server.requestCount(QStringLiteral("/svc/alias/of")), 1);
    }

    void differentReadsAreSentApart_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("another body") << 0;
        // The same members in another order count as a different read. Such a pair costs one
        // request more, but each caller still gets the right answer.
        QTest::newRow("keys in another order") << 1;
        QTest::newRow("another token") << 2;
    }
    void differentReadsAreSentApart()
    {
        QFETCH(int, variant);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        // A second token for the same user: reads are told apart by the token, not by the person
        // behind it.
        const QString otherToken = service.server.issueToken(ann.userID);
        service.server.recordRequests(true);
        const QUrl uri = Endpoints::im(QStringLiteral("/user/get_users_info"));
        // The extra member x is there so that the body has two keys whose order can be swapped.
        const json::object body{{"userIDs", json::array{jstr(ann.userID)}}, {"x", 1}};
        json::object second = body;
        QString token = ann.session.token;
        if (variant == 0)
            second = json::object{{"userIDs", json::array{jstr(bob.userID)}}, {"x", 1}};
        else if (variant == 1)
            second = json::object{{"x", 1}, {"userIDs", json::array{jstr(ann.userID)}}};
        else
            token = otherToken;
        auto a = zt::launch(SocialApi::data(uri, body, ann.session.token));
        auto b = zt::launch(SocialApi::data(uri, second, token));
        QTRY_VERIFY(a->done && b->done);
        QVERIFY(a->value && b->value);
        QCOMPARE(service.server.requestCount(QStringLiteral("/api/user/get_users_info")), 2);
    }

    void failedSharedReadFailsEveryCaller()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        service.server.recordRequests(true);
        // A token the service does not know: the read is refused.
        SocialApi api(Session{ann.userID, QStringLiteral("not-a-token"), {}, ann.email});
        auto a = zt::launch(api.readCursors());
        auto b = zt::launch(api.readCursors());
        QTRY_VERIFY(a->done && b->done);
        const auto ea = a->errorAs<ChatApiException>();
        const auto eb = b->errorAs<ChatApiException>();
        QVERIFY(ea && eb);
        // A code other than 0 shows that the service answered and refused, so the shared failure
        // is not a broken connection.
        QVERIFY(ea->code != 0);
        QCOMPARE(eb->code, ea->code);
        QCOMPARE(eb->message, ea->message);
        const QString path = QStringLiteral("/api/msg/get_conversations_has_read_and_max_seq");
        QCOMPARE(service.server.requestCount(path), 1);
        // A failure is not kept either: the next read goes to the server again, which brings the
        // count to 2.
        QVERIFY(failureOf(api.readCursors()));
        QCOMPARE(service.server.requestCount(path), 2);
    }

    // The operations keep what they need: dropping the client mid-request is safe.
    void clientDroppedWhileReading()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        auto api = std::make_unique<SocialApi>(ann.session);
        auto out = zt::launch(api->myself());
        // The read is still waiting for its reply here, so from now on the running coroutine must
        // not touch any member of the client.
        api.reset();
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->userID, ann.userID);
        QCOMPARE(out->value->nickname, QStringLiteral("ann"));
    }
};

ZINDLE_TEST(TestSocialCore)
#include "tst_social_core.moc"
