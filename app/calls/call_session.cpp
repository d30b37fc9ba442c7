#include "calls/call_session.h"

#include "bridge/call_native.h"
#include "bridge/native_bridge.h"
#include "core/async.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "services/time_limit.h"

#include <QLoggingCategory>

namespace mv {

namespace {

Q_LOGGING_CATEGORY(lcCall, "zindle.call")

int severity(LinkQuality q)
{
    switch (q) {
    case LinkQuality::lost: return 0;
    case LinkQuality::poor: return 1;
    case LinkQuality::good: return 2;
    case LinkQuality::excellent: return 3;
    case LinkQuality::unknown: break;
    }
    return 4;
}

} // namespace

LinkQuality worseQuality(LinkQuality a, LinkQuality b)
{
    if (b == LinkQuality::unknown)
        return a;
    if (a == LinkQuality::unknown)
        return b;
    return severity(b) < severity(a) ? b : a;
}

CallSession::CallSession(ImGateway *gateway, Session session, std::shared_ptr<MediaDevices> devices, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_session(std::move(session)), m_devices(std::move(devices))
{
    m_ringTimer.setCallback([this] {
        if (m_phase != CallPhase::outgoing && m_phase != CallPhase::incoming)
            return;
        startDetached([](CallSession *self) -> QCoro::Task<void> {
            CoGuard alive(self);
            try {
                co_await self->send(QStringLiteral("timeout"));
            } catch (const std::exception &) {
                // The peer ends on its own timer.
            }
            if (alive)
                co_await self->clear();
        }(this));
    });
    if (NativeBridge *bridge = NativeBridge::instance()) {
        m_nativeActions = QObject::connect(bridge, &NativeBridge::callAction, this,
                                           [this](const QString &method, const embed::Value &arg) {
                                               // The program's own call buttons act on the
                                               // call on screen. A call of an account in the
                                               // background takes only the answer to its own
                                               // ring; every call goes when the program dies.
                                               const bool ringAnswer = m_phase == CallPhase::incoming &&
                                                                       (method == QLatin1String("accept") ||
                                                                        method == QLatin1String("reject"));
                                               if (!m_onScreen && !ringAnswer && method != QLatin1String("die"))
                                                   return;
                                               if (method == QLatin1String("accept") && !m_onScreen)
                                                   emit answerAsked();
                                               else if (method == QLatin1String("accept"))
                                                   startDetached(accept());
                                               else if (method == QLatin1String("reject"))
                                                   startDetached(reject());
                                               else if (method == QLatin1String("hangup"))
                                                   startDetached(hangup());
                                               else if (method == QLatin1String("die"))
                                                   abandon();
                                               else if (method == QLatin1String("mute"))
                                                   m_micOn == (arg.toString() == QLatin1String("true")) ? toggleMic()
                                                                                                        : void();
                                               else if (method == QLatin1String("speakerOn") && !m_speaker)
                                                   toggleSpeaker();
                                               else if (method == QLatin1String("speakerOff") && m_speaker)
                                                   toggleSpeaker();
                                           });
    }
}

CallSession::~CallSession() { dispose(); }

// ---------------------------------------------------------------- signalling

bool CallSession::trustedSignal(const TextMessage &m, const CallSignal &s, const QString &me,
                                const QString &currentPeer)
{
    // Only a direct chat, and only its real sender may speak as "from".
    if (!m.groupID().isEmpty() || m.sendID() != s.from)
        return false;
    if (s.from == me) {
        // Another device of this account: it speaks to the current peer (any peer while
        // this device has no call), in the chat with that peer.
        if (s.to == me || m.recvID() != s.to)
            return false;
        return currentPeer.isEmpty() || s.to == currentPeer;
    }
    // The peer: addressed to this account, in the chat with it; while a call runs only
    // its peer may speak of it (an invite of another call is answered "busy").
    if (s.to != me || m.recvID() != me)
        return false;
    return currentPeer.isEmpty() || s.from == currentPeer || s.action == QLatin1String("invite");
}

void CallSession::handleMessage(const TextMessage &message, const QString &face, const QString &name)
{
    const std::optional<CallSignal> s = CallSignal::tryParse(message);
    if (!s)
        return;
    const QString peer = m_phase == CallPhase::idle ? QString() : m_peer;
    if (!trustedSignal(message, *s, m_session.userID, peer)) {
        qCInfo(lcCall) << "call signal dropped:" << s->action << "of" << message.sendID();
        return;
    }
    handle(*s, face, name);
}

void CallSession::handle(const CallSignal &s, const QString &face, const QString &name)
{
    if (m_disposed)
        return;
    if (s.from == m_session.userID) {
        handleOwn(s, face, name);
        return;
    }
    if (s.action == QLatin1String("invite")) {
        if (m_phase != CallPhase::idle) {
            if (s.callID != m_callID)
                reply(s, QStringLiteral("busy"));
            return;
        }
        reset();
        m_peer = s.from;
        m_title = name;
        m_face = face;
        m_kind = s.kind;
        m_caller = s.caller.isEmpty() ? s.from : s.caller;
        m_peerMic = true;
        m_callID = s.callID;
        m_room = s.room;
        m_camOn = s.isVideo();
        m_speaker = video();
        m_frontCam = true;
        m_phase = CallPhase::incoming;
        notify();
        reply(s, QStringLiteral("ringing"));
        startDetached(presentIncoming());
        armTimeout();
        return;
    }
    if (s.callID != m_callID || m_phase == CallPhase::idle)
        return;
    if (m_phase == CallPhase::away) {
        if (s.action == QLatin1String("accept")) {
            if (!m_startedAt)
                m_startedAt = clock().nowMs();
            notify();
        } else if (s.isTerminal()) {
            startDetached(clear(false));
        }
        return;
    }
    if (s.action == QLatin1String("ringing")) {
        m_peerRinging = true;
        notify();
    } else if (s.action == QLatin1String("accept")) {
        if (m_phase == CallPhase::outgoing) {
            m_ringTimer.stop();
            startDetached(connect());
        }
    } else if (s.isTerminal()) {
        m_ending = true;
        startDetached(clear());
    }
}

void CallSession::handleOwn(const CallSignal &s, const QString &face, const QString &name)
{
    const bool sameCall = s.callID == m_callID;
    if (s.action == QLatin1String("invite")) {
        if (m_phase == CallPhase::idle)
            goAway(s, false, face, name);
    } else if (s.action == QLatin1String("accept")) {
        if (m_phase == CallPhase::idle || (m_phase == CallPhase::incoming && sameCall)) {
            goAway(s, true, face, name);
        } else if (m_phase == CallPhase::away && sameCall && !m_startedAt) {
            m_startedAt = clock().nowMs();
            notify();
        }
    } else if (s.isTerminal() && sameCall && !m_ending && m_phase != CallPhase::idle) {
        if (m_phase == CallPhase::incoming || m_phase == CallPhase::away) {
            startDetached(clear(false));
        } else {
            m_ending = true;
            startDetached(clear());
        }
    }
}

void CallSession::goAway(const CallSignal &s, bool answered, const QString &face, const QString &name)
{
    m_ringTimer.stop();
    stopRing();
    if (m_phase == CallPhase::incoming)
        startDetached(CallNative::ended());
    reset();
    m_peer = s.to;
    m_title = name;
    m_face = face;
    m_kind = s.kind;
    m_callID = s.callID;
    m_room = s.room;
    m_caller = s.caller.isEmpty() ? s.from : s.caller;
    m_camOn = false;
    m_startedAt = answered ? std::optional<int64_t>(clock().nowMs()) : std::nullopt;
    m_phase = CallPhase::away;
    m_minimized = true;
    m_ticker.setCallback([this] {
        if (m_phase != CallPhase::away)
            return;
        if (!m_startedAt && clock().nowMs() - m_awaySince > kAwayForgetMs) {
            startDetached(clear(false));
            return;
        }
        m_elapsed = secondsSinceStart();
        notify();
    });
    m_ticker.start(1000, true);
    m_awaySince = clock().nowMs();
    notify();
}

void CallSession::settleAway(const QList<TextMessage> &messages)
{
    if (m_phase != CallPhase::away || m_callID.isEmpty())
        return;
    for (const TextMessage &m : messages) {
        const auto s = CallSignal::tryParse(m);
        if (s && s->callID == m_callID && s->isTerminal()) {
            startDetached(clear(false));
            return;
        }
    }
}

QCoro::Task<void> CallSession::send(QString action, int64_t seconds)
{
    if (m_peer.isEmpty() || m_callID.isEmpty())
        co_return;
    if (!m_gateway)
        throw GatewayException(QStringLiteral("the account has no gateway"));
    CallSignal s;
    s.action = action;
    s.callID = m_callID;
    s.room = m_room;
    s.kind = m_kind;
    s.from = m_session.userID;
    s.to = m_peer;
    s.caller = m_caller.isEmpty() ? m_session.userID : m_caller;
    s.seconds = seconds;
    TextMessage::Extra x;
    x.serviceKind = QStringLiteral("call");
    const TextMessage m(s.clientMsgID(), m_session.userID, m_peer, s.encode(), 0, {}, std::move(x));
    const QString peer = m_peer;
    QPointer<ImGateway> gateway = m_gateway;
    CoGuard alive(this);
    co_await gateway->sendText(m);
    static const QStringList reported{QStringLiteral("invite"), QStringLiteral("cancel"), QStringLiteral("reject"),
                                      QStringLiteral("timeout"), QStringLiteral("busy")};
    if (alive && reported.contains(action))
        ringReport(action, peer);
}

void CallSession::reply(const CallSignal &received, const QString &action)
{
    if (!m_gateway)
        return;
    const CallSignal answer = callReply(received, action, m_session.userID);
    TextMessage::Extra x;
    x.serviceKind = QStringLiteral("call");
    const TextMessage m(QStringLiteral("call-") + action + QLatin1Char('-') + received.callID + QLatin1Char('-') +
                            m_session.userID,
                        m_session.userID, received.from, answer.encode(), 0, {}, std::move(x));
    startDetached([](QPointer<ImGateway> gateway, TextMessage message) -> QCoro::Task<void> {
        try {
            if (gateway)
                co_await gateway->sendText(message);
        } catch (const std::exception &) {
            // The caller's own timer ends its side.
        }
    }(m_gateway, m));
}

void CallSession::ringReport(const QString &action, const QString &peerID)
{
    CallRing r;
    r.action = action;
    r.callID = m_callID;
    r.face = m_gateway ? m_gateway->senderFace() : QString();
    r.kind = m_kind;
    r.name = m_gateway ? m_gateway->senderName() : QString();
    r.peerID = peerID;
    r.room = m_room;
    r.video = video();
    startDetached(m_api.ring(r, m_session));
}

void CallSession::quietMyPhone() { ringReport(QStringLiteral("elsewhere"), m_session.userID); }

void CallSession::startRing(bool outgoing)
{
    startDetached([](bool out) -> QCoro::Task<void> {
        co_await CallNative::ringStop();
        co_await CallNative::ringStart(out, QString());
    }(outgoing));
}

void CallSession::stopRing() { startDetached(CallNative::ringStop()); }

void CallSession::armTimeout() { m_ringTimer.start(kRingMs); }

QCoro::Task<void> CallSession::presentIncoming()
{
    CoGuard alive(this);
    const QString callID = m_callID, face = m_face, title = m_title;
    const bool isVideo = video();
    co_await CallNative::showIncoming(callID, face, title, isVideo);
    if (alive && m_phase == CallPhase::incoming && m_callID == callID)
        startRing(false);
}

QCoro::Task<void> CallSession::invite(QString kind, QString peer, QString title, QString face)
{
    if (m_phase != CallPhase::idle) {
        m_notice = m_phase == CallPhase::away ? L("正在另一台设备通话中，不能再打电话") : L("您已经在通话中啦！");
        notify();
        co_return;
    }
    reset();
    m_peer = peer;
    m_title = title;
    m_face = face;
    m_kind = kind == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voice");
    m_caller = m_session.userID;
    m_peerMic = true;
    m_camOn = m_speaker = video();
    m_frontCam = true;
    m_callID = m_room = callRoomName(m_session.userID, m_peer, clock().nowMs());
    m_phase = CallPhase::outgoing;
    notify();
    const int g = m_generation;
    startDetached([](CallSession *self, bool isVideo, int g) -> QCoro::Task<void> {
        CoGuard alive(self);
        co_await CallNative::requestMedia(isVideo);
        if (alive && isVideo && self->m_generation == g && self->m_phase == CallPhase::outgoing)
            co_await self->startPreview();
    }(this, video(), g));
    startDetached(CallNative::showOutgoing(m_callID, m_face, m_title, video()));
    startRing(true);
    CoGuard alive(this);
    bool sent = true;
    try {
        co_await send(QStringLiteral("invite"));
    } catch (const std::exception &e) {
        qCWarning(lcCall) << "invite not sent:" << e.what();
        sent = false;
    }
    if (!sent) {
        if (!alive)
            co_return;
        co_await clear();
        if (!alive)
            co_return;
        m_notice = L("呼叫没发出去");
        notify();
        co_return;
    }
    if (alive && m_generation == g && m_phase == CallPhase::outgoing)
        armTimeout();
}

QCoro::Task<void> CallSession::accept()
{
    if (m_phase != CallPhase::incoming)
        co_return;
    m_minimized = false;
    m_phase = CallPhase::connecting;
    m_notice.clear();
    notify();
    stopRing();
    m_ringTimer.stop();
    startDetached(CallNative::connected());
    const QString callID = m_callID;
    CoGuard alive(this);
    try {
        co_await send(QStringLiteral("accept"));
    } catch (const std::exception &e) {
        qCWarning(lcCall) << "answer not sent:" << e.what();
        if (!alive)
            co_return;
        m_notice = L("接通信号没发出去");
        notify();
        co_return;
    }
    if (!alive || m_callID != callID || m_phase != CallPhase::connecting || m_ending)
        co_return;
    quietMyPhone();
    co_await connect();
}

QCoro::Task<void> CallSession::reject()
{
    if (m_phase != CallPhase::incoming)
        co_return;
    CoGuard alive(this);
    try {
        co_await send(QStringLiteral("reject"));
    } catch (const std::exception &) {
        // The caller ends on its own timer.
    }
    if (!alive)
        co_return;
    quietMyPhone();
    co_await clear();
}

QCoro::Task<void> CallSession::hangup()
{
    if (m_phase == CallPhase::idle || m_ending)
        co_return;
    m_ending = true;
    QString action = QStringLiteral("hangup");
    switch (m_phase) {
    case CallPhase::outgoing: action = QStringLiteral("cancel"); break;
    case CallPhase::incoming: action = QStringLiteral("reject"); break;
    case CallPhase::away:
        if (m_startedAt)
            action = QStringLiteral("hangup");
        else
            action = m_caller == m_session.userID ? QStringLiteral("cancel") : QStringLiteral("reject");
        break;
    default: break;
    }
    CoGuard alive(this);
    const std::shared_ptr<SharedResult<>> sending = beginClosingSend();
    try {
        co_await send(action, secondsSinceStart());
    } catch (const std::exception &) {
        // The local side ends regardless; the peer ends on its own.
    }
    sending->settle();
    if (alive)
        co_await clear();
}

QCoro::Task<void> CallSession::dropIfLive()
{
    if (m_ending || (m_phase != CallPhase::connecting && m_phase != CallPhase::live))
        co_return;
    m_ending = true;
    CoGuard alive(this);
    const std::shared_ptr<SharedResult<>> sending = beginClosingSend();
    try {
        co_await send(QStringLiteral("drop"), secondsSinceStart());
    } catch (const std::exception &) {
    }
    sending->settle();
    if (alive)
        co_await clear();
}

void CallSession::abandon()
{
    switch (m_phase) {
    case CallPhase::idle: return;
    case CallPhase::away: startDetached(clear(false)); return;
    case CallPhase::connecting:
    case CallPhase::live: startDetached(dropIfLive()); return;
    default: startDetached(hangup()); return;
    }
}

void CallSession::leave()
{
    if (m_phase == CallPhase::away)
        abandon();
    else
        startDetached(hangup());
}

std::shared_ptr<SharedResult<>> CallSession::beginClosingSend()
{
    auto sending = std::make_shared<SharedResult<>>();
    sending->begin();
    m_closingSend = sending;
    return sending;
}

QCoro::Task<void> CallSession::leaveBeforeLinkEnds(int64_t limitMs)
{
    leave();
    // Held by this task alone: the session may be gone before the send ends.
    const std::shared_ptr<SharedResult<>> sending = m_closingSend;
    if (!sending || !sending->pending())
        co_return;
    const bool sent = co_await finishWithin(
        [](std::shared_ptr<SharedResult<>> s) -> QCoro::Task<void> { co_await s->wait(); }(sending), limitMs);
    if (!sent)
        qCWarning(lcCall) << "the call's closing signal was still under way when its link closed";
}

QCoro::Task<void> CallSession::clear(bool cue)
{
    if (m_ending && m_phase == CallPhase::idle)
        co_return;
    if (m_phase == CallPhase::away)
        cue = false;
    m_ending = true;
    const int g = ++m_generation;
    m_ringTimer.stop();
    m_ticker.stop();
    m_lostTimer.stop();
    stopRing();
    startDetached(CallNative::setProximity(false));
    if (cue)
        startDetached(CallNative::playCue(QStringLiteral("hangup")));
    startDetached(CallNative::ended());
    startDetached(stopPreview());
    std::shared_ptr<MediaRoom> room = std::move(m_room_);
    m_room_.reset();
    for (const auto &c : std::as_const(m_roomLinks))
        QObject::disconnect(c);
    m_roomLinks.clear();
    m_phase = CallPhase::idle;
    m_minimized = false;
    notify();
    CoGuard alive(this);
    if (room) {
        try {
            co_await room->disconnect();
        } catch (const std::exception &) {
        }
    }
    if (!alive || m_generation != g)
        co_return;
    m_peer.clear();
    m_title.clear();
    m_face.clear();
    m_caller.clear();
    m_callID.clear();
    m_room.clear();
    m_notice.clear();
    m_kind = QStringLiteral("voice");
    m_peerMic = m_micOn = true;
    m_camOn = m_speaker = m_peerRinging = false;
    m_startedAt.reset();
    m_elapsed = 0;
    m_ending = m_joining = m_peerJoined = m_micBlocked = m_camBlocked = false;
    m_peerMicBlocked = m_peerCamBlocked = m_askLater = false;
    notify();
}

void CallSession::reset()
{
    ++m_generation;
    m_notice.clear();
    m_peerRinging = false;
    m_elapsed = 0;
    m_startedAt.reset();
    m_caller.clear();
    m_peerMic = m_micOn = true;
    m_speaker = false;
    m_frontCam = true;
    m_ending = m_joining = m_peerJoined = false;
    m_myQuality = m_peerQuality = LinkQuality::unknown;
    m_lostTimer.stop();
    m_micBlocked = m_camBlocked = m_peerMicBlocked = m_peerCamBlocked = m_askLater = false;
}

void CallSession::notify()
{
    if (m_disposed)
        return;
    const bool awake = m_phase != CallPhase::idle && m_phase != CallPhase::away;
    if (m_awake != awake) {
        m_awake = awake;
        CallNative::keepAwake(awake);
    }
    emit changed();
}

int64_t CallSession::secondsSinceStart() const
{
    return m_startedAt ? std::max<int64_t>(0, (clock().nowMs() - *m_startedAt) / 1000) : 0;
}

void CallSession::minimize()
{
    if (m_phase != CallPhase::idle && !m_minimized) {
        m_minimized = true;
        notify();
    }
}

void CallSession::expand()
{
    if (m_minimized) {
        m_minimized = false;
        notify();
    }
}

void CallSession::openSettings() { CallNative::openSettings(); }

void CallSession::lifecycleChanged(const QString &state)
{
    if (state == QLatin1String("detached"))
        abandon();
    else if (state == QLatin1String("resumed"))
        startDetached(recheckMedia());
}

void CallSession::dispose()
{
    if (m_disposed)
        return;
    m_ringTimer.stop();
    m_ticker.stop();
    m_lostTimer.stop();
    QObject::disconnect(m_nativeActions);
    stopRing();
    startDetached(CallNative::setProximity(false));
    if (m_awake.value_or(false))
        CallNative::keepAwake(false);
    if (m_previewTrack) {
        m_previewTrack->stop();
        m_previewTrack.reset();
    }
    for (const auto &c : std::as_const(m_roomLinks))
        QObject::disconnect(c);
    m_roomLinks.clear();
    if (std::shared_ptr<MediaRoom> room = std::move(m_room_)) {
        m_room_.reset();
        startDetached([](std::shared_ptr<MediaRoom> room) -> QCoro::Task<void> {
            try {
                co_await room->disconnect();
            } catch (const std::exception &) {
            }
        }(room));
    }
    startDetached(CallNative::ended());
    m_disposed = true;
}

} // namespace mv
