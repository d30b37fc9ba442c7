#pragma once
// ImGateway: the websocket link of one signed-in account to the IM server's message
// gateway. It dials on demand, proves the link alive with heartbeats, redials with
// back-off, publishes the link state for the connection line, sends messages one at a
// time with acknowledgement, and hands pushed messages, revocations, notices and kicks
// to its owner through signals.
//
// Whoever makes a gateway closes it; a closed gateway never reopens.

#include "core/async.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/gateway_exception.h"
#include "core/gateway_frames.h"
#include "core/observable.h"
#include "core/session.h"
#include "core/text_message.h"
#include "core/push_decoder.h"

#include <QCoroTask>
#include <QObject>
#include <QRandomGenerator>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

// Frames are JSON objects inside the gateway; its users need not see the JSON library.
namespace boost::json {
class object;
class value;
} // namespace boost::json

namespace mv {

namespace json = boost::json;

// Request IDs: prefix-microseconds-random(<2^20)-counter.
class RequestIds {
public:
    RequestIds() : m_random(QRandomGenerator::securelySeeded()) {}
    QString next(const QString &prefix);
    // Uniform in [0, 1), for the back-off jitter.
    double unit() { return m_random.generateDouble(); }
    int counter() const { return m_counter; }

private:
    QRandomGenerator m_random;
    int m_counter = 0;
};

// The link as the user sees it.
enum class LinkState { connecting, online, failed };

struct GatewayWait;

// Arguments of ImGateway::sendMedia (the media is already uploaded).
struct SendMediaOptions {
    QString mediaKind{}; // "image", "voice", "video", "file"
    QString url{};
    QString name{};
    int64_t size = 0;
    int64_t seconds = 0;
    int64_t width = 0;
    int64_t height = 0;
    QString albumID{};
    int64_t albumIndex = 0;
    int64_t albumCount = 0;
    QString caption{};
    MessageQuote quote{};
    QString recvUserID{};
    QString groupID{};
    QString clientMsgID{}; // empty: a new "m-..." ID
    QString forwardId{};
};

class ImGateway : public QObject {
    Q_OBJECT
public:
    // Dials the gateway address of the build's endpoints.
    explicit ImGateway(Session session, QObject *parent = nullptr);
    // Dials the given gateway address (its query is replaced by the link parameters).
    ImGateway(Session session, QUrl address, QObject *parent = nullptr);
    ~ImGateway() override;

    const Session &session() const { return m_session; }
    // Display name written into every sent record (the user ID until the profile is known).
    QString senderName() const { return m_senderName; }
    void setSenderName(const QString &name) { m_senderName = name; }
    // Face URL written into the offline-push info of sent records.
    QString senderFace() const { return m_senderFace; }
    void setSenderFace(const QString &url) { m_senderFace = url; }

    // The published link state (observers run only on a change).
    Observable<LinkState> &state() { return m_state; }

    // Asks for the link and dials unless it is up; completes 1.5 s after the dial
    // succeeded (or after the call when the link was already up). Fails with the
    // dial's GatewayException, or with GatewayClosed when the gateway is destroyed
    // meanwhile or closes during the 1.5 s.
    QCoro::Task<void> connect();
    // The owner believes the link should be up now (window restored, retry, network back).
    void wake();
    // The device's network went up or down.
    void networkChanged(bool up);
    // Shuts the gateway for good: no timer fires and no signal is emitted afterwards;
    // sends waiting for an acknowledgement fail with GatewayClosed.
    QCoro::Task<void> close();

    // Sends one text, service or call message: the record as it stands (its client ID,
    // receiver or group — a group wins —, text, quote, mentions, card, service kind and
    // send time; a new "m-..." ID when it has none, the time of sending when it has
    // none) and answers what the server gave it. Fails with GatewayException
    // (GatewayClosed when the gateway closes meanwhile).
    // A forward ID goes with every copy of one forward run.
    QCoro::Task<SendAck> sendText(TextMessage message, QString forwardID = {});
    // A new client message ID ("m-..."), for a record made here and sent whole.
    QString newMessageID() { return m_ids.next(QStringLiteral("m")); }
    // Sends one picture, voice clip, video or file; as sendText, with a 20 s wait.
    QCoro::Task<TextMessage> sendMedia(SendMediaOptions options);
    // Writes one online-only typing (no presence) or presence ("here", "left") signal
    // when the link is up; nothing is acknowledged or stored.
    void sendSignal(const QString &recvID, const QString &groupID = {}, const QString &presence = {});

