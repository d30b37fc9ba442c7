/*
 * Makes QR pictures and reads codes back, with the encoding and decoding done by a separate
 * engine. qrMatrix and decodeQrImage both reach it through engine(), which looks it up once and
 * shares the pointer between threads. qrPicture paints the matrix it gets from qrMatrix. For
 * reading, decodeQrPicture unpacks the bytes on a worker and hands the image to decodeQrImage,
 * which tries the sizes from qrCandidateSizes until one decodes.
 */
#include "account/qr_code.h"

#include "ui/kit/mv_logo.h"

#include "account/qr_engine/qr_engine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLibrary>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace mv {

namespace {

constexpr char kEngineFile[] = "libzindle_qr.so";
using EngineEntry = const QrEngine *(*)();

// Where the engine library may sit: beside the library that holds this code (the
// application library in the program's data folder), then in the data folder beside
// the running binary (one that carries the account code itself).
QStringList engineFiles()
{
    QStringList files;
    Dl_info info{};
    // dladdr names the loaded file that contains an address, so a function defined here leads to
    // the library it was linked into.
    if (dladdr(reinterpret_cast<const void *>(&qrMatrix), &info) != 0 && info.dli_fname && *info.dli_fname)
        files << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(QLatin1String(kEngineFile));
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/data/") + QLatin1String(kEngineFile);
    if (!files.contains(beside))
        files << beside;
    return files;
}

const QrEngine *loadEngine()
{
    // A binary linked with the engine has its entry point already.
    if (auto entry = reinterpret_cast<EngineEntry>(dlsym(RTLD_DEFAULT, "zindle_qr_engine")))
        return entry();
    QStringList tried;
    // A file that lacks the entry point is unloaded and the next one tried. The reasons are
    // gathered and reported in a single warning once all have failed.
    for (const QString &file : engineFiles()) {
        if (!QFileInfo::exists(file)) {
            tried << file + QStringLiteral(" (missing)");
            continue;
        }
        // The library stays loaded for the life of the process: the QLibrary object
        // going away does not unload it.
        QLibrary library(file);
        auto entry = library.load() ? reinterpret_cast<EngineEntry>(library.resolve("zindle_qr_engine")) : nullptr;
        if (entry)
            return entry();
        tried << library.errorString();
        library.unload();
    }
    qWarning("QR codes: the engine library was not loaded: %s", qPrintable(tried.join(QStringLiteral("; "))));
    return nullptr;
}

std::atomic<const QrEngine *> g_engine{nullptr};

// The engine, loaded on the first call (from any thread); nullptr when it cannot be
// loaded: then no code is made or read.
const QrEngine *engine()
{
    static std::once_flag once;
    // The result is kept even when it is nullptr: a failed load is not tried again in this
    // process. Threads that arrive during the load wait in call_once.
    std::call_once(once, [] { g_engine = loadEngine(); });
    return g_engine;
}

// Finder patterns are 7 modules wide and sit in three corners. With size 21 they cover 0 to 6 and
// 14 to 20 on each axis; the bottom right corner has none.
bool inFinder(int x, int y, int size)
{
    const auto inBox = [](int px, int py, int ox, int oy) { return px >= ox && px < ox + 7 && py >= oy && py < oy + 7; };
    return inBox(x, y, 0, 0) || inBox(x, y, size - 7, 0) || inBox(x, y, 0, size - 7);
}

} // namespace

QrMatrix qrMatrix(const QString &text)
{
    QrMatrix m;
    if (const QrEngine *qr = engine()) {
        m.size = qr->encode(text.toStdWString(), m.dark);
        if (m.size == 0)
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
            // At side 200, margin 10, dpr 1 and 57 modules, a module is about 3.16 wide: the one
            // at x = 1 runs from 13.16 to 16.32 and is painted from 13 to 17, overlapping its
            // right neighbour, which starts at 16.
            const QRectF snapped(QPointF(std::floor(r.left() * dpr) / dpr, std::floor(r.top() * dpr) / dpr),
                                 QPointF(std::ceil(r.right() * dpr) / dpr, std::ceil(r.bottom() * dpr) / dpr));
            p.fillRect(snapped, inFinder(x, y, m.size) ? finder : ink);
        }
    }
    // For side 200 the mark is 40 wide, from 80 to 120, on a white plate reaching 2 units further
    // each way, which keeps the modules clear of it.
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
    // A 3000 × 1500 picture gives 1200 × 600 and 800 × 400; 1000 × 500 gives itself and 800 × 400.
    // The strict comparison keeps a picture from being enlarged or listed twice.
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
    const QrEngine *qr = engine();
    if (!qr)
        return std::nullopt;
    for (const QSize candidate : qrCandidateSizes(picture.size())) {
        // RGBA8888 has the same byte order in memory on every platform, which the px[0] to px[2]
        // reads below rely on.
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
                // Green counts twice. The largest sum, 4 × 255, divides to 255 and still fits a
                // byte; the card's ink #17324D gives (23 + 100 + 77) / 4 = 50, far from white.
                grey[size_t(y) * size_t(w) + size_t(x)] = uint8_t((px[0] + 2 * px[1] + px[2]) / 4);
            }
        }
        std::string text;
        std::string found;
        if (qr->decode(grey.data(), w, h, text, found)) {
            if (level)
                *level = QString::fromStdString(found);
            return QString::fromStdString(text);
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
        // Applies the rotation a photo may carry as metadata, so the decoder gets the picture
        // upright.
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
