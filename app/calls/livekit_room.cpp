/*
 * Keeps one LiveKit room: joins it, publishes the microphone and camera, and mirrors the other
 * participants in m_remotes. Requests go through LiveKitClient; those answered later carry an
 * async ID, and the coroutine waits for the callback with that ID. Room events and video stream
 * events arrive through listeners registered by handle, update the mirrored state and then emit
 * signals. A timer moves pictures from the camera track to the core. Coroutines that touch members
 * after a wait check a CoGuard first, because the room may be destroyed meanwhile. release() is
 * the common end of both disconnect() and the destructor.
 */
#include "calls/livekit_room.h"

#include "calls/camera_engine.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/lang.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcLiveKit)

namespace mv {

namespace {

// Format of the fallback microphone source: 48000 samples a second on one channel.
constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 1;

// Thrown inside a coroutine, the error reaches whoever awaits it.
[[noreturn]] void fail(const QString &what) { throw std::runtime_error(what.toStdString()); }

// Throws when there is no client, so callers need no null check. The destructor and release() ask
// instance() themselves, because they must also work without one.
LiveKitClient &client()
{
    LiveKitClient *c = LiveKitClient::instance();
    if (!c)
        throw ChatApiException(ErrorKind::Other, noMediaClientText());
    return *c;
}

} // namespace

QString noMediaClientText() { return L("这个版本连不上通话：缺少通话组件"); }

LiveKitRoom::LiveKitRoom(MakeCamera makeCamera, QObject *parent) : MediaRoom(parent), m_makeCamera(std::move(makeCamera))
{
    // A coarse timer may drift by about 5 percent of its interval, which would make the picture
    // rate uneven. The timer starts only once a camera is published.
    m_feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_feed, &QTimer::timeout, this, [this] { feedCamera(); });
}

LiveKitRoom::~LiveKitRoom()
{
    // A room still joined is left without waiting: the core finishes on its own.
    if (m_room && LiveKitClient::instance()) {
        // An exception leaving a destructor would end the process, so a failed request is only
        // logged.
        try {
            LiveKitClient *c = LiveKitClient::instance();
            c->request(lk::disconnectRequest(m_room.id(), c->nextAsyncID()));
        } catch (const std::exception &e) {
            qCWarning(lcLiveKit) << "leaving the room:" << e.what();
        }
    }
    release();
}

// Joins in steps: ask the core, wait for its answer, take over the room handle, start listening,
// copy the people already present, then publish what the join asks for. After a failure past the
// room handle m_room stays set, so disconnect() or the destructor can still leave the room.
QCoro::Task<void> LiveKitRoom::connect(RoomJoin join)
{
    LiveKitClient &c = client();
    if (join.url.isEmpty() || join.token.isEmpty())
        fail(QStringLiteral("the ticket has no media server address or token"));
    CoGuard alive(this);
    const uint64_t id = c.nextAsyncID();
    c.request(lk::connectRequest(join.url, join.token, id));
    const lk::FfiEvent answer = co_await c.callback(id);
    if (const QString why = lk::callbackError(answer); !why.isEmpty())
        fail(why);
    const auto &result = answer.connect().result();
    // Zero stands for "no handle" and makes the FfiHandle test false. It is held locally first,
    // because m_room may no longer exist after the wait.
    FfiHandle room(result.has_room() && result.room().has_handle() ? result.room().handle().id() : 0);
    if (!alive) {
        // The room went away while joining: the join is left at once.
        if (LiveKitClient *now = LiveKitClient::instance(); now && room)
            now->request(lk::disconnectRequest(room.id(), now->nextAsyncID()));
        co_return;
    }
    if (!room)
        fail(QStringLiteral("the join gave no room"));
    m_room = std::move(room);
    // Registered before the first publish, so events that arrive during that wait are handled.
    // disconnect() and release() remove the listener by the same ID.
    c.listen(m_room.id(), this, [this](const lk::FfiEvent &e) { onRoomEvent(e); });
    if (result.has_local_participant()) {
        const lk::Participant local = lk::participantOf(result.local_participant());
        m_local = FfiHandle(local.handle);
        m_localIdentity = local.identity;
    }
    // People who were in the room before us come with the answer. Their tracks get only a
    // publication here; the track handle and the video stream follow with trackSubscribed.
    for (const auto &p : result.participants()) {
        Remote r;
        const lk::Participant info = lk::participantOf(p.participant());
        r.handle = FfiHandle(info.handle);
        r.identity = info.identity;
        r.attributes = info.attributes;
        for (const auto &pub : p.publications()) {
            const lk::Publication read = lk::publicationOf(pub);
            RemoteTrack t;
            t.publication = FfiHandle(read.handle);
            t.sid = read.sid;
            t.audio = read.audio;
            t.muted = read.muted;
            r.tracks.push_back(std::move(t));
        }
        m_remotes.push_back(std::move(r));
    }
    if (!m_local)
        fail(QStringLiteral("the join gave no local participant"));
    // Set before publishing, so setMicrophone() and setCamera() act from here on. A microphone
    // error still goes to the caller and fails connect(), unlike a camera error.
    m_connected = true;
    if (join.microphone)
        co_await publish(true, nullptr);
    if (!alive)
        co_return;
    if (join.camera) {
        // The camera is the session's to retry after the join (it enables it when the
        // room has none): a failure here does not fail the join.
        try {
            co_await publish(false, join.cameraTrack);
        } catch (const std::exception &e) {
            qCWarning(lcLiveKit) << "camera not published at the join:" << e.what();
        }
    }
}

