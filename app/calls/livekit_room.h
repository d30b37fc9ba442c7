#pragma once
// The media room of a call over the LiveKit client core (LiveKitClient): the join, the
// own microphone and camera as published tracks, the remote participants with their
// publications, the remote video as pictures, and the room's events as MediaRoom signals.
// LiveKitDevices makes these rooms and the cameras (through the camera engine).

#include "calls/livekit_client.h"
#include "calls/media_room.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace mv {

// What a join says when this build cannot load its media client.
QString noMediaClientText();

class LiveKitRoom : public MediaRoom {
    Q_OBJECT
public:
    using MakeCamera = std::function<QCoro::Task<std::shared_ptr<CameraTrack>>(CameraCapture)>;
    explicit LiveKitRoom(MakeCamera makeCamera, QObject *parent = nullptr);
    ~LiveKitRoom() override;

    QCoro::Task<void> connect(RoomJoin join) override;
    bool isDisconnected() const override { return !m_connected; }
    QCoro::Task<void> disconnect() override;

    QString localIdentity() const override { return m_localIdentity; }
    LinkQuality localQuality() const override { return m_localQuality; }
    bool localVideoPublished() const override;
    QCoro::Task<void> setMicrophone(bool on) override;
    QCoro::Task<void> setCamera(bool on, std::optional<CameraCapture> capture) override;
    QCoro::Task<void> setAttributes(QHash<QString, QString> attributes) override;
    QList<RoomPeer> peers() const override;
    QImage remoteFrame() const override { return m_remoteFrame; }
    QImage localFrame() const override { return m_localFrame; }

private:
    struct RemoteTrack {
        FfiHandle publication;
        QString sid;
        bool audio = false;
        bool muted = false;
        FfiHandle track;  // while subscribed
        FfiHandle stream; // the frames of a subscribed video track
    };
    struct Remote {
        FfiHandle handle;
        QString identity;
        QHash<QString, QString> attributes;
        LinkQuality quality = LinkQuality::unknown;
        std::vector<RemoteTrack> tracks;
    };
    struct LocalTrack {
        FfiHandle platform; // the core's platform audio behind a microphone source
        FfiHandle source;
        FfiHandle track;
        FfiHandle publication;
        QString sid;
        bool muted = false;
        explicit operator bool() const { return bool(publication); }
    };

    void onRoomEvent(const lk::FfiEvent &event);
    void onVideoEvent(const lk::FfiEvent &event);
    Remote *remote(const QString &identity);
    RemoteTrack *remoteTrack(const QString &identity, const QString &sid, Remote **owner = nullptr);
    void startRemoteVideo(RemoteTrack &track);
    QCoro::Task<void> publish(bool audio, std::shared_ptr<CameraTrack> camera);
    QCoro::Task<void> unpublish(LocalTrack track);
    void feedCamera();
    // A microphone source: the core's platform audio when it has a recording device,
    // else a source of our own (which nothing feeds yet).
    void makeMicrophoneSource(LiveKitClient &c, LocalTrack &t);
    void release();

    MakeCamera m_makeCamera;
    bool m_connected = false;
    FfiHandle m_room;
    FfiHandle m_local;
    QString m_localIdentity;
    LinkQuality m_localQuality = LinkQuality::unknown;
    std::vector<Remote> m_remotes;
    LocalTrack m_mic;
    LocalTrack m_cam;
    std::shared_ptr<CameraTrack> m_camera;
    QTimer m_feed;
    qint64 m_lastFed = 0;
    QImage m_remoteFrame;
    QImage m_localFrame;
    uint64_t m_remoteStream = 0; // the stream whose frames are shown
};

// The program's media client: rooms over the client core, cameras through the camera
// engine (none when it cannot load or the machine has no camera).
class LiveKitDevices : public MediaDevices {
public:
    std::unique_ptr<MediaRoom> createRoom() override;
    QCoro::Task<std::shared_ptr<CameraTrack>> createCamera(CameraCapture capture) override;
    QList<VideoInput> videoInputs() const override;
};

} // namespace mv
