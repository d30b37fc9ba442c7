#pragma once
// Moving stickers: a GIF, a video or a WebM made into an animated WebP of the output box
// (cut to its window and its square, with an overlay). Every moving sticker the service
// makes goes this one way: an upload of the asker's kept in the service's storage, a
// GIF or a WebM sent inline, and the video stickers of an imported set.

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <variant>

namespace devserver {

struct MotionCut {
    std::optional<QRectF> crop;   // fractions of the source, a square of its pixels
    std::optional<double> start;  // seconds; with `length` only for a clip with its own time
    std::optional<double> length; // seconds, 0.5 to 3
    QImage overlay;               // laid over every frame; null for none
};

struct MotionSticker {
    QByteArray webp; // looping, at most 30 frames a second
    QSize box;
    int frames = 0;
};

// Why a sticker was not made: the request's own fault (a window, crop or overlay that
// does not fit the source), or a source that cannot be read or made.
struct MotionRefusal {
    bool badRequest = false;
    QString why;
};

using MotionResult = std::variant<MotionSticker, MotionRefusal>;

// From a file of the service's own storage (never a name the asker gave).
MotionResult motionStickerOfFile(const QString &storedFile, const MotionCut &cut);
// From bytes already in memory.
MotionResult motionStickerOf(const QByteArray &bytes, const MotionCut &cut);

// Whether the bytes start as a Matroska/WebM file (its EBML mark).
bool looksLikeWebm(const QByteArray &bytes);
// Whether the bytes start as a GIF (either version's signature).
bool looksLikeGif(const QByteArray &bytes);

} // namespace devserver
