/*
 * Turns encoded pictures into upright 32-bit images within a size limit, and images back into JPEG
 * or PNG bytes. Both decoding entries end in one helper, which scales while reading where it can
 * and afterwards where it cannot, using the same size rule as the public fitting. Failures travel
 * as null images, empty byte arrays or null values, so the steps can be chained and checked at the
 * end. No state is kept between calls.
 */
#include "media/picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace mv {
namespace {

constexpr qint64 kLargestReadable = 2147483648LL; // files of 2 GiB or more are not read

QSize fittedSize(QSize size, int edge)
{
    const int longer = std::max(size.width(), size.height());
    if (edge <= 0 || edge >= longer)
        return size;
    const double factor = double(edge) / double(longer);
    return {std::max(1, int(std::lround(size.width() * factor))), std::max(1, int(std::lround(size.height() * factor)))};
}

QImage decode(QImageReader &reader, int edge)
{
    // Scaling during decoding keeps a large photo from ever being held at full size;
    // the longer side is the same before and after turning it upright.
    reader.setAutoTransform(true);
    // The size is asked for before the picture is read; when the reader cannot tell it, the
    // picture is decoded in full and fitted below.
    const QSize stored = reader.size();
    if (stored.isValid() && edge > 0) {
        const QSize target = fittedSize(stored, edge);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage picture = reader.read();
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return {};
    // Readers that cannot scale while decoding are scaled afterwards.
    picture = FitBitmap(picture, edge);
    return picture.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QImage DecodePictureBytes(const QByteArray &bytes, int edge)
{
    if (bytes.isEmpty())
        return {};
    // The buffer is declared before the reader that points to it, so it outlives the reader.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, edge);
}

QImage DecodePictureFile(const QString &path, int edge)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    return decode(reader, edge);
}

QImage FitBitmap(const QImage &picture, int edge)
{
    if (picture.isNull())
        return picture;
    const QSize target = fittedSize(picture.size(), edge);
    if (target == picture.size())
        return picture;
    return picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage RotateBitmap(const QImage &picture, int degrees)
{
    // The remainder keeps its sign in C++, so -90 stays -90 and becomes 270 below; 450 becomes 90.
    degrees %= 360;
    if (degrees < 0)
        degrees += 360;
    if (picture.isNull() || degrees == 0 || degrees % 90 != 0)
        return picture;
    return picture.transformed(QTransform().rotate(degrees));
}

QImage MirrorBitmap(const QImage &picture)
{
    return picture.isNull() ? picture : picture.mirrored(true, false);
}

QByteArray EncodeJpeg(const QImage &picture, double quality)
{
    if (picture.isNull())
        return {};
    // Every pixel laid over white: opaque ones keep their colour, clear ones turn white.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage flat(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(flat.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            // 65152 is 255 * 255 + 127, which makes this 255 + (c - 255) * a / 255, rounded, with
            // a numerator that stays positive. With c = 100, a = 255 gives 25627 / 255 = 100 and a
            // = 0 gives 255; c = 0 with a = 128 gives 127.
            auto over = [a](int c) { return ((c - 255) * a + 65152) / 255; };
            out[x] = qRgb(over(qRed(in[x])), over(qGreen(in[x])), over(qBlue(in[x])));
        }
    }
    // Clamping lets NaN through, and rounding it to an integer has no defined result.
    if (std::isnan(quality))
        quality = 0;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(flat))
        return {};
    return bytes;
}

QByteArray EncodePng(const QImage &picture)
{
    if (picture.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    return bytes;
}

embed::Value JpegValue(const QImage &picture, double quality)
{
    const QByteArray bytes = EncodeJpeg(picture, quality);
    return bytes.isEmpty() ? embed::Value() : embed::Value(bytes);
}

embed::Value CompressImage(const QByteArray &bytes, const QString &path, int edge, double quality)
{
    QByteArray input = bytes;
    if (input.isEmpty() && !path.isEmpty()) {
        QFile file(path);
        // The size is checked before reading; a file over the limit leaves the input empty and the
        // result null.
        if (file.open(QIODevice::ReadOnly) && file.size() < kLargestReadable)
            input = file.readAll();
    }
    if (input.isEmpty())
        return {};
    const QImage picture = DecodePictureBytes(input, edge);
    if (picture.isNull())
        return {};
    const QByteArray jpeg = EncodeJpeg(picture, quality);
    // The input returned here is as it came in, neither scaled nor turned.
    return jpeg.isEmpty() ? embed::Value(input) : embed::Value(jpeg);
}

} // namespace mv
