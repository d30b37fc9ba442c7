// The shared HTTP client against a scripted loopback server: the reply convention of
// mvService, time-outs on virtual time, pool recycling, redirects that must not leak
// credentials, the plain-http rule, and the failover retry of managed hosts.

#include "test_main.h"

#include "core/json.h"
#include "core/tst_http_support.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/friendly_error.h"
#include "core/http_client.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/server_route.h"
#include "core/session.h"

#include <QHttpMultiPart>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTest>

using namespace mv;
using zt::FakeHttpServer;
using zt::FakeReply;
using zt::FakeRequest;

namespace {
// The two tokens differ on purpose: serviceRequestCarriesTokenAndOperationId expects "im-token" in
// the token header, so sending the chat token by mistake would show.
const Session kSession{QStringLiteral("u1"), QStringLiteral("im-token"), QStringLiteral("chat-token"),
                       QStringLiteral("a@b.test")};

// Results are compared as text, so the expected strings in the tables must match key order and
// spacing, not just the values.
QString jsonOf(const json::object &o) { return toJsonText(o); }

// The shared client, or the one for bulk bytes whose exchanges run on network threads.
HttpClient &clientNamed(const QString &name) { return name == QLatin1String("bulk") ? mvBulkHttp() : mvHttp(); }
} // namespace

