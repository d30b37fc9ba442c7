#pragma once
// The video player the views use: open a local file or a network address, initialise,
// play, pause, seek, loop, volume, and its value for listeners (the `changed` signal)
// and the painter (`frame`). QtVideoPlayer plays with Qt Multimedia; tests use
// FakeVideoPlayer.
//
// The player is owned by whoever awaits `initialize`; disposing it is deleting it.

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace mv {

struct VideoPlayerValue {
    bool initialized = false;
    bool playing = false;
    bool buffering = false;
    bool looping = false;
    int64_t positionMs = 0;
    int64_t durationMs = 0;
    QSize size; // empty while unknown
    double volume = 1.0;

    // Width over height; 1 while the size is unknown.
    double aspectRatio() const
    {
        return size.width() > 0 && size.height() > 0 ? double(size.width()) / size.height() : 1.0;
    }
    bool operator==(const VideoPlayerValue &) const = default;
};

// What a player opens: a file the app itself keeps, or a network address.
struct VideoSource {
    enum class Kind { file, stream };
    Kind kind = Kind::stream;
    QString path; // a file
    QUrl url;     // a stream: http or https only (see streamableVideoUrl)

    static VideoSource file(const QString &path) { return {Kind::file, path, {}}; }
    static VideoSource stream(const QUrl &url) { return {Kind::stream, {}, url}; }
};

// The network address a video may be streamed from: an absolute http or https address
// with a host and no credentials. Anything else (a local path, file:, data:, a
// decoder's own protocols such as concat:, subfile: or rtmp:) gives nothing: the address
// comes from a message, and a sender must never make the player read the receiver's
// own files.
std::optional<QUrl> streamableVideoUrl(const QString &address);

// An opening that failed (no such file, a refused address, a format the player cannot
// read, a network failure).
class VideoPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoPlayer() override = default;

    // Opens the source; completes once the player knows the video, or throws
    // VideoPlayerError.
    virtual QCoro::Task<void> initialize() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekTo(int64_t positionMs) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void setVolume(double volume) = 0;
    // The picture to show now; null before the first frame.
    virtual QImage frame() const = 0;

    const VideoPlayerValue &value() const { return m_value; }

signals:
    // The value changed.
    void changed();
    // A new picture is ready.
    void frameChanged();

protected:
    void setValue(const VideoPlayerValue &value)
    {
        if (value == m_value)
            return;
        m_value = value;
        emit changed();
    }

private:
    VideoPlayerValue m_value;
};

// Deletes the player on a later turn of the event loop: a player may be dropped from
// inside one of its own signals.
struct VideoPlayerDisposer {
    void operator()(VideoPlayer *player) const
    {
        if (player)
            player->deleteLater();
    }
};
using VideoPlayerPtr = std::unique_ptr<VideoPlayer, VideoPlayerDisposer>;

} // namespace mv

Q_DECLARE_METATYPE(mv::VideoPlayerValue)
