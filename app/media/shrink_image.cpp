/*
 * Brings a picture under the kShrinkEdge limit, and supplies the checks a caller needs to match a
 * file name and size to the bytes that come out. shrinkImage asks the bridge first; an exception
 * or an empty answer sends the same bytes to shrinkInToolkit on a worker thread. Decoding there
 * reads one frame through QImageReader, so an animated picture that gets redrawn comes out still.
 * The functions share no state, and a decoding failure reaches the awaiting caller as a
 * std::runtime_error.
 */
#include "media/shrink_image.h"

#include "bridge/bridge.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace mv {

namespace {

// The name with its extension replaced; `fallback` when the name has no stem.
QString renamed(const QString &name, const QString &extension, const QString &fallback)
{
    // Only the last dot counts: "a.tar.gz" becomes "a.tar.jpg". Both "photo" (no dot, -1) and
    // ".png" (dot at 0) give the fallback.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot <= 0)
        return fallback;
    return name.left(dot) + extension;
}

QImage firstFrame(const QByteArray &bytes, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

} // namespace

bool jpegMagic(const QByteArray &bytes)
{
    // The casts matter where char is signed: there a 0xFF byte reads as -1 and would not equal
    // 0xFF.
    return bytes.size() >= 3 && quint8(bytes.at(0)) == 0xFF && quint8(bytes.at(1)) == 0xD8 && quint8(bytes.at(2)) == 0xFF;
}

QString jpegName(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return name;
    return renamed(name, QStringLiteral(".jpg"), QStringLiteral("photo.jpg"));
}

QString pngName(const QString &name)
{
    if (name.toLower().endsWith(QLatin1String(".png")))
        return name;
    return renamed(name, QStringLiteral(".png"), QStringLiteral("photo.png"));
}

QSize imageSize(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {0, 0};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    // Some formats cannot tell their size without decoding, so the whole frame is read as a second
    // try.
    if (!size.isValid() || size.isEmpty()) {
        const QImage image = reader.read();
        size = image.isNull() ? QSize(0, 0) : image.size();
    }
    return size.isValid() ? size : QSize(0, 0);
}

QByteArray shrinkInToolkit(const QByteArray &bytes)
{
    QString error;
    const QImage image = firstFrame(bytes, &error);
    if (image.isNull())
        throw std::runtime_error(error.isEmpty() ? "the picture cannot be decoded" : error.toStdString());
    const int w = image.width();
    const int h = image.height();
    const int m = std::max(w, h);
    if (m <= kShrinkEdge)
        return bytes;
    // 4000 x 3000 gives a factor of 0.4 and 1600 x 1200. The lower bound of 1 keeps a very thin
    // picture valid: 10000 x 2 would otherwise round to a height of 0.
    const double factor = double(kShrinkEdge) / double(m);
    const int W = std::max(1, int(std::lround(w * factor)));
    const int H = std::max(1, int(std::lround(h * factor)));
    QImage out(W, H, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and drawing a translucent picture would blend with
    // them.
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        painter.drawImage(QRectF(0, 0, W, H), image, QRectF(0, 0, w, h));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG") || png.isEmpty())
        return bytes;
    return png;
}

QCoro::Task<QByteArray> shrinkImage(QByteArray bytes, QString path)
{
    std::optional<QByteArray> fromProgram;
    try {
        fromProgram = co_await bridgeCompressPhoto(path, bytes, kShrinkEdge, 0.82);
    } catch (const std::exception &) {
        // Any failure of the program's compression falls back to the toolkit.
        fromProgram.reset();
    }
    if (fromProgram && !fromProgram->isEmpty())
        co_return *fromProgram;
    if (bytes.isEmpty())
        co_return QByteArray();
    // Decoding and redrawing a large photo takes longer than a frame: a worker does it.
    struct Outcome {
        QByteArray bytes;
        std::optional<std::string> error;
    };
    // The lambda owns its copy of the bytes. A decoding error travels back as text in Outcome and
    // is thrown again after the await, in the coroutine.
    QFuture<Outcome> work = QtConcurrent::run([bytes] {
        try {
            return Outcome{shrinkInToolkit(bytes), std::nullopt};
        } catch (const std::runtime_error &e) {
            return Outcome{{}, std::string(e.what())};
        }
    });
    const Outcome outcome = co_await work;
    if (outcome.error)
        throw std::runtime_error(*outcome.error);
    co_return outcome.bytes;
}

} // namespace mv
