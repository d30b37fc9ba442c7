// The message gateway: dial checks, the frames it closes on, heartbeats, acknowledged
// sends with the send reply record, fan-out of pushes, signals, kicks and the test
// controls of acknowledgements.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QRandomGenerator>
#include <QTest>

using namespace dstest;

class TestDevServerGateway : public ServiceTest {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fresh(2)); }
    void cleanup() { h.reset(); }

    void dialChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("good") << QStringLiteral("good") << true;
        QTest::newRow("platform differs from token") << QStringLiteral("platform") << false;
        QTest::newRow("sdkType not js") << QStringLiteral("sdk") << false;
        QTest::newRow("sendID of another user") << QStringLiteral("sendID") << false;
        QTest::newRow("bad token") << QStringLiteral("token") << false;
        QTest::newRow("no operationID") << QStringLiteral("operation") << false;
        QTest::newRow("other path") << QStringLiteral("path") << false;
    }
    void dialChecks()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QString url = h->dialUrl(alice);
        if (kind == QLatin1String("platform"))
            url = h->dialUrl(alice, QStringLiteral("2"));
        else if (kind == QLatin1String("sdk"))
            url = h->dialUrl(alice, QStringLiteral("5"), QStringLiteral("go"));
        else if (kind == QLatin1String("sendID"))
            url = h->dialUrl(alice, QStringLiteral("5"), QStringLiteral("js"), bob.userID);
        else if (kind == QLatin1String("token"))
            url.replace(alice.token, QStringLiteral("x.y.z"));
        else if (kind == QLatin1String("operation"))
            url.replace(QStringLiteral("operationID=conn-1&"), QString());
        else if (kind == QLatin1String("path"))
            url.replace(QStringLiteral("/ws?"), QStringLiteral("/wss?"));
        Link link;
        QCOMPARE(link.open(url), accepted);
        QCOMPARE(h->server.linkCount(alice.userID), accepted ? 1 : 0);
    }

    void closesOnBadFrames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text frame") << QStringLiteral("text");
        QTest::newRow("unknown reqIdentifier") << QStringLiteral("unknown");
        QTest::newRow("sendID of another user") << QStringLiteral("sendID");
        QTest::newRow("frame over 51200 bytes") << QStringLiteral("big");
        QTest::newRow("not json") << QStringLiteral("garbage");
        QTest::newRow("data not base64") << QStringLiteral("base64");
        QTest::newRow("text other than a ping") << QStringLiteral("text-type");
        QTest::newRow("no operationID") << QStringLiteral("no-operation");
        QTest::newRow("empty msgIncr") << QStringLiteral("no-incr");
    }
    void closesOnBadFrames()
    {
        QFETCH(QString, kind);
        Link link;
        QVERIFY(link.open(h->dialUrl(alice)));
        if (kind == QLatin1String("text")) {
            link.ws.sendTextMessage(QStringLiteral(R"({"reqIdentifier":1001,"sendID":"x"})"));
        } else if (kind == QLatin1String("unknown")) {
            link.send(link.frame(4242, alice.userID, QStringLiteral("1"), {}));
        } else if (kind == QLatin1String("sendID")) {
            link.send(link.frame(1001, bob.userID, QStringLiteral("1"), {}));
        } else if (kind == QLatin1String("big")) {
            OutMsg m{alice.userID, bob.userID, {}, QStringLiteral("big"), QString(40'000, QLatin1Char('x'))};
            link.send(link.frame(1003, alice.userID, QStringLiteral("big"), encodeOut(m)));
        } else if (kind == QLatin1String("garbage")) {
            link.ws.sendBinaryMessage("{not json");
        } else if (kind == QLatin1String("text-type")) {
            link.ws.sendTextMessage(QStringLiteral(R"({"type":"pong"})"));
        } else if (kind == QLatin1String("no-operation")) {
            json::object f = link.frame(1001, alice.userID, QStringLiteral("1"), pbText(1, alice.userID));
            f.erase("operationID");
            link.send(f);
        } else if (kind == QLatin1String("no-incr")) {
            link.send(link.frame(1001, alice.userID, QString(), pbText(1, alice.userID)));
        } else {
            json::object f = link.frame(1003, alice.userID, QStringLiteral("1"), {});
            f["data"] = "%%%not base64%%%";
            link.send(f);
        }
        QVERIFY(link.waitClosed());
        QCOMPARE(h->server.linkCount(alice.userID), 0);
    }

    void frameJustUnderTheLimitIsFine()
    {
        Link link;
        QVERIFY(link.open(h->dialUrl(alice)));
        OutMsg m{alice.userID, bob.userID, {}, QStringLiteral("fits"), QString(30'000, QLatin1Char('y'))};
        const auto ack = sendMessage(link, m);
        QVERIFY(ack);
        QCOMPARE(num(ack->at("errCode")), 0);
        QVERIFY(!link.closed);
    }

    void heartbeats()
    {
        Link link;
        QVERIFY(link.open(h->dialUrl(alice)));
        // A heartbeat with empty data is answered with an error code and no data (null).
        link.send(link.frame(1001, alice.userID, QStringLiteral("ping-1"), {}));
        auto reply = link.waitReq(1001);
        QVERIFY(reply);
        QVERIFY(num(reply->at("errCode")) != 0);
        QCOMPARE(text(*reply, "msgIncr"), QStringLiteral("ping-1"));
        QVERIFY(reply->at("data").is_null());
        // A newest-seq request {1: userID} gets the map of sequences.
        sendMessage(link, OutMsg{alice.userID, bob.userID, {}, QStringLiteral("m1"), QStringLiteral("hi")});
        qsizetype from = link.frames.size();
        link.send(link.frame(1001, alice.userID, QStringLiteral("ping-2"), pbText(1, alice.userID)));
        reply = link.waitReq(1001, 5000, from);
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        bool found = false;
        for (const Field &entry : readFields(frameData(*reply))) {
            const QList<Field> e = readFields(entry.bytes);
            if (entry.number == 1 && QString::fromUtf8(fieldBytes(e, 1)).startsWith(QLatin1String("si_")))
                found = fieldValue(e, 2) == 1;
        }
        QVERIFY(found);
        // Told to stay silent, it does not answer at all.
        h->server.setHeartbeatAnswers(false);
        from = link.frames.size();
        link.send(link.frame(1001, alice.userID, QStringLiteral("ping-3"), {}));
        QVERIFY(!link.waitReq(1001, 400, from));
        QVERIFY(!link.closed);
    }

    // The browser keep-alive in text frames: {"type":"ping"} is answered {"type":"pong"}.
    void textPingIsAnsweredWithPong()
    {
        Link link;
        QStringList texts;
        QObject::connect(&link.ws, &QWebSocket::textMessageReceived, &link, [&](const QString &t) { texts << t; });
        QVERIFY(link.open(h->dialUrl(alice)));
        link.ws.sendTextMessage(QStringLiteral(R"({"type":"ping"})"));
        QTRY_COMPARE(texts.size(), 1);
        QCOMPARE(texts.first(), QStringLiteral(R"({"type":"pong"})"));
        QVERIFY(!link.closed);
    }

    // isMsgResp=true: the outcome of the dial comes as a first text frame after the
    // upgrade; a refused dial is then closed.
    void dialOutcomeAsTextFrame_data()
    {
        QTest::addColumn<bool>("good");
        QTest::addColumn<int>("errCode");
        QTest::newRow("accepted") << true << 0;
        QTest::newRow("token refused") << false << 1502;
    }
    void dialOutcomeAsTextFrame()
    {
        QFETCH(bool, good);
        QFETCH(int, errCode);
        QString url = h->dialUrl(alice) + QStringLiteral("&isMsgResp=true");
        if (!good)
            url.replace(alice.token, QStringLiteral("x.y.z"));
        Link link;
        QStringList texts;
        QObject::connect(&link.ws, &QWebSocket::textMessageReceived, &link, [&](const QString &t) { texts << t; });
        const bool opened = link.open(url); // a refused one may be closed again by now
        QVERIFY(opened || !good);
        QTRY_COMPARE(texts.size(), 1);
        const auto answer = devserver::parseJson(texts.first().toUtf8());
        QVERIFY(answer && answer->is_object());
        QCOMPARE(num(answer->as_object().at("errCode")), errCode);
        if (good) {
            QCOMPARE(h->server.linkCount(alice.userID), 1);
        } else {
            QCOMPARE(text(answer->as_object(), "errMsg"), QStringLiteral("TokenInvalidError"));
            QVERIFY(link.waitClosed());
            QCOMPARE(h->server.linkCount(alice.userID), 0);
        }
    }

    // A refused dial is answered before any upgrade with the error body, which a plain
    // request of the same address reads too.
    void refusedDialCarriesTheTokenError()
    {
        QString url = h->dialUrl(alice);
        url.replace(alice.token, QStringLiteral("x.y.z"));
        url.replace(QStringLiteral("ws://"), QStringLiteral("http://"));
        const Reply refused = h->send("GET", url.mid(h->server.baseUrl().size()), {});
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.errCode(), 1502);
        QCOMPARE(refused.errMsg(), QStringLiteral("TokenInvalidError"));
        // A good dial that is not an upgrade is no websocket handshake.
        const QString good = h->dialUrl(alice).replace(QStringLiteral("ws://"), QStringLiteral("http://"));
        QCOMPARE(h->send("GET", good.mid(h->server.baseUrl().size()), {}).status, 400);
    }

    // As the real gateway: a websocket ping every 27 s, and a link with no frame at all
    // (pongs count) for 30 s is closed.
    void linksArePingedAndIdleOnesClosed()
    {
        Link link;
        QVERIFY(link.open(h->dialUrl(alice)));
        // The client answers pings on its own; the answer keeps the link.
        h->server.advanceTime(27'000);
        Link::settle(200);
        h->server.advanceTime(29'000); // 56 s since the dial, 29 s since the pong
        Link::settle(100);
        QVERIFY(!link.closed);
        QCOMPARE(h->server.linkCount(alice.userID), 1);
        h->server.advanceTime(31'000); // silent for more than 30 s: closed before any ping
        QVERIFY(link.waitClosed());
        QCOMPARE(h->server.linkCount(alice.userID), 0);
    }

    void kickCarriesNoData()
    {
        Link link;
        QVERIFY(link.open(h->dialUrl(alice)));
        QCOMPARE(h->server.kick(alice.userID), 1);
        const auto kicked = link.waitReq(2002);
        QVERIFY(kicked);
        QVERIFY(kicked->at("data").is_null());
    }

    void sendAcknowledgedAndPushed()
    {
        Link sender;
        Link senderOther;
        Link receiver;
        QVERIFY(sender.open(h->dialUrl(alice)));
        QVERIFY(senderOther.open(h->dialUrl(alice)));
        QVERIFY(receiver.open(h->dialUrl(bob)));
        QCOMPARE(h->server.linkCount(alice.userID), 2);

        const auto ack = sendMessage(sender, OutMsg{alice.userID, bob.userID, {}, QStringLiteral("cm-1"), QStringLiteral("hello")});
        QVERIFY(ack);
        QCOMPARE(num(ack->at("errCode")), 0);
        QCOMPARE(text(*ack, "msgIncr"), QStringLiteral("cm-1"));
        const QList<Field> reply = readFields(frameData(*ack));
        QVERIFY(!fieldBytes(reply, 1).isEmpty());                          // server message ID
        QCOMPARE(QString::fromUtf8(fieldBytes(reply, 2)), QStringLiteral("cm-1")); // client message ID
        QVERIFY(fieldValue(reply, 3) > 1700000000000ULL);                    // send time (the server's)

        // Pushed to the receiver and to the sender's other link, with its sequence.
        for (Link *l : {&receiver, &senderOther}) {
            const auto frame = l->waitReq(2001);
            QVERIFY(frame);
            const QList<PushedMsg> msgs = readPush(frameData(*frame));
            QCOMPARE(msgs.size(), 1);
            QVERIFY(!msgs[0].notification);
            QCOMPARE(msgs[0].conversationID, QStringLiteral("si_") + std::min(alice.userID, bob.userID)
                                                 + QLatin1Char('_') + std::max(alice.userID, bob.userID));
            QCOMPARE(msgs[0].text(1), alice.userID);
            QCOMPARE(msgs[0].text(2), bob.userID);
            QCOMPARE(msgs[0].text(4), QStringLiteral("cm-1"));
            QCOMPARE(msgs[0].text(5), QString::fromUtf8(fieldBytes(reply, 1)));
            QCOMPARE(msgs[0].value(11), quint64(101));
            QCOMPARE(msgs[0].value(14), quint64(1));
            QVERIFY(msgs[0].text(12).contains(QLatin1String("hello")));
        }
        // Not echoed to the sending link.
        Link::settle(200);
        QVERIFY(!sender.waitReq(2001, 10));
    }

    void groupFanOut()
    {
        const Account carol = h->account(QStringLiteral("carol"));
        const Account dave = h->account(QStringLiteral("dave"));
        const QString groupID = h->server.addGroup(QStringLiteral("g"), {alice.userID, bob.userID, carol.userID});
        Link a, b, c, d;
        QVERIFY(a.open(h->dialUrl(alice)));
        QVERIFY(b.open(h->dialUrl(bob)));
        QVERIFY(c.open(h->dialUrl(carol)));
        QVERIFY(d.open(h->dialUrl(dave)));
        const auto ack = sendMessage(a, OutMsg{alice.userID, {}, groupID, QStringLiteral("g-1"), QStringLiteral("all")});
        QVERIFY(ack && num(ack->at("errCode")) == 0);
        for (Link *l : {&b, &c}) {
            const auto frame = l->waitReq(2001);
            QVERIFY(frame);
            QCOMPARE(readPush(frameData(*frame)).at(0).conversationID, QStringLiteral("sg_") + groupID);
        }
        QVERIFY(!d.waitReq(2001, 200));
        // An outsider cannot send to the group.
        const auto refused = sendMessage(d, OutMsg{dave.userID, {}, groupID, QStringLiteral("g-2"), QStringLiteral("let me in")});
        QVERIFY(refused);
        QCOMPARE(text(*refused, "errMsg"), QStringLiteral("NotInGroupYetError"));
    }

    // A read mark reaches the reader's links and the peer as a read notice; its key
    // drops the chat's prefix, so the detail names the conversation.
    void readMarkNoticeNamesTheConversation()
    {
        Link sender, reader;
        QVERIFY(sender.open(h->dialUrl(alice)));
        QVERIFY(reader.open(h->dialUrl(bob)));
        const auto ack = sendMessage(sender, OutMsg{alice.userID, bob.userID, {}, QStringLiteral("cm-r"),
                                                    QStringLiteral("read me")});
        QVERIFY(ack && num(ack->at("errCode")) == 0);
        const auto message = reader.waitReq(2001);
        QVERIFY(message);
        const QString conversation = readPush(frameData(*message)).at(0).conversationID;
        const qsizetype senderFrom = sender.frames.size();
        const qsizetype readerFrom = reader.frames.size();
        QCOMPARE(h->call(QStringLiteral("/api/msg/mark_conversation_as_read"),
                         {{"userID", jstr(bob.userID)}, {"conversationID", jstr(conversation)},
                          {"seqs", json::array{1}}, {"hasReadSeq", 1}},
                         bob.token)
                     .errCode(),
                 0);
        for (const auto &[link, from] : {std::pair{&reader, readerFrom}, std::pair{&sender, senderFrom}}) {
            const auto frame = link->waitReq(2001, 5'000, from);
            QVERIFY(frame);
            const QList<PushedMsg> notices = readPush(frameData(*frame));
            QCOMPARE(notices.size(), 1);
            QVERIFY(notices[0].notification);
            QVERIFY(notices[0].conversationID.startsWith(QLatin1String("n_")));
            QCOMPARE(notices[0].value(11), quint64(2200));
            const auto content = devserver::parseJson(notices[0].text(12).toUtf8());
            QVERIFY(content && content->is_object());
            const auto detail = devserver::parseJson(text(content->get_object(), "detail").toUtf8());
            QVERIFY(detail && detail->is_object());
            QCOMPARE(text(detail->get_object(), "conversationID"), conversation);
            QCOMPARE(text(detail->get_object(), "markAsReadUserID"), bob.userID);
            QCOMPARE(num(detail->get_object().at("hasReadSeq")), 1);
        }
    }

    void refusedSends_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("errMsg");
        QTest::newRow("record names another sender") << QStringLiteral("sender") << QStringLiteral("NoPermissionError");
        QTest::newRow("no client message ID") << QStringLiteral("noid") << QStringLiteral("ArgsError");
        QTest::newRow("unknown receiver") << QStringLiteral("receiver") << QStringLiteral("UserIDNotFoundError");
        QTest::newRow("notification content type") << QStringLiteral("type") << QStringLiteral("ArgsError");
        QTest::newRow("broken record") << QStringLiteral("broken") << QStringLiteral("ArgsError");
        QTest::newRow("invalid utf-8 content") << QStringLiteral("utf8") << QStringLiteral("ArgsError");
    }
    void refusedSends()
    {
        QFETCH(QString, kind);
        QFETCH(QString, errMsg);
        Link link;
        QVERIFY(link.open(h->dialUrl(alice)));
        OutMsg m{alice.userID, bob.userID, {}, QStringLiteral("cm-x"), QStringLiteral("x")};
        QByteArray data;
        if (kind == QLatin1String("sender"))
            m.sendID = bob.userID;
        else if (kind == QLatin1String("noid"))
            m.clientMsgID.clear();
        else if (kind == QLatin1String("receiver"))
            m.recvID = QStringLiteral("999");
        else if (kind == QLatin1String("type"))
            m.contentType = 1501;
        else if (kind == QLatin1String("utf8"))
            m.rawContent = QByteArray("\xc3\x28 bad");
        data = encodeOut(m);
        if (kind == QLatin1String("broken"))
            data.chop(3);
        const qsizetype from = link.frames.size();
        link.send(link.frame(1003, alice.userID, QStringLiteral("incr-x"), data));
        const auto ack = link.waitReq(1003, 5000, from);
        QVERIFY(ack);
        QCOMPARE(text(*ack, "msgIncr"), QStringLiteral("incr-x"));
        QCOMPARE(text(*ack, "errMsg"), errMsg);
        QVERIFY(num(ack->at("errCode")) != 0);
        QVERIFY(!link.closed);
        const Reply r = h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token);
        QCOMPARE(r.data().at("maxSeqs").as_object().size(), size_t(0)); // nothing stored
    }

    void typingIsRelayedNotStored()
    {
        Link a, b;
        QVERIFY(a.open(h->dialUrl(alice)));
        QVERIFY(b.open(h->dialUrl(bob)));
        OutMsg m{alice.userID, bob.userID, {}, QStringLiteral("t-1"), QStringLiteral("alice")};
        m.contentType = 113;
        m.onlineOnly = true;
        a.send(a.frame(1003, alice.userID, QStringLiteral("t-1"), encodeOut(m)));
        const auto frame = b.waitReq(2001);
        QVERIFY(frame);
        QCOMPARE(readPush(frameData(*frame)).at(0).value(11), quint64(113));
        QCOMPARE(readPush(frameData(*frame)).at(0).value(14), quint64(0)); // no sequence
        const Reply r = h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token);
        QCOMPARE(r.data().at("maxSeqs").as_object().size(), size_t(0));
    }

    void secondSignInKicksFirst()
    {
        // A second sign-in on the same device replaces the first one's session.
        h->server.markDeviceKnown(alice.userID, QStringLiteral("dev"));
        alice.token = h->server.issueDeviceToken(alice.userID, QStringLiteral("dev"));
        Link first;
        QVERIFY(first.open(h->dialUrl(alice)));
        const Reply login = h->call(QStringLiteral("/chat/account/login"),
                                    {{"email", jstr(alice.email)}, {"password", jstr(alice.password)}, {"platform", 5}},
                                    {}, {{"X-Mv-Device", "dev"}});
        QCOMPARE(login.errCode(), 0);
        QVERIFY(first.waitReq(2002));
        QVERIFY(first.waitClosed());
        // The new token dials; the old one is refused.
        Account fresh = alice;
        fresh.token = text(login.data(), "imToken");
        Link second;
        QVERIFY(second.open(h->dialUrl(fresh)));
        Link stale;
        QVERIFY(!stale.open(h->dialUrl(alice)));
    }

    void kickAndCloseControls()
    {
        Link a1, a2;
        QVERIFY(a1.open(h->dialUrl(alice)));
        QVERIFY(a2.open(h->dialUrl(alice)));
        QCOMPARE(h->post(QStringLiteral("/_test/kick"), devserver::toBytes(json::object{{"userID", jstr(alice.userID)}})).errCode(), 0);
        for (Link *l : {&a1, &a2}) {
            QVERIFY(l->waitReq(2002));
            QVERIFY(l->waitClosed());
        }
        Link a3;
        QVERIFY(a3.open(h->dialUrl(alice)));
        QCOMPARE(h->server.closeUserLinks(alice.userID), 1);
        QVERIFY(a3.waitClosed());
        QVERIFY(!a3.waitReq(2002, 10));
    }

    void ackControls()
    {
        Link a, b;
        QVERIFY(a.open(h->dialUrl(alice)));
        QVERIFY(b.open(h->dialUrl(bob)));
        // Dropped: stored and pushed, never acknowledged.
        QCOMPARE(h->post(QStringLiteral("/_test/ack"), R"({"mode":"drop"})").errCode(), 0);
        OutMsg m{alice.userID, bob.userID, {}, QStringLiteral("cm-d"), QStringLiteral("dropped ack")};
        QVERIFY(!sendMessage(a, m, 400));
        QVERIFY(b.waitReq(2001));
        // The same record sent again is acknowledged with the stored message, not stored twice.
        h->server.setAckMode(devserver::AckMode::Normal);
        const qsizetype pushes = b.frames.size();
        const auto ack = sendMessage(a, m);
        QVERIFY(ack && num(ack->at("errCode")) == 0);
        QVERIFY(!b.waitReq(2001, 200, pushes));
        const Reply r = h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token);
        QCOMPARE(num(r.data().at("maxSeqs").as_object().begin()->value()), 1);
        // Delayed: the acknowledgement comes late.
        h->server.setAckMode(devserver::AckMode::Delay, 300);
        OutMsg late{alice.userID, bob.userID, {}, QStringLiteral("cm-l"), QStringLiteral("late")};
        QVERIFY(!sendMessage(a, late, 100));
        QVERIFY(a.waitFor([](const json::object &f) { return text(f, "msgIncr") == QLatin1String("cm-l"); }, 2000));
    }

    void randomRecordsNeverBreakTheService()
    {
        Link link;
        QVERIFY(link.open(h->dialUrl(alice)));
        QRandomGenerator random(7);
        const QByteArray good = encodeOut(OutMsg(alice.userID, bob.userID, {}, QStringLiteral("r"), QStringLiteral("x")));
        for (int i = 0; i < 300; ++i) {
            QByteArray data = good;
            // Flip, cut or append bytes of a good record.
            const int how = random.bounded(3);
            if (how == 0)
                data[random.bounded(int(data.size()))] = char(random.bounded(256));
            else if (how == 1)
                data.truncate(random.bounded(int(data.size())));
            else
                data += char(random.bounded(256));
            link.send(link.frame(1003, alice.userID, QStringLiteral("r%1").arg(i), data));
        }
        QVERIFY(link.waitFor([](const json::object &f) { return text(f, "msgIncr") == QLatin1String("r299"); }, 10'000));
        QVERIFY(!link.closed);
        QCOMPARE(h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, alice.token).errCode(), 0);
    }

};

ZINDLE_TEST(TestDevServerGateway)
#include "tst_devserver_gateway.moc"