// Builds a source, then a track on it, then publishes the track. Everything stays in the local t
// until the core confirms, so a failed publish leaves m_mic and m_cam as they were.
QCoro::Task<void> LiveKitRoom::publish(bool audio, std::shared_ptr<CameraTrack> camera)
{
    LiveKitClient &c = client();
    CoGuard alive(this);
    LocalTrack t;
    if (audio) {
        makeMicrophoneSource(c, t);
        const lk::FfiResponse tr = c.request(lk::createAudioTrackRequest(QStringLiteral("microphone"), t.source.id()));
        t.track = FfiHandle(tr.create_audio_track().track().handle().id());
    } else {
        // A caller may pass a camera that is already open; with null, one is opened with the
        // default capture settings.
        if (!camera) {
            CameraCapture capture;
            camera = co_await m_makeCamera(capture);
            if (!alive)
                co_return;
        }
        const CameraCapture capture;
        const lk::FfiResponse s = c.request(lk::newVideoSourceRequest(capture.width, capture.height));
        t.source = FfiHandle(s.new_video_source().source().handle().id());
        const lk::FfiResponse tr = c.request(lk::createVideoTrackRequest(QStringLiteral("camera"), t.source.id()));
        t.track = FfiHandle(tr.create_video_track().track().handle().id());
    }
    // A field missing from a response reads as handle 0, so this one check catches a failed source
    // as well as a failed track.
    if (!t.source || !t.track)
        fail(QStringLiteral("the client core made no track"));
    const uint64_t id = c.nextAsyncID();
    c.request(lk::publishRequest(m_local.id(), t.track.id(), audio, id));
    const lk::FfiEvent answer = co_await c.callback(id);
    if (const QString why = lk::callbackError(answer); !why.isEmpty())
        fail(why);
    // The guard comes before the members below are written; if the room is gone, only locals are
    // left to destroy.
    if (!alive)
        co_return;
    const lk::Publication pub = lk::publicationOf(answer.publish_track().publication());
    t.publication = FfiHandle(pub.handle);
    // unpublish() names the track by this sid, not by its handle.
    t.sid = pub.sid;
    if (audio) {
        m_mic = std::move(t);
    } else {
        m_cam = std::move(t);
        m_camera = std::move(camera);
        // The interval is in whole milliseconds and the division truncates: 30 frames a second
        // would give 33 ms.
        m_feed.start(1000 / CameraCapture{}.fps);
    }
    // The room's own localTrackPublished event emits the same signal, so listeners must accept it
    // more than once for a track.
    emit localTrackPublished();
}

