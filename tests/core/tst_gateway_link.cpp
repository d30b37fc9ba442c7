// The gateway link on loopback with virtual time: dialling, heartbeats and loss,
// back-off, the published link state, wake and network changes, kicks, close, and the
// frames that arrive on the link.

#include "test_main.h"
#include "wire_builders.h"
#include "tst_gateway_support.h"

#include "core/clock.h"
#include "core/friendly_error.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/proto_codec.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace mv;
using gwtest::FakeGateway;
using gwtest::run;

namespace {

Session aliceSession()
{
    Session s;
    s.userID = QStringLiteral("u1");
    s.token = QStringLiteral("t+k/=");
    return s;
}

using zt::varintOf;
using zt::ld;
QByteArray textRecord(const QByteArray &id, const QByteArray &text)
{
    return ld("0a", "u2") + ld("12", "u1") + ld("22", id) + QByteArray::fromHex("5865") + ld("62", text);
}
// The content of a revocation notice naming the revoked message in its detail text.
QByteArray revokeContent(const char *revokedId)
{
    json::object detail;
    detail["clientMsgID"] = revokedId;
    json::object content;
    content["detail"] = json::string(toJsonBytes(detail).constData());
    return toJsonBytes(content);
}
QByteArray pushFrame(const QByteArray &push)
{
    json::object o;
    o["reqIdentifier"] = 2001;
    o["data"] = json::string(push.toBase64().constData());
    return toJsonBytes(o);
}

} // namespace

