#pragma once
// A media room and camera for tests: joins answer as scripted (succeed, fail, or hang
// until released), the room's events are raised by the test, and the remote video is a
// drawn picture.

#include "calls/media_room.h"

#include <QList>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <functional>

namespace mv {

class ScriptedDevices;

class ScriptedRoom : public MediaRoom {
    Q_OBJECT
public:
    explicit ScriptedRoom(ScriptedDevices *devices, QString identity);

    QCoro::Task<void> connect(RoomJoin join) override;
    bool isDisconnected() const override { return !m_connected; }
    QCoro::Task<void> disconnect() override;
    QString localIdentity() const override { return m_identity; }
    LinkQuality localQuality() const override { return m_quality; }
    bool localVideoPublished() const override { return m_camera; }
    QCoro::Task<void> setMicrophone(bool on) override;
    QCoro::Task<void> setCamera(bool on, std::optional<CameraCapture> capture) override;
    QCoro::Task<void> setAttributes(QHash<QString, QString> attributes) override;
    QList<RoomPeer> peers() const override { return m_peers; }
    QImage remoteFrame() const override;
    QImage localFrame() const override;

    // ---- the test's side ----
    const RoomJoin &joined() const { return m_join; }
    bool microphone() const { return m_microphone; }
    QHash<QString, QString> attributes() const { return m_attributes; }
    int disconnects() const { return m_disconnects; }
    void addPeer(const RoomPeer &peer);
    void removePeer(const QString &identity);
    void setPeerAttributes(const QString &identity, const QHash<QString, QString> &attributes);
    void setPeerMic(const QString &identity, bool muted);
    void setQuality(const QString &identity, LinkQuality quality);
    void dropLink(); // the room disconnects by itself
    // Turns the remote video on, drawing frames of the given size.
    void showRemoteVideo(const QString &identity, QSize size);
    void pushRemoteFrame();
    bool failCamera = false; // setCamera raises

private:
    friend class ScriptedDevices;
    ScriptedDevices *m_devices;
    QString m_identity;
    RoomJoin m_join;
    bool m_connected = false;
    bool m_microphone = false;
    bool m_camera = false;
    LinkQuality m_quality = LinkQuality::good;
    QHash<QString, QString> m_attributes;
    QList<RoomPeer> m_peers;
    int m_disconnects = 0;
    QImage m_remote;
    QImage m_local; // the own camera's picture as sent, drawn with each frame
    int m_frame = 0;
};

class ScriptedCamera : public CameraTrack {
public:
    void stop() override { stopped = true; }
    bool switchTo(const QString &deviceID) override
    {
        device = deviceID;
        return true;
    }
    void setFront(bool isFront) override { front = isFront; }
    QImage frame() const override;
    bool stopped = false;
    bool front = true;
    QString device;
};

// How the next join answers.
enum class JoinAnswer { succeed, fail, hang };

class ScriptedDevices : public MediaDevices {
public:
    explicit ScriptedDevices(QString identity) : m_identity(std::move(identity)) {}

    std::unique_ptr<MediaRoom> createRoom() override;
    QCoro::Task<std::shared_ptr<CameraTrack>> createCamera(CameraCapture capture) override;
    QList<VideoInput> videoInputs() const override { return inputs; }

    // Answers of the next joins, in order; a join past the list succeeds.
    std::deque<JoinAnswer> answers;
    // Remote participants present in every room when it connects.
    QList<RoomPeer> peersOnJoin;
    bool noCamera = false;
    QList<VideoInput> inputs;
    // The rooms made so far (the newest last); they may be gone.
    QList<QPointer<ScriptedRoom>> rooms;
    QList<std::shared_ptr<ScriptedCamera>> cameras;
    // Lets every hanging join go on: success (or failure when fail is set).
    void releaseHanging(bool fail = false);
    int hanging() const { return int(m_hanging.size()); }

private:
    friend class ScriptedRoom;
    QString m_identity;
    std::vector<std::pair<std::coroutine_handle<>, bool *>> m_hanging;
};

} // namespace mv