// Tries the core's platform audio first, which captures by itself. Without it, or without a
// recording device, a plain source is made so that a microphone track can still be published;
// nothing here feeds it samples, so it is silent.
void LiveKitRoom::makeMicrophoneSource(LiveKitClient &c, LocalTrack &t)
{
    const lk::FfiResponse pa = c.request(lk::newPlatformAudioRequest());
    const auto &made = pa.new_platform_audio();
    if (made.has_platform_audio() && made.platform_audio().has_handle()) {
        // Kept in the LocalTrack so that the platform audio lives as long as the source built on
        // it. It stays held even when the fallback source is used.
        t.platform = FfiHandle(made.platform_audio().handle().id());
        const auto &info = made.platform_audio().info();
        if (info.has_recording_device_count() && info.recording_device_count() > 0) {
            const lk::FfiResponse s = c.request(lk::platformAudioSourceRequest(t.platform.id()));
            t.source = FfiHandle(s.new_audio_source().source().handle().id());
            // A platform source that came back without a handle falls through to the plain one.
            if (t.source)
                return;
        }
        qCWarning(lcLiveKit) << "no recording device: the microphone is published silent";
    } else {
        qCWarning(lcLiveKit) << "no platform audio:" << QString::fromStdString(made.error());
    }
    const lk::FfiResponse s = c.request(lk::newAudioSourceRequest(kAudioRate, kAudioChannels));
    t.source = FfiHandle(s.new_audio_source().source().handle().id());
}

// Takes the track by value, so its handles live in the coroutine until the core has answered. No
// member is touched after the wait, hence no CoGuard.
QCoro::Task<void> LiveKitRoom::unpublish(LocalTrack t)
{
    if (!t.publication || !m_local)
        co_return;
    LiveKitClient &c = client();
    const uint64_t id = c.nextAsyncID();
    c.request(lk::unpublishRequest(m_local.id(), t.sid, id));
    const lk::FfiEvent answer = co_await c.callback(id);
    if (const QString why = lk::callbackError(answer); !why.isEmpty())
        fail(why);
}

// Leaves the room and waits for the core's answer before dropping the handles. An error in that
// answer is not read: release() runs either way.
QCoro::Task<void> LiveKitRoom::disconnect()
{
    if (!m_room) {
        m_connected = false;
        co_return;
    }
    CoGuard alive(this);
    LiveKitClient &c = client();
    const uint64_t room = m_room.id();
    // Cleared and unsubscribed before the request, so leaving on purpose does not emit
    // disconnected().
    m_connected = false;
    c.forget(room);
    const uint64_t id = c.nextAsyncID();
    c.request(lk::disconnectRequest(room, id));
    co_await c.callback(id);
    if (!alive)
        co_return;
    release();
}

// Puts the object back to "no room". The order matters: the timer stops before the camera goes,
// and listeners are forgotten while the handles still hold their IDs. Tracks and participants are
// dropped before the room they belong to. It may run on an empty object, where each step finds
// nothing to do.
void LiveKitRoom::release()
{
    m_feed.stop();
    if (m_camera)
        m_camera->stop();
    m_camera.reset();
    if (LiveKitClient *c = LiveKitClient::instance()) {
        if (m_room)
            c->forget(m_room.id());
        for (const Remote &r : m_remotes)
            for (const RemoteTrack &t : r.tracks)
                if (t.stream)
                    c->forget(t.stream.id());
    }
    m_remotes.clear();
    m_mic = LocalTrack{};
    m_cam = LocalTrack{};
    m_local.reset();
    m_room.reset();
    m_connected = false;
    m_remoteStream = 0;
}

// m_cam is filled only when the core has confirmed the publication, so this stays false while
// publish() waits.
bool LiveKitRoom::localVideoPublished() const { return bool(m_cam) && !m_cam.muted; }

// The first "on" publishes a track; after that the same track is muted and unmuted, so it is not
// negotiated again. "Off" without a track does nothing.
QCoro::Task<void> LiveKitRoom::setMicrophone(bool on)
{
    if (!m_connected)
        co_return;
    if (m_mic) {
        // The request takes the opposite sense: on = false sends mute = true. It has no async ID,
        // so there is no callback to wait for.
        client().request(lk::muteRequest(m_mic.track.id(), !on));
        m_mic.muted = !on;
        co_return;
    }
    if (on)
        co_await publish(true, nullptr);
}

