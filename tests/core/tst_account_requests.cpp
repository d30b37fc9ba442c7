// The account service client against a scripted loopback server: request bodies and
// headers, the reply check, what a sign-in stores, and the resume decisions that the
// local service cannot show (token platform, token-test time-out).

#include "test_main.h"

#include "core/json.h"
#include "core/tst_http_support.h"

#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"

#include <QTemporaryDir>
#include <QCoreApplication>
#include <QTest>

using namespace mv;
using zt::FakeHttpServer;
using zt::FakeReply;
using zt::FakeRequest;

namespace {

// Body of a successful sign-in. The token is pasted in unescaped, so it must hold no quote or
// backslash. With `withSession` false the mvSession key is left out altogether, not sent empty.
QByteArray signedInReply(const QByteArray &imToken = "h.eyJQbGF0Zm9ybUlEIjo1fQ.s", bool withSession = true)
{
    // The raw strings are cut inside the quotes of the imToken value: with "t.t.t" the joined text
    // reads "imToken":"t.t.t","chatToken":"chat-1".
    QByteArray data = R"("userID":"u-1","imToken":")" + imToken + R"(","chatToken":"chat-1")";
    if (withSession)
        data += R"(,"mvSession":"sess-1")";
    return R"({"errCode":0,"errMsg":"","data":{)" + data + "}}";
}

// A token whose middle segment holds the claims (URL-safe Base64 without padding).
QString tokenWith(const QByteArray &claims)
{
    // Only the middle segment varies. The claims go in as raw bytes with no check, so a test can
    // also pass JSON that is not an object, such as [5].
    return QStringLiteral("hdr.") +
           QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

// A body that is not a JSON object becomes an empty object, so reading it cannot fail. A check
// that a key is absent would pass on such a body too, so pair it with a check on a key that must
// be there.
json::object bodyOf(const FakeRequest &r) { return parseJsonObject(r.body).value_or(json::object{}); }

} // namespace

// Runs the account client against a loopback server that records what it was sent. A test sets the
// server's handler, starts a ChatApi call, waits for its outcome, then compares the recorded
// requests, the result and the stored session. The clock, secret store, local store and service
// address are process-wide, so init() and cleanup() set them up and undo them around each test.
class TestAccountRequests : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every data row as well as before every plain test, so no row sees
    // sessions or requests left by another.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The round number gives a new database file each time: settings-1.sqlite, then
        // settings-2.sqlite, all in the one temporary directory.
        LocalStore::openAt(m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_round)));
        // Emptied by assignment, so the object keeps its address, which is what the next line
        // installs.
        m_secrets = MemorySecretStore();
        installSecretStore(&m_secrets);
        resetAccountMemory();
        m_server = std::make_unique<FakeHttpServer>();
        // The address comes from the running server, so the server has to be created first.
        Endpoints::setApiRootOverride(m_server->origin());
    }
    // Qt Test runs this after a failed test too, so a check that returns early from a test still
    // leaves the shared state reset.
    void cleanup()
    {
        // The virtual clocks are locals of the tests and are gone by now. Dropping the installed
        // pointer first keeps the steps below from reaching one.
        Clock::install(nullptr);
        m_server.reset();
        Endpoints::setApiRootOverride(std::nullopt);
        installSecretStore(nullptr);
        resetAccountMemory();
        LocalStore::close();
    }

    // The "-" marker sets a key that must be missing apart from a key sent with an empty value.
    void loginRequest_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sent"); // "-" for no key
        QTest::newRow("no code") << "" << "-";
        QTest::newRow("spaces only") << "   " << "-";
        QTest::newRow("trimmed") << " 123456 " << "123456";
    }
    // Follows a sign-in from the request body and headers to the returned Session and the copy
    // kept in the local store.
    void loginRequest()
    {
        QFETCH(QString, code);
        QFETCH(QString, sent);
        m_server->setHandler([](const FakeRequest &) { return FakeReply::json(signedInReply()); });
        auto out = zt::launch(ChatApi::login(QStringLiteral(" Ann@X.test"), QStringLiteral("pw"), code));
        // `done` is set whether the call returned or threw, so the check on `value` that follows
        // is what shows success.
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        const FakeRequest &r = m_server->requests.first();
        QCOMPARE(r.path(), QStringLiteral("/chat/account/login"));
        const json::object b = bodyOf(r);
        QCOMPARE(jsonText(b, "email"), QStringLiteral(" Ann@X.test")); // the pages trim it
        QCOMPARE(jsonText(b, "password"), QStringLiteral("pw"));
        // Compared as JSON values, so the type counts: the number 5 passes and the text "5" does
        // not.
        QCOMPARE(jsonAt(b, "platform"), json::value(5));
        QCOMPARE(jsonAt(b, "deviceCheck"), json::value(true));
        // Both sides are booleans: for the three-space code the row expects "-", so the key must
        // be absent, while for " 123456 " it must be present.
        QCOMPARE(b.contains("verifyCode"), sent != QLatin1String("-"));
        if (b.contains("verifyCode"))
            QCOMPARE(jsonText(b, "verifyCode"), sent);
        QCOMPARE(r.header("X-Mv-Device"), LocalStore::deviceID().toUtf8());
        // Nobody is signed in yet at this point, so neither the session value nor a token may go
        // out.
        QVERIFY(!r.hasHeader("X-Mv-Session"));
        QVERIFY(!r.hasHeader("token"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));

        // The email in the session is the text passed in, with its leading space and capitals.
        QCOMPARE(*out->value, (Session{"u-1", "h.eyJQbGF0Zm9ybUlEIjo1fQ.s", "chat-1", " Ann@X.test", "sess-1"}));
        const auto cache = run(LocalStore::readSession(QStringLiteral("ann@x.test")));
        QVERIFY(cache);
        QCOMPARE(cache->chatToken, QStringLiteral("chat-1"));
        QCOMPARE(cache->mvSession, QStringLiteral("sess-1"));
    }

    void requestsWithoutAnAccountCarryNoSessionValue()
    {
        // A sign-in just made leaves nothing behind for the next request of nobody.
        m_server->setHandler([](const FakeRequest &) { return FakeReply::json(signedInReply()); });
        // This sign-in gets a session value (sess-1) in its reply, which gives the client
        // something it could wrongly carry over.
        run(ChatApi::login(QStringLiteral("b@x.test"), QStringLiteral("pw")));
        // Clears the sign-in from the record, so that first() below is the code request.
        m_server->requests.clear();
        auto out = zt::launch(ChatApi::sendVerifyCode(QStringLiteral("  a@x.test "), CodePurpose::verify));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        const FakeRequest &r = m_server->requests.first();
        QCOMPARE(r.path(), QStringLiteral("/chat/account/code/send"));
        QVERIFY(!r.hasHeader("X-Mv-Session"));
        const json::object b = bodyOf(r);
        // Trimmed here by the client, unlike the email of a sign-in, which goes out as given.
        QCOMPARE(jsonText(b, "email"), QStringLiteral("a@x.test"));
        QCOMPARE(jsonAt(b, "usedFor"), json::value(2));
        QCOMPARE(jsonAt(b, "platform"), json::value(5));
    }

    // Each call is run to its end before the next starts, so requests[0] to requests[3] follow the
    // order of the calls.
    void otherOperationsBodies()
    {
        m_server->setHandler([](const FakeRequest &) { return FakeReply::json(signedInReply()); });
        run(ChatApi::verifyCode(QStringLiteral(" 42 "), QStringLiteral(" a@x.test"), CodePurpose::signUp));
        run(ChatApi::resetPassword(QStringLiteral(" 7 "), QStringLiteral("a@x.test "), QStringLiteral(" new pw ")));
        // The four values of the session besides the email are all different, so the header checks
        // below can tell which one was sent.
        run(ChatApi::updateAccount(Session{"u-1", "im-tok", "chat-tok", "a@x.test", "sess-u"}, QStringLiteral(" b@x.test ")));
        run(ChatApi::registerAccount(QStringLiteral("n@x.test"), QStringLiteral("Neo"), QStringLiteral("pw"),
                                     QStringLiteral(" 9 ")));
        // Also guards the indexing below: a failed QCOMPARE leaves the test before a missing
        // request is read.
        QCOMPARE(m_server->requests.size(), 4);
        const json::object verify = bodyOf(m_server->requests[0]);
        QCOMPARE(jsonText(verify, "verifyCode"), QStringLiteral("42"));
        QCOMPARE(jsonAt(verify, "usedFor"), json::value(1));
        const json::object reset = bodyOf(m_server->requests[1]);
        QCOMPARE(m_server->requests[1].path(), QStringLiteral("/chat/account/password/reset"));
        // Spaces in a password are part of it and stay, while the code beside it is trimmed from "
        // 7 " to "7".
        QCOMPARE(jsonText(reset, "password"), QStringLiteral(" new pw "));
        QCOMPARE(jsonText(reset, "verifyCode"), QStringLiteral("7"));
        QCOMPARE(m_server->requests[2].path(), QStringLiteral("/chat/user/update"));
        // This path carries the chat token in the `token` header. The /push/desk requests further
        // down carry the session's `token` value under the same header name.
        QCOMPARE(m_server->requests[2].header("token"), QByteArray("chat-tok"));
        QCOMPARE(m_server->requests[2].header("X-Mv-Session"), QByteArray("sess-u"));
        QCOMPARE(jsonText(bodyOf(m_server->requests[2]), "userID"), QStringLiteral("u-1"));
        QCOMPARE(jsonText(bodyOf(m_server->requests[2]), "email"), QStringLiteral("b@x.test"));
        const json::object reg = bodyOf(m_server->requests[3]);
        QCOMPARE(m_server->requests[3].path(), QStringLiteral("/chat/account/register"));
        QCOMPARE(jsonText(reg, "verifyCode"), QStringLiteral(" 9 ")); // sent as given
        QCOMPARE(jsonAt(reg, "autoLogin"), json::value(true));
        QCOMPARE(jsonText(jsonMap(reg, "user"), "nickname"), QStringLiteral("Neo"));
        QVERIFY(!m_server->requests[0].hasHeader("token"));
    }

    // The expected texts are built with friendlyError() and L(), so the rows hold whichever
    // language is in use.
    void failureReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("errMsg mapped") << QByteArray(R"({"errCode":20001,"errMsg":"ErrPassword","errDlt":"x"})")
                                       << friendlyError(QStringLiteral("ErrPassword"));
        // The error code is text here, and it must still count as a failure.
        QTest::newRow("errDlt when errMsg is empty")
            << QByteArray(R"({"errCode":"20002","errMsg":"","errDlt":"AccountNotFound"})")
            << friendlyError(QStringLiteral("AccountNotFound"));
        QTest::newRow("both empty") << QByteArray(R"({"errCode":1,"errMsg":"","errDlt":""})")
                                    << L(QStringLiteral("请求失败"));
        QTest::newRow("chinese text as it came") << QByteArray(R"({"errCode":1,"errMsg":"服务器自己的说明"})")
                                                 << QStringLiteral("服务器自己的说明");
        // From here on errCode is 0, so the reply passes as a success and the sign-in has to fail
        // on the contents of `data` instead.
        QTest::newRow("no data") << QByteArray(R"({"errCode":0})") << L(QStringLiteral("服务器没有返回登录信息"));
        QTest::newRow("data not object") << QByteArray(R"({"errCode":0,"data":"x"})")
                                         << L(QStringLiteral("服务器没有返回登录信息"));
        QTest::newRow("empty imToken") << QByteArray(R"({"errCode":0,"data":{"userID":"u","imToken":""}})")
                                       << L(QStringLiteral("服务器没有返回用户或令牌"));
        QTest::newRow("no userID") << QByteArray(R"({"errCode":0,"data":{"imToken":"t"}})")
                                   << L(QStringLiteral("服务器没有返回用户或令牌"));
    }
    void failureReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        // Stored beforehand so that the checks at the end can tell "left alone" from "never
        // written".
        run(LocalStore::saveSession(QStringLiteral("a@x.test"), QStringLiteral("c0"), QStringLiteral("i0"),
                                    QStringLiteral("s0"), QStringLiteral("u0")));
        m_server->setHandler([&](const FakeRequest &) { return FakeReply::json(reply); });
        auto out = zt::launch(ChatApi::login(QStringLiteral("a@x.test"), QStringLiteral("pw")));
        QTRY_VERIFY(out->done);
        const auto e = out->errorAs<ChatApiException>();
        QVERIFY(e);
        QCOMPARE(e->message, message);
        // The server's own code is not passed on: the first row replies with 20001 and the
        // exception still holds 0. Only `message` carries the reason.
        QCOMPARE(e->code, 0);
        QCOMPARE(e->errMsg, QString());
        // A failed sign-in stores nothing.
        QCOMPARE(run(LocalStore::readSession(QStringLiteral("a@x.test")))->imToken, QStringLiteral("i0"));
        QCOMPARE(run(LocalStore::readSession(QStringLiteral("a@x.test")))->mvSession, QStringLiteral("s0"));
    }

    // post() hands back any readable JSON object, even with HTTP status 500 and errCode 5, and
    // leaves the judgement to its caller. login() is the one that turns such a reply into an
    // exception.
    void postGivesFailureRepliesWithoutRaising()
    {
        m_server->setHandler([](const FakeRequest &) { return FakeReply::json(R"({"errCode":5,"errMsg":"x"})", 500); });
        auto out = zt::launch(ChatApi::post(Endpoints::chat(QStringLiteral("/x")), {}));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(jsonInt(*out->value, "errCode"), 5);
    }

    // Three ways to fail: not JSON at all, JSON that is not an object, and a string holding the
    // byte C3, which in UTF-8 must be followed by a continuation byte but here meets the closing
    // quote.
    void unreadableReplies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("html 502") << QByteArray("text/html") << QByteArray("<h1>502</h1>") << 502;
        QTest::newRow("json list") << QByteArray("application/json") << QByteArray("[1]") << 200;
        QTest::newRow("bad utf-8") << QByteArray("application/json") << QByteArray("{\"a\":\"\xc3\"}") << 200;
    }
    void unreadableReplies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        m_server->setHandler([&](const FakeRequest &) { return FakeReply::text(body, status, contentType); });
        auto out = zt::launch(ChatApi::login(QStringLiteral("a@x.test"), QStringLiteral("pw")));
        QTRY_VERIFY(out->done);
        // The HTTP status goes into the message even when it is 200, as in the last two rows.
        QCOMPARE(out->errorAs<ChatApiException>()->message,
                 L(QStringLiteral("服务器返回了无法解析的内容（HTTP %s）"), status));
    }

    void bodyTextFollowsTheCharset()
    {
        // "é" in Latin-1 is one byte that is not valid UTF-8.
        m_server->setHandler([](const FakeRequest &) {
            // Read as UTF-8, E9 would open a three-byte character and the reply would be
            // unreadable. Only the charset in the content type makes it "é".
            return FakeReply::text("{\"errCode\":1,\"errMsg\":\"caf\xe9\"}", 200, "application/json; charset=ISO-8859-1");
        });
        auto out = zt::launch(ChatApi::post(Endpoints::chat(QStringLiteral("/x")), {}));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QCOMPARE(jsonText(*out->value, "errMsg"), QStringLiteral("café"));
    }

    void unreachableService()
    {
        quint16 closedPort = 0;
        {
            // Lives just long enough to be given a free port. Once the scope ends, nothing of this
            // test listens there.
            FakeHttpServer gone;
            closedPort = gone.port();
        }
        Endpoints::setApiRootOverride(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        auto out = zt::launch(ChatApi::login(QStringLiteral("a@x.test"), QStringLiteral("pw")));
        QTRY_VERIFY(out->done);
        // Asked for after the override above, so it names the closed port just as the message
        // should.
        const QString url = Endpoints::chat(QStringLiteral("/account/login")).toString();
        const QString message = out->errorAs<ChatApiException>()->message;
        // With an empty second argument the text ends in an empty pair of brackets. Chopping the
        // last character leaves it open, so the comparison stops where the network error text
        // begins, which differs between systems. A translation must therefore also end in the
        // detail and one closing character.
        QVERIFY2(message.startsWith(L(QStringLiteral("连不上 %s（%s）"), url, QString()).chopped(1)), qPrintable(message));
    }

    void accountRequestTimesOutAfterTwentySeconds()
    {
        VirtualClock clock;
        Clock::install(&clock);
        m_server->setHandler([](const FakeRequest &) { return FakeReply::hanging(); });
        auto out = zt::launch(ChatApi::sendVerifyCode(QStringLiteral("a@x.test"), CodePurpose::verify));
        // The request must have reached the server before the clock is moved, or the advance could
        // fall before the wait it is meant to measure.
        QTRY_COMPARE(m_server->requests.size(), 1);
        // One millisecond short of the limit: 19,999 + 1 = 20,000.
        clock.advance(19'999);
        QVERIFY(!out->done);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        QVERIFY(out->errorAs<ChatApiException>());
    }

    // `paths` is the exact list of requests in order: the token test alone, the sign-in alone, or
    // the test followed by a sign-in.
    void resumeDecisions_data()
    {
        QTest::addColumn<QString>("cachedToken");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("tokenAccepted");
        QTest::addColumn<QStringList>("paths");
        const QString p5 = tokenWith(R"({"PlatformID":5,"UserID":"u-1"})");
        const QStringList test{"/api/user/get_users_info"};
        const QStringList testThenLogin{"/api/user/get_users_info", "/chat/account/login"};
        const QStringList login{"/chat/account/login"};
        // The age limit excludes seven days itself: 518,400,000 ms is still tested, while
        // 604,800,000 ms goes straight to a sign-in.
        QTest::newRow("6 days, accepted") << p5 << qint64(6) * 86'400'000 << true << test;
        QTest::newRow("7 days") << p5 << qint64(7) * 86'400'000 << true << login;
        QTest::newRow("refused token") << p5 << qint64(1000) << false << testThenLogin;
        // The server would accept this token, but a platform other than 5 rules it out before any
        // test is made.
        QTest::newRow("platform 2 as text") << tokenWith(R"({"platformID":"2"})") << qint64(1000) << true << login;
        QTest::newRow("PlatformID wins") << tokenWith(R"({"PlatformID":5,"platformID":2})") << qint64(1000) << true
                                         << test;
        QTest::newRow("two segments count as 5") << QStringLiteral("abc.def") << qint64(1000) << true << test;
        QTest::newRow("unreadable middle counts as 5") << QStringLiteral("a.%%%.c") << qint64(1000) << true << test;
    }
    void resumeDecisions()
    {
        QFETCH(QString, cachedToken);
        QFETCH(qint64, ageMs);
        QFETCH(bool, tokenAccepted);
        QFETCH(QStringList, paths);
        VirtualClock clock;
        // Installed before the session is saved, so that the time of saving and the later age
        // check use the same clock and the age is exactly `ageMs`.
        Clock::install(&clock);
        run(LocalStore::saveSession(QStringLiteral("a@x.test"), QStringLiteral("chat-0"), cachedToken,
                                    QStringLiteral("sess-0"), QStringLiteral("u-1")));
        clock.advance(ageMs);
        m_server->setHandler([&](const FakeRequest &r) {
            if (r.path() == QLatin1String("/api/user/get_users_info"))
                return FakeReply::json(tokenAccepted ? R"({"errCode":0,"data":{}})" : R"({"errCode":1501})");
            return FakeReply::json(signedInReply());
        });
        auto out = zt::launch(ChatApi::resume(QStringLiteral("a@x.test"), QStringLiteral("pw")));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        QStringList seen;
        for (const FakeRequest &r : m_server->requests)
            seen << r.path();
        QCOMPARE(seen, paths);
        // When the token test was enough, the result must be the stored session unchanged. In the
        // other rows the values come from the new sign-in, chat-1 and sess-1.
        if (paths == QStringList{"/api/user/get_users_info"}) {
            QCOMPARE(out->value->token, cachedToken);
            QCOMPARE(out->value->chatToken, QStringLiteral("chat-0"));
            QCOMPARE(out->value->mvSession, QStringLiteral("sess-0"));
            const FakeRequest &t = m_server->requests.first();
            QCOMPARE(t.header("token"), cachedToken.toUtf8());
            QCOMPARE(t.header("X-Mv-Session"), QByteArray("sess-0"));
            QCOMPARE(jsonText(jsonAt(bodyOf(t), "userIDs").as_array().at(0)), QStringLiteral("u-1"));
        } else {
            QCOMPARE(out->value->chatToken, QStringLiteral("chat-1"));
            QCOMPARE(out->value->mvSession, QStringLiteral("sess-1"));
        }
    }

    // A token test that gets no answer must end in a sign-in, not in an error: only the test
    // request hangs, and the sign-in path replies at once.
    void resumeTokenTestGivesUpAfterEightSeconds()
    {
        VirtualClock clock;
        Clock::install(&clock);
        run(LocalStore::saveSession(QStringLiteral("a@x.test"), {}, QStringLiteral("x.y.z"), {}, QStringLiteral("u")));
        m_server->setHandler([](const FakeRequest &r) {
            if (r.path() == QLatin1String("/api/user/get_users_info"))
                return FakeReply::hanging();
            return FakeReply::json(signedInReply("fresh.token.t"));
        });
        auto out = zt::launch(ChatApi::resume(QStringLiteral("a@x.test"), QStringLiteral("pw")));
        QTRY_COMPARE(m_server->requests.size(), 1);
        clock.advance(7'999);
        // Lets a sign-in started too early go out, so that the count below could notice it at
        // 7,999 ms.
        QCoreApplication::processEvents();
        QCOMPARE(m_server->requests.size(), 1);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        // This token is only in the sign-in reply, so it proves that the stored x.y.z was given
        // up.
        QCOMPARE(out->value->token, QStringLiteral("fresh.token.t"));
    }

    void signInWithoutSessionValueSendsNone()
    {
        // An older session value is in the store, and the new reply brings none. The old one must
        // be replaced by nothing, both in the result and in the store.
        run(LocalStore::saveSession(QStringLiteral("a@x.test"), QStringLiteral("c0"), QStringLiteral("i0"),
                                    QStringLiteral("old"), QStringLiteral("u0")));
        m_server->setHandler([](const FakeRequest &) { return FakeReply::json(signedInReply("t.t.t", false)); });
        const Session session = run(ChatApi::login(QStringLiteral("a@x.test"), QStringLiteral("pw")));
        QCOMPARE(session.mvSession, QString());
        QCOMPARE(run(LocalStore::readSession(QStringLiteral("a@x.test")))->mvSession, QString());
        run(ChatApi::post(Endpoints::call(QStringLiteral("/push/desk")), json::object{}, session));
        QVERIFY(!m_server->requests.last().hasHeader("X-Mv-Session"));
    }

    // Account "a" signs in first and "b" last, so a client that remembered just the latest value
    // would send sess-b in the row for "a".
    void eachAccountCarriesItsOwnSessionHeader_data()
    {
        QTest::addColumn<QString>("who"); // "a", "b", or "" for a request of no account
        QTest::addColumn<QString>("header"); // "-" for none
        QTest::newRow("a, signed in first") << "a" << "sess-a";
        QTest::newRow("b, signed in last") << "b" << "sess-b";
        QTest::newRow("no account") << "" << "-";
    }
    void eachAccountCarriesItsOwnSessionHeader()
    {
        QFETCH(QString, who);
        QFETCH(QString, header);
        // Two sign-ins side by side: each session keeps the value its own reply gave.
        QMap<QString, Session> sessions;
        for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
            // The handler is replaced on each turn and holds its own copy of the name, so each
            // sign-in gets values of its own, such as im-a and sess-a.
            m_server->setHandler([name](const FakeRequest &) {
                const QByteArray reply = R"({"errCode":0,"data":{"userID":"u-)" + name.toLatin1() +
                                         R"(","imToken":"im-)" + name.toLatin1() + R"(","chatToken":"chat","mvSession":"sess-)" +
                                         name.toLatin1() + R"("}})";
                return FakeReply::json(reply);
            });
            sessions.insert(name, run(ChatApi::login(name + QStringLiteral("@x.test"), QStringLiteral("pw"))));
        }
        m_server->setHandler([](const FakeRequest &) { return FakeReply::json(R"({"errCode":0,"data":{}})"); });
        if (who.isEmpty())
            run(ChatApi::post(Endpoints::call(QStringLiteral("/push/desk")), json::object{}));
        else
            run(ChatApi::post(Endpoints::call(QStringLiteral("/push/desk")), json::object{}, sessions.value(who)));
        // The two sign-ins were recorded before it, so the request under test is the last one.
        const FakeRequest &r = m_server->requests.last();
        if (header == QLatin1String("-"))
            QVERIFY(!r.hasHeader("X-Mv-Session"));
        else
            QCOMPARE(r.header("X-Mv-Session"), header.toUtf8());
        if (!who.isEmpty())
            QCOMPARE(r.header("token"), sessions.value(who).token.toUtf8());
    }

    // Reads the platform alone, without resume()'s fallback: where resume() goes on as if it were
    // 5, the rows here expect no value.
    void tokenPlatform_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("platform"); // -1 none
        QTest::newRow("integer") << tokenWith(R"({"PlatformID":5})") << qint64(5);
        QTest::newRow("lower-case key") << tokenWith(R"({"platformID":3})") << qint64(3);
        QTest::newRow("text") << tokenWith(R"({"platformID":" 2 "})") << qint64(2);
        // A fraction is not rounded or cut to 2. It counts as no platform.
        QTest::newRow("real") << tokenWith(R"({"platformID":2.5})") << qint64(-1);
        QTest::newRow("missing") << tokenWith(R"({"UserID":"u"})") << qint64(-1);
        QTest::newRow("not an object") << tokenWith("[5]") << qint64(-1);
        QTest::newRow("four segments") << QStringLiteral("a.b.c.d") << qint64(-1);
        // The claims are 25 bytes, one more than a multiple of three, so their Base64 is 34
        // characters with two padding signs left off. The reader has to cope without them.
        QTest::newRow("padding needed") << tokenWith(R"({"PlatformID":7,"x":"ab"})") << qint64(7);
    }
    void tokenPlatform()
    {
        QFETCH(QString, token);
        QFETCH(qint64, platform);
        const auto got = ChatApi::tokenPlatform(token);
        // -1 stands for "no value", so a platform of 0 or more means that one must be found.
        QCOMPARE(got.has_value(), platform >= 0);
        if (got)
            QCOMPARE(*got, platform);
    }

private:
    // On failure runToEnd() records it and gives back a default T, but the calling test goes on.
    // Check an optional result before using it when more depends on it.
    template <typename T> static T run(QCoro::Task<T> &&task) { return zt::runToEnd(std::move(task)); }

    QTemporaryDir m_dir;
    int m_round = 0;
    // A member because installSecretStore() is given its address, which must stay valid from
    // init() to cleanup().
    MemorySecretStore m_secrets;
    std::unique_ptr<FakeHttpServer> m_server;
};

ZINDLE_TEST(TestAccountRequests)
#include "tst_account_requests.moc"