class TestGatewayLink : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualClock> m_clock;

    std::unique_ptr<ImGateway> gateway(const QUrl &url)
    {
        return std::make_unique<ImGateway>(aliceSession(), url);
    }
    // Connects and waits for the 1.5 s settle time on the virtual clock.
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
    }
    void cleanup()
    {
        Clock::install(nullptr);
        m_clock.reset();
    }

    void dialsWithParametersInOrder()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        QUrl address = fake.url();
        address.setQuery(QStringLiteral("stale=1"));
        auto gw = gateway(address);
        QCOMPARE(gw->state().value(), LinkState::connecting);
        auto done = run(gw->connect());
        QTRY_COMPARE(fake.dials.size(), 1);
        const auto items = QUrlQuery(fake.dials.first()).queryItems(QUrl::FullyDecoded);
        QStringList keys;
        for (const auto &[k, v] : items)
            keys << k;
        QCOMPARE(keys, (QStringList{"sendID", "token", "platformID", "operationID", "sdkType", "isBackground"}));
        QCOMPARE(items[0].second, QStringLiteral("u1"));
        QCOMPARE(items[1].second, QStringLiteral("t+k/="));
        QCOMPARE(items[2].second, QStringLiteral("5"));
        QVERIFY2(QRegularExpression(QStringLiteral("^conn-\\d+-\\d+-1$")).match(items[3].second).hasMatch(),
                 qPrintable(items[3].second));
        QCOMPARE(items[4].second, QStringLiteral("js"));
        QCOMPARE(items[5].second, QStringLiteral("false"));

        QTRY_VERIFY(gw->isAlive());
        QCOMPARE(gw->state().value(), LinkState::online);
        // connect completes 1.5 s after the dial succeeded.
        m_clock->advance(1499);
        QVERIFY(!done->done);
        m_clock->advance(1);
        QVERIFY(done->done);
        QCOMPARE(done->kind, QString());
        run(gw->close());
    }

    void heartbeatEveryTenSecondsInBinaryFrames()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QVERIFY(connectNow(*gw));
        QTRY_COMPARE(fake.framesOf(1001).size(), 1); // one at once, when the link came up at 0
        m_clock->advance(8499);
        QVERIFY(fake.roundTrip());
        QCOMPARE(fake.framesOf(1001).size(), 1);
        m_clock->advance(1);
        QTRY_COMPARE(fake.framesOf(1001).size(), 2);
        m_clock->advance(10000);
        QTRY_COMPARE(fake.framesOf(1001).size(), 3);
        const json::object ping = fake.framesOf(1001).last();
        QCOMPARE(jsonText(ping, "token"), QStringLiteral("t+k/="));
        QCOMPARE(jsonText(ping, "sendID"), QStringLiteral("u1"));
        // A valid request, not empty data: the newest-sequence request naming the user.
        QCOMPARE(QByteArray::fromBase64(jsonText(ping, "data").toLatin1()), QByteArray("\x0a\x02u1", 4));
        QVERIFY(jsonText(ping, "operationID").startsWith(u"ping-"));
        QVERIFY(jsonText(ping, "msgIncr").startsWith(u"ping-"));
        QVERIFY(jsonText(ping, "operationID") != jsonText(ping, "msgIncr"));
        QVERIFY(fake.textFrames.isEmpty());
        QCOMPARE(fake.dials.size(), 1);
        run(gw->close());
    }

    void unansweredHeartbeatLosesTheLink()
    {
        FakeGateway fake;
        fake.answerPings = false;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QSignalSpy link(gw.get(), &ImGateway::link);
        QVERIFY(connectNow(*gw)); // t = 1.5 s, first heartbeat at 0 unanswered
        m_clock->advance(8500);   // t = 10 s: the next beat finds the first unanswered
        QTRY_COMPARE(link.size(), 3); // up, down, and up again at once (it had lasted 10 s)
        QCOMPARE(link[1].first().toBool(), false);
        QCOMPARE(link[2].first().toBool(), true);
        QCOMPARE(fake.dials.size(), 2);
        QCOMPARE(gw->attempts(), 0);
        run(gw->close());
    }

    void anyFrameKeepsTheLinkAlive()
    {
        FakeGateway fake;
        fake.answerPings = false;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QVERIFY(connectNow(*gw));
        for (int i = 1; i <= 4; ++i) {
            m_clock->advance(5000);
            fake.send("[\"not a frame of ours\"]");
            QTRY_COMPARE(gw->framesReceived(), uint64_t(i));
            m_clock->advance(5000);
            QVERIFY(fake.roundTrip());
            QVERIFY(gw->isAlive());
        }
        QCOMPARE(fake.dials.size(), 1);
        // Silence from now on: lost at the beat after the next.
        m_clock->advance(10000);
        QTRY_VERIFY(!gw->isAlive() || fake.dials.size() == 2);
        run(gw->close());
    }

    void backoffWithinJitterBounds()
    {
        const QUrl refused = gwtest::refusedUrl();
        auto gw = gateway(refused);
        auto done = run(gw->connect());
        QTRY_VERIFY(done->done);
        QCOMPARE(done->kind, QStringLiteral("gateway"));
        QCOMPARE(done->error, friendlyError(QStringLiteral("Connection refused")));
        QCOMPARE(gw->attempts(), 1);
        const int64_t bases[] = {1000, 2000, 4000, 8000, 15000, 15000};
        for (int n = 1; n <= 6; ++n) {
            const int64_t base = bases[n - 1];
            m_clock->advance(base * 8 / 10 - 1);
            QVERIFY(gwtest::probeDial(refused));
            QCOMPARE(gw->attempts(), n);
            m_clock->advance(base * 4 / 10 + 1);
            QTRY_COMPARE(gw->attempts(), n + 1);
        }
        run(gw->close());
    }

    void firstConnectToSilentServerFailsAfterEightSeconds()
    {
        gwtest::SilentServer silent;
        QVERIFY(silent.listen());
        auto gw = gateway(silent.url());
        auto done = run(gw->connect());
        QTRY_COMPARE(silent.connections(), 1);
        m_clock->advance(7999);
        QCoreApplication::processEvents(); // only the virtual time-out ends this dial
        QVERIFY(!done->done);
        QCOMPARE(gw->state().value(), LinkState::connecting);
        m_clock->advance(1);
        QTRY_VERIFY(done->done);
        QCOMPARE(done->kind, QStringLiteral("gateway"));
        QCOMPARE(done->error, friendlyError(QStringLiteral("timeout")));
        // The outage has reached 8 s: failed, and a redial is already due about 1 s later.
        QCOMPARE(gw->state().value(), LinkState::failed);
        m_clock->advance(1200);
        QTRY_COMPARE(silent.connections(), 2);
        run(gw->close());
    }

    void stableConnectionDropIsHeldBackThenConnecting()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QVERIFY(connectNow(*gw));
        QTRY_COMPARE(gw->framesReceived(), uint64_t(1)); // the first heartbeat is answered
        m_clock->advance(10500); // up for 12 s
        QVERIFY(fake.roundTrip());
        QVERIFY(gw->isAlive());
        fake.stop();
        fake.dropAll();
        QTRY_COMPARE(gw->attempts(), 1); // dropped, redialled at once, refused
        QCOMPARE(gw->state().value(), LinkState::online);
        m_clock->advance(799);
        QCOMPARE(gw->state().value(), LinkState::online);
        m_clock->advance(1);
        QCOMPARE(gw->state().value(), LinkState::connecting);
        run(gw->close());
    }

    void shortConnectionDropBacksOff()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QVERIFY(connectNow(*gw));
        m_clock->advance(1500); // up for 3 s
        fake.dropAll();
        QTRY_VERIFY(!gw->isAlive());
        QCOMPARE(gw->attempts(), 1);
        m_clock->advance(799);
        QVERIFY(gwtest::probeDial(fake.url()));
        QCOMPARE(fake.dials.size(), 2); // the probe is the second
        m_clock->advance(401);
        QTRY_VERIFY(gw->isAlive());
        QCOMPARE(fake.dials.size(), 3);
        QCOMPARE(gw->state().value(), LinkState::online);
        run(gw->close());
    }

    void threeFailuresShowFailedAndWakeGivesGrace()
    {
        auto gw = gateway(gwtest::refusedUrl());
        auto done = run(gw->connect());
        QTRY_VERIFY(done->done);
        QCOMPARE(gw->state().value(), LinkState::connecting); // one failure, no time passed
        m_clock->advance(1200);
        QTRY_COMPARE(gw->attempts(), 2);
        QCOMPARE(gw->state().value(), LinkState::connecting);
        m_clock->advance(2400);
        QTRY_COMPARE(gw->attempts(), 3);
        QCOMPARE(gw->state().value(), LinkState::failed); // outage only 3.6 s

        gw->wake();
        QCOMPARE(gw->state().value(), LinkState::connecting);
        QTRY_COMPARE(gw->attempts(), 1);
        QCOMPARE(gw->state().value(), LinkState::connecting);
        m_clock->advance(1200);
        QTRY_COMPARE(gw->attempts(), 2);
        QCOMPARE(gw->state().value(), LinkState::connecting); // still within the 1.5 s grace
        run(gw->close());
    }

    void networkDownAfterFailedAttemptShowsFailed()
    {
        auto gw = gateway(gwtest::refusedUrl());
        auto done = run(gw->connect());
        QTRY_VERIFY(done->done);
        QCOMPARE(gw->state().value(), LinkState::connecting);
        gw->networkChanged(false);
        QCOMPARE(gw->state().value(), LinkState::failed);
        run(gw->close());
    }

    void networkDownWhileUpRunsLinkCheck()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QVERIFY(connectNow(*gw));
        QTRY_COMPARE(gw->framesReceived(), uint64_t(1));
        gw->networkChanged(false); // check: a ping that the server answers
        QTRY_COMPARE(fake.framesOf(1001).size(), 2);
        QTRY_COMPARE(gw->framesReceived(), uint64_t(2));
        m_clock->advance(3000);
        QVERIFY(fake.roundTrip());
        QVERIFY(gw->isAlive());
        QCOMPARE(gw->state().value(), LinkState::online);

        fake.answerPings = false;
        gw->networkChanged(false);
        QTRY_COMPARE(fake.framesOf(1001).size(), 3);
        m_clock->advance(2999);
        QVERIFY(fake.roundTrip());
        QVERIFY(gw->isAlive());
        m_clock->advance(1);
        QVERIFY(!gw->isAlive());
        run(gw->close());
    }

    void undecodableFrameAnswersLinkCheck()
    {
        FakeGateway fake;
        fake.answerPings = false;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QVERIFY(connectNow(*gw));
        gw->networkChanged(false);
        QTRY_COMPARE(fake.framesOf(1001).size(), 2);
        fake.send("[1,2,3]");
        QTRY_COMPARE(gw->framesReceived(), uint64_t(1));
        m_clock->advance(3000);
        QVERIFY(fake.roundTrip());
        QVERIFY(gw->isAlive());
        run(gw->close());
    }

    void twoWakesDuringADialStartOneDial()
    {
        gwtest::SilentServer silent;
        QVERIFY(silent.listen());
        auto gw = gateway(silent.url());
        auto done = run(gw->connect());
        gw->wake();
        gw->wake();
        QTRY_COMPARE(silent.connections(), 1);
        QVERIFY(gwtest::probeDial(silent.url(), [&] { return silent.connections() >= 2; }));
        QCOMPARE(silent.connections(), 2); // the probe is the second
        run(gw->close());
    }

    void kickedFrameLeavesLinkUpButStopsRedials()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QSignalSpy kicked(gw.get(), &ImGateway::kicked);
        QVERIFY(connectNow(*gw));
        fake.send(R"({"reqIdentifier":2002})");
        QTRY_COMPARE(kicked.size(), 1);
        QVERIFY(gw->isAlive());
        QCOMPARE(gw->state().value(), LinkState::online);
        fake.dropAll();
        QTRY_VERIFY(!gw->isAlive());
        m_clock->advance(60000);
        QVERIFY(gwtest::probeDial(fake.url()));
        QCOMPARE(fake.dials.size(), 2); // the probe is the second
        QCOMPARE(gw->state().value(), LinkState::failed);
        auto again = run(gw->connect());
        QTRY_VERIFY(again->done);
        QCOMPARE(again->kind, QStringLiteral("gateway"));
        QCOMPARE(again->error, friendlyError(QStringLiteral("TokenKickedError")));
        QCOMPARE(fake.dials.size(), 2); // still only the gateway's first and the probe
        run(gw->close());
    }

    void closeSilencesEverything()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QVERIFY(connectNow(*gw));
        QSignalSpy link(gw.get(), &ImGateway::link);
        QSignalSpy messages(gw.get(), &ImGateway::messages);
        auto closing = run(gw->close());
        QVERIFY(closing->done);
        QCOMPARE(link.size(), 1);
        QCOMPARE(link.first().first().toBool(), false);
        QCOMPARE(m_clock->pending(), 0); // no timer left to fire

        run(gw->connect());
        gw->wake();
        gw->networkChanged(true);
        gw->networkChanged(false);
        fake.send(pushFrame(ld("0a", ld("12", ld("0a", textRecord("m1", "hi"))))));
        m_clock->advance(60000);
        QVERIFY(gwtest::probeDial(fake.url()));
        QCOMPARE(fake.dials.size(), 2); // the probe is the second
        QCOMPARE(link.size(), 1);
        QCOMPARE(messages.size(), 0);
        QVERIFY(!gw->isAlive());
    }

    void pushHandsOnMessagesThenRevocationsThenNotices()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QStringList events;
        QObject::connect(gw.get(), &ImGateway::messages, gw.get(),
                         [&](const TextMessage &m) { events << QStringLiteral("m:") + m.clientMsgID(); });
        QObject::connect(gw.get(), &ImGateway::revoked, gw.get(),
                         [&](const QString &id) { events << QStringLiteral("r:") + id; });
        QObject::connect(gw.get(), &ImGateway::noticed, gw.get(),
                         [&](qint64 t) { events << QStringLiteral("n:") + QString::number(t); });
        QVERIFY(connectNow(*gw));

        const QByteArray revoke = ld("0a", "u2") + ld("22", "rv") + QByteArray::fromHex("58b510") +
                                  ld("62", revokeContent("m0"));
        const QByteArray joined = ld("0a", "u3") + ld("1a", "g1") + ld("22", "n1") + QByteArray::fromHex("58e60b") +
                                  ld("62", R"({"entrantUser":{"nickname":"Cy"}})");
        const QByteArray push =
            ld("0a", ld("0a", "si_u1_u2") + ld("12", ld("0a", textRecord("m1", "one")) + ld("0a", revoke) +
                                                         ld("0a", textRecord("m2", "two")))) +
            ld("12", ld("0a", "sg_g1") + ld("12", ld("0a", joined)));
        fake.send(pushFrame(push));
        QTRY_COMPARE(events.size(), 5);
        QCOMPARE(events, (QStringList{"m:m1", "m:m2", "m:n1", "r:m0", "n:1510"}));
        run(gw->close());
    }

    void badFramesAreDroppedAndTheLinkStays_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("JSON array") << QByteArray("[1]");
        QTest::newRow("not JSON") << QByteArray("{{{");
        QTest::newRow("not UTF-8") << QByteArray("{\"reqIdentifier\":2001,\"data\":\"\xff\"}");
        QTest::newRow("push without data") << QByteArray(R"({"reqIdentifier":2001})");
        QTest::newRow("push data not Base64") << QByteArray(R"({"reqIdentifier":2001,"data":"***"})");
        QTest::newRow("push data a number") << QByteArray(R"({"reqIdentifier":2001,"data":12})");
        QTest::newRow("truncated push") << pushFrame(ld("0a", ld("12", ld("0a", textRecord("m1", "hi")))).chopped(3));
        QTest::newRow("group wire type") << pushFrame(QByteArray::fromHex("0b0c"));
        QTest::newRow("overlong varint") << pushFrame(QByteArray(11, '\xff'));
        QTest::newRow("unknown identifier") << QByteArray(R"({"reqIdentifier":"9999x"})");
    }
    void badFramesAreDroppedAndTheLinkStays()
    {
        QFETCH(QByteArray, frame);
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QSignalSpy messages(gw.get(), &ImGateway::messages);
        QVERIFY(connectNow(*gw));
        QTRY_COMPARE(gw->framesReceived(), uint64_t(1));
        fake.send(frame);
        QTRY_COMPARE(gw->framesReceived(), uint64_t(2));
        // A good push afterwards still arrives on the same link.
        fake.send(pushFrame(ld("0a", ld("12", ld("0a", textRecord("m9", "fine"))))));
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().value<TextMessage>().clientMsgID(), QStringLiteral("m9"));
        QVERIFY(gw->isAlive());
        QCOMPARE(fake.dials.size(), 1);
        run(gw->close());
    }

    void textFramesAreReadToo()
    {
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        QSignalSpy messages(gw.get(), &ImGateway::messages);
        QVERIFY(connectNow(*gw));
        fake.sendText(QString::fromUtf8(pushFrame(ld("0a", ld("12", ld("0a", textRecord("m1", "文字")))))));
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().value<TextMessage>().text(), QStringLiteral("文字"));
        run(gw->close());
    }

    // The token rides in the dial's query: plain ws goes only to this machine. A dial to
    // any other host fails with a clear text, reaches no socket and is not repeated.
    void plainWebSocketOnlyToThisMachine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("host name") << QHostInfo::localHostName();
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                QTest::newRow("non-loopback address") << a.toString();
                break;
            }
        }
    }
    void plainWebSocketOnlyToThisMachine()
    {
        QFETCH(QString, host);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::Any, 0));
        int connections = 0;
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            while (QTcpSocket *s = listener.nextPendingConnection()) {
                ++connections;
                s->deleteLater();
            }
        });
        const QUrl address(QStringLiteral("ws://%1:%2/ws").arg(host).arg(listener.serverPort()));
        for (const MvLang lang : {MvLang::en, MvLang::zh}) {
            mvApplyLang(lang);
            auto gw = gateway(address);
            auto done = run(gw->connect());
            QTRY_VERIFY(done->done);
            QCOMPARE(done->kind, QStringLiteral("gateway"));
            QCOMPARE(done->error, L("连接地址不安全，已停止连接"));
            run(gw->close());
        }
        auto gw = gateway(address);
        run(gw->connect());
        QCOMPARE(gw->state().value(), LinkState::failed);
        m_clock->advance(60000);
        gw->wake();
        QVERIFY(gwtest::probeDial(address));
        QCOMPARE(connections, 1); // the probe alone
        run(gw->close());
    }

    // A dial refused for its token (1501-1507 in the body of the failed upgrade) is final
    // for that token, like a kick: its text is told, and nothing redials. Any other refusal
    // is an ordinary failed dial.
    void tokenRefusedAtTheHandshake_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text"); // "" for an ordinary failure
        QTest::newRow("expired") << QByteArray(R"({"errCode":1501,"errMsg":"TokenExpiredError","errDlt":""})")
                                 << QStringLiteral("登录已过期，请重新登录");
        QTest::newRow("kicked, code as text") << QByteArray(R"({"errCode":"1506","errMsg":"","errDlt":""})")
                                              << QStringLiteral("这个账号已在其他设备登录");
        QTest::newRow("not existing") << QByteArray(R"({"errCode":1507,"errMsg":"TokenNotExistError"})")
                                      << QStringLiteral("登录已失效，请重新登录");
        QTest::newRow("other refusal") << QByteArray(R"({"errCode":1001,"errMsg":"ArgsError"})") << QString();
        QTest::newRow("no JSON") << QByteArray("Unauthorized") << QString();
    }
    void tokenRefusedAtTheHandshake()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        gwtest::RefusingServer refuser(401, body);
        QVERIFY(refuser.listen());
        auto gw = gateway(refuser.url());
        QSignalSpy refused(gw.get(), &ImGateway::tokenRefused);
        auto done = run(gw->connect());
        QTRY_VERIFY(done->done);
        QCOMPARE(done->kind, QStringLiteral("gateway"));
        if (text.isEmpty()) {
            QVERIFY(done->error != L("登录已过期，请重新登录"));
            QCOMPARE(refused.size(), 0);
            const int seen = refuser.connections();
            m_clock->advance(2000); // the back-off redials
            QTRY_VERIFY(refuser.connections() > seen);
        } else {
            QCOMPARE(done->error, L(text));
            QCOMPARE(refused.size(), 1);
            QCOMPARE(refused.first().first().toString(), L(text));
            QCOMPARE(gw->refusal(), L(text));
            QCOMPARE(gw->state().value(), LinkState::failed);
            const int seen = refuser.connections(); // the dial and the read of its answer
            m_clock->advance(120000);
            gw->wake();
            QVERIFY(gwtest::probeDial(refuser.url()));
            QCOMPARE(refuser.connections(), seen + 1); // the probe alone
            const TextMessage record(QStringLiteral("m-x"), QStringLiteral("u1"), QStringLiteral("u2"),
                                     QStringLiteral("x"), 0, QString());
            auto send = run(gw->sendText(record));
            QTRY_VERIFY(send->done);
            QCOMPARE(send->error, L(text));
        }
        run(gw->close());
    }

    void destroyedWhileDialling()
    {
        gwtest::SilentServer silent;
        QVERIFY(silent.listen());
        auto gw = gateway(silent.url());
        auto done = run(gw->connect());
        QTRY_COMPARE(silent.connections(), 1);
        gw.reset();
        m_clock->advance(20000);
        QTRY_VERIFY(done->done);
        QCOMPARE(done->kind, QStringLiteral("closed"));
    }

    // The 1.5 s after a dial are a wait of the gateway: its close or its end finishes
    // connect() and its caller at once, with no timer left behind.
    void endedDuringTheSettleTime_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("destroyed") << true;
        QTest::newRow("closed") << false;
    }
    void endedDuringTheSettleTime()
    {
        QFETCH(bool, destroy);
        FakeGateway fake;
        QVERIFY(fake.listen());
        auto gw = gateway(fake.url());
        auto done = run(gw->connect());
        QTRY_VERIFY(gw->isAlive());
        m_clock->advance(1000);
        QVERIFY(!done->done);
        if (destroy)
            gw.reset();
        else
            run(gw->close());
        QVERIFY(done->done);
        QCOMPARE(done->kind, QStringLiteral("closed"));
        QCOMPARE(m_clock->pending(), 0);
    }
};

ZINDLE_TEST(TestGatewayLink)
#include "tst_gateway_link.moc"