// Unlike the microphone, switching the camera off removes the track and stops the device.
// Switching on while one is published does nothing, even with a different capture.
QCoro::Task<void> LiveKitRoom::setCamera(bool on, std::optional<CameraCapture> capture)
{
    if (!m_connected)
        co_return;
    if (on) {
        if (m_cam)
            co_return;
        std::shared_ptr<CameraTrack> camera;
        if (capture) {
            CoGuard alive(this);
            camera = co_await m_makeCamera(*capture);
            if (!alive)
                co_return;
        }
        // Without a capture the pointer is null here, and publish() opens the default camera.
        co_await publish(false, camera);
        co_return;
    }
    if (!m_cam)
        co_return;
    // Taken out of the member before the wait, so localVideoPublished() is false at once and the
    // feed has no source left.
    LocalTrack t = std::move(m_cam);
    // A move only copies plain members such as muted, so the member is reset explicitly.
    m_cam = LocalTrack{};
    m_feed.stop();
    if (m_camera)
        m_camera->stop();
    m_camera.reset();
    m_localFrame = {};
    co_await unpublish(std::move(t));
}

// Needs the local participant, not m_connected. The attributes are held by value, and no member is
// used after the wait.
QCoro::Task<void> LiveKitRoom::setAttributes(QHash<QString, QString> attributes)
{
    if (!m_local)
        fail(QStringLiteral("not in a room"));
    LiveKitClient &c = client();
    const uint64_t id = c.nextAsyncID();
    c.request(lk::setAttributesRequest(m_local.id(), attributes, id));
    const lk::FfiEvent answer = co_await c.callback(id);
    if (const QString why = lk::callbackError(answer); !why.isEmpty())
        fail(why);
}

// Boils the tracks down to what a peer list needs. One muted audio track is enough for audioMuted.
// Video counts as shown only when subscribed and not muted: a camera that is published but has no
// track handle yet leaves videoShown unset.
QList<RoomPeer> LiveKitRoom::peers() const
{
    QList<RoomPeer> out;
    for (const Remote &r : m_remotes) {
        RoomPeer p;
        p.identity = r.identity;
        p.attributes = r.attributes;
        p.quality = r.quality;
        for (const RemoteTrack &t : r.tracks) {
            if (t.audio && t.muted)
                p.audioMuted = true;
            if (!t.audio && t.track && !t.muted)
                p.videoShown = true;
        }
        out.append(p);
    }
    return out;
}

// The pointer goes into m_remotes, so it must not be kept across an insertion or removal there.
LiveKitRoom::Remote *LiveKitRoom::remote(const QString &identity)
{
    for (Remote &r : m_remotes)
        if (r.identity == identity)
            return &r;
    return nullptr;
}

// owner is set even when the track is not found. trackSubscribed relies on this to tell an unknown
// participant from an unknown track.
LiveKitRoom::RemoteTrack *LiveKitRoom::remoteTrack(const QString &identity, const QString &sid, Remote **owner)
{
    Remote *r = remote(identity);
    if (owner)
        *owner = r;
    if (!r)
        return nullptr;
    for (RemoteTrack &t : r->tracks)
        if (t.sid == sid)
            return &t;
    return nullptr;
}

// Opens the frame stream of a subscribed video track. Errors end here, so the caller still
// announces the subscription.
void LiveKitRoom::startRemoteVideo(RemoteTrack &t)
{
    try {
        LiveKitClient &c = client();
        const lk::FfiResponse s = c.request(lk::newVideoStreamRequest(t.track.id()));
        t.stream = FfiHandle(s.new_video_stream().stream().handle().id());
        if (!t.stream)
            return;
        c.listen(t.stream.id(), this, [this](const lk::FfiEvent &e) { onVideoEvent(e); });
        // The first stream becomes the one shown. Streams opened while it is set are listened to,
        // but onVideoEvent() drops their frames.
        if (!m_remoteStream)
            m_remoteStream = t.stream.id();
    } catch (const std::exception &e) {
        qCWarning(lcLiveKit) << "remote video not shown:" << e.what();
    }
}

