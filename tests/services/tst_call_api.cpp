// The call service client against the local service: ring reports, the media-room ticket
// with its address rewrite and errors, and a ticket refused to anyone but the two parties
// of a call.

#include "test_main.h"

#include "social_fixture.h"

#include "core/call_signal.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "services/call_api.h"

#include <QMessageAuthenticationCode>
#include <QTest>

using namespace mv;
using namespace st;

namespace callapi {

// Sends the invite of a call from one account to another through the gateway.
void sendInvite(const Account &from, const Account &to, const QString &room)
{
    ImGateway gw(from.session);
    QVERIFY(succeeds(gw.connect()));
    CallSignal s;
    s.action = QStringLiteral("invite");
    s.callID = room;
    s.room = room;
    s.from = from.userID;
    s.to = to.userID;
    s.caller = from.userID;
    TextMessage::Extra x;
    x.serviceKind = QStringLiteral("call");
    const TextMessage m(s.clientMsgID(), from.userID, to.userID, s.encode(), 0, {}, std::move(x));
    auto sent = st::settle(gw.sendText(m));
    QVERIFY(sent->done && !sent->error);
    (void)st::settle(gw.close());
}

// The claims of a JSON web token, and whether its HS256 signature holds for the secret.
std::optional<json::object> claimsOf(const QString &token, const QByteArray &secret)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto opts = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QByteArray input = (parts[0] + QLatin1Char('.') + parts[1]).toLatin1();
    const QByteArray mac = QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256);
    if (mac.toBase64(opts) != parts[2].toLatin1())
        return std::nullopt;
    return parseJsonObject(QByteArray::fromBase64(parts[1].toLatin1(), opts));
}

} // namespace callapi

class TestCallApi : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_service = std::make_unique<Service>();
        m_ann = m_service->account(QStringLiteral("ann"));
        m_bob = m_service->account(QStringLiteral("bob"));
        m_cat = m_service->account(QStringLiteral("cat"));
        m_service->server.makeFriends(m_ann.userID, m_bob.userID);
    }
    void cleanup() { m_service.reset(); }

    void ringReportsAreKeptAndNeverFail()
    {
        CallApi api;
        CallRing r{QStringLiteral("invite"), QStringLiteral("c1"), QString(), QStringLiteral("video"),
                   QStringLiteral("Ann"),   m_bob.userID,         QStringLiteral("c1"), true};
        QVERIFY(succeeds(api.ring(r, m_ann.session)));
        CallRing elsewhere = r;
        elsewhere.action = QStringLiteral("elsewhere");
        elsewhere.peerID = m_bob.userID;
        QVERIFY(succeeds(api.ring(elsewhere, m_bob.session)));
        // Refused by the service (not a friend; "elsewhere" naming someone else): still no
        // failure reaches the caller, and nothing is kept.
        CallRing stranger = r;
        stranger.peerID = m_cat.userID;
        QVERIFY(succeeds(api.ring(stranger, m_ann.session)));
        CallRing forged = elsewhere;
        forged.peerID = m_ann.userID;
        QVERIFY(succeeds(api.ring(forged, m_bob.session)));
        // A transport failure is swallowed too.
        m_service->server.answerPath(QStringLiteral("/svc/call/ring"), 500);
        QVERIFY(succeeds(api.ring(r, m_ann.session)));

        const QList<devserver::CallRingReport> rings = m_service->server.callRings();
        QCOMPARE(rings.size(), 2);
        QCOMPARE(rings[0].userID, m_ann.userID);
        QCOMPARE(rings[0].peerID, m_bob.userID);
        QCOMPARE(rings[0].action, QStringLiteral("invite"));
        QVERIFY(rings[0].video);
        QCOMPARE(rings[1].action, QStringLiteral("elsewhere"));
        QVERIFY(rings[1].silencedOwnDevices);
    }

    void ticketOfAParty_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // empty: the build's media server address
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("loopback") << QStringLiteral("ws://127.0.0.1:7880") << QString();
        QTest::newRow("localhost") << QStringLiteral("ws://localhost:7880") << QString();
        QTest::newRow("elsewhere") << QStringLiteral("wss://media.example.org") << QStringLiteral("wss://media.example.org");
    }
    void ticketOfAParty()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        devserver::CallServiceSettings settings = m_service->server.callService();
        settings.url = configured;
        m_service->server.setCallService(settings);
        const QString room = callRoomName(m_ann.userID, m_bob.userID, 42);
        callapi::sendInvite(m_ann, m_bob, room);
        CallApi api;
        for (const Account *who : {&m_ann, &m_bob}) {
            const Account &peer = who == &m_ann ? m_bob : m_ann;
            const CallTicket t = valueOf(api.token(peer.userID, room, who->session));
            QCOMPARE(t.url, expected.isEmpty() ? Endpoints::livekit() : expected);
            const auto claims = callapi::claimsOf(t.token, settings.apiSecret);
            QVERIFY2(claims, qPrintable(t.token));
            QCOMPARE(jsonText(*claims, "sub"), who->userID);
            QCOMPARE(jsonText(*claims, "iss"), settings.apiKey);
            const json::object video = jsonMap(*claims, "video");
            QCOMPARE(jsonText(video, "room"), room);
            for (const char *grant : {"roomJoin", "canPublish", "canSubscribe", "canPublishData", "canUpdateOwnMetadata"})
                QVERIFY2(jsonTrue(video, grant), grant);
            QVERIFY(jsonInt(*claims, "exp") > jsonInt(*claims, "nbf"));
        }
    }

    void ticketRefusals()
    {
        const QString room = callRoomName(m_ann.userID, m_bob.userID, 7);
        callapi::sendInvite(m_ann, m_bob, room);
        CallApi api;
        // A third user, naming either party, is no party of the call.
        QVERIFY(failureOf(api.token(m_ann.userID, room, m_cat.session)));
        QVERIFY(failureOf(api.token(m_bob.userID, room, m_cat.session)));
        // A party asking for another room.
        QVERIFY(failureOf(api.token(m_bob.userID, room + QStringLiteral("x"), m_ann.session)));

        // No token in the reply: the service's fault, in the user's language.
        devserver::CallServiceSettings settings = m_service->server.callService();
        settings.emptyToken = true;
        m_service->server.setCallService(settings);
        const auto empty = failureOf(api.token(m_bob.userID, room, m_ann.session));
        QVERIFY(empty);
        QCOMPARE(empty->message, QStringLiteral("通话服务没有返回凭证"));
        mvApplyLang(MvLang::en);
        const auto english = failureOf(api.token(m_bob.userID, room, m_ann.session));
        mvApplyLang(MvLang::zh);
        QVERIFY(english);
        QVERIFY2(!english->message.isEmpty() && english->message != empty->message, qPrintable(english->message));
    }

private:
    std::unique_ptr<Service> m_service;
    Account m_ann, m_bob, m_cat;
};

ZINDLE_TEST(TestCallApi)
#include "tst_call_api.moc"
