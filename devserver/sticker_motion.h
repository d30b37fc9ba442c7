#pragma once
// Moving stickers: a GIF, a video or a WebM in the service's storage made into an
// animated WebP of the output box (cut to its window and square, with an overlay).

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
    QByteArray webp;
    QSize box;
    int frames = 0;
};

// Why a sticker was not made: the request's own fault (a window, crop or overlay that
// does not fit the source), or a source that cannot be read or made.
struct MotionRefusal {
    bool badRequest = false;
    QString why;
};

std::variant<MotionSticker, MotionRefusal> makeMotionSticker(const QString &path, const MotionCut &cut);

} // namespace devserver
