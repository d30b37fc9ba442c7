#pragma once
// The rules of adding a sticker to a pack, kept free of widgets: which picked files are
// ready sticker files of the outside formats (sent as they are), which of those travel
// inline rather than uploaded first, and the editor's geometry: the box a source fits
// into, the centred square cut of a moving source, and the finished sticker's box.

#include "bridge/picked_file.h"

#include <QList>
#include <QSize>

#include <optional>

namespace mv::stickers {

constexpr int kStickerEdge = 512;
constexpr qint64 kInlineStickerBytes = 3 * 1024 * 1024; // 3 MiB

// A .tgs, .webm or .webp file (by the lower-cased name), or a vector sticker by its type.
bool isReadyStickerFile(const PickedFile &file);
// A ready file goes inline (Base64) when its bytes are held and at most 3 MiB.
bool sendsInline(const PickedFile &file);

// (w, h) scaled so the longer side is `edge`, each side rounded half away from zero;
// (edge, edge) unless both sides are positive.
QSize fitBox(int w, int h, int edge = kStickerEdge);
// The centred square of a moving source as fractions [x, y, width, height], when a
// square is asked and the sides differ by 2 px or more; none otherwise.
std::optional<QList<double>> squareCrop(QSize source, bool square);
// The finished sticker's box: a still picture fits its decoded size (512 × 512 until it
// is decoded); a moving source is 512 × 512 when square, else fits its size.
QSize stickerOutputBox(bool moving, QSize source, bool square);

} // namespace mv::stickers
