#pragma once
// Re-encoding a time range of a local video into a new MP4 (H.264 video, mono AAC
// sound) scaled by a quality preset, turned upright, with or without sound. Runs on a
// worker thread; the output lies in the private temporary folder.

#include <QSize>
#include <QString>

#include <cstdint>

namespace mv {

struct TrimPreset {
    int edge;
    int64_t bitRate;
};
// "low", "medium", "original"; any other text (also "high") is the high preset.
TrimPreset TrimPresetOf(const QString &quality);

// The range in milliseconds after clamping: an end of 0 (or within 200 ms of the start,
// or past the end) means the end; no range is shorter than 400 ms.
struct TrimRange {
    int64_t start = 0;
    int64_t end = 0;
};
TrimRange ClampTrimRange(int64_t startMs, int64_t endMs, int64_t duration100ns);
// The upright output size for a stored size and clockwise rotation: the longer side
// brought down to the edge (never up), both sides even and at least 2.
QSize TrimOutputSize(int width, int height, int rotation, int edge);
// The output sound rate: 44,100 and 48,000 Hz stay, any other becomes 48,000 Hz.
int TrimAudioRate(int sourceRate);

struct TrimResult {
    QString path;
    int seconds = 0;
};
// False with nothing left on disk on any failure ("这段视频处理失败" for the user).
bool TrimVideo(const QString &path, int64_t startMs, int64_t endMs, bool mute, const QString &quality,
               TrimResult &result);

} // namespace mv