void LiveKitRoom::onVideoEvent(const lk::FfiEvent &e)
{
    const auto &v = e.video_stream_event();
    // End of stream: the picture is cleared only if it came from this stream, and videoFrame()
    // lets the view redraw without it.
    if (v.has_eos()) {
        if (v.stream_handle() == m_remoteStream) {
            m_remoteStream = 0;
            m_remoteFrame = {};
            emit videoFrame();
        }
        return;
    }
    if (!v.has_frame_received() || !v.frame_received().has_buffer())
        return;
    const auto &buffer = v.frame_received().buffer();
    // Taken before the checks below, so that the buffer of a frame nobody shows has an owner too.
    // It also keeps the memory valid while readVideoFrame() copies from it.
    FfiHandle owner(buffer.has_handle() ? buffer.handle().id() : 0); // the frame's memory
    if (v.stream_handle() != m_remoteStream || !buffer.has_info())
        return;
    const QImage frame = lk::readVideoFrame(buffer.info());
    if (frame.isNull())
        return;
    m_remoteFrame = frame;
    emit videoFrame();
}

// Applies one room event to the mirrored state, then emits the matching signal, so a slot that
// calls peers() already sees the change.
void LiveKitRoom::onRoomEvent(const lk::FfiEvent &e)
{
    const lk::RoomNote n = lk::readRoomEvent(e.room_event());
    // An event without an identity counts as our own.
    const bool own = n.identity.isEmpty() || n.identity == m_localIdentity;
    switch (n.kind) {
    case lk::RoomNote::none: return;
    case lk::RoomNote::participantConnected: {
        // Someone already taken from the join answer may be announced again; the second entry and
        // its signal are left out.
        if (remote(n.identity) || n.identity == m_localIdentity)
            return;
        Remote r;
        r.handle = FfiHandle(n.participant.handle);
        r.identity = n.identity;
        r.attributes = n.participant.attributes;
        m_remotes.push_back(std::move(r));
        emit participantConnected(n.identity);
        return;
    }
    case lk::RoomNote::participantDisconnected: {
        for (auto it = m_remotes.begin(); it != m_remotes.end(); ++it) {
            if (it->identity != n.identity)
                continue;
            for (const RemoteTrack &t : it->tracks) {
                if (t.stream) {
                    // Forgotten before the erase destroys the stream handle, while its ID can
                    // still be read.
                    LiveKitClient::instance()->forget(t.stream.id());
                    if (t.stream.id() == m_remoteStream) {
                        m_remoteStream = 0;
                        m_remoteFrame = {};
                    }
                }
            }
            m_remotes.erase(it);
            // erase() invalidates the iterator, so the loop has to end here.
            break;
        }
        emit participantDisconnected(n.identity);
        return;
    }
    case lk::RoomNote::localTrackPublished: emit localTrackPublished(); return;
    case lk::RoomNote::trackPublished: {
        Remote *r = remote(n.identity);
        // A track is kept only under a known participant; for anyone else the event is dropped.
        if (!r)
            return;
        RemoteTrack t;
        t.publication = FfiHandle(n.publication.handle);
        t.sid = n.publication.sid;
        t.audio = n.publication.audio;
        t.muted = n.publication.muted;
        r->tracks.push_back(std::move(t));
        return; // subscribed automatically
    }
    case lk::RoomNote::trackUnpublished: {
        Remote *r = remote(n.identity);
        if (!r)
            return;
        std::erase_if(r->tracks, [&](const RemoteTrack &t) {
            if (t.sid != n.trackSid)
                return false;
            if (t.stream && t.stream.id() == m_remoteStream) {
                m_remoteStream = 0;
                m_remoteFrame = {};
            }
            return true;
        });
        return;
    }
    case lk::RoomNote::trackSubscribed: {
        Remote *r = nullptr;
        RemoteTrack *t = remoteTrack(n.identity, n.trackSid, &r);
        if (!r)
            return;
        // The subscription may name a track with no publication recorded here. An entry is then
        // made from the event, without a publication handle.
        if (!t) {
            r->tracks.push_back(RemoteTrack{});
            // push_back may move the elements, so the pointer is taken afterwards.
            t = &r->tracks.back();
            t->sid = n.trackSid;
            t->audio = n.audio;
        }
        t->track = FfiHandle(n.trackHandle);
        // Audio needs no stream here; only video frames are read by this class.
        if (!t->audio)
            startRemoteVideo(*t);
        emit trackSubscribed(n.identity, t->audio, t->muted);
        return;
    }
    case lk::RoomNote::trackUnsubscribed: {
        if (RemoteTrack *t = remoteTrack(n.identity, n.trackSid)) {
            if (t->stream) {
                LiveKitClient::instance()->forget(t->stream.id());
                if (t->stream.id() == m_remoteStream) {
                    m_remoteStream = 0;
                    m_remoteFrame = {};
                }
            }
            // The stream goes before the track it reads from. The entry itself stays with its sid,
            // so a later subscription fills it again.
            t->stream.reset();
            t->track.reset();
        }
        emit trackUnsubscribed(n.identity);
        return;
    }
    case lk::RoomNote::trackMuted:
    case lk::RoomNote::trackUnmuted: {
        // Our own mute state is recorded in setMicrophone(), so the echo is ignored.
        if (own)
            return;
        RemoteTrack *t = remoteTrack(n.identity, n.trackSid);
        if (!t)
            return;
        t->muted = n.kind == lk::RoomNote::trackMuted;
        emit trackMuted(n.identity, t->audio, t->muted);
        return;
    }
    case lk::RoomNote::attributesChanged: {
        if (Remote *r = remote(n.identity)) {
            r->attributes = n.attributes;
            emit attributesChanged(n.identity);
        }
        return;
    }
    case lk::RoomNote::qualityChanged:
        // Our own quality has a separate member, because we are not in m_remotes. The signal then
        // carries m_localIdentity, even if the event named nobody.
        if (own)
            m_localQuality = n.quality;
        else if (Remote *r = remote(n.identity))
            r->quality = n.quality;
        emit qualityChanged(own ? m_localIdentity : n.identity, n.quality);
        return;
    case lk::RoomNote::disconnected:
        // False after disconnect() or an earlier such event, so the loss is reported once. The
        // handles stay until disconnect() or the destructor releases them.
        if (!m_connected)
            return;
        m_connected = false;
        emit disconnected();
        return;
    case lk::RoomNote::reconnecting:
    case lk::RoomNote::reconnected: return;
    }
}