    // Read-only views of the link, for the owner's diagnostics and tests.
    bool isAlive() const { return m_alive; }
    bool isClosed() const { return m_closed; }
    bool wasKicked() const { return m_kickedOut; }
    // Why the link stopped for good without a kick ("" while it may still dial): the
    // token was refused at the handshake, or the address would carry it in the clear.
    QString refusal() const { return m_refusal; }
    int attempts() const { return m_attempts; }
    // Frames of any kind received on this gateway's connections.
    uint64_t framesReceived() const { return m_frameCount; }

signals:
    // Pushed messages, typing and presence signals included (on a later turn of the loop).
    void messages(const mv::TextMessage &message);
    // Client message IDs revoked in pushes (on a later turn of the loop).
    void revoked(const QString &clientMsgID);
    // Notifications found in pushes, by content type with the conversations their
    // detail names (none named: empty) and the group they are about (none: empty), on a
    // later turn of the loop.
    void noticed(qint64 contentType, const QStringList &conversationIDs, const QString &groupID);
    // This session was kicked off the gateway (synchronous). The gateway never redials
    // after a kick: the server drops the link and may invalidate the token.
    void kicked();
    // The server refused this session's token at the handshake (expired, invalid ...):
    // the gateway stops dialling; message is the user text (synchronous).
    void tokenRefused(const QString &message);
    // The connection came up (true) or went down (false) (synchronous).
    void link(bool up);

private:
    // Link steps.
    QCoro::Task<void> open();
    // One dial at a time: a second caller waits for the dial in progress.
    QCoro::Task<void> dial();
    QCoro::Task<void> runDial();
    QCoro::Task<void> dialQuietly();
    void kick();
    void later();
    QCoro::Task<std::optional<QString>> tokenRefusal(QUrl url);
    void stopFor(const QString &text);
    bool stopped() const { return m_kickedOut || !m_refusal.isEmpty(); }
    void beat();
    void ping();
    // One link check at a time: a second caller waits for the check in progress.
    QCoro::Task<void> check();
    QCoro::Task<void> runCheck();
    void lost();
    void publish();
    void markAlive(bool up);
    QCoro::Task<void> waitOnline();

    // Frames and sends.
    void frameArrived(uint64_t generation, const QByteArray &bytes, bool binary);
    void handleFrame(const std::optional<json::object> &frame);
    void emitPushed(const json::value &data);
    void deliverPushed();
    bool writeFrame(const QByteArray &frame);
    QCoro::Task<TextMessage> submit(QString clientMsgID, QByteArray frame, int64_t timeoutMs, TextMessage result);
    QCoro::Task<json::object> enqueueSend(QString id, QByteArray frame, int64_t timeoutMs);
    QCoro::Task<json::object> ackSend(QString id, QByteArray frame, int64_t timeoutMs);
    QCoro::Task<json::object> roundTrip(QString id, QByteArray frame, int64_t timeoutMs);

    // Waits on incoming frames and on the link coming up; close ends them all.
    std::shared_ptr<GatewayWait> waitFrame(std::function<bool(const json::object *)> match, int64_t timeoutMs,
                                           std::function<std::exception_ptr()> onTimeout);
    std::shared_ptr<GatewayWait> waitLinkUp(int64_t timeoutMs);
    // Waits ms on the process clock; fails with GatewayClosed when the gateway closes
    // or is destroyed first, so that no caller is left suspended.
    QCoro::Task<void> pause(int64_t ms);
    void dropWait(const std::shared_ptr<GatewayWait> &wait);
    void endWaits();

    void shutSocket(QWebSocket *socket);
    // A step that resumes after a wait goes on only while the gateway is still there.
    CoGuard guard() const { return CoGuard({this, m_lifetime.get()}); }

    Session m_session;
    QUrl m_address;
    QString m_senderName;
    QString m_senderFace;
    Observable<LinkState> m_state{LinkState::connecting};
    RequestIds m_ids;

    QWebSocket *m_socket = nullptr;
    ClockTimer m_heartbeatTimer;
    ClockTimer m_redialTimer;
    ClockTimer m_holdTimer;
    std::unique_ptr<QObject> m_lifetime; // gone when the gateway starts being destroyed
    SharedResult<void> m_dialing;
    bool m_dialDone = false; // the dial in progress is settling its outcome
    SharedResult<void> m_checking;
    SerialGate m_sends;
    std::vector<std::shared_ptr<GatewayWait>> m_frameWaits;
    std::vector<std::shared_ptr<GatewayWait>> m_linkWaits;

    uint64_t m_generation = 0;
    bool m_alive = false;
    bool m_closed = false;
    bool m_channelsClosed = false;
    bool m_wanted = false;
    bool m_kickedOut = false;
    QString m_refusal;
    int m_attempts = 0;
    bool m_networkUp = true;
    std::optional<int64_t> m_offlineSince;
    std::optional<int64_t> m_connectedAt;
    std::optional<int64_t> m_pingSentAt;
    std::optional<int64_t> m_graceUntil;
    int64_t m_lastFrameAt = 0;
    // What pushes brought, waiting for the next turn of the loop, frame by frame.
    struct PushBatch {
        QList<TextMessage> messages;
        QStringList revoked;
        QList<PushedNotice> notices;
    };
    std::vector<PushBatch> m_pushQueue;
    uint64_t m_frameCount = 0;   // frames of any kind, decodable or not
    uint64_t m_framesAtPing = 0; // m_frameCount when the last heartbeat was written
};

} // namespace mv

