#include "calls/scripted_room.h"

#include <QPainter>

#include <stdexcept>

namespace mv {

namespace {

struct HangAwaiter {
    std::vector<std::pair<std::coroutine_handle<>, bool *>> *queue;
    bool *fail;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { queue->emplace_back(h, fail); }
    void await_resume() const noexcept {}
};

QImage drawn(QSize size, int frame, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(QPoint((frame * 8) % std::max(1, size.width()), 0), QSize(size.width() / 8, size.height())),
               Qt::white);
    return image;
}

} // namespace

ScriptedRoom::ScriptedRoom(ScriptedDevices *devices, QString identity)
    : m_devices(devices), m_identity(std::move(identity))
{
}

QCoro::Task<void> ScriptedRoom::connect(RoomJoin join)
{
    m_join = join;
    JoinAnswer answer = JoinAnswer::succeed;
    if (!m_devices->answers.empty()) {
        answer = m_devices->answers.front();
        m_devices->answers.pop_front();
    }
    if (answer == JoinAnswer::fail)
        throw std::runtime_error("the media server refused the join");
    if (answer == JoinAnswer::hang) {
        bool fail = false;
        co_await HangAwaiter{&m_devices->m_hanging, &fail};
        if (fail)
            throw std::runtime_error("the media server refused the join");
    }
    m_connected = true;
    m_microphone = join.microphone;
    m_camera = join.camera;
    m_peers = m_devices->peersOnJoin;
}

QCoro::Task<void> ScriptedRoom::disconnect()
{
    ++m_disconnects;
    m_connected = false;
    co_return;
}

QCoro::Task<void> ScriptedRoom::setMicrophone(bool on)
{
    m_microphone = on;
    co_return;
}

QCoro::Task<void> ScriptedRoom::setCamera(bool on, std::optional<CameraCapture>)
{
    if (failCamera)
        throw std::runtime_error("the camera is busy");
    m_camera = on;
    emit localTrackPublished();
    co_return;
}

QCoro::Task<void> ScriptedRoom::setAttributes(QHash<QString, QString> attributes)
{
    m_attributes = attributes;
    co_return;
}

QImage ScriptedRoom::remoteFrame() const { return m_remote; }

QImage ScriptedRoom::localFrame() const
{
    if (!m_camera)
        return {};
    // Drawn on demand until the first pushed frame (as a real room keeps the last one sent).
    return m_local.isNull() ? drawn(QSize(320, 180), m_frame, QColor(0x2e, 0x6b, 0x4f)) : m_local;
}

void ScriptedRoom::addPeer(const RoomPeer &peer)
{
    m_peers.append(peer);
    emit participantConnected(peer.identity);
}

void ScriptedRoom::removePeer(const QString &identity)
{
    m_peers.removeIf([&](const RoomPeer &p) { return p.identity == identity; });
    emit participantDisconnected(identity);
}

void ScriptedRoom::setPeerAttributes(const QString &identity, const QHash<QString, QString> &attributes)
{
    for (RoomPeer &p : m_peers)
        if (p.identity == identity)
            p.attributes = attributes;
    emit attributesChanged(identity);
}

void ScriptedRoom::setPeerMic(const QString &identity, bool muted)
{
    for (RoomPeer &p : m_peers)
        if (p.identity == identity)
            p.audioMuted = muted;
    emit trackMuted(identity, true, muted);
}

void ScriptedRoom::setQuality(const QString &identity, LinkQuality quality)
{
    if (identity == m_identity)
        m_quality = quality;
    for (RoomPeer &p : m_peers)
        if (p.identity == identity)
            p.quality = quality;
    emit qualityChanged(identity, quality);
}

void ScriptedRoom::dropLink()
{
    m_connected = false;
    emit disconnected();
}

void ScriptedRoom::showRemoteVideo(const QString &identity, QSize size)
{
    for (RoomPeer &p : m_peers)
        if (p.identity == identity)
            p.videoShown = true;
    m_remote = drawn(size, m_frame, QColor(0x1a, 0x3a, 0x6b));
    emit trackSubscribed(identity, false, false);
}

void ScriptedRoom::pushRemoteFrame()
{
    ++m_frame;
    if (!m_remote.isNull())
        m_remote = drawn(m_remote.size(), m_frame, QColor(0x1a, 0x3a, 0x6b));
    m_local = m_camera ? drawn(QSize(320, 180), m_frame, QColor(0x2e, 0x6b, 0x4f)) : QImage();
    emit videoFrame();
}

QImage ScriptedCamera::frame() const
{
    QImage image(QSize(320, 180), QImage::Format_RGB32);
    image.fill(front ? QColor(0x3d, 0x6b, 0x4f) : QColor(0x6b, 0x4f, 0x3d));
    return image;
}

std::unique_ptr<MediaRoom> ScriptedDevices::createRoom()
{
    auto room = std::make_unique<ScriptedRoom>(this, m_identity);
    rooms.append(room.get());
    return room;
}

QCoro::Task<std::shared_ptr<CameraTrack>> ScriptedDevices::createCamera(CameraCapture capture)
{
    if (noCamera)
        throw std::runtime_error("no camera");
    auto camera = std::make_shared<ScriptedCamera>();
    camera->front = capture.front;
    cameras.append(camera);
    co_return camera;
}

void ScriptedDevices::releaseHanging(bool fail)
{
    auto waiting = std::move(m_hanging);
    m_hanging.clear();
    for (auto &[handle, failed] : waiting) {
        *failed = fail;
        handle.resume();
    }
}

} // namespace mv
