// The request convention of the local service: reply shape, the operationID header, token
// checks, the acting user taken from the token, and bad input answered, never crashing.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTest>

using namespace dstest;

// Drives a running service over HTTP, mostly with Alice's token, and checks the status, error
// number and error name of its replies. Each test and each data row starts from a new harness h,
// so clock jumps, ended sessions and switched modes do not reach the next one. Ordinary requests
// go through call; post and a raw socket are used where the exact headers or bytes matter. A slot
// ending in _data fills the table, and the slot with the same name runs once for each row. Several
// tests change the service directly through h->server and then look at the effect over HTTP.
class TestDevServerHttp : public ServiceTest {
    Q_OBJECT
private slots:
    // Qt Test runs init before every test slot and every data row. When this QVERIFY fails the
    // test body is not run, so no test has to check h or the accounts itself.
    void init() { QVERIFY(fresh(2)); }
    // Clearing up belongs here and not at the end of a test, because a failing QVERIFY or QCOMPARE
    // returns from the slot at once and would skip anything written after it.
    void cleanup() { h.reset(); }

    void replyConvention()
    {
        const Reply ok = h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token);
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.errCode(), 0);
        QCOMPARE(ok.errMsg(), QString());
        // errDlt has to be present even when there is nothing to report, and data has to be an
        // object, so that a client can read every field without first looking at errCode.
        QVERIFY(ok.object.contains("errDlt"));
        QVERIFY(ok.object.at("data").is_object());

        // A refusal is HTTP 200 too, with the error's number, name and detail.
        const Reply refused = h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(bob.userID)}}, alice.token);
        QCOMPARE(refused.status, 200);
        QCOMPARE(refused.errCode(), 1002);
        // errMsg carries the error's fixed name, and the text that varies goes in errDlt. That is
        // why the name is compared exactly and the detail below only has to be non-empty.
        QCOMPARE(refused.errMsg(), QStringLiteral("NoPermissionError"));
        QVERIFY(!text(refused.object, "errDlt").isEmpty());
    }

    // One route under /api and one under /chat, because both groups of routes must insist on the
    // header.
    void operationIdRequired_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("im api") << QStringLiteral("/api/user/get_users_info");
        QTest::newRow("account service") << QStringLiteral("/chat/account/login");
    }
    void operationIdRequired()
    {
        QFETCH(QString, path);
        // One body serves both rows: userIDs is what the first route reads, and email, password
        // and platform are for the login. With each route's fields filled in, the absent header is
        // the only thing left to refuse.
        const json::object body{{"userIDs", json::array{jstr(alice.userID)}},
                                {"email", jstr(alice.email)},
                                {"password", jstr(alice.password)},
                                {"platform", 5}};
        // Sent with post and a hand-written header list that holds the token alone, so that
        // operationID is really absent from the request.
        const Reply r = h->post(path, devserver::toBytes(body), {{"token", alice.token.toLatin1()}});
        QCOMPARE(r.errCode(), 1001);
        QCOMPARE(r.errMsg(), QStringLiteral("ArgsError"));
    }

    // Each row names a way to spoil the token and the exact error expected. The numbers differ so
    // that a client can tell an expired session (1501) from a replaced one (1506) or an unusable
    // token (1502).
    void tokenChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QStringLiteral("missing") << qint64(1507) << QStringLiteral("TokenNotExistError");
        QTest::newRow("garbage") << QStringLiteral("garbage") << qint64(1502) << QStringLiteral("TokenInvalidError");
        QTest::newRow("forged signature") << QStringLiteral("forged") << qint64(1502) << QStringLiteral("TokenInvalidError");
        QTest::newRow("expired") << QStringLiteral("expired") << qint64(1501) << QStringLiteral("TokenExpiredError");
        QTest::newRow("kicked by a new sign-in") << QStringLiteral("kicked") << qint64(1506) << QStringLiteral("TokenKickedError");
        QTest::newRow("account token") << QStringLiteral("chat") << qint64(1502) << QStringLiteral("TokenInvalidError");
    }
    void tokenChecks()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, code);
        QFETCH(QString, name);
        // The default is Alice's good token. The expired row leaves it as it is and moves the
        // service's clock instead; the other rows replace the string.
        QString token = alice.token;
        if (kind == QLatin1String("missing")) {
            token.clear();
        } else if (kind == QLatin1String("garbage")) {
            token = QStringLiteral("not-a-token");
        } else if (kind == QLatin1String("forged")) {
            // Same header and payload, another user's signature.
            const QStringList mine = alice.token.split(QLatin1Char('.'));
            const QStringList theirs = bob.token.split(QLatin1Char('.'));
            token = mine[0] + QLatin1Char('.') + mine[1] + QLatin1Char('.') + theirs[2];
        } else if (kind == QLatin1String("expired")) {
            // 91 days are 7,862,400,000 milliseconds, more than a 32-bit int can hold, so the LL
            // on the first factor is needed to make the whole product 64-bit.
            h->server.advanceTime(91LL * 24 * 3600 * 1000);
        } else if (kind == QLatin1String("kicked")) {
            // A second sign-in on the same device replaces the first one's session.
            h->server.markDeviceKnown(alice.userID, QStringLiteral("dev-1"));
            // Kept as a lambda so that both sign-ins send identical requests: same account, same
            // platform 5, same device. The second must differ from the first in nothing but its
            // time.
            const auto signIn = [&] {
                return h->call(QStringLiteral("/chat/account/login"),
                               {{"email", jstr(alice.email)}, {"password", jstr(alice.password)}, {"platform", 5},
                                {"deviceCheck", true}},
                               {}, {{"X-Mv-Device", "dev-1"}});
            };
            const Reply first = signIn();
            QCOMPARE(first.errCode(), 0);
            // The token under test is the one from the first sign-in, and it has to be read before
            // the second is made. The second reply's token is not used; it only has to succeed for
            // the first to be replaced.
            token = text(first.data(), "imToken");
            QCOMPARE(signIn().errCode(), 0);
        } else if (kind == QLatin1String("chat")) {
            h->server.markDeviceKnown(alice.userID, QStringLiteral("dev-1"));
            const Reply login = h->call(QStringLiteral("/chat/account/login"),
                                        {{"email", jstr(alice.email)}, {"password", jstr(alice.password)},
                                         {"platform", 5}, {"deviceCheck", true}},
                                        {}, {{"X-Mv-Device", "dev-1"}});
            // The login reply carries two tokens. The imToken is for /api routes, and this row
            // shows that the chatToken from the same reply is not accepted there.
            token = text(login.data(), "chatToken");
            // Without this check a failed login would leave the token empty, and the row would be
            // testing the missing-token case (1507) under the wrong name.
            QVERIFY(!token.isEmpty());
        }
        // All rows end in the same harmless read of Alice's own profile, so the token is the only
        // thing that can decide the result.
        const Reply r = h->call(QStringLiteral("/api/user/get_users_info"), {{"userIDs", json::array{jstr(alice.userID)}}}, token);
        QCOMPARE(r.errCode(), code);
        QCOMPARE(r.errMsg(), name);
    }

    // Takes the token apart as a client would, without checking the signature, to pin the payload
    // names PlatformID, UserID and exp that clients may read.
    void tokenIsJwtWithPlatform()
    {
        const QStringList parts = alice.token.split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        // JWT parts use the URL form of base64 with the padding left off, so both options are
        // needed; plain base64 decoding would mishandle the - and _ characters.
        const auto payload = devserver::parseJson(
            QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QVERIFY(payload && payload->is_object());
        QCOMPARE(num(payload->get_object().at("PlatformID")), 5);
        QCOMPARE(text(payload->get_object(), "UserID"), alice.userID);
        // exp counts seconds since the epoch, not milliseconds, hence the comparison with
        // currentSecsSinceEpoch. The service's clock has not been advanced in this test, so the
        // real time is a fair measure.
        QVERIFY(num(payload->get_object().at("exp")) > QDateTime::currentSecsSinceEpoch());
    }

    // Every call that names the acting user refuses a body naming someone else.
    void identityFromToken_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bodyTemplate"); // %1 = the other user
        // The bodies are complete apart from whose ID they carry, so that a refusal comes from the
        // identity and not from a field left out.
        QTest::newRow("newest seq") << QStringLiteral("/api/msg/newest_seq") << QByteArray(R"({"userID":"%1"})");
        QTest::newRow("pull") << QStringLiteral("/api/msg/pull_msg_by_seq")
                              << QByteArray(R"({"userID":"%1","seqRanges":[{"conversationID":"si_1_2","begin":1,"end":2,"num":2}],"order":0})");
        QTest::newRow("read cursors") << QStringLiteral("/api/msg/get_conversations_has_read_and_max_seq")
                                      << QByteArray(R"({"userID":"%1"})");
        QTest::newRow("mark read") << QStringLiteral("/api/msg/mark_conversation_as_read")
                                   << QByteArray(R"({"userID":"%1","conversationID":"si_1_2","seqs":[1],"hasReadSeq":1})");
        QTest::newRow("revoke") << QStringLiteral("/api/msg/revoke_msg")
                                << QByteArray(R"({"userID":"%1","conversationID":"si_1_2","seq":1})");
        QTest::newRow("delete") << QStringLiteral("/api/msg/delete_msgs")
                                << QByteArray(R"({"userID":"%1","conversationID":"si_1_2","seqs":[1]})");
        QTest::newRow("clear") << QStringLiteral("/api/msg/clear_conversation_msg")
                               << QByteArray(R"({"userID":"%1","conversationIDs":["si_1_2"]})");
        // Here the user ID sits one level down, inside userInfo, so a check that looks only at the
        // top level of the body would miss it. The nickname is what the final check of the slot
        // looks for.
        QTest::newRow("profile") << QStringLiteral("/api/user/update_user_info")
                                 << QByteArray(R"({"userInfo":{"userID":"%1","nickname":"Mallory"}})");
        QTest::newRow("friends") << QStringLiteral("/api/friend/get_friend_list")
                                 << QByteArray(R"({"userID":"%1","pagination":{"pageNumber":1,"showNumber":10}})");
    }
    void identityFromToken()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bodyTemplate);
        // Bob's ID goes into the body while the request below is signed with Alice's token. Every
        // row has exactly one %1 for arg to fill.
        const QByteArray body = QString::fromUtf8(bodyTemplate).arg(bob.userID).toUtf8();
        const Reply r = h->post(path, body, {{"operationID", "1"}, {"token", alice.token.toLatin1()}});
        QCOMPARE(r.errCode(), 1002);
        // Bob's profile is untouched.
        const Reply users = h->call(QStringLiteral("/api/user/get_users_info"), {{"userIDs", json::array{jstr(bob.userID)}}}, alice.token);
        // The code alone would not show a write made before the refusal, so the stored nickname is
        // read back. It would be Mallory if the profile row had gone through.
        QCOMPARE(text(users.data().at("usersInfo").as_array().at(0).as_object(), "nickname"), QStringLiteral("bob"));
    }

    void badInputGetsArgsError_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The rows run from bodies that do not parse, through wrong shapes and wrong types, to
        // values of the right type that make no sense. All of them must give the same ArgsError
        // number.
        QTest::newRow("not json") << QStringLiteral("/api/msg/newest_seq") << QByteArray("{\"userID\":");
        QTest::newRow("array body") << QStringLiteral("/api/msg/newest_seq") << QByteArray("[1,2,3]");
        QTest::newRow("empty body") << QStringLiteral("/api/user/get_users_info") << QByteArray();
        QTest::newRow("missing field") << QStringLiteral("/api/msg/newest_seq") << QByteArray("{}");
        QTest::newRow("number for text") << QStringLiteral("/api/msg/newest_seq") << QByteArray(R"({"userID":12})");
        QTest::newRow("text for list") << QStringLiteral("/api/user/get_users_info") << QByteArray(R"({"userIDs":"x"})");
        // Numbers written as text are refused in requests, even though the service can be told to
        // write integers as text in its replies.
        QTest::newRow("text for seq") << QStringLiteral("/api/msg/revoke_msg")
                                      << QByteArray(R"({"userID":"%1","conversationID":"si_a_b","seq":"3"})");
        QTest::newRow("fraction for seq") << QStringLiteral("/api/msg/revoke_msg")
                                          << QByteArray(R"({"userID":"%1","conversationID":"si_a_b","seq":1.5})");
        // begin 5 lies after end 2. Both are valid integers, so this has to be caught by comparing
        // them and not by the type check.
        QTest::newRow("range reversed") << QStringLiteral("/api/msg/pull_msg_by_seq")
                                        << QByteArray(R"({"userID":"%1","seqRanges":[{"conversationID":"si_a_b","begin":5,"end":2,"num":2}]})");
        QTest::newRow("malformed conversation") << QStringLiteral("/api/msg/newest_seq")
                                                << QByteArray(R"({"userID":"%1","conversationIDs":["xx_1"]})");
        // 200 opening and 200 closing brackets are balanced JSON, so the row is about depth: a
        // parser that recurses without a limit could run out of stack on bodies of this kind.
        QTest::newRow("deep nesting") << QStringLiteral("/api/msg/newest_seq") << QByteArray(200, '[') + QByteArray(200, ']');
        // The bytes ff and fe cannot occur anywhere in valid UTF-8, though the quotes and braces
        // around them are well formed.
        QTest::newRow("invalid utf-8") << QStringLiteral("/api/msg/newest_seq") << QByteArray("{\"userID\":\"\xff\xfe\"}");
        QTest::newRow("login without platform") << QStringLiteral("/chat/account/login")
                                                << QByteArray(R"({"email":"a@b.c","password":"x"})");
        QTest::newRow("register without user") << QStringLiteral("/chat/account/register")
                                               << QByteArray(R"({"verifyCode":"1","platform":5})");
    }
    void badInputGetsArgsError()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // Rows with %1 get Alice's own ID, which matches the token. Otherwise the identity check
        // could answer 1002 before the bad field was looked at. Rows without %1 pass through
        // unchanged.
        body.replace("%1", alice.userID.toUtf8());
        const Reply r = h->post(path, body, {{"operationID", "1"}, {"token", alice.token.toLatin1()}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.errCode(), 1001);
        // Still serving.
        QCOMPARE(h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token).errCode(), 0);
    }

    void brokenHttpIsAnswered()
    {
        // A raw socket with a broken request line and an oversized header: answered and
        // closed, and the service keeps serving.
        for (const QByteArray &raw : {QByteArray("NONSENSE\r\n\r\n"), QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(40'000, 'a')}) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, h->port);
            QVERIFY(socket.waitForConnected(3000));
            socket.write(raw);
            QVERIFY(socket.waitForBytesWritten(3000));
            // The QTRY macro keeps the event loop running while it waits. Either sign is enough,
            // since an answer may come with the connection already closed; bytes received before
            // the close can still be read.
            QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState, 5000);
            // Only the first digit of the status is fixed, so any 4xx code will do for either
            // request.
            QVERIFY(socket.readAll().startsWith("HTTP/1.1 4"));
        }
        QCOMPARE(h->get(QStringLiteral("/mv-version.json")).status, 200);
    }

    void unknownPathIs404()
    {
        QCOMPARE(h->call(QStringLiteral("/api/no/such/route"), {}, alice.token).status, 404);
        // The path exists for POST, but a GET on it is treated as unknown: 404, not 405.
        QCOMPARE(h->get(QStringLiteral("/api/msg/newest_seq")).status, 404); // wrong method
    }

    void integersAsText()
    {
        const Reply before = h->call(QStringLiteral("/api/user/get_users_info"), {{"userIDs", json::array{jstr(alice.userID)}}}, alice.token);
        // The type is checked before the switch too, so that the test shows a change and not a
        // field that was text all along.
        QVERIFY(before.data().at("usersInfo").as_array().at(0).as_object().at("createTime").is_int64());
        h->server.setIntegersAsText(true);
        const Reply after = h->call(QStringLiteral("/api/user/get_users_info"), {{"userIDs", json::array{jstr(alice.userID)}}}, alice.token);
        QVERIFY(after.data().at("usersInfo").as_array().at(0).as_object().at("createTime").is_string());
        QVERIFY(after.object.at("errCode").is_int64()); // the reply's own code stays a number
        // The control endpoint switches it back.
        QCOMPARE(h->post(QStringLiteral("/_test/integers"), R"({"asText":false})").errCode(), 0);
        const Reply back = h->call(QStringLiteral("/api/user/get_users_info"), {{"userIDs", json::array{jstr(alice.userID)}}}, alice.token);
        QVERIFY(back.data().at("usersInfo").as_array().at(0).as_object().at("createTime").is_int64());
    }

    void controlsOnlyWhenEnabled()
    {
        // Built with default options instead of through the harness, whose own service answers the
        // /_test paths in the other tests.
        devserver::DevServer plain(devserver::Options{});
        // Port 0 asks the system for a free port, so this second service can run beside the
        // harness's; listen gives back the port chosen, or 0 on failure.
        const quint16 port = plain.listen(0);
        QVERIFY(port);
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(plain.baseUrl() + QStringLiteral("/_test/last-code?email=a@b.c"))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        // The caller owns the reply that nam.get hands out, so it is deleted here once its status
        // has been read.
        delete reply;
    }

    void ownServicesWithoutToken()
    {
        // Standing and announcements are read without a token or operationID.
        h->server.setStanding(bob.userID, QStringLiteral("muted"), 123);
        const Reply state = h->get(QStringLiteral("/svc/account/state?userID=") + bob.userID);
        QCOMPARE(state.errCode(), 0);
        QCOMPARE(text(state.data(), "status"), QStringLiteral("muted"));
        QCOMPARE(num(state.data().at("until")), 123);
        // The address is sent in capitals and still has to find Bob, so the lookup by email must
        // ignore case.
        const Reply byMail = h->get(QStringLiteral("/svc/account/state?email=") + bob.email.toUpper());
        QCOMPARE(text(byMail.data(), "status"), QStringLiteral("muted"));
        const Reply states = h->post(QStringLiteral("/svc/account/states"),
                                     devserver::toBytes(json::object{{"userIDs", json::array{jstr(alice.userID), jstr(bob.userID)}}}));
        // The answer is a map keyed by user ID. Alice's standing was never set, and she is still
        // listed, as normal, rather than left out.
        QCOMPARE(text(states.data().at("states").as_object().at(alice.userID.toStdString()).as_object(), "status"), QStringLiteral("normal"));
        // With neither userID nor email there is nobody to look up, which counts as bad input.
        QCOMPARE(h->get(QStringLiteral("/svc/account/state")).errCode(), 1001);

        QVERIFY(h->server.setAnnouncements(QStringLiteral(R"([{"id":"a1","text":"hi","time":5}])")));
        const Reply feed = h->get(QStringLiteral("/svc/announce"));
        QCOMPARE(text(feed.data().at("posts").as_array().at(0).as_object(), "id"), QStringLiteral("a1"));
    }

    void manifestFromControls()
    {
        // The query part must not affect which route is found. The manifest is also served bare,
        // with windows at the top level and not inside data.
        const Reply first = h->get(QStringLiteral("/mv-version.json?t=1"));
        QCOMPARE(first.status, 200);
        QVERIFY(first.object.contains("windows"));
        const QByteArray manifest = R"({"windows":{"version":"Z1.2.0","min":"1.1.0","url":"https://x.example/a.exe"}})";
        QCOMPARE(h->post(QStringLiteral("/_test/manifest"), manifest).errCode(), 0);
        QCOMPARE(text(h->get(QStringLiteral("/mv-version.json")).object.at("windows").as_object(), "version"), QStringLiteral("Z1.2.0"));
        // [1] is valid JSON but not an object, so parsing alone is not enough to accept a
        // manifest. The direct call below reports the same kind of refusal by returning false.
        QCOMPARE(h->post(QStringLiteral("/_test/manifest"), "[1]").errCode(), 1001);
        QVERIFY(!h->server.setManifest(QStringLiteral("not json")));
    }

    void aliasService()
    {
        const auto setID = [&](const Account &who, const QString &id) {
            return h->call(QStringLiteral("/svc/alias"), {{"customID", jstr(id)}}, who.token);
        };
        // The spaces at both ends do not make the ID invalid. Setting it again on the next line
        // must succeed as well: a user's own ID is not a duplicate for that user.
        QCOMPARE(setID(alice, QStringLiteral(" Alice01 ")).errCode(), 0);
        QCOMPARE(text(setID(alice, QStringLiteral("Alice01")).data(), "customID"), QStringLiteral("Alice01"));
        // alice01 differs from the stored Alice01 only in case, and that is enough to make it
        // taken.
        QCOMPARE(setID(bob, QStringLiteral("alice01")).errMsg(), QStringLiteral("DuplicateKeyError"));
        QCOMPARE(setID(bob, alice.userID).errMsg(), QStringLiteral("DuplicateKeyError")); // another user's ID
        QCOMPARE(setID(bob, QStringLiteral("ab_c")).errMsg(), QStringLiteral("ArgsError"));
        QCOMPARE(setID(bob, QStringLiteral("abc")).errMsg(), QStringLiteral("ArgsError"));
        // The lookup ignores case as well, but the reply gives the ID as its owner wrote it:
        // ALICE01 finds Alice01.
        const Reply found = h->call(QStringLiteral("/svc/alias/lookup"), {{"q", "ALICE01"}}, bob.token);
        QCOMPARE(text(found.data(), "userID"), alice.userID);
        QCOMPARE(text(found.data(), "customID"), QStringLiteral("Alice01"));
        QCOMPARE(text(h->call(QStringLiteral("/svc/alias/lookup"), {{"q", "nobody"}}, bob.token).data(), "userID"), QString());
        const Reply of = h->call(QStringLiteral("/svc/alias/of"), {{"userIDs", json::array{jstr(alice.userID), jstr(bob.userID)}}}, bob.token);
        QCOMPARE(text(of.data().at("map").as_object(), alice.userID.toUtf8().constData()), QStringLiteral("Alice01"));
        // Cleared, the ID is free for others.
        QCOMPARE(setID(alice, QString()).errCode(), 0);
        QCOMPARE(setID(bob, QStringLiteral("alice01")).errCode(), 0);
        // Signed-in calls only.
        QCOMPARE(h->call(QStringLiteral("/svc/alias/of"), {{"userIDs", json::array{}}}).errCode(), 1507);
    }

    void controlEndpoints()
    {
        QCOMPARE(h->call(QStringLiteral("/chat/account/code/send"), {{"usedFor", 2}, {"email", jstr(alice.email)}, {"platform", 5}}).errCode(), 0);
        const Reply code = h->get(QStringLiteral("/_test/last-code?email=") + alice.email);
        // The endpoint and the direct call must agree. The length check after it matters because
        // two empty strings would agree too.
        QCOMPARE(text(code.data(), "code"), h->server.lastMailedCode(alice.email));
        QCOMPARE(text(code.data(), "code").size(), 6);
        QCOMPARE(h->post(QStringLiteral("/_test/heartbeat"), R"({"answer":false})").errCode(), 0);
        QCOMPARE(h->post(QStringLiteral("/_test/ack"), R"({"mode":"sometimes"})").errCode(), 1001);
        // The reply counts the links that were closed. Alice has opened none here, so the call
        // succeeds with 0 and is not an error.
        QCOMPARE(num(h->post(QStringLiteral("/_test/close-links"), devserver::toBytes(json::object{{"userID", jstr(alice.userID)}})).data().at("closed")), 0);
    }

};

ZINDLE_TEST(TestDevServerHttp)
#include "tst_devserver_http.moc"
