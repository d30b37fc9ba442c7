#pragma once
// The media room of one call, as the call session uses it: join with a ticket, the own
// microphone and camera, the own attributes, the remote participants and their tracks,
// link qualities, and the room's events as signals. The LiveKit client core sits behind
// it in the program; tests use a scripted room.

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

enum class LinkQuality { unknown, lost, poor, good, excellent };

// Capture settings of a camera the session creates or enables.
struct CameraCapture {
    int width = 1280;
    int height = 720;
    int fps = 30;
    int maxBitrate = 1'700'000;
    bool front = true;
};

// A running local camera (the preview before the room; the room may adopt it).
class CameraTrack {
public:
    virtual ~CameraTrack() = default;
    virtual void stop() = 0;
    // The device to capture from; false when it cannot.
    virtual bool switchTo(const QString &deviceID) = 0;
    virtual void setFront(bool front) = 0;
    virtual QImage frame() const = 0;
};

// A video input device.
struct VideoInput {
    QString deviceID;
    QString label;
};

// What the session reads of a remote participant.
struct RoomPeer {
    QString identity;
    QHash<QString, QString> attributes{};
    LinkQuality quality = LinkQuality::unknown;
    bool audioMuted = false; // has an audio publication that is muted
    bool videoShown = false; // has a subscribed video track that is not muted
};

struct RoomJoin {
    QString url;
    QString token;
    bool microphone = true;
    bool camera = false;
    std::shared_ptr<CameraTrack> cameraTrack{}; // handed over when the camera is enabled
};

class MediaRoom : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaRoom() override = default;

    // Connects with the ticket and publishes as asked. Raises on failure; has no time
    // limit of its own.
    virtual QCoro::Task<void> connect(RoomJoin join) = 0;
    virtual bool isDisconnected() const = 0;
    virtual QCoro::Task<void> disconnect() = 0;

    virtual QString localIdentity() const = 0;
    virtual LinkQuality localQuality() const = 0;
    // Whether the local participant publishes a video track (unmuted).
    virtual bool localVideoPublished() const = 0;
    virtual QCoro::Task<void> setMicrophone(bool on) = 0;
    // Enables the camera with the capture settings (or the client's defaults) or disables it.
    virtual QCoro::Task<void> setCamera(bool on, std::optional<CameraCapture> capture) = 0;
    virtual QCoro::Task<void> setAttributes(QHash<QString, QString> attributes) = 0;
    // Remote participants in order.
    virtual QList<RoomPeer> peers() const = 0;
    // The last frame of the first shown remote video, and of the local camera.
    virtual QImage remoteFrame() const = 0;
    virtual QImage localFrame() const = 0;

signals:
    void disconnected();
    // A remote track was subscribed, muted or unmuted (audio: the peer's microphone).
    void trackSubscribed(const QString &identity, bool audio, bool muted);
    void trackMuted(const QString &identity, bool audio, bool muted);
    void trackUnsubscribed(const QString &identity);
    void localTrackPublished();
    void participantConnected(const QString &identity);
    void participantDisconnected(const QString &identity);
    void attributesChanged(const QString &identity);
    void qualityChanged(const QString &identity, mv::LinkQuality quality);
    void videoFrame(); // a new remote or local frame to draw
};

// Makes the rooms and cameras of calls: the program's media client, or a scripted one.
class MediaDevices {
public:
    virtual ~MediaDevices() = default;
    // A new room; never null.
    virtual std::unique_ptr<MediaRoom> createRoom() = 0;
    // A running camera with the capture settings; raises when there is none.
    virtual QCoro::Task<std::shared_ptr<CameraTrack>> createCamera(CameraCapture capture) = 0;
    virtual QList<VideoInput> videoInputs() const = 0;
};

} // namespace mv
