/*
 * Decodes a picture, cuts its largest centred square, scales that and encodes it as PNG in memory,
 * directly or as an awaitable step.
 */
#include "pages/settings/picture_square.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace mv {

std::optional<QByteArray> centreSquarePng(const QByteArray &picture)
{
    QBuffer in;
    in.setData(picture);
    QImageReader reader(&in);
    // Applies the orientation stored in the picture's metadata, so the crop works on the upright
    // image.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // A 1000 × 600 picture gives side 600, cut from x = 200, y = 0.
    const int side = std::min(image.width(), image.height());
    const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side)
                              .scaled(kSquarePictureSide, kSquarePictureSide, Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!square.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

SquarePicture centreSquarePicture()
{
    return [](QWidget *, QByteArray bytes, QString) -> QCoro::Task<std::optional<QByteArray>> {
        co_return centreSquarePng(bytes);
    };
}

} // namespace mv
