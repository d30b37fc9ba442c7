#include "account/qr_code.h"

#include "shell/mv_logo.h"

#define ZX_USE_UTF8 1
#define ZX_USE_UTF8 1 // text() as UTF-8
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace mv {

namespace {

// Level H in the writer's 0..8 scale (pairs of steps per level, the top two are H).
constexpr int kLevelH = 8;

bool inFinder(int x, int y, int size)
{
    const auto inBox = [](int px, int py, int ox, int oy) { return px >= ox && px < ox + 7 && py >= oy && py < oy + 7; };
    return inBox(x, y, 0, 0) || inBox(x, y, size - 7, 0) || inBox(x, y, 0, size - 7);
}

} // namespace

QrMatrix qrMatrix(const QString &text)
{
    QrMatrix m;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEncoding(ZXing::CharacterSet::UTF8);
        writer.setEccLevel(kLevelH);
        writer.setMargin(0);
        const ZXing::BitMatrix bits = writer.encode(text.toStdWString(), 0, 0);
        m.size = bits.width();
        m.dark.resize(size_t(m.size) * size_t(m.size));
        for (int y = 0; y < m.size; ++y)
            for (int x = 0; x < m.size; ++x)
                m.dark[size_t(y) * size_t(m.size) + size_t(x)] = bits.get(x, y);
    } catch (const std::exception &) {
        m = {}; // too long for a code
    }
    return m;
}

QImage qrPicture(const QString &text, int side, int margin, qreal dpr)
{
    QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    const QrMatrix m = qrMatrix(text);
    if (m.size == 0)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const qreal module = qreal(side - 2 * margin) / m.size;
    const QColor finder(0x1A73C7);
    const QColor ink(0x17324D);
    for (int y = 0; y < m.size; ++y) {
        for (int x = 0; x < m.size; ++x) {
            if (!m.at(x, y))
                continue;
            // Edges snapped outwards to device pixels, so neighbouring modules meet without a gap.
            const QRectF r(margin + x * module, margin + y * module, module, module);
            const QRectF snapped(QPointF(std::floor(r.left() * dpr) / dpr, std::floor(r.top() * dpr) / dpr),
                                 QPointF(std::ceil(r.right() * dpr) / dpr, std::ceil(r.bottom() * dpr) / dpr));
            p.fillRect(snapped, inFinder(x, y, m.size) ? finder : ink);
        }
    }
    const qreal mark = side / 5.0;
    const QRectF box((side - mark) / 2, (side - mark) / 2, mark, mark);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), mark * 0.22, mark * 0.22);
    MvLogo::paint(p, box);
    return image;
}

QList<QSize> qrCandidateSizes(QSize size)
{
    QList<QSize> out;
    const int longer = std::max(size.width(), size.height());
    if (longer <= 0)
        return out;
    if (longer <= 2000)
        out << size;
    for (const int target : {1200, 800}) {
        if (target < longer)
            out << size.scaled(target, target, Qt::KeepAspectRatio);
    }
    return out;
}

std::optional<QString> decodeQrImage(const QImage &picture, QString *level)
{
    if (picture.isNull())
        return std::nullopt;
    for (const QSize candidate : qrCandidateSizes(picture.size())) {
        const QImage rgba = (candidate == picture.size() ? picture
                                                          : picture.scaled(candidate, Qt::IgnoreAspectRatio,
                                                                           Qt::SmoothTransformation))
                                .convertToFormat(QImage::Format_RGBA8888);
        const int w = rgba.width();
        const int h = rgba.height();
        std::vector<uint8_t> grey(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const uchar *line = rgba.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const uchar *px = line + 4 * x;
                grey[size_t(y) * size_t(w) + size_t(x)] = uint8_t((px[0] + 2 * px[1] + px[2]) / 4);
            }
        }
        const ZXing::ImageView view(grey.data(), w, h, ZXing::ImageFormat::Lum);
        for (const ZXing::Binarizer binarizer : {ZXing::Binarizer::LocalAverage, ZXing::Binarizer::GlobalHistogram}) {
            ZXing::DecodeHints hints;
            hints.setFormats(ZXing::BarcodeFormat::QRCode);
            hints.setTryHarder(true);
            hints.setBinarizer(binarizer);
            try {
                const ZXing::Result result = ZXing::ReadBarcode(view, hints);
                if (result.isValid()) {
                    const QString text = QString::fromStdString(result.text());
                    if (!text.isEmpty()) {
                        if (level)
                            *level = QString::fromStdString(result.ecLevel());
                        return text;
                    }
                }
            } catch (const std::exception &) {
                // a failed attempt goes on to the next
            }
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> decodeQrPicture(QByteArray bytes)
{
    // The future is made in its own statement (see AppLock::derive).
    QFuture<std::optional<QString>> work = QtConcurrent::run([bytes = std::move(bytes)]() -> std::optional<QString> {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        return decodeQrImage(image);
    });
    const std::optional<QString> text = co_await work;
    co_return text;
}

} // namespace mv
