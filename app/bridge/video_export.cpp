#include "bridge/video_export.h"

#include "bridge/video_estimates.h"

#include "bridge/app_folders.h"
#include "bridge/bridge.h"
#include "bridge/qt_video_player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cmath>
#include <memory>

namespace mv {
namespace {

// The source of a re-encode: the file at the path, or the bytes in a temporary file
// of the user's private runtime folder (never the shared temporary folder), removed
// with this object.
struct VideoSourceFile {
    QString path;
    int64_t size = 0;
    std::unique_ptr<QTemporaryFile> temporary;
};

std::optional<VideoSourceFile> sourceOf(const QByteArray &bytes, const QString &path, const char *prefix)
{
    VideoSourceFile source;
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        source.path = path;
        source.size = QFileInfo(path).size();
        return source;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    const QString folder = privateTempDir();
    if (folder.isEmpty())
        return std::nullopt;
    source.temporary = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QString::fromLatin1(prefix) + QStringLiteral("XXXXXX.mp4")));
    if (!source.temporary->open() || source.temporary->write(bytes) != bytes.size() || !source.temporary->flush())
        return std::nullopt;
    source.path = source.temporary->fileName();
    source.size = bytes.size();
    return source;
}

} // namespace

QCoro::Task<std::optional<TrimmedClip>> trimClip(QString path, int64_t startMs, int64_t endMs, QString quality,
                                                 bool mute)
{
    const std::optional<TrimReply> reply = co_await bridgeTrim(path, startMs, endMs, mute, quality);
    if (!reply)
        co_return std::nullopt;
    QFile file(reply->path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    TrimmedClip clip;
    clip.bytes = file.readAll();
    clip.path = reply->path;
    clip.seconds = reply->seconds > 0 ? reply->seconds : int64_t(std::lround(double(endMs - startMs) / 1000.0));
    clip.mime = reply->mime.isEmpty() ? QStringLiteral("video/mp4") : reply->mime;
    clip.name = reply->name.isEmpty() ? QStringLiteral("clip.mp4") : reply->name;
    clip.mute = mute;
    clip.quality = quality;
    co_return clip;
}

QCoro::Task<std::optional<TrimmedClip>> fitVideo(QByteArray bytes, QString path, double seconds, VideoSizeEstimate estimate)
{
    if (!estimate)
        estimate = estimateVideoBytes;
    std::optional<VideoSourceFile> source = sourceOf(bytes, path, "mv-fit-");
    if (!source)
        co_return std::nullopt;
    for (const QString &quality : {QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")}) {
        if (quality != QLatin1String("low") && seconds > 0 && estimate
            && estimate(source->size, quality, seconds) > kVideoSendLimit)
            continue; // cannot fit: not worth a slow re-encode
        std::optional<TrimmedClip> clip;
        try {
            clip = co_await trimClip(source->path, 0, 0, quality);
        } catch (const std::exception &) {
            clip.reset(); // the next quality
        }
        if (clip && !clip->bytes.isEmpty() && clip->bytes.size() <= kVideoSendLimit)
            co_return clip;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TrimmedClip>> slimVideo(QByteArray bytes, int64_t size, QString path, double seconds)
{
    if (seconds <= 0 || size <= 0 || double(size) * 8 / seconds <= double(kSlimBitRate))
        co_return std::nullopt;
    std::optional<VideoSourceFile> source = sourceOf(bytes, path, "mv-slim-");
    if (!source)
        co_return std::nullopt;
    std::optional<TrimmedClip> clip;
    try {
        clip = co_await trimClip(source->path, 0, 0, QStringLiteral("high"));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (clip && !clip->bytes.isEmpty() && double(clip->bytes.size()) < 0.8 * double(size))
        co_return clip;
    co_return std::nullopt;
}

namespace {
QCoro::Task<std::optional<VideoFrame>> askFrame(QString url, QByteArray bytes)
{
    try {
        co_return co_await bridgeVideoFrame(url, bytes);
    } catch (const std::exception &) {
        co_return std::nullopt; // no frame: the caller shows its placeholder
    }
}
} // namespace

QCoro::Task<std::optional<VideoFrame>> grabVideoFrame(QString url, QByteArray bytes)
{
    if (bytes.isEmpty() && !streamableVideoUrl(url))
        co_return std::nullopt;
    // With bytes, the program reads only them.
    const QString address = bytes.isEmpty() ? url : QString();
    co_return co_await askFrame(address, bytes);
}

QCoro::Task<std::optional<VideoFrame>> grabVideoFrameOfFile(QString path)
{
    if (path.isEmpty())
        co_return std::nullopt;
    const QByteArray noBytes;
    co_return co_await askFrame(path, noBytes);
}

VideoPlayerPtr controllerForPath(const QString &path)
{
    return VideoPlayerPtr(new QtVideoPlayer(VideoSource::file(path)));
}

} // namespace mv
