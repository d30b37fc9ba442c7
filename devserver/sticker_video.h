#pragma once
// Moving stickers made from clips: a WebM video sticker (or another short clip FFmpeg
// reads) becomes an animated WebP through FFmpeg's libraries and their libwebp encoder,
// so that clients only ever meet WebP and vector stickers. The clip is read from memory
// (no protocol, no outside address), within caps on its size, its frames and its length.

#include <QByteArray>
#include <QRectF>
#include <QSize>

#include <optional>

namespace devserver {

// What part of a clip becomes the sticker.
struct ClipCut {
    double start = 0;          // seconds into the clip
    double length = 3;         // seconds kept from the start (at most kClipMaxSeconds)
    std::optional<QRectF> crop; // fractions of the frame (x, y, w, h); none: the whole frame
};

inline constexpr double kClipMaxSeconds = 3;
inline constexpr int kClipMaxFps = 30;
inline constexpr int kClipEdge = 512;  // the longer side of the made sticker
inline constexpr int kClipMaxSide = 4096; // larger frames are refused unread

struct MadeWebp {
    QByteArray bytes; // an animated WebP (looping)
    QSize size;
    int frames = 0;
};

// The WebP of the cut, or none when the clip cannot be read, has no frame in the window
// or goes past a cap.
std::optional<MadeWebp> animatedWebpOf(const QByteArray &clip, const ClipCut &cut);

// Whether the bytes start as a Matroska/WebM file (its EBML mark).
bool looksLikeWebm(const QByteArray &bytes);

// A WebM video sticker of side × side at 30 frames a second with a transparent backdrop
// (VP9 with alpha): a coloured disc moving across. Empty when it cannot be made. For
// the demo sets and tests.
QByteArray makeStickerWebm(int side, int frames, int hue = 0);

} // namespace devserver
