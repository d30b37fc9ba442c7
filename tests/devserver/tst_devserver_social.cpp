// The parts of the local service the profile and history clients lean on: the alias
// lookup's limits, contact cards, and the test hooks that seed messages, force custom
// IDs and record requests.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QTest>

using namespace dstest;

// Checks the service's test hooks against its public calls: a slot changes state through h->server
// or a /_test/ path, then reads it back over HTTP or a gateway link, so hook and protocol must
// agree. init builds a fresh service with alice and bob, and cleanup drops it, so no slot sees
// another's aliases, messages or recordings. Inside a slot the order of steps matters, since
// message seqs, the current custom ID and the request record carry over from one step to the next.
class TestDevServerSocial : public ServiceTest {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fresh(2)); }
    void cleanup() { h.reset(); }

    void lookupQueryLimits_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<qint64>("errCode");
        QTest::newRow("missing") << QString() << qint64(1001);
        QTest::newRow("blank") << QStringLiteral("   ") << qint64(1001);
        QTest::newRow("too long") << QString(65, QLatin1Char('a')) << qint64(1001);
        QTest::newRow("longest") << QString(64, QLatin1Char('a')) << qint64(0);
    }
    void lookupQueryLimits()
    {
        QFETCH(QString, q);
        QFETCH(qint64, errCode);
        json::object body;
        // Only a default-made QString is null, so the "missing" row sends a body without q, while
        // "blank" sends three spaces. Both must give 1001.
        if (!q.isNull())
            body["q"] = jstr(q);
        // The limit lies between 64 and 65 characters. The 64-letter query passes with code 0, so
        // a query within the limits is not an error.
        QCOMPARE(h->call(QStringLiteral("/svc/alias/lookup"), body, alice.token).errCode(), errCode);
    }

    void cards()
    {
        QVERIFY(h->server.issueCardCode(QStringLiteral("nobody")).isEmpty());
        QCOMPARE(h->call(QStringLiteral("/svc/alias"), {{"customID", "Bobby1"}}, bob.token).errCode(), 0);
        const QString code = h->server.issueCardCode(bob.userID);
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{12,32}$")).match(code).hasMatch());
        // A second card gets a code of its own. The first one is resolved below, so issuing again
        // must not cancel it.
        QVERIFY(h->server.issueCardCode(bob.userID) != code);
        const auto resolve = [&](const QString &c, const QString &token) {
            return h->call(QStringLiteral("/svc/card/resolve"), {{"code", jstr(c)}}, token);
        };
        Reply r = resolve(code, alice.token);
        QCOMPARE(r.errCode(), 0);
        QCOMPARE(text(r.data(), "userID"), bob.userID);
        QCOMPARE(text(r.data(), "customID"), QStringLiteral("Bobby1"));
        // Unknown: names nobody. Malformed: refused. Without a token: refused.
        r = resolve(QStringLiteral("AAAAAAAAAAAAAAAA"), alice.token);
        // Sixteen letters fit the code pattern, so this is a well-formed code that matches no
        // card: success with an empty user ID, unlike the 1001 for malformed ones.
        QCOMPARE(r.errCode(), 0);
        QCOMPARE(text(r.data(), "userID"), QString());
        QCOMPARE(resolve(QStringLiteral("short"), alice.token).errCode(), 1001);
        // At 18 characters this is within 12 to 32, so it is the dots and slashes that get it
        // refused, not its length.
        QCOMPARE(resolve(QStringLiteral("../../etc/passwd00"), alice.token).errCode(), 1001);
        QCOMPARE(resolve(code, QString()).errCode(), 1507);
        QCOMPARE(h->call(QStringLiteral("/svc/card/resolve"), {{"code", 12}}, alice.token).errCode(), 1001);
        // A deleted account's card names nobody.
        h->server.setStanding(bob.userID, QStringLiteral("deleted"));
        QCOMPARE(text(resolve(code, alice.token).data(), "userID"), QString());
    }

    void postedMessagesAreStoredAndPushed()
    {
        // The link is open before anything is posted, so the message can reach bob as a live push.
        Link bobLink;
        QVERIFY(bobLink.open(h->dialUrl(bob)));
        QCOMPARE(h->server.postText(alice.userID, bob.userID, {}, QStringLiteral("hi"), QStringLiteral("c1")), 1);
        // The repeat is told by its client ID "c1", not by its text, which differs. Seqs start at
        // 1, so 0 can stand for "not stored".
        QCOMPARE(h->server.postText(alice.userID, bob.userID, {}, QStringLiteral("again"), QStringLiteral("c1")), 0);
        QCOMPARE(h->server.postText(alice.userID, QStringLiteral("nobody"), {}, QStringLiteral("x"), {}), 0);
        QCOMPARE(h->server.postText(alice.userID, {}, QStringLiteral("nogroup"), QStringLiteral("x"), {}), 0);
        const QString groupID = h->server.addGroup(QStringLiteral("g"), {bob.userID});
        QCOMPARE(h->server.postText(alice.userID, {}, groupID, QStringLiteral("x"), {}), 0); // not a member
        // Waits for a 2001 push whose first record is a chat message. The isEmpty test has to come
        // before the [0].
        const auto pushFrame = bobLink.waitFor([](const json::object &f) {
            const json::value *v = f.if_contains("reqIdentifier");
            return v && v->is_int64() && v->get_int64() == 2001 && !readPush(frameData(f)).isEmpty()
                   && !readPush(frameData(f))[0].notification;
        });
        QVERIFY(pushFrame);
        const Reply pulled = h->call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                                     {{"userID", jstr(bob.userID)},
                                      {"seqRanges", json::array{json::object{{"conversationID", jstr(conv())},
                                                                             {"begin", 1}, {"end", 1}, {"num", 1}}}},
                                      {"order", 0}},
                                     bob.token);
        // Kept in a local of its own because msgs refers into it.
        const json::object data = pulled.data();
        const json::array &msgs = data.at("msgs").as_object().at(conv().toStdString()).as_object().at("Msgs").as_array();
        QCOMPARE(msgs.size(), size_t(1));
        QCOMPARE(text(msgs[0].as_object(), "clientMsgID"), QStringLiteral("c1"));
        // The control endpoint does the same.
        const Reply viaControl = h->post(QStringLiteral("/_test/message"),
                                         devserver::toBytes(json::object{{"sendID", jstr(bob.userID)},
                                                                         {"recvID", jstr(alice.userID)},
                                                                         {"text", "back"}}));
        // Both directions share one numbering, and the refused posts above used up no seq: alice's
        // message is 1, bob's is 2.
        QCOMPARE(num(viaControl.data().at("seq")), 2);
    }

    void forcedCustomIdIsFound()
    {
        // Bob's custom ID is made equal to alice's user ID, so the lookup has two candidates. The
        // custom ID must win, and once it is cleared the same query finds alice.
        h->server.forceCustomID(bob.userID, alice.userID);
        const Reply r = h->call(QStringLiteral("/svc/alias/lookup"), {{"q", jstr(alice.userID)}}, alice.token);
        QCOMPARE(text(r.data(), "userID"), bob.userID);
        h->server.forceCustomID(bob.userID, QString());
        QCOMPARE(text(h->call(QStringLiteral("/svc/alias/lookup"), {{"q", jstr(alice.userID)}}, alice.token).data(),
                      "userID"),
                 alice.userID);
        QCOMPARE(h->post(QStringLiteral("/_test/custom-id"),
                         devserver::toBytes(json::object{{"userID", jstr(bob.userID)}, {"customID", "bee01"}}))
                     .errCode(),
                 0);
        // Set as "bee01" and asked as "BEE01": the lookup ignores case.
        QCOMPARE(text(h->call(QStringLiteral("/svc/alias/lookup"), {{"q", "BEE01"}}, alice.token).data(), "userID"),
                 bob.userID);
    }

    void requestsAreRecordedOnlyWhenAsked()
    {
        h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token);
        QCOMPARE(h->server.recordedRequests().size(), 0);
        h->server.recordRequests(true);
        h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token);
        h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token);
        h->get(QStringLiteral("/mv-version.json"));
        QCOMPARE(h->server.requestCount(QStringLiteral("/api/msg/newest_seq")), 2);
        const auto all = h->server.recordedRequests();
        // Two seq calls and one version read make three. The call made before recording began is
        // not among them.
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0].method, QByteArray("POST"));
        QVERIFY(all[0].body.contains(alice.userID.toUtf8()));
        h->server.recordRequests(false);
        h->get(QStringLiteral("/mv-version.json"));
        // Switching off keeps what was recorded and adds nothing, so the count stays at 3.
        QCOMPARE(h->server.recordedRequests().size(), 3);
        h->server.recordRequests(true); // starts over
        QCOMPARE(h->server.recordedRequests().size(), 0);
    }

private:
    QString conv() const
    {
        // The smaller ID comes first, compared as text, so both users get the same conversation
        // ID: "9" and "10" give "si_10_9".
        return QStringLiteral("si_") + (alice.userID < bob.userID ? alice.userID + "_" + bob.userID
                                                                   : bob.userID + "_" + alice.userID);
    }
};

ZINDLE_TEST(TestDevServerSocial)
#include "tst_devserver_social.moc"
