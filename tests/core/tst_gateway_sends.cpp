// Gateway sends end to end against the local service (and, where exact bytes and
// timing matter, against a scripted gateway): order and acknowledgement, the retry
// after a lost acknowledgement, error codes, kicks, close while sends wait, pushes
// between two accounts, signals and heartbeats.

#include "test_main.h"
#include "tst_gateway_support.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/friendly_error.h"
#include "core/im_gateway.h"
#include "core/lang.h"

#include "dev_server.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace mv;
using gwtest::FakeGateway;
using gwtest::run;

class TestGatewaySends : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<devserver::DevServer> m_server;
    QString m_alice;
    QString m_bob;
    QStringList m_escaped;

    Session sessionOf(const QString &userID)
    {
        Session s;
        s.userID = userID;
        s.token = m_server->issueToken(userID);
        return s;
    }
    std::unique_ptr<ImGateway> gatewayOf(const QString &userID, const QString &name)
    {
        auto gw = std::make_unique<ImGateway>(sessionOf(userID), QUrl(m_server->gatewayUrl()));
        gw->setSenderName(name);
        return gw;
    }
    // A text record of Alice's as the client makes one to send whole; no client ID or
    // time: the gateway gives them.
    TextMessage recordTo(const QString &recv, const QString &text, TextMessage::Extra extra = {},
                         const QString &id = {}, const QString &group = {}) const
    {
        return TextMessage(id, m_alice, recv, text, 0, group, std::move(extra));
    }
    bool connectNow(ImGateway &gw)
    {
        auto done = run(gw.connect());
        if (!QTest::qWaitFor([&] { return gw.isAlive(); }, 5000))
            return false;
        m_clock->advance(1500);
        return done->done && done->kind.isEmpty();
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<VirtualClock>();
        Clock::install(m_clock.get());
        m_server = std::make_unique<devserver::DevServer>();
        QVERIFY(m_server->listen(0) != 0);
        m_alice = m_server->addUser(QStringLiteral("alice@zindle.test"), QStringLiteral("pw-alice-1"),
                                    QStringLiteral("Alice"));
        m_bob = m_server->addUser(QStringLiteral("bob@zindle.test"), QStringLiteral("pw-bob-1"), QStringLiteral("Bob"));
        QVERIFY(!m_alice.isEmpty() && !m_bob.isEmpty());
        m_server->makeFriends(m_alice, m_bob);
        m_escaped.clear();
        setDetachedErrorObserver([this](const char *what) { m_escaped << QString::fromUtf8(what); });
    }
    void cleanup()
    {
        setDetachedErrorObserver({});
        QVERIFY2(m_escaped.isEmpty(), qPrintable(m_escaped.join(u'\n')));
        m_server.reset();
        Clock::install(nullptr);
        m_clock.reset();
    }

    void sendsArriveInOrderAndComeBackAcknowledged()
    {
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        auto bob = gatewayOf(m_bob, QStringLiteral("Bob"));
        QSignalSpy pushed(bob.get(), &ImGateway::messages);
        QVERIFY(connectNow(*alice));
        QVERIFY(connectNow(*bob));

        MentionMap mentions{{m_bob, QStringLiteral("Bob")}};
        // The server's clock is the test's: a record without a time goes out stamped now.
        m_server->setTimeSource([this] { return m_clock->nowMs(); });
        auto first = run(alice->sendText(recordTo(m_bob, QStringLiteral("first"), {}, QStringLiteral("mine-1"))));
        auto second = run(
            alice->sendText(recordTo(m_bob, QStringLiteral("second"), {.quote = {.text = "first"}, .mentions = mentions})));
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(first->kind, QString());
        QCOMPARE(second->kind, QString());
        QVERIFY(!first->value->serverMsgID.isEmpty());
        QVERIFY(!second->value->serverMsgID.isEmpty());
        QVERIFY(first->value->serverMsgID != second->value->serverMsgID);
        QCOMPARE(first->value->sendTime, m_clock->nowMs());

        QTRY_COMPARE(pushed.size(), 2);
        const auto one = pushed[0].first().value<TextMessage>();
        const auto two = pushed[1].first().value<TextMessage>();
        QCOMPARE(one.clientMsgID(), QStringLiteral("mine-1"));
        QVERIFY2(QRegularExpression(QStringLiteral("^m-\\d+-\\d+-\\d+$")).match(two.clientMsgID()).hasMatch(),
                 qPrintable(two.clientMsgID()));
        QCOMPARE(one.sendID(), m_alice);
        QCOMPARE(one.recvID(), m_bob);
        QCOMPARE(one.text(), QStringLiteral("first"));
        QCOMPARE(one.sendTime(), m_clock->nowMs());
        QCOMPARE(one.localStatus(), QString());
        QCOMPARE(one.senderName(), QStringLiteral("Alice"));
        QCOMPARE(two.quoteText(), QStringLiteral("first"));
        QCOMPARE(two.mentions(), mentions);
        run(alice->close());
        run(bob->close());
    }

    // A record sent whole keeps its own ID, text, quote, mentions and card; the answer
    // is the server's ID and time for it (here the server's clock runs 61 s ahead).
    void wholeRecordIsSentAndTheServerAnswers_data()
    {
        QTest::addColumn<bool>("toGroup");
        QTest::newRow("direct") << false;
        QTest::newRow("group") << true;
    }
    void wholeRecordIsSentAndTheServerAnswers()
    {
        QFETCH(bool, toGroup);
        const QString group = toGroup ? m_server->addGroup(QStringLiteral("读书会"), {m_alice, m_bob}) : QString();
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        auto bob = gatewayOf(m_bob, QStringLiteral("Bob"));
        QSignalSpy pushed(bob.get(), &ImGateway::messages);
        QVERIFY(connectNow(*alice));
        QVERIFY(connectNow(*bob));
        m_server->setTimeSource([this] { return m_clock->nowMs() + 61'000; });

        TextMessage::Extra x;
        x.quote = MessageQuote{QStringLiteral("Bob"), QStringLiteral("earlier"), QStringLiteral("c-earlier")};
        x.mentions = MentionMap{{m_bob, QStringLiteral("Bob")}};
        x.localStatus = QStringLiteral("pending");
        const int64_t madeAt = m_clock->nowMs() - 5;
        const TextMessage record(QStringLiteral("m-record-1"), m_alice, toGroup ? QString() : m_bob,
                                 QStringLiteral("@Bob 看这个"), madeAt, group, x);
        auto ack = run(alice->sendText(record));
        QTRY_VERIFY(ack->done);
        QCOMPARE(ack->kind, QString());
        QVERIFY(!ack->value->serverMsgID.isEmpty());
        QCOMPARE(ack->value->sendTime, m_clock->nowMs() + 61'000);

        QTRY_COMPARE(pushed.size(), 1);
        const auto got = pushed[0].first().value<TextMessage>();
        QCOMPARE(got.clientMsgID(), QStringLiteral("m-record-1"));
        QCOMPARE(got.text(), QStringLiteral("@Bob 看这个"));
        QCOMPARE(got.groupID(), group);
        QCOMPARE(got.quoteText(), QStringLiteral("earlier"));
        QCOMPARE(got.mentions().value(m_bob), QStringLiteral("Bob"));
        QCOMPARE(got.sendTime(), ack->value->sendTime);
        QCOMPARE(got.localStatus(), QString());
        run(alice->close());
        run(bob->close());
    }

    void groupAndMediaMessages()
    {
        const QString group = m_server->addGroup(QStringLiteral("读书会"), {m_alice, m_bob});
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        auto bob = gatewayOf(m_bob, QStringLiteral("Bob"));
        QSignalSpy pushed(bob.get(), &ImGateway::messages);
        QVERIFY(connectNow(*alice));
        QVERIFY(connectNow(*bob));
        // A record for a group goes to the group alone, whatever receiver it names.
        auto text = run(alice->sendText(recordTo(m_bob, QStringLiteral("大家好"), {}, {}, group)));
        auto picture = run(alice->sendMedia({.mediaKind = "image", .url = "http://127.0.0.1/p/a.png", .name = "a.png",
                                             .size = 2048, .width = 64, .height = 48, .albumID = "al1", .albumIndex = 1,
                                             .albumCount = 2, .caption = "看", .groupID = group}));
        QTRY_VERIFY(text->done && picture->done);
        QCOMPARE(text->kind, QString());
        QCOMPARE(picture->kind, QString());
        QVERIFY(!text->value->serverMsgID.isEmpty());
        QCOMPARE(picture->value->mediaKind(), QStringLiteral("image"));
        QCOMPARE(picture->value->text(), QStringLiteral("看"));
        QCOMPARE(picture->value->mediaAlbumCount(), qint64(2));

        QTRY_COMPARE(pushed.size(), 2);
        const auto said = pushed[0].first().value<TextMessage>();
        QCOMPARE(said.groupID(), group);
        QCOMPARE(said.recvID(), QString());
        QCOMPARE(said.text(), QStringLiteral("大家好"));
        const auto got = pushed[1].first().value<TextMessage>();
        QCOMPARE(got.groupID(), group);
        QCOMPARE(got.mediaKind(), QStringLiteral("image"));
        QCOMPARE(got.mediaURL(), QStringLiteral("http://127.0.0.1/p/a.png"));
        QCOMPARE(got.mediaSize(), qint64(2048));
        QCOMPARE(got.mediaWidth(), qint64(64));
        QCOMPARE(got.mediaAlbumID(), QStringLiteral("al1"));
        QCOMPARE(got.mediaAlbumIndex(), qint64(1));
        QCOMPARE(got.text(), QStringLiteral("看"));
        run(alice->close());
        run(bob->close());
    }

    void errorCodeBecomesGatewayException_data()
    {
        QTest::addColumn<QString>("recv");
        QTest::addColumn<bool>("toGroup");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such user") << "nobody" << false << "UserIDNotFoundError";
        QTest::newRow("not in the group") << "" << true << "NotInGroupYetError";
    }
    void errorCodeBecomesGatewayException()
    {
        QFETCH(QString, recv);
        QFETCH(bool, toGroup);
        QFETCH(QString, error);
        const QString carol = m_server->addUser(QStringLiteral("carol@zindle.test"), QStringLiteral("pw-carol-1"),
                                                QStringLiteral("Carol"));
        const QString group = m_server->addGroup(QStringLiteral("g"), {m_bob, carol});
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        QVERIFY(connectNow(*alice));
        const TextMessage to = toGroup ? recordTo(QString(), QStringLiteral("hello"), {}, {}, group)
                                       : recordTo(recv, QStringLiteral("hello"));
        auto failed = run(alice->sendText(to));
        auto next = run(alice->sendText(recordTo(m_bob, QStringLiteral("still fine"))));
        QTRY_VERIFY(failed->done && next->done);
        QCOMPARE(failed->kind, QStringLiteral("gateway"));
        QCOMPARE(failed->error, friendlyError(error));
        QCOMPARE(next->kind, QString()); // a failed send does not stop the next one
        QVERIFY(alice->isAlive());
        run(alice->close());
    }

    void noTargetFailsBeforeQueueing()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        ImGateway gw(sessionOf(m_alice), fake.url());
        auto failed = run(gw.sendText(recordTo(QString(), QStringLiteral("x"))));
        QVERIFY(failed->done);
        QCOMPARE(failed->kind, QStringLiteral("gateway"));
        QCOMPARE(failed->error, L("没有发送对象"));
        QVERIFY(gwtest::probeDial(fake.url()));
        QCOMPARE(fake.dials.size(), 1); // nothing queued, nothing dialled: the probe alone
        run(gw.close());
    }

    void secondSendWaitsForTheFirst()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        ImGateway gw(sessionOf(m_alice), fake.url());
        QVERIFY(connectNow(gw));
        auto a = run(gw.sendText(recordTo(m_bob, QStringLiteral("a"), {}, QStringLiteral("ca"))));
        auto b = run(gw.sendText(recordTo(m_bob, QStringLiteral("b"), {}, QStringLiteral("cb"))));
        QTRY_COMPARE(fake.framesOf(1003).size(), 1);
        QVERIFY(fake.roundTrip());
        QCOMPARE(fake.framesOf(1003).size(), 1);
        // An acknowledgement for another message, and a heartbeat reply with that ID,
        // complete nothing.
        fake.ack(QStringLiteral("cb"));
        fake.send(R"({"reqIdentifier":1001,"msgIncr":"ca","errCode":0})");
        QVERIFY(fake.roundTrip());
        QVERIFY(!a->done);
        fake.send(R"({"reqIdentifier":"1003","msgIncr":"ca","errCode":"0"})");
        QTRY_VERIFY(a->done);
        QCOMPARE(a->kind, QString());
        QTRY_COMPARE(fake.framesOf(1003).size(), 2);
        QCOMPARE(jsonText(fake.framesOf(1003)[1], "msgIncr"), QStringLiteral("cb"));
        fake.send(R"({"reqIdentifier":1003.0,"msgIncr":"cb"})"); // no errCode: failed
        QTRY_VERIFY(b->done);
        QCOMPARE(b->kind, QStringLiteral("gateway"));
        QCOMPARE(b->error, friendlyError(QStringLiteral("发送失败")));
        run(gw.close());
    }

    // The same in every language, also one chosen while the send waits.
    void droppedAcknowledgementIsRetriedOnceWithTheSameBytes_data()
    {
        QTest::addColumn<int>("sentIn");
        QTest::addColumn<int>("timedOutIn");
        QTest::newRow("zh") << int(MvLang::zh) << int(MvLang::zh);
        QTest::newRow("en") << int(MvLang::en) << int(MvLang::en);
        QTest::newRow("ja") << int(MvLang::ja) << int(MvLang::ja);
        QTest::newRow("zh then ja") << int(MvLang::zh) << int(MvLang::ja);
        QTest::newRow("en then zh") << int(MvLang::en) << int(MvLang::zh);
    }
    void droppedAcknowledgementIsRetriedOnceWithTheSameBytes()
    {
        QFETCH(int, sentIn);
        QFETCH(int, timedOutIn);
        mvApplyLang(MvLang(sentIn));
        const auto back = qScopeGuard([] { mvApplyLang(MvLang::zh); });
        FakeGateway fake;
        QVERIFY(fake.listen());
        ImGateway gw(sessionOf(m_alice), fake.url());
        QVERIFY(connectNow(gw)); // t = 1.5 s
        auto send = run(gw.sendText(recordTo(m_bob, QStringLiteral("hello?"))));
        QTRY_COMPARE(fake.framesOf(1003).size(), 1);
        const int pingsBefore = int(fake.framesOf(1001).size());
        m_clock->advance(7999);
        QVERIFY(fake.roundTrip());
        QCOMPARE(fake.framesOf(1003).size(), 1);
        mvApplyLang(MvLang(timedOutIn));
        m_clock->advance(1); // time-out: a link check (answered), then the same frame again
        QTRY_COMPARE(fake.framesOf(1003).size(), 2);
        QVERIFY(fake.framesOf(1001).size() > pingsBefore);
        const auto sends = fake.rawFramesOf(1003);
        QCOMPARE(sends[0], sends[1]);
        QVERIFY(!send->done);
        m_clock->advance(8000);
        QTRY_VERIFY(send->done);
        QCOMPARE(send->kind, QStringLiteral("gateway"));
        QCOMPARE(send->error, L("发送超时"));
        QCOMPARE(fake.framesOf(1003).size(), 2);
        QVERIFY(gw.isAlive());
        run(gw.close());
    }

    // A frame over the gateway's 51,200 bytes would drop the link and be written again by
    // the retry: it is refused before it is queued, and nothing is written.
    void oversizedSendIsRefusedBeforeQueueing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("card");
        QTest::newRow("13,000 CJK characters") << QString(13'000, QChar(0x4E2D)) << QString();
        QTest::newRow("long card") << QStringLiteral("card")
                                   << QStringLiteral("{\"type\":\"groupNotice\",\"hint\":\"%1\"}")
                                          .arg(QString(40'000, QLatin1Char('x')));
    }
    void oversizedSendIsRefusedBeforeQueueing()
    {
        QFETCH(QString, text);
        QFETCH(QString, card);
        FakeGateway fake;
        QVERIFY(fake.listen());
        ImGateway gw(sessionOf(m_alice), fake.url());
        QVERIFY(connectNow(gw));
        for (const MvLang lang : {MvLang::zh, MvLang::en}) {
            mvApplyLang(lang);
            auto send = run(gw.sendText(recordTo(m_bob, text, {.card = card})));
            QTRY_VERIFY(send->done);
            QCOMPARE(send->kind, QStringLiteral("gateway"));
            QCOMPARE(send->error, L("消息太长了，请分开发送"));
        }
        mvApplyLang(MvLang::zh);
        QVERIFY(fake.roundTrip());
        QCOMPARE(fake.framesOf(1003).size(), 0);
        QVERIFY(gw.isAlive());
        run(gw.close());
    }

    // The long-text split cuts at 4,096 characters: such a chunk of the widest characters
    // (4 bytes each in UTF-8) still fits in one frame.
    void aLongTextChunkFitsInOneFrame()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        ImGateway gw(sessionOf(m_alice), fake.url());
        QVERIFY(connectNow(gw));
        QString chunk;
        for (int i = 0; i < 2048; ++i)
            chunk += QString::fromUcs4(U"\U0001F600", 1); // two UTF-16 units each
        auto send = run(gw.sendText(recordTo(m_bob, chunk, {.quote = {.text = QString(200, QChar(0x4E2D))}})));
        QTRY_COMPARE(fake.framesOf(1003).size(), 1);
        QVERIFY(fake.rawFramesOf(1003).first().size() <= 51'200);
        fake.ack(jsonText(fake.framesOf(1003).first(), "msgIncr"));
        QTRY_VERIFY(send->done);
        QCOMPARE(send->kind, QString());
        run(gw.close());
    }

    // The local service refuses a dial whose token it does not know: the gateway reads the
    // refusal, shows its text and stops dialling.
    void tokenRefusedByTheLocalService()
    {
        Session stale = sessionOf(m_alice);
        stale.token += QStringLiteral("x");
        ImGateway gw(stale, QUrl(m_server->gatewayUrl()));
        QSignalSpy refused(&gw, &ImGateway::tokenRefused);
        auto done = run(gw.connect());
        QTRY_VERIFY(done->done);
        QCOMPARE(done->error, L("登录已失效，请重新登录"));
        QCOMPARE(refused.size(), 1);
        m_clock->advance(60000);
        QVERIFY(gwtest::probeDial(QUrl(m_server->gatewayUrl())));
        QCOMPARE(m_server->linkCount(m_alice), 0);
        QCOMPARE(gw.state().value(), LinkState::failed);
        run(gw.close());
    }

    // A revocation reaches the peer as the real server pushes it (a notification of its
    // own, the revoked ID in its detail): the gateway reports the revoked message's ID.
    void revocationPushNamesTheRevokedMessage()
    {
        auto bob = gatewayOf(m_bob, QStringLiteral("Bob"));
        QSignalSpy revoked(bob.get(), &ImGateway::revoked);
        QSignalSpy pushed(bob.get(), &ImGateway::messages);
        QVERIFY(connectNow(*bob));
        const qint64 seq = m_server->postText(m_alice, m_bob, {}, QStringLiteral("oops"), QStringLiteral("cm-oops"));
        QVERIFY(seq > 0);
        QTRY_COMPARE(pushed.size(), 1);
        QVERIFY(m_server->revoke(m_alice, QStringLiteral("si_") + std::min(m_alice, m_bob) + QLatin1Char('_') +
                                              std::max(m_alice, m_bob),
                                 seq));
        QTRY_COMPARE(revoked.size(), 1);
        QCOMPARE(revoked.first().first().toString(), QStringLiteral("cm-oops"));
        QVERIFY(gwtest::roundTrip(*bob));
        QCOMPARE(pushed.size(), 1); // the notification is no chat message
        run(bob->close());
    }

    void droppedAcknowledgementAgainstTheLocalService()
    {
        m_server->setAckMode(devserver::AckMode::Drop);
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        QVERIFY(connectNow(*alice));
        auto send = run(alice->sendText(recordTo(m_bob, QStringLiteral("lost"))));
        QTRY_COMPARE(alice->framesReceived(), uint64_t(1)); // the first heartbeat's answer
        m_clock->advance(8000); // time-out: the link check's heartbeat is answered, the frame goes again
        QTRY_COMPARE(alice->framesReceived(), uint64_t(2));
        QVERIFY(!send->done);
        m_clock->advance(8000);
        QTRY_VERIFY(send->done);
        QCOMPARE(send->error, L("发送超时"));
        m_server->setAckMode(devserver::AckMode::Normal);
        auto next = run(alice->sendText(recordTo(m_bob, QStringLiteral("found"))));
        QTRY_VERIFY(next->done);
        QCOMPARE(next->kind, QString());
        run(alice->close());
    }

    void mediaWaitsTwentySeconds()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        ImGateway gw(sessionOf(m_alice), fake.url());
        QVERIFY(connectNow(gw));
        auto send = run(gw.sendMedia({.mediaKind = "file", .url = "http://x/f", .name = "f.txt", .recvUserID = m_bob}));
        QTRY_COMPARE(fake.framesOf(1003).size(), 1);
        m_clock->advance(19999);
        QVERIFY(fake.roundTrip());
        QCOMPARE(fake.framesOf(1003).size(), 1);
        m_clock->advance(1);
        QTRY_COMPARE(fake.framesOf(1003).size(), 2);
        fake.ack(jsonText(fake.framesOf(1003)[1], "msgIncr"));
        QTRY_VERIFY(send->done);
        QCOMPARE(send->kind, QString());
        QCOMPARE(send->value->mediaKind(), QStringLiteral("file"));
        run(gw.close());
    }

    void sendWakesTheLink()
    {
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        QCOMPARE(m_server->linkCount(m_alice), 0);
        auto send = run(alice->sendText(recordTo(m_bob, QStringLiteral("wake up"))));
        QTRY_VERIFY(send->done);
        QCOMPARE(send->kind, QString());
        QCOMPARE(m_server->linkCount(m_alice), 1);
        run(alice->close());
    }

    void sendWithoutGatewayFailsAfterFifteenSeconds()
    {
        const QUrl refused = gwtest::refusedUrl();
        ImGateway gw(sessionOf(m_alice), refused);
        auto send = run(gw.sendText(recordTo(m_bob, QStringLiteral("x"))));
        QTRY_COMPARE(gw.attempts(), 1);
        m_clock->advance(14999);
        QVERIFY(gwtest::probeDial(refused));
        QVERIFY(!send->done);
        m_clock->advance(1);
        QTRY_VERIFY(send->done);
        QCOMPARE(send->kind, QStringLiteral("gateway"));
        QCOMPARE(send->error, L("还没有连上消息网关"));
        run(gw.close());
    }

    void kickEndsTheLinkForGood()
    {
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        QSignalSpy kicked(alice.get(), &ImGateway::kicked);
        QSignalSpy link(alice.get(), &ImGateway::link);
        QVERIFY(connectNow(*alice));
        QCOMPARE(m_server->kick(m_alice), 1);
        QTRY_COMPARE(kicked.size(), 1);
        QTRY_COMPARE(link.size(), 2);
        QCOMPARE(link.last().first().toBool(), false);
        m_clock->advance(30000);
        QVERIFY(gwtest::probeDial(QUrl(m_server->gatewayUrl())));
        QCOMPARE(m_server->linkCount(m_alice), 0);
        QCOMPARE(alice->state().value(), LinkState::failed);
        auto send = run(alice->sendText(recordTo(m_bob, QStringLiteral("x"))));
        QTRY_VERIFY(send->done);
        QCOMPARE(send->error, L("还没有连上消息网关"));
        run(alice->close());
    }

    void closeWhileSendsWait()
    {
        m_server->setAckMode(devserver::AckMode::Drop);
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        QVERIFY(connectNow(*alice));
        auto waiting = run(alice->sendText(recordTo(m_bob, QStringLiteral("one"))));
        auto queued = run(alice->sendText(recordTo(m_bob, QStringLiteral("two"))));
        QVERIFY(gwtest::roundTrip(*alice));
        QVERIFY(!waiting->done && !queued->done);
        auto closing = run(alice->close());
        QTRY_VERIFY(waiting->done && queued->done && closing->done);
        QCOMPARE(waiting->kind, QStringLiteral("closed"));
        QCOMPARE(queued->kind, QStringLiteral("gateway"));
        QCOMPARE(queued->error, L("还没有连上消息网关"));
        QTRY_COMPARE(m_server->linkCount(m_alice), 0);
        m_clock->advance(60000);
        QCoreApplication::processEvents();
        QCOMPARE(m_clock->pending(), 0);
    }

    void destroyedWhileSendsWait()
    {
        m_server->setAckMode(devserver::AckMode::Drop);
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        QVERIFY(connectNow(*alice));
        auto waiting = run(alice->sendText(recordTo(m_bob, QStringLiteral("one"))));
        auto queued = run(alice->sendText(recordTo(m_bob, QStringLiteral("two"))));
        QVERIFY(gwtest::roundTrip(*alice));
        alice.reset();
        QTRY_VERIFY(waiting->done && queued->done);
        QCOMPARE(waiting->kind, QStringLiteral("closed"));
        QCOMPARE(queued->kind, QStringLiteral("closed"));
    }

    void typingAndPresenceSignals()
    {
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        auto bob = gatewayOf(m_bob, QStringLiteral("Bob"));
        QSignalSpy pushed(bob.get(), &ImGateway::messages);
        alice->sendSignal(m_bob); // link not up: nothing
        QVERIFY(connectNow(*alice));
        QVERIFY(connectNow(*bob));
        alice->sendSignal(m_bob);
        alice->sendSignal(m_bob, {}, QStringLiteral("here"));
        alice->sendSignal(QString()); // no target: nothing
        QTRY_COMPARE(pushed.size(), 2);
        const auto typing = pushed[0].first().value<TextMessage>();
        QCOMPARE(typing.serviceKind(), QStringLiteral("typing"));
        QCOMPARE(typing.text(), QStringLiteral("Alice"));
        QCOMPARE(typing.sendID(), m_alice);
        QVERIFY(typing.clientMsgID().startsWith(u"t-"));
        const auto here = pushed[1].first().value<TextMessage>();
        QCOMPARE(here.serviceKind(), QStringLiteral("presence"));
        QCOMPARE(here.text(), QStringLiteral("here"));
        QVERIFY(gwtest::roundTrip(*alice) && gwtest::roundTrip(*bob));
        QCOMPARE(pushed.size(), 2);
        run(alice->close());
        run(bob->close());
    }

    void heartbeatErrorRepliesKeepTheLink()
    {
        // Any answer to a heartbeat is a sign of life, an error reply as much as a good one.
        auto alice = gatewayOf(m_alice, QStringLiteral("Alice"));
        QSignalSpy link(alice.get(), &ImGateway::link);
        QVERIFY(connectNow(*alice));
        QTRY_COMPARE(alice->framesReceived(), uint64_t(1));
        for (int beat = 1; beat <= 6; ++beat) {
            m_clock->advance(10000);
            QTRY_COMPARE(alice->framesReceived(), uint64_t(1 + beat));
        }
        QCOMPARE(link.size(), 1);
        QCOMPARE(alice->state().value(), LinkState::online);

        m_server->setHeartbeatAnswers(false);
        m_clock->advance(10000); // unanswered heartbeat
        QCoreApplication::processEvents(); // the heartbeat goes unanswered: nothing to wait for
        QVERIFY(alice->isAlive());
        m_clock->advance(10000); // found unanswered: lost, redialled at once (it had lasted long)
        QTRY_COMPARE(link.size(), 3);
        QTRY_COMPARE(m_server->linkCount(m_alice), 1);
        run(alice->close());
    }
};

ZINDLE_TEST(TestGatewaySends)
#include "tst_gateway_sends.moc"
