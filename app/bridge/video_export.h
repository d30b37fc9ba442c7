#pragma once
// Re-encoding videos through the program: a time range at a quality (trimClip), a
// video fitted under the sending limit (fitVideo), and a video slimmed when its bit
// rate is needlessly high (slimVideo); single frames of a video (grabVideoFrame) and
// the player of a local file (controllerForPath).

#include "bridge/bridge.h"
#include "bridge/video_player.h"
#include "bridge/trimmed_clip.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

inline constexpr int64_t kVideoSendLimit = 100000000;   // bytes
inline constexpr int64_t kSlimBitRate = 5000000;        // bit/s above which a video is slimmed

// "trim": an end of 0 means the end of the clip. Nothing when no file came back; the
// program's errors ("bad_args", "export") pass as NativeCallException. The strings are
// taken by value: the re-encode outlives its caller's copies (a seam's own arguments).
QCoro::Task<std::optional<TrimmedClip>> trimClip(QString path, int64_t startMs, int64_t endMs, QString quality,
                                                 bool mute = false);

// The expected size of a re-encode (size in bytes, quality, seconds): used to skip a
// quality whose result cannot fit without asking for it (estimateVideoBytes when none
// is given).
using VideoSizeEstimate = std::function<int64_t(int64_t size, const QString &quality, double seconds)>;

// The first of "high", "medium", "low" whose clip is at most 100,000,000 bytes; the
// source is the file at the path, else the bytes written to a private temporary file
// that is deleted before returning. Nothing when no quality fits.
QCoro::Task<std::optional<TrimmedClip>> fitVideo(QByteArray bytes, QString path, double seconds,
                                                 VideoSizeEstimate estimate = {});
// A "high" re-encode of a video above 5,000,000 bit/s, kept only when it is under 0.8
// of the source's size; nothing otherwise.
QCoro::Task<std::optional<TrimmedClip>> slimVideo(QByteArray bytes, int64_t size, QString path, double seconds);

// The first frame of a video, asked of the program: of the bytes when there are any,
// else of the address. Nothing on any failure. The address must be http or https (a
// media address from a message, after Endpoints::media): anything else is refused
// without asking, since the program would open a local path it names. A file of the
// app's own goes through grabVideoFrameOfFile.
QCoro::Task<std::optional<VideoFrame>> grabVideoFrame(QString url = {}, QByteArray bytes = {});
// The first frame of a file the app itself holds (a picked or cached video).
QCoro::Task<std::optional<VideoFrame>> grabVideoFrameOfFile(QString path);

// A new player for a local file of the app's own (never an address from a message);
// the caller initialises, plays and disposes it.
VideoPlayerPtr controllerForPath(const QString &path);

} // namespace mv