// Runs on each timer tick and sends the newest camera picture, if there is a new one. The timer
// and the camera need not run in step.
void LiveKitRoom::feedCamera()
{
    if (!m_camera || !m_cam.source)
        return;
    const QImage frame = m_camera->frame();
    // cacheKey() identifies the contents of a QImage, so a picture already sent is skipped. With a
    // 33 ms tick and a new picture every 66 ms, about every second tick sends.
    if (frame.isNull() || frame.cacheKey() == m_lastFed)
        return;
    m_lastFed = frame.cacheKey();
    // The request only points at these pixels, so the converted copy is a named local that
    // outlives the call.
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    m_localFrame = frame;
    try {
        // Milliseconds become the microseconds the core expects: 1500 ms is sent as 1500000. A
        // frame that fails is not retried, since m_lastFed already holds its key.
        client().request(lk::captureVideoRequest(m_cam.source.id(), rgba, QDateTime::currentMSecsSinceEpoch() * 1000));
    } catch (const std::exception &e) {
        qCWarning(lcLiveKit) << "a camera frame was not sent:" << e.what();
    }
    emit videoFrame();
}

namespace {

// Turns the engine's two ways of failing, no engine and no camera, into exceptions, so awaiting it
// never yields a null track. It contains no wait itself: the open runs on the calling thread.
QCoro::Task<std::shared_ptr<CameraTrack>> openCamera(CameraCapture capture)
{
    CameraEngine *engine = cameraEngine();
    if (!engine)
        fail(QStringLiteral("the camera library is missing"));
    QString why;
    std::shared_ptr<CameraTrack> camera = engine->open({}, capture, &why);
    if (!camera)
        fail(why);
    co_return camera;
}

} // namespace

// The room gets openCamera as its factory, so cameras it opens itself and those from
// createCamera() are made the same way.
std::unique_ptr<MediaRoom> LiveKitDevices::createRoom() { return std::make_unique<LiveKitRoom>(&openCamera); }

QCoro::Task<std::shared_ptr<CameraTrack>> LiveKitDevices::createCamera(CameraCapture capture)
{
    co_return co_await openCamera(capture);
}

QList<VideoInput> LiveKitDevices::videoInputs() const
{
    CameraEngine *engine = cameraEngine();
    // Without the camera library the list is empty instead of an error, so a device menu can still
    // be built.
    return engine ? engine->inputs() : QList<VideoInput>{};
}

} // namespace mv
