#pragma once
// What a re-encoded video is expected to weigh, and the size texts shown beside the
// qualities: plain arithmetic, shared by the trim page, the media composer and the
// fitting of videos above the sending limit.

#include <QString>

#include <cstdint>

namespace mv {

// The expected bytes of a re-encode of `size` bytes at the quality ("original",
// "high", "medium", anything else as "low") for a clip of `seconds`.
int64_t estimateVideoBytes(int64_t size, const QString &quality, double seconds);
// The text under a quality option: the size itself for "original" ("原画质" when
// unknown), else "约 …" of the estimate.
QString estimateVideoSize(int64_t size, const QString &quality, double seconds);
// A byte count as "… B", "… KB" or "… MB"; empty below 1.
QString formatMediaSize(int64_t bytes);

} // namespace mv
