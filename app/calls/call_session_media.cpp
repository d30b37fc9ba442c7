// The media side of the call session: consent, the join with its attempts and time
// limit, the room's events, the link quality, and the controls.

#include "calls/call_session.h"
#include "calls/livekit_room.h"

#include "bridge/bridge.h"
#include "bridge/call_native.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/time_limit.h"

#include <QLoggingCategory>

namespace mv {

namespace {

Q_LOGGING_CATEGORY(lcMedia, "zindle.call.media")

// Whether consent for the call's media was never asked.
bool undeterminedFor(const MediaConsent &c, bool video)
{
    // The camera counts in a video call only: with the microphone granted and the camera
    // undetermined, a voice call gives false and a video call true.
    return c.mic == QLatin1String("undetermined") || (video && c.cam == QLatin1String("undetermined"));
}

// Asks for the consent, then reads it afresh.
QCoro::Task<MediaConsent> askMedia(bool video)
{
    co_await CallNative::requestMedia(video);
    co_return co_await CallNative::mediaStatus();
}

// What joinRoom() throws for a join that ran too long, went stale or lost its room. Its words go
// to the log; the user gets the general line from joinFailureText().
class JoinError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Picks the words for the last failed attempt. A ChatApiException brings its own message; a
// JoinError or a null pointer ends at the general line.
QString joinFailureText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ChatApiException &e) {
        return e.message;
    } catch (const std::exception &) {
    }
    return L("媒体连不上，请再试一次");
}

} // namespace

// Joins the call's room in up to three attempts. joinRoom() throws to ask for another attempt and
// returns when the join succeeded or no longer matters. When all three fail, "cancel" is sent, the
// session is cleared and the reason is left as the notice.
QCoro::Task<void> CallSession::connect()
{
    if (m_joining || m_phase == CallPhase::live || m_ending)
        co_return;
    m_joining = true;
    // Marks this join. joinRoom() and the room's event handlers compare the number with
    // m_generation, so what an older join brings in late is dropped.
    const int g = ++m_generation;
    m_minimized = false;
    m_phase = CallPhase::connecting;
    m_notice.clear();
    notify();
    // The session may be gone when a wait ends, so alive is tested first, before any member is
    // read.
    CoGuard alive(this);
    // Must come before the join: joinRoom() reads the blocked flags set here to choose what to
    // publish.
    co_await settleMedia();
    if (!alive || m_generation != g || m_ending)
        co_return;
    stopRing();
    std::exception_ptr last;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (!alive || m_generation != g || m_ending)
            co_return;
        try {
            co_await joinRoom(g);
            co_return;
        } catch (const std::exception &e) {
            qCWarning(lcMedia) << "join attempt" << attempt << "failed:" << e.what();
            last = std::current_exception();
        }
        if (!alive)
            co_return;
        // Waits 500, 1000 and 1500 ms; the last one follows the third failure, before the user is
        // told.
        co_await sleepMs(500 * attempt);
    }
    if (!alive || m_generation != g || m_ending)
        co_return;
    m_joining = false;
    const QString text = joinFailureText(last);
    m_notice = text;
    notify();
    try {
        co_await send(QStringLiteral("cancel"));
    } catch (const std::exception &) {
    }
    if (!alive)
        co_return;
    co_await clear();
    // Another call may have begun while clear() was waiting. The text belongs to the failed one,
    // so it is written again in the idle phase only.
    if (alive && m_phase == CallPhase::idle) {
        m_notice = text;
        notify();
    }
}

// Brings m_micBlocked and m_camBlocked up to date. Consent that was never asked for is asked now
// if c.active holds; otherwise an alert is shown and m_askLater leaves the question to
// recheckMedia().
QCoro::Task<void> CallSession::settleMedia()
{
    CoGuard alive(this);
    MediaConsent c = co_await CallNative::mediaStatus();
    if (!alive)
        co_return;
    const bool isVideo = video();
    if (undeterminedFor(c, isVideo) && c.active) {
        c = co_await askMedia(isVideo);
        if (!alive)
            co_return;
    } else if (undeterminedFor(c, isVideo)) {
        m_askLater = true;
        showAlert(L("允许 Zindle 使用麦克风"),
                  isVideo ? L("点这里打开 Zindle 并允许使用麦克风和相机，对方才能听到你、看到你。")
                          : L("点这里打开 Zindle 并允许使用麦克风，对方才能听到你的声音。"));
    }
    // Whatever is not "granted" is blocked, "undetermined" too: a question left for later means
    // joining without the microphone. A voice call leaves the camera flag false.
    m_micBlocked = c.mic != QLatin1String("granted");
    m_camBlocked = isVideo && c.cam != QLatin1String("granted");
    notify();
}