// Each test scripts a loopback server, starts a request with zt::launch and spins the event loop
// until the outcome is done, then checks both the outcome and what the server recorded. Limits of
// several seconds are tested by installing a VirtualClock and advancing it by hand. State shared
// by the whole process (clock, API root, route candidates, settings store) is put back in cleanup,
// because a failing check macro returns from the test at once and would skip any reset at its end.
class TestHttp : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row as well as each plain test. The growing number gives
    // every round a settings file of its own, so nothing stored by one row reaches the next. With
    // empty candidate lists no failover domains are set until a test calls startLoopbackRoute.
    void init()
    {
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_round)));
        ServerRoute::setCandidates({}, {});
    }
    // Runs after failed tests too. An installed VirtualClock is a local variable of its test, so
    // the pointer must not stay behind; it is taken out before the other resets.
    void cleanup()
    {
        Clock::install(nullptr);
        ServerRoute::setCandidates({}, {});
        Endpoints::setApiRootOverride(std::nullopt);
        LocalStore::close();
    }

    // Encrypted schemes may go anywhere, plain http and ws only to the loopback. The remaining
    // rows mark the edges of "loopback" and the schemes that are never allowed.
    void transportRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/x" << true;
        // The whole 127.x.x.x range is loopback, not just 127.0.0.1.
        QTest::newRow("http loopback range") << "http://127.3.4.5/x" << true;
        // Host names are compared without regard to case.
        QTest::newRow("http localhost") << "http://LocalHost:1/x" << true;
        QTest::newRow("http v6 loopback") << "http://[::1]:99/" << true;
        QTest::newRow("ws loopback") << "ws://127.0.0.1:10001/ws" << true;
        QTest::newRow("http lan") << "http://192.168.1.2/x" << false;
        QTest::newRow("http name") << "http://api.zindle.test/x" << false;
        // Begins with "localhost" but is a different host; a prefix comparison would let it
        // through.
        QTest::newRow("http localhost lookalike") << "http://localhost.evil.test/x" << false;
        QTest::newRow("ws remote") << "ws://api.zindle.test/ws" << false;
        QTest::newRow("https remote") << "https://api.zindle.test/x" << true;
        QTest::newRow("wss remote") << "wss://api.zindle.test/ws" << true;
        // A loopback host is not enough: the scheme has to be one of the known ones as well.
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
    }
    void transportRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(transportAllowed(QUrl(url)), allowed);
    }

    // The kind is checked, not merely the failure: a name under .test does not resolve in public
    // DNS, so the request would fail even if the rule were gone.
    void plainHttpToAnotherHostIsRefused()
    {
        auto out = zt::launch(mvHttp().get(QUrl(QStringLiteral("http://api.zindle.test/x"))));
        QTRY_VERIFY(out->done);
        const auto e = out->errorAs<HttpError>();
        QVERIFY(e);
        QCOMPARE(e->kind(), HttpError::Kind::Refused);
    }

    // errCode alone decides success, as the number 0 or the text "0"; the HTTP status does not.
    // Success yields the data object, failure a message for the user, and a body that is no JSON
    // object yields a message naming the HTTP status.
    void replyConvention_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected"); // data as JSON text, or the error message

        QTest::newRow("text 0 with object")
            << 200 << QByteArray("application/json") << QByteArray(R"({"errCode":"0","data":{"a":1,"b":"x"}})")
            << true << R"({"a":1,"b":"x"})";
        // data that is no object still counts as success, but the caller gets an empty object
        // instead of the list.
        QTest::newRow("number 0 with list")
            << 200 << QByteArray("application/json") << QByteArray(R"({"errCode":0,"data":[1,2]})") << true << "{}";
        QTest::newRow("missing data") << 200 << QByteArray("application/json") << QByteArray(R"({"errCode":0})")
                                      << true << "{}";
        // The status is ignored once the body parses as a reply, so a 500 with errCode 0 succeeds.
        QTest::newRow("500 with success body")
            << 500 << QByteArray("application/json") << QByteArray(R"({"errCode":0,"data":{"ok":true}})") << true
            << R"({"ok":true})";
        QTest::newRow("failure empty errMsg")
            << 200 << QByteArray("application/json") << QByteArray(R"({"errCode":1001,"errMsg":""})") << false
            << L(QStringLiteral("请求失败"));
        // A reply without errCode is a failure, even with data present; it must not be read as 0.
        QTest::newRow("missing errCode") << 200 << QByteArray("application/json")
                                         << QByteArray(R"({"errMsg":"TokenExpiredError","data":{}})") << false
                                         << friendlyError(QStringLiteral("TokenExpiredError"));
        QTest::newRow("text code 1001") << 200 << QByteArray("application/json")
                                        << QByteArray(R"({"errCode":"1001","errMsg":"ArgsError"})") << false
                                        << friendlyError(QStringLiteral("ArgsError"));
        // Only errMsg feeds the message. Without it the general text appears, although errDlt
        // holds a word that friendlyError is given in other rows.
        QTest::newRow("errDlt not used")
            << 200 << QByteArray("application/json") << QByteArray(R"({"errCode":5,"errDlt":"ArgsError"})") << false
            << L(QStringLiteral("请求失败"));
        QTest::newRow("502 html") << 502 << QByteArray("text/html") << QByteArray("<html>bad gateway</html>") << false
                                  << L(QStringLiteral("服务器返回了无法解析的内容（HTTP %s）"), 502);
        // Valid JSON, but not an object, so it is reported like the HTML page above, with its own
        // status 200.
        QTest::newRow("json list") << 200 << QByteArray("application/json") << QByteArray("[]") << false
                                   << L(QStringLiteral("服务器返回了无法解析的内容（HTTP %s）"), 200);
        // The byte 0xFF never occurs in UTF-8. Everything else in this body would make a success,
        // so the row fails if bad bytes are quietly replaced.
        QTest::newRow("invalid utf-8") << 200 << QByteArray("application/json")
                                       << QByteArray("{\"errCode\":0,\"data\":{\"a\":\"\xff\"}}") << false
                                       << L(QStringLiteral("服务器返回了无法解析的内容（HTTP %s）"), 200);
        // Long replies are read on a worker, by the same convention.
        const QByteArray pad(20'000, 'x');
        // The expected text has pad before a, as in the body: the order of keys survives the
        // worker too.
        QTest::newRow("long success") << 200 << QByteArray("application/json")
                                      << QByteArray("{\"errCode\":0,\"data\":{\"pad\":\"" + pad + "\",\"a\":1}}") << true
                                      << QString::fromLatin1("{\"pad\":\"" + pad + "\",\"a\":1}");
        QTest::newRow("long failure") << 200 << QByteArray("application/json")
                                      << QByteArray("{\"errCode\":1001,\"errMsg\":\"ArgsError\",\"data\":{\"pad\":\"" + pad + "\"}}")
                                      << false << friendlyError(QStringLiteral("ArgsError"));
        QTest::newRow("long html") << 502 << QByteArray("text/html") << QByteArray("<html>" + pad + "</html>") << false
                                   << L(QStringLiteral("服务器返回了无法解析的内容（HTTP %s）"), 502);
    }
    // Every row goes through mvService with the API root pointed at the scripted server. The
    // handler captures the row's values by reference, which holds because the server is declared
    // after them and is destroyed first.
    void replyConvention()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        FakeHttpServer server([&](const FakeRequest &) { return FakeReply::text(body, status, contentType); });
        Endpoints::setApiRootOverride(server.origin());
        json::object req;
        req["x"] = 1;
        auto out = zt::launch(mvService(kSession, QStringLiteral("/seen/touch"), req));
        QTRY_VERIFY(out->done);
        if (ok) {
            QVERIFY(out->value);
            QCOMPARE(jsonOf(*out->value), expected);
        } else {
            const auto e = out->errorAs<ChatApiException>();
            QVERIFY(e);
            QCOMPARE(e->message, expected);
            // Holds even for the rows whose body says 1001 or 5: for these failures the message is
            // all a caller can go by, while code stays 0 and errMsg empty.
            QCOMPARE(e->code, 0);
            QCOMPARE(e->errMsg, QString());
        }
    }

    // Checks the request as it arrives: the path gains the "/svc" prefix, the token comes from the
    // session, and the device header is absent from this kind of call.
    void serviceRequestCarriesTokenAndOperationId()
    {
        FakeHttpServer server;
        Endpoints::setApiRootOverride(server.origin());
        json::object req;
        req["name"] = "中文";
        auto out = zt::launch(mvService(kSession, QStringLiteral("/seen/touch"), req));
        QTRY_VERIFY(out->done);
        QCOMPARE(server.requests.size(), 1);
        const FakeRequest &r = server.requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path(), QStringLiteral("/svc/seen/touch"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(r.header("token"), QByteArray("im-token"));
        // toLongLong sets this to false for empty text as well as for non-digits, so an empty
        // operationID fails the test too.
        bool digits = false;
        r.header("operationID").toLongLong(&digits);
        QVERIFY(digits);
        QCOMPARE(QString::fromUtf8(r.body), QStringLiteral(R"({"name":"中文"})"));
        QVERIFY(!r.hasHeader("X-Mv-Device"));
    }

    void serviceTransportFailure()
    {
        // Taken from a server that is gone at the end of the inner block. Nothing listens on the
        // port then, so the connection fails quickly instead of running into the time-out.
        quint16 closedPort = 0;
        {
            FakeHttpServer gone;
            closedPort = gone.port();
        }
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        auto out = zt::launch(mvService(kSession, QStringLiteral("/x"), {}));
        QTRY_VERIFY(out->done);
        const auto e = out->errorAs<ChatApiException>();
        QVERIFY(e);
        QCOMPARE(e->message, L(QStringLiteral("网络异常，请检查")));
    }

    // 0 is no time-out here but a mark for the row that leaves the argument out and so tests the
    // default.
    void serviceTimeOutOnVirtualClock_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("default 20 s") << 0;
        QTest::newRow("given 4 s") << 4000;
    }
    // Checks both sides of the limit: for the default row the call must still be open at 19,999 ms
    // and end at 20,000 ms. The user sees the same message as for a failed connection.
    void serviceTimeOutOnVirtualClock()
    {
        QFETCH(int, timeoutMs);
        VirtualClock clock;
        Clock::install(&clock);
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::hanging(); });
        Endpoints::setApiRootOverride(server.origin());
        auto out = timeoutMs ? zt::launch(mvService(kSession, QStringLiteral("/x"), {}, timeoutMs))
                             : zt::launch(mvService(kSession, QStringLiteral("/x"), {}));
        const int limit = timeoutMs ? timeoutMs : 20'000;
        // The request has to be at the server before the clock moves. Waiting for it costs none of
        // the limit, since virtual time stands still meanwhile.
        QTRY_COMPARE(server.requests.size(), 1);
        clock.advance(limit - 1);
        // Gives a time-out that fired too early the chance to end the call; without this turn of
        // the loop the next check could pass wrongly.
        QCoreApplication::processEvents();
        QVERIFY(!out->done);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        const auto e = out->errorAs<ChatApiException>();
        QVERIFY(e);
        QCOMPARE(e->message, L(QStringLiteral("网络异常，请检查")));
    }

    // The bulk client's exchange runs on a network thread; its time-out is still the
    // process clock's, and a streamed upload is refused rather than sent from there.
    void bulkClientTimesOutOnTheVirtualClock()
    {
        VirtualClock clock;
        Clock::install(&clock);
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::hanging(); });
        // (A limit far longer than any wait here: the network thread also stops on its own
        // after that much real time without data.)
        auto out = zt::launch(mvBulkHttp().get(server.url(QStringLiteral("/slow")), {}, 60'000));
        QTRY_COMPARE(server.requests.size(), 1);
        clock.advance(59'999);
        QCoreApplication::processEvents();
        QVERIFY(!out->done);
        clock.advance(1);
        // The end has to come back from the network thread, so the loop is spun here instead of
        // checking right after the advance.
        QTRY_VERIFY(out->done);
        const auto e = out->errorAs<HttpError>();
        QVERIFY(e);
        QCOMPARE(e->kind(), HttpError::Kind::Timeout);
    }
    // A network thread keeps its connection between exchanges until the client takes new
    // ones (as on a network change).
    void bulkClientKeepsItsConnectionsUntilRecycled()
    {
        FakeHttpServer server;
        // A client of its own, so that recycle() leaves the connections of the shared bulk client
        // alone.
        ThreadedClient client(1);
        const auto get = [&] {
            auto out = zt::launch(client.get(server.url(QStringLiteral("/p.png"))));
            QTRY_VERIFY(out->done);
            QVERIFY(out->value);
        };
        get();
        get();
        // The check macros inside the lambda return only from the lambda, so this count also
        // guards the at(1) below against a request that never came.
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests.at(1).connection, server.requests.at(0).connection);
        client.recycle();
        get();
        // Three requests over two connections: the first two share one, and the one after
        // recycle() opens another.
        QCOMPARE(server.connections, 2);
        QCOMPARE(server.requests.at(2).connection, 2);
    }
    // QHttpMultiPart is a QObject living in the thread that made it, while this client's exchanges
    // run on network threads. The upload must therefore end as Refused even though its loopback
    // address would pass the plain-http rule, which the second request tests separately.
    void bulkClientRefusesStreamedUploadsAndPlainHttpElsewhere()
    {
        QHttpMultiPart form(QHttpMultiPart::FormDataType);
        HttpRequest upload;
        upload.method = "POST";
        upload.url = QUrl(QStringLiteral("http://127.0.0.1:1/up"));
        upload.multipart = &form;
        auto streamed = zt::launch(mvBulkHttp().send(upload));
        QTRY_VERIFY(streamed->done);
        QCOMPARE(streamed->errorAs<HttpError>()->kind(), HttpError::Kind::Refused);
        auto plain = zt::launch(mvBulkHttp().get(QUrl(QStringLiteral("http://example.com/p.png"))));
        QTRY_VERIFY(plain->done);
        QCOMPARE(plain->errorAs<HttpError>()->kind(), HttpError::Kind::Refused);
    }

    // A POST whose deadline passes before its request even went out: the call ends as
    // timed out, the request never reaches the server, and the reply's own late end
    // does not wake the finished call again (that crashed). The loop is spun without
    // qWait so the dropped reply is not reaped behind the client's back.
    void postTimedOutBeforeItLeftIsNeverSent()
    {
        VirtualClock clock;
        Clock::install(&clock);
        FakeHttpServer server;
        auto client = makeMvClient();
        // Allowed 5 ms of virtual time. No event loop turn lies between this call and the advance
        // below, which is what keeps the request from leaving.
        auto late = zt::launch(client->post(server.url(QStringLiteral("/late")), {}, QByteArray("{}"), 5));
        QVERIFY(!late->done);
        clock.advance(5);
        // Checked at once, without QTRY: advancing the clock must end the call by itself, and a
        // turn of the loop here would let the network code run before the case is set up.
        QVERIFY(late->done);
        const auto e = late->errorAs<HttpError>();
        QVERIFY(e);
        QCOMPARE(e->kind(), HttpError::Kind::Timeout);

        // Uses the same client, so its round trip drives the loop long enough for the dropped
        // request to show up at the server if it had been sent after all.
        auto next = zt::launch(client->post(server.url(QStringLiteral("/next")), {}, QByteArray("{}")));
        // done normally ends this loop; the turn count is just an upper bound. The clock is not
        // advanced any more, so no virtual time-out can end the second request.
        for (int turn = 0; turn < 1'000'000 && !next->done; ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(next->done);
        QVERIFY(next->value);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.front().target, QByteArray("/next"));
    }

    // The age of the pool counts from its last use, not from its creation. The gaps here are 10 s,
    // 15 s and 16 s: at the third request 25 s have passed in all and the pool is still kept, and
    // only the 16 s gap replaces it. The generation number shows the replacement on the client's
    // side, the connection number on the server's.
    void poolIsKeptForTenSecondsAndReplacedAfterFifteen()
    {
        VirtualClock clock;
        Clock::install(&clock);
        FakeHttpServer server;
        auto client = makeMvClient();
        auto get = [&] {
            auto out = zt::launch(client->get(server.url(QStringLiteral("/ping"))));
            QTRY_VERIFY(out->done);
            QVERIFY(out->value);
        };
        get();
        const int first = client->generation();
        clock.advance(10'000);
        get();
        QCOMPARE(client->generation(), first);
        QCOMPARE(server.connections, 1);
        QCOMPARE(server.requests.at(1).connection, 1);
        clock.advance(15'000);
        get();
        QCOMPARE(client->generation(), first); // exactly 15 s: not "more than"
        clock.advance(16'000);
        get();
        QCOMPARE(client->generation(), first + 1);
        QCOMPARE(server.requests.last().connection, 2);
        // No time passes before this, so the new generation and the third connection come from the
        // call alone.
        client->recycle();
        get();
        QCOMPARE(client->generation(), first + 2);
        QCOMPARE(server.requests.last().connection, 3);
    }

    void freshConnectionsReplaceTheSharedPool()
    {
        // The shared client lives across tests, so its generation is compared with the value just
        // before, not with a fixed number.
        const int before = mvKeptClient().generation();
        freshMvConnections();
        QCOMPARE(mvKeptClient().generation(), before + 1);
    }

    // Runs on real time: the slow request has a limit of 300 ms. Replacing the pool must neither
    // cut that request off nor hold up the new one.
    void replacedPoolFinishesItsRunningRequest()
    {
        FakeHttpServer server([](const FakeRequest &r) {
            if (r.path() == QLatin1String("/slow"))
                return FakeReply::hanging();
            return FakeReply::json("{}");
        });
        auto client = makeMvClient();
        auto slow = zt::launch(client->get(server.url(QStringLiteral("/slow")), {}, 300));
        // The slow request must be under way in the old pool before the recycle, or it would not
        // test a running exchange.
        QTRY_COMPARE(server.requests.size(), 1);
        client->recycle();
        auto quick = zt::launch(client->get(server.url(QStringLiteral("/quick"))));
        QTRY_VERIFY(quick->done);
        QVERIFY(quick->value);
        // The old pool still owns the slow request; it ends by its own time-out.
        QTRY_VERIFY(slow->done);
        QCOMPARE(slow->errorAs<HttpError>()->kind(), HttpError::Kind::Timeout);
    }

    // A body comes back whole and unchanged, however many chunks it arrived in.
    void bodiesComeBackWhole_data()
    {
        // Both clients get the same sizes, from no body at all up to 3,145,805 bytes; 65,537 is
        // one byte past 64 KiB.
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("size");
        for (const QString &client : {QStringLiteral("shared"), QStringLiteral("bulk")}) {
            QTest::addRow("%s, empty", qPrintable(client)) << client << 0;
            QTest::addRow("%s, one byte", qPrintable(client)) << client << 1;
            QTest::addRow("%s, just over 64 KiB", qPrintable(client)) << client << 64 * 1024 + 1;
            QTest::addRow("%s, 3 MiB and some", qPrintable(client)) << client << 3 * 1024 * 1024 + 77;
        }
    }
    void bodiesComeBackWhole()
    {
        QFETCH(QString, client);
        QFETCH(int, size);
        QByteArray body(size, Qt::Uninitialized);
        // The second term shifts the pattern every 4099 bytes, so that chunks lost, repeated or
        // swapped are noticed. Byte 0 is 0 and byte 65,536 is 15, whereas i * 131 alone would give
        // 0 for both and repeat every 256 bytes.
        for (int i = 0; i < size; ++i)
            body[i] = char((i * 131 + i / 4099) & 0xFF);
        FakeHttpServer server([&](const FakeRequest &) { return FakeReply::text(body, 200, "application/octet-stream"); });
        auto out = zt::launch(clientNamed(client).get(server.url(QStringLiteral("/bytes"))));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->status, 200);
        // Compared before the contents, so that a cut-off body reports two sizes rather than a
        // bare failure.
        QCOMPARE(out->value->body.size(), body.size());
        QVERIFY(out->value->body == body);
    }

    // Two rules that do not depend on each other: the status decides the method (307 and 308 keep
    // the POST, 302 and 303 turn it into a GET), and the origin decides whether the credentials go
    // along.
    void redirects_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("otherOrigin");
        QTest::addColumn<QByteArray>("finalMethod");
        QTest::addColumn<bool>("credentials");
        for (const QString &client : {QStringLiteral("shared"), QStringLiteral("bulk")}) {
            const char *c = client == QLatin1String("bulk") ? "bulk, " : "";
            QTest::addRow("%s307 same origin", c) << client << 307 << false << QByteArray("POST") << true;
            QTest::addRow("%s308 other origin", c) << client << 308 << true << QByteArray("POST") << false;
            QTest::addRow("%s303 same origin", c) << client << 303 << false << QByteArray("GET") << true;
            QTest::addRow("%s302 other origin", c) << client << 302 << true << QByteArray("GET") << false;
        }
    }
    // The client follows the redirect by itself, and the test looks at the second request as it
    // arrived. A POST must bring its body again, while a GET must have none.
    void redirects()
    {
        QFETCH(QString, client);
        QFETCH(int, status);
        QFETCH(bool, otherOrigin);
        QFETCH(QByteArray, finalMethod);
        QFETCH(bool, credentials);
        FakeHttpServer other;
        FakeHttpServer server;
        server.setHandler([&](const FakeRequest &r) {
            if (r.path() == QLatin1String("/start")) {
                // The same-origin rows use a relative target, so resolving it against the first
                // address is tested as well.
                const QByteArray to = otherOrigin ? other.url(QStringLiteral("/end")).toEncoded() : QByteArray("/end");
                return FakeReply::redirect(status, to);
            }
            return FakeReply::json("{}");
        });
        const HttpHeaders headers{{"Content-Type", "application/json"},
                                  {"token", "secret-token"},
                                  {"X-Mv-Device", "dev"},
                                  {"X-Mv-Session", "sess"},
                                  {"operationID", "42"}};
        auto out = zt::launch(clientNamed(client).post(server.url(QStringLiteral("/start")), headers, "{\"a\":1}"));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->status, 200);
        // On the same origin, request 0 is "/start" and request 1 is "/end"; the other server sees
        // only "/end". value() returns an empty request when there is none, so a redirect not
        // followed fails at the path check instead of reading past the list.
        const FakeRequest last = otherOrigin ? other.requests.value(0) : server.requests.value(1);
        QCOMPARE(last.path(), QStringLiteral("/end"));
        QCOMPARE(last.method, finalMethod);
        QCOMPARE(last.hasHeader("token"), credentials);
        QCOMPARE(last.hasHeader("X-Mv-Device"), credentials);
        QCOMPARE(last.hasHeader("X-Mv-Session"), credentials);
        // Not a credential, so it is expected on both origins, unlike the three headers above.
        QCOMPARE(last.header("operationID"), QByteArray("42"));
        if (finalMethod == "POST")
            QCOMPARE(last.body, QByteArray("{\"a\":1}"));
        else
            QVERIFY(last.body.isEmpty());
    }

    // The first address is allowed, being loopback. The transport rule has to be applied again to
    // the redirect's target, or the client would go on to a remote host over plain http.
    void redirectToPlainHttpElsewhereIsRefused()
    {
        FakeHttpServer server(
            [](const FakeRequest &) { return FakeReply::redirect(302, "http://api.zindle.test/steal"); });
        auto out = zt::launch(mvHttp().get(server.url(QStringLiteral("/x")), {{"token", "t"}}));
        QTRY_VERIFY(out->done);
        const auto e = out->errorAs<HttpError>();
        QVERIFY(e);
        QCOMPARE(e->kind(), HttpError::Kind::Refused);
    }

    // Six requests are the first one plus five redirects followed. The sixth 302 is then handed to
    // the caller as an ordinary reply, not as an error.
    void redirectLoopStopsAfterFive()
    {
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::redirect(302, "/again"); });
        auto out = zt::launch(mvHttp().get(server.url(QStringLiteral("/x"))));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->status, 302);
        QCOMPARE(server.requests.size(), 6);
    }

    // Two flat candidate domains that both reach the loopback server: "127.0.0.1" and
    // "localhost". The server fails the first with the status of the row.
    void failoverOfManagedHosts_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("probes");
        QTest::newRow("502 retried on the other domain") << 502 << 200 << 2 << 2;
        QTest::newRow("530 retried") << 530 << 200 << 2 << 2;
        // Not every server error triggers the failover: this one goes to the caller as it is, with
        // no check and no second request.
        QTest::newRow("503 is no failover status") << 503 << 503 << 1 << 0;
        QTest::newRow("success") << 200 << 200 << 1 << 0;
    }
    void failoverOfManagedHosts()
    {
        QFETCH(int, firstStatus);
        QFETCH(int, finalStatus);
        QFETCH(int, requests);
        QFETCH(int, probes);
        FakeHttpServer server([&](const FakeRequest &r) {
            if (r.header("host").startsWith("127.0.0.1"))
                return FakeReply::json(R"({"errCode":0})", firstStatus);
            return FakeReply::json(R"({"errCode":0})", 200);
        });
        int asked = 0;
        startLoopbackRoute(&asked);
        auto out = zt::launch(mvHttp().get(server.url(QStringLiteral("/api/x"))));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(out->value->status, finalStatus);
        QCOMPARE(server.requests.size(), requests);
        QCOMPARE(asked, probes);
        if (requests == 2)
            QVERIFY(server.requests.at(1).header("host").startsWith("localhost"));
    }

    void slowManagedRequestStartsTheCheckAtSevenSeconds()
    {
        VirtualClock clock;
        Clock::install(&clock);
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::hanging(); });
        int asked = 0;
        startLoopbackRoute(&asked);
        auto out = zt::launch(mvHttp().get(server.url(QStringLiteral("/x")), {}, 8'000));
        QTRY_COMPARE(server.requests.size(), 1);
        // One millisecond short of 7 s: a request that is merely slow must not start the check
        // yet.
        clock.advance(6'999);
        QCOMPARE(asked, 0);
        clock.advance(1);
        // Can be checked without spinning the loop, since the scripted probes answer at once and
        // both have run by the time advance returns.
        QCOMPARE(asked, 2);
        // At 8 s the request fails; its check joins the finished sweep (within 20 s) and
        // the route has moved on, so it is sent once more to "localhost", which hangs too.
        clock.advance(1'000);
        QTRY_COMPARE(server.requests.size(), 2);
        QVERIFY(server.requests.at(1).header("host").startsWith("localhost"));
        // The repeated request does not get another full 8 s: one more second of virtual time, 9 s
        // in all, ends it.
        clock.advance(1'000);
        QTRY_VERIFY(out->done);
        QCOMPARE(out->errorAs<HttpError>()->kind(), HttpError::Kind::Timeout);
        // Still the two probes from the 7 s mark: neither time-out set off another sweep.
        QCOMPARE(asked, 2);
    }

    // The same 502 makes failoverOfManagedHosts send its request again. With a multipart body the
    // caller gets the 502 after a single request, and only the route check still happens.
    void failedMultipartIsNeverResent()
    {
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::text("bad", 502); });
        int asked = 0;
        startLoopbackRoute(&asked);
        QHttpMultiPart form(QHttpMultiPart::FormDataType);
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"file\""));
        field.setBody("bytes");
        form.append(field);
        HttpRequest request;
        request.method = "POST";
        request.url = server.url(QStringLiteral("/openim/upload"));
        // The request holds only a pointer, so the form must outlive the exchange, and the client
        // must not delete it: it is a local variable of this test.
        request.multipart = &form;
        auto out = zt::launch(mvHttp().send(request));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->status, 502);
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(server.requests.first().body.contains("bytes"));
        QCOMPARE(asked, 2); // the check runs in the background
    }

private:
    // Sets up both loopback names as managed domains with scripted answers in place of network
    // probes. Starting asks for no reachability, so the counter is still 0 when a test sends its
    // first request. The probe function keeps the pointer, so the caller's counter has to live as
    // long as probes may run.
    void startLoopbackRoute(int *asked)
    {
        const QStringList domains{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};
        ServerRoute::setCandidates(domains, domains);
        ServerRoute::setWhereAmI([](QStringList) -> QCoro::Task<std::optional<MvWhere>> {
            co_return MvWhere{true, {}};
        });
        ServerRoute::setReachable([asked](QString d) -> QCoro::Task<bool> {
            ++*asked;
            co_return d == QLatin1String("localhost");
        });
        auto started = zt::launch(ServerRoute::start());
        // Done without a turn of the loop, because the scripted answers return without suspending.
        QVERIFY(started->done);
        QVERIFY(ServerRoute::owns(QStringLiteral("127.0.0.1")));
    }

    // Holds the settings files of all rounds and is removed together with the test object.
    QTemporaryDir m_dir;
    // Raised before use, so the first round opens settings-1.sqlite.
    int m_round = 0;
};

ZINDLE_TEST(TestHttp)
#include "tst_http.moc"
