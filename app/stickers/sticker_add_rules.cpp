/*
 * Pure functions of their arguments that sort picked files by name, type and size and work out
 * sticker sizes and crops, falling back to a default on empty or non-positive sizes.
 */
#include "stickers/sticker_add_rules.h"

#include <cmath>

namespace mv::stickers {

bool isReadyStickerFile(const PickedFile &file)
{
    const QString name = file.name.toLower();
    return name.endsWith(QLatin1String(".tgs")) || name.endsWith(QLatin1String(".webm"))
           || name.endsWith(QLatin1String(".webp")) || file.type == QLatin1String("application/x-tgsticker");
}

bool sendsInline(const PickedFile &file) { return !file.bytes.isEmpty() && file.bytes.size() <= kInlineStickerBytes; }

QSize fitBox(int w, int h, int edge)
{
    if (w <= 0 || h <= 0)
        return QSize(edge, edge);
    const double m = std::max(w, h);
    // std::round takes halves away from zero.
    return QSize(int(std::round(w * double(edge) / m)), int(std::round(h * double(edge) / m)));
}

std::optional<QList<double>> squareCrop(QSize source, bool square)
{
    const int w = source.width();
    const int h = source.height();
    if (!square || w <= 0 || h <= 0 || std::abs(w - h) < 2)
        return std::nullopt;
    // The short side keeps its full extent and the cut on the long side is split evenly. For 1280
    // × 720, f is 0.5625 and the result is [0.21875, 0, 0.5625, 1].
    if (w > h) {
        const double f = double(h) / w;
        return QList<double>{(1 - f) / 2, 0, f, 1};
    }
    const double f = double(w) / h;
    return QList<double>{0, (1 - f) / 2, 1, f};
}

QSize stickerOutputBox(bool moving, QSize source, bool square)
{
    if (moving && square)
        return QSize(kStickerEdge, kStickerEdge);
    return fitBox(source.width(), source.height());
}

} // namespace mv::stickers