// One attempt: ticket, room, connect, then the switch to the live phase. A failure is thrown on
// only while the session lives and g is current; otherwise the method returns and connect() tries
// no more.
QCoro::Task<void> CallSession::joinRoom(int g)
{
    if (!m_devices)
        throw ChatApiException(ErrorKind::Other, noMediaClientText());
    CoGuard alive(this);
    const QString peer = m_peer, room = m_room;
    const Session session = m_session;
    const CallTicket ticket = co_await m_api.token(peer, room, session);
    if (!alive || m_generation != g)
        co_return;
    std::unique_ptr<MediaRoom> made = m_devices->createRoom();
    // Owned jointly with the connect, which may outlast the time limit: a late success
    // then leaves the room at once.
    std::shared_ptr<MediaRoom> r(made.release(), [](MediaRoom *p) { p->deleteLater(); });
    const std::shared_ptr<CameraTrack> preview = m_previewTrack;
    RoomJoin join;
    join.url = ticket.url;
    join.token = ticket.token;
    join.microphone = m_micOn && !m_micBlocked;
    join.camera = video() && !m_camBlocked;
    if (join.camera)
        join.cameraTrack = preview;
    // Set once the time limit has passed. The connect, still running, then leaves the room itself,
    // and the clean-up below does not. It is shared because the connect can outlast this method.
    auto abandoned = std::make_shared<bool>(false);
    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and leaving the room needs one.
    std::exception_ptr failure;
    try {
        // The lambda captures nothing and takes its values as parameters: a coroutine keeps those
        // in its own frame, while captures would die with the temporary lambda.
        const bool inTime = co_await finishWithin(
            [](std::shared_ptr<MediaRoom> room, RoomJoin join, std::shared_ptr<bool> abandoned) -> QCoro::Task<void> {
                co_await room->connect(join);
                if (*abandoned) {
                    qCInfo(lcMedia) << "a join came back after its time limit; leaving the room";
                    co_await room->disconnect();
                }
            }(r, join, abandoned),
            kConnectLimitMs);
        if (!inTime) {
            *abandoned = true;
            throw JoinError("connect took too long");
        }
        if (!alive)
            co_return;
        // Thrown, not returned, so that the room is left below; as g is no longer current, the
        // error goes no further.
        if (m_generation != g)
            throw JoinError("stale");
        if (r->isDisconnected())
            throw JoinError("disconnected");
        // Only the preview given to this join is let go; one made in the meantime stays. It is
        // stopped here if the room has no use for the camera.
        if (m_previewTrack == preview) {
            m_previewTrack.reset();
            if (preview && (!video() || m_camBlocked))
                preview->stop();
        }
        m_camOn = video() && !m_camBlocked;
        // A second try for a camera that connect() did not publish. A failure here costs the
        // picture, not the call.
        if (m_camOn && !r->localVideoPublished()) {
            try {
                CameraCapture capture;
                capture.front = m_frontCam;
                co_await r->setCamera(true, capture);
            } catch (const std::exception &e) {
                qCWarning(lcMedia) << "camera not enabled:" << e.what();
                if (alive)
                    m_camOn = false;
            }
            if (!alive)
                co_return;
        }
        CallNative::setSpeaker(m_speaker);
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (failure || !alive || m_generation != g) {
        if (!*abandoned) {
            try {
                co_await r->disconnect();
            } catch (const std::exception &) {
            }
        }
        if (failure && alive && m_generation == g)
            std::rethrow_exception(failure);
        co_return;
    }
    // Kept: the session owns the room from here.
    m_room_ = r;
    // The handlers miss whatever happened before they were bound, so mutes, blocked flags, peers
    // and quality are read once by hand right after.
    bindRoom(r.get(), g);
    readRemoteMics();
    const QList<RoomPeer> peers = r->peers();
    for (const RoomPeer &p : peers)
        readPeerBlocked(p.identity);
    // Nothing is shared when all is granted: a peer without these attributes is read as not
    // blocked.
    if (m_micBlocked || m_camBlocked)
        startDetached(shareBlocked());
    m_peerJoined = !peers.isEmpty();
    m_myQuality = r->localQuality();
    m_peerQuality = peers.isEmpty() ? LinkQuality::unknown : peers.first().quality;
    m_startedAt = clock().nowMs();
    m_elapsed = 0;
    m_phase = CallPhase::live;
    m_notice.clear();
    // The time is worked out from the start on each tick, not counted up, so late ticks do not add
    // up to an error.
    m_ticker.setCallback([this] {
        if (m_phase != CallPhase::live)
            return;
        m_elapsed = secondsSinceStart();
        notify();
    });
    m_ticker.start(1000, true);
    startDetached(CallNative::connected());
    startDetached(CallNative::playCue(QStringLiteral("connect")));
    // Cleared with the phase already live, so connect() finds no gap in which it would start a
    // second join.
    m_joining = false;
    syncEar();
    notify();
}

// Each handler first checks that g is still current. The links are kept in m_roomLinks, and with
// the session as their context they end with it at the latest.
void CallSession::bindRoom(MediaRoom *room, int g)
{
    const auto current = [this, g] { return m_generation == g; };
    // Hanging up also ends the room; m_ending keeps that from being taken for a lost call.
    m_roomLinks << QObject::connect(room, &MediaRoom::disconnected, this, [this, current] {
        if (current() && !m_ending && (m_phase == CallPhase::connecting || m_phase == CallPhase::live))
            startDetached(dropIfLive());
    });
    const auto noteMic = [this, current](const QString &, bool audio, bool muted) {
        if (!current() || !audio)
            return;
        if (m_peerMic != !muted) {
            m_peerMic = !muted;
            notify();
        }
    };
    m_roomLinks << QObject::connect(room, &MediaRoom::trackSubscribed, this,
                                    [this, current, noteMic](const QString &id, bool audio, bool muted) {
                                        if (!current())
                                            return;
                                        noteMic(id, audio, muted);
                                        notify();
                                    });
    m_roomLinks << QObject::connect(room, &MediaRoom::trackMuted, this, noteMic);
    m_roomLinks << QObject::connect(room, &MediaRoom::trackUnsubscribed, this, [this, current] {
        if (current())
            notify();
    });
    m_roomLinks << QObject::connect(room, &MediaRoom::localTrackPublished, this, [this, current] {
        if (current())
            notify();
    });
    // Passed on as a signal of its own, not through notify(): the overlay answers it with
    // onFrame() alone and leaves its controls as they are.
    m_roomLinks << QObject::connect(room, &MediaRoom::videoFrame, this, [this, current] {
        if (current())
            emit videoFrame();
    });
    m_roomLinks << QObject::connect(room, &MediaRoom::participantConnected, this, [this, current] {
        if (!current())
            return;
        m_peerJoined = true;
        notify();
    });
    m_roomLinks << QObject::connect(room, &MediaRoom::participantDisconnected, this, [this, current] {
        if (!current() || m_ending || m_phase != CallPhase::live || !m_peerJoined)
            return;
        // A peer that leaves right after the join is a reconnect, not an end.
        if (!m_startedAt || clock().nowMs() - *m_startedAt >= kPeerGraceMs)
            startDetached(dropIfLive());
    });
    m_roomLinks << QObject::connect(room, &MediaRoom::attributesChanged, this, [this, current](const QString &id) {
        if (current())
            readPeerBlocked(id);
    });
    m_roomLinks << QObject::connect(room, &MediaRoom::qualityChanged, this,
                                    [this, current](const QString &id, LinkQuality q) {
                                        if (current() && !m_ending)
                                            noteQuality(id, q);
                                    });
}

// True when no peer is muted, also with no peers at all, so an empty room gives no mute hint.
void CallSession::readRemoteMics()
{
    if (!m_room_)
        return;
    bool on = true;
    for (const RoomPeer &p : m_room_->peers())
        on = on && !p.audioMuted;
    m_peerMic = on;
}

// Skips the session's own identity, since shareBlocked() sets attributes on this side too. A
// missing attribute counts as not blocked.
void CallSession::readPeerBlocked(const QString &identity)
{
    if (!m_room_ || identity == m_room_->localIdentity() || identity == m_session.userID)
        return;
    for (const RoomPeer &p : m_room_->peers()) {
        if (p.identity != identity)
            continue;
        const bool mic = p.attributes.value(QStringLiteral("mv_mic")) == QLatin1String("blocked");
        const bool cam = p.attributes.value(QStringLiteral("mv_cam")) == QLatin1String("blocked");
        if (mic != m_peerMicBlocked || cam != m_peerCamBlocked) {
            m_peerMicBlocked = mic;
            m_peerCamBlocked = cam;
            notify();
        }
        return;
    }
}

// Needs no CoGuard: the flags are read before the only wait and nothing of the session is touched
// after it. "ok" is sent as well, to replace an earlier "blocked".
QCoro::Task<void> CallSession::shareBlocked()
{
    const std::shared_ptr<MediaRoom> room = m_room_;
    if (!room)
        co_return;
    QHash<QString, QString> attributes;
    attributes.insert(QStringLiteral("mv_mic"), m_micBlocked ? QStringLiteral("blocked") : QStringLiteral("ok"));
    attributes.insert(QStringLiteral("mv_cam"), m_camBlocked ? QStringLiteral("blocked") : QStringLiteral("ok"));
    try {
        co_await room->setAttributes(attributes);
    } catch (const std::exception &e) {
        qCInfo(lcMedia) << "attributes not set:" << e.what();
    }
}

// An identity that is not ours is taken as the peer's. The call is dropped if the worse side stays
// lost for kLostMs; a better reading stops the timer.
void CallSession::noteQuality(const QString &identity, LinkQuality quality)
{
    const bool mine = (m_room_ && identity == m_room_->localIdentity()) || identity == m_session.userID;
    (mine ? m_myQuality : m_peerQuality) = quality;
    notify();
    if (worseQuality(m_myQuality, m_peerQuality) == LinkQuality::lost) {
        // A further lost report must not start the wait over, or steady reports would put off the
        // end again and again.
        if (m_lostTimer.isActive())
            return;
        m_lostTimer.setCallback([this] {
            if (worseQuality(m_myQuality, m_peerQuality) == LinkQuality::lost)
                startDetached(dropIfLive());
        });
        m_lostTimer.start(kLostMs);
    } else {
        m_lostTimer.stop();
    }
}

// Unknown counts as good. Good with poor is weak, poor with poor is worse, and one lost side makes
// the link dead.
CallLink CallSession::link() const
{
    const auto norm = [](LinkQuality q) { return q == LinkQuality::unknown ? LinkQuality::good : q; };
    const LinkQuality a = norm(m_myQuality), b = norm(m_peerQuality);
    if (a == LinkQuality::lost || b == LinkQuality::lost)
        return CallLink::dead;
    if (a == LinkQuality::poor && b == LinkQuality::poor)
        return CallLink::worse;
    if (a == LinkQuality::poor || b == LinkQuality::poor)
        return CallLink::weak;
    return CallLink::strong;
}

QString CallSession::linkLabel() const
{
    switch (link()) {
    case CallLink::strong: return L("信号优");
    case CallLink::weak: return L("信号不佳");
    case CallLink::worse: return L("信号很差");
    case CallLink::dead: break;
    }
    return L("信号不可用");
}

// toggleMic() and toggleCam() come here when their device is blocked. Consent is read again and
// what has been granted since is turned on; without a room yet, only the flags change.
QCoro::Task<void> CallSession::recheckMedia()
{
    if ((!m_micBlocked && !m_camBlocked) || (m_phase != CallPhase::live && m_phase != CallPhase::connecting))
        co_return;
    CoGuard alive(this);
    const bool isVideo = video();
    MediaConsent c = co_await CallNative::mediaStatus();
    if (!alive)
        co_return;
    // The flag is cleared before the wait, so a second call in the meantime does not ask again.
    if (m_askLater && c.active && undeterminedFor(c, isVideo)) {
        m_askLater = false;
        c = co_await askMedia(isVideo);
        if (!alive)
            co_return;
    }
    const std::shared_ptr<MediaRoom> room = m_room_;
    if (m_micBlocked && c.mic == QLatin1String("granted")) {
        m_micBlocked = false;
        if (m_micOn && room) {
            try {
                co_await room->setMicrophone(true);
            } catch (const std::exception &) {
            }
            if (!alive)
                co_return;
        }
    }
    if (m_camBlocked && c.cam == QLatin1String("granted")) {
        m_camBlocked = false;
        m_camOn = true;
        if (room) {
            try {
                CameraCapture capture;
                capture.front = m_frontCam;
                co_await room->setCamera(true, capture);
            } catch (const std::exception &) {
                if (alive)
                    m_camOn = false;
            }
            if (!alive)
                co_return;
        }
    }
    notify();
    co_await shareBlocked();
}

// On only for a live voice call with the speaker off, so it has to be called after the phase or
// the speaker has changed, not before.
void CallSession::syncEar()
{
    const bool ear = !video() && m_phase == CallPhase::live && !m_speaker;
    startDetached(CallNative::setProximity(ear));
}

void CallSession::toggleMic()
{
    if (m_micBlocked) {
        startDetached(recheckMedia());
        return;
    }
    m_micOn = !m_micOn;
    notify();
    if (const std::shared_ptr<MediaRoom> room = m_room_)
        startDetached([](std::shared_ptr<MediaRoom> room, bool on) -> QCoro::Task<void> {
            co_await room->setMicrophone(on);
        }(room, m_micOn));
}

// Shows the wanted state at once and takes it back if the room refuses. A blocked camera is
// rechecked instead of switched.
QCoro::Task<void> CallSession::toggleCam()
{
    if (m_camBlocked) {
        co_await recheckMedia();
        co_return;
    }
    const bool want = !m_camOn;
    m_camOn = want;
    notify();
    const std::shared_ptr<MediaRoom> room = m_room_;
    if (!room)
        co_return;
    CoGuard alive(this);
    try {
        co_await room->setCamera(want, std::nullopt);
    } catch (const std::exception &e) {
        // The view must not show a camera in a state the room refused.
        qCWarning(lcMedia) << "camera switch refused:" << e.what();
        if (!alive)
            co_return;
        // Taken back only if nothing changed during the wait: after a second tap, or in another
        // room, m_camOn has a newer meaning.
        if (m_room_ == room && m_camOn == want) {
            m_camOn = !want;
            m_notice = L("镜头没切换过来，请再试一次");
        }
    }
    if (alive)
        notify();
}

void CallSession::toggleSpeaker()
{
    m_speaker = !m_speaker;
    notify();
    syncEar();
    CallNative::setSpeaker(m_speaker);
}

// For a preview, the first device whose lower-case label holds one of the words and that
// switchTo() accepts is used; if there is none, setFront() gets the wish.
void CallSession::flipCam()
{
    m_frontCam = !m_frontCam;
    notify();
    const std::shared_ptr<CameraTrack> track = m_previewTrack;
    if (!track || !m_devices)
        return;
    const QStringList words = m_frontCam ? QStringList{QStringLiteral("front"), QStringLiteral("user")}
                                         : QStringList{QStringLiteral("back"), QStringLiteral("rear"),
                                                       QStringLiteral("environment")};
    for (const VideoInput &v : m_devices->videoInputs()) {
        const QString label = v.label.toLower();
        for (const QString &w : words)
            if (label.contains(w) && track->switchTo(v.deviceID))
                return;
    }
    track->setFront(m_frontCam);
}

QCoro::Task<void> CallSession::startPreview()
{
    if (!video() || m_previewTrack || !m_devices)
        co_return;
    CoGuard alive(this);
    const int g = m_generation;
    CameraCapture capture;
    capture.front = m_frontCam;
    try {
        std::shared_ptr<CameraTrack> track = co_await m_devices->createCamera(capture);
        // connect() raises m_generation, so a preview that arrives after the join has begun is
        // stopped here instead of kept.
        if (!alive || m_generation != g || m_phase == CallPhase::idle) {
            if (track)
                track->stop();
            co_return;
        }
        m_previewTrack = std::move(track);
        m_camOn = true;
        notify();
    } catch (const std::exception &e) {
        qCInfo(lcMedia) << "no camera preview:" << e.what();
    }
}

QCoro::Task<void> CallSession::stopPreview()
{
    const std::shared_ptr<CameraTrack> track = std::move(m_previewTrack);
    m_previewTrack.reset();
    if (track)
        track->stop();
    co_return;
}

// The room's own picture comes first, then the preview while the camera is on. hasLocalVideo()
// must test the same conditions.
QImage CallSession::localVideo() const
{
    if (m_room_ && m_room_->localVideoPublished())
        return m_room_->localFrame();
    if (m_camOn && m_previewTrack)
        return m_previewTrack->frame();
    return {};
}

bool CallSession::hasLocalVideo() const
{
    return (m_room_ && m_room_->localVideoPublished()) || (m_camOn && m_previewTrack);
}

QImage CallSession::remoteVideo() const { return m_room_ ? m_room_->remoteFrame() : QImage(); }

bool CallSession::hasRemoteVideo() const
{
    if (!m_room_)
        return false;
    for (const RoomPeer &p : m_room_->peers())
        if (p.videoShown)
            return true;
    return false;
}

} // namespace mv
