/*
 * Turns picture and video messages into something drawable: a PictureSource saying where the
 * pixels come from, the decoded image, and the box and backdrop it is painted in. photoOf and
 * mediaPreview choose a source and, when there is a download center, keep it in its VisualCaches;
 * loadPicture later decodes that source on the media pool or fetches it from the network. Videos
 * need videoFrameOf to finish first, because mediaPreview only reads the frame it stored. Frame
 * jobs are coroutines that hold their data by value and check a QPointer before writing back, so
 * the caches may be destroyed while a job runs.
 */
#include "media/visual_media.h"
#include "media/media_pool.h"

#include "core/async.h"
#include "core/disk_images.h"
#include "core/endpoints.h"
#include "core/text_message.h"
#include "media/download_center.h"
#include "media/media_origin.h"
#include "ui/toolkit/net_image.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

QString pictureCacheKey(const PictureSource &s)
{
    // The width is part of the key, so one source decoded at 340 and at 720 takes two entries. The
    // bytes are not, so a source key has to stand for the same content throughout.
    return QStringLiteral("mv-visual:%1:%2").arg(s.key).arg(s.width);
}

// Raised by visualBackdrop only when it builds a picture, so it stops at 2: one light, one dark.
int g_backdrops = 0;

// A blur of the picture: three box passes (close to a Gaussian of the sigma).
QImage blurred(QImage image, double sigma)
{
    // The QRgb casts below need 32 bits per pixel. Premultiplied colour also lets the channels be
    // averaged separately without transparent pixels tinting their neighbours.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Sigma 5 gives 4.5, which lround takes to 5, so each window is 11 pixels wide. The minimum of
    // 1 keeps a tiny sigma from making a window that blurs nothing.
    const int r = std::max(1, int(std::lround(sigma * 0.9)));
    const int w = image.width();
    const int h = image.height();
    QImage tmp(w, h, image.format());
    for (int pass = 0; pass < 3; ++pass) {
        // A box blur splits into a run along the rows and then one along the columns, which costs
        // far less than averaging a whole square for each pixel.
        for (int dir = 0; dir < 2; ++dir) {
            const int lines = dir == 0 ? h : w;
            const int len = dir == 0 ? w : h;
            for (int l = 0; l < lines; ++l) {
                const auto px = [&](int i) -> QRgb {
                    // Positions past either end repeat the edge pixel, so the borders do not fade
                    // towards transparent black.
                    i = std::clamp(i, 0, len - 1);
                    return dir == 0 ? reinterpret_cast<const QRgb *>(image.constScanLine(l))[i]
                                    : reinterpret_cast<const QRgb *>(image.constScanLine(i))[l];
                };
                // Running sums of the window centred on pixel 0. They are then slid along the
                // line, so the cost per pixel does not grow with the radius.
                int sa = 0, sr = 0, sg = 0, sb = 0;
                for (int i = -r; i <= r; ++i) {
                    const QRgb c = px(i);
                    sa += qAlpha(c), sr += qRed(c), sg += qGreen(c), sb += qBlue(c);
                }
                const int n = 2 * r + 1;
                for (int i = 0; i < len; ++i) {
                    const QRgb out = qRgba(sr / n, sg / n, sb / n, sa / n);
                    if (dir == 0)
                        reinterpret_cast<QRgb *>(tmp.scanLine(l))[i] = out;
                    else
                        reinterpret_cast<QRgb *>(tmp.scanLine(i))[l] = out;
                    // Moves the window from i to i + 1. With r = 5 and i = 0 it covers -5 to 5, so
                    // pixel 6 comes in and pixel -5 goes out.
                    const QRgb add = px(i + r + 1);
                    const QRgb sub = px(i - r);
                    sa += qAlpha(add) - qAlpha(sub), sr += qRed(add) - qRed(sub);
                    sg += qGreen(add) - qGreen(sub), sb += qBlue(add) - qBlue(sub);
                }
            }
            // Each run reads image and writes tmp, so averages never feed into their own line.
            // After the swap image holds the newest result, which the next run reads and the
            // function returns.
            std::swap(image, tmp);
        }
    }
    return image;
}

} // namespace

// --- Picture sources ---

QImage cachedPicture(const PictureSource &source)
{
    // loadPicture does not insert sources that have only a network address, so those give a null
    // image here. QPixmapCache may be used only from the main thread.
    QPixmap pixmap;
    if (QPixmapCache::find(pictureCacheKey(source), &pixmap))
        return pixmap.toImage();
    return {};
}

void loadPicture(const PictureSource &source, QObject *context, std::function<void(const QImage &)> done)
{
    // The network is used only when the source has neither bytes nor a file. When loadNetImage
    // refuses the address, done still gets its null image.
    if (!source.url.isEmpty() && source.bytes.isEmpty() && source.file.isEmpty()) {
        // Through the disk image cache (which reads only http and https).
        if (!loadNetImage(source.url, source.width, context, done))
            done(QImage());
        return;
    }
    QPixmap pixmap;
    // On a hit done runs before loadPicture returns, so the caller must have its own state ready
    // before calling.
    if (QPixmapCache::find(pictureCacheKey(source), &pixmap)) {
        done(pixmap.toImage());
        return;
    }
    // The context is both the watcher's parent and the receiver of the connection, so destroying
    // it drops the callback. The connection is made before setFuture so that a job finishing
    // quickly is not missed.
    auto *watcher = new QFutureWatcher<QImage>(context);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, context, [watcher, source, done] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        // A failed decode is not cached, so the next request for the same source tries again.
        if (!image.isNull())
            QPixmapCache::insert(pictureCacheKey(source), QPixmap::fromImage(image));
        done(image);
    });
    // The worker gets its own copies, because source is a reference that may be gone by the time
    // the job runs.
    const QByteArray bytes = source.bytes;
    const QString file = source.file;
    const int width = source.width;
    watcher->setFuture(runOnMediaPool([bytes, file, width] {
        if (!bytes.isEmpty())
            return decodePicture(bytes, width);
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
            return QImage();
        return decodePicture(f.readAll(), width);
    }));
}

// --- Visual caches ---

struct VisualCaches::FrameJob {
    SharedResult<std::optional<VideoFrame>> run;
    // Set together with result by settleJob. Once true, an empty result means that no frame could
    // be made, not that the answer is still to come.
    bool finished = false;
    std::optional<VideoFrame> result;
};

VisualCaches::VisualCaches(QObject *parent)
    : QObject(parent), m_grab([](QString url, QByteArray bytes) { return bridgeVideoFrame(url, bytes); })
{
}

// Gives everyone asking for a key the same job. Shared ownership keeps a job alive for the
// coroutines using it even after clear() has emptied the map.
std::shared_ptr<VisualCaches::FrameJob> VisualCaches::jobFor(const QString &key)
{
    auto it = m_frameJobs.find(key);
    if (it == m_frameJobs.end())
        it = m_frameJobs.insert(key, std::make_shared<FrameJob>());
    return *it;
}

namespace {

using FrameTask = QCoro::Task<std::optional<VideoFrame>>;

// frames points into the caches, so self must be tested before it is used. A frame without bytes
// or with a zero side is not stored, though the awaiting caller still receives it.
void keepFrame(const QPointer<VisualCaches> &self, QHash<QString, VideoFrame> *frames, const QString &key,
               const std::optional<VideoFrame> &f)
{
    if (self && f && !f->bytes.isEmpty() && f->width > 0 && f->height > 0)
        frames->insert(key, *f);
}

} // namespace

// Static, with parameters by value: a coroutine keeps those in its own frame, while a reference or
// this could dangle across a co_await.
FrameTask VisualCaches::runJob(std::shared_ptr<FrameJob> job, std::function<FrameTask()> work)
{
    if (job->finished)
        co_return job->result;
    const std::function<FrameTask()> guarded = [job, work] { return settleJob(job, work); };
    std::optional<VideoFrame> result = co_await job->run.join(guarded);
    co_return result;
}

FrameTask VisualCaches::settleJob(std::shared_ptr<FrameJob> job, std::function<FrameTask()> work)
{
    std::optional<VideoFrame> made;
    try {
        // An exception becomes an empty result, so the job still reaches finished and those
        // waiting get an answer instead of the error.
        made = co_await work();
    } catch (const std::exception &) {
        made.reset(); // a frame that cannot be made is none
    }
    job->finished = true;
    job->result = made;
    co_return made;
}

FrameTask VisualCaches::grabBytes(QPointer<VisualCaches> self, FrameGrabber grab, QByteArray bytes, QString key)
{
    std::optional<VideoFrame> got = co_await grab(QString(), bytes);
    if (self)
        keepFrame(self, &self->m_frames, key, got);
    co_return got;
}

FrameTask VisualCaches::grabUrl(QPointer<VisualCaches> self, FrameGrabber grab, QString url,
                                std::shared_ptr<FrameJob> fromBytes, QString key)
{
    // A job already working from the message's local bytes is awaited first, and its frame saves
    // reading the address. The work handed over makes nothing, since only the earlier outcome is
    // wanted; if that is empty, the address is tried.
    if (fromBytes && self) {
        const std::function<FrameTask()> none = []() -> FrameTask { co_return std::nullopt; };
        std::optional<VideoFrame> earlier = co_await self->runJob(fromBytes, none);
        if (earlier)
            co_return earlier;
    }
    if (url.isEmpty())
        co_return std::nullopt;
    const QString address = Endpoints::media(url);
    // Tested after Endpoints::media, because that result is the string the grabber receives.
    if (!isWebMediaAddress(address))
        co_return std::nullopt; // a local file or another protocol is never read
    std::optional<VideoFrame> got = co_await grab(address, QByteArray());
    if (self)
        keepFrame(self, &self->m_frames, key, got);
    co_return got;
}

FrameTask VisualCaches::videoFrameOf(TextMessage message)
{
    // Everything needed from the object is copied before the first co_await, and nothing after it
    // touches this.
    const QString key = mediaCacheKey(message);
    QPointer<VisualCaches> self(this);
    const FrameGrabber grab = m_grab;
    if (message.localBytes() && !message.localBytes()->isEmpty()) {
        const QByteArray bytes = *message.localBytes();
        const std::shared_ptr<FrameJob> job = jobFor(QStringLiteral("b:") + key);
        const std::function<FrameTask()> work = [self, grab, bytes, key] { return grabBytes(self, grab, bytes, key); };
        std::optional<VideoFrame> f = co_await runJob(job, work);
        co_return f;
    }
    // value() gives a null pointer when there was no bytes job, where jobFor would add an empty
    // one. For key k the jobs are b:k and u:k, so a failed bytes job does not settle the address
    // one.
    const std::shared_ptr<FrameJob> fromBytes = m_frameJobs.value(QStringLiteral("b:") + key);
    const QString url = message.mediaURL();
    const std::shared_ptr<FrameJob> job = jobFor(QStringLiteral("u:") + key);
    const std::function<FrameTask()> work = [self, grab, url, fromBytes, key] {
        return grabUrl(self, grab, url, fromBytes, key);
    };
    std::optional<VideoFrame> f = co_await runJob(job, work);
    co_return f;
}

std::optional<VideoFrame> VisualCaches::frame(const QString &key) const
{
    const auto it = m_frames.constFind(key);
    if (it == m_frames.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<double> VisualCaches::ratio(const QString &key) const
{
    const auto it = m_ratios.constFind(key);
    if (it == m_ratios.constEnd())
        return std::nullopt;
    return *it;
}

void VisualCaches::setRatio(const QString &key, double ratio)
{
    // Zero, negative, infinite and NaN ratios are dropped, so a ratio read back can be divided by.
    if (ratio > 0 && std::isfinite(ratio))
        m_ratios.insert(key, ratio);
}

void VisualCaches::setSentBytes(const QString &key, const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        m_sentBytes.insert(key, bytes);
}

PictureSource VisualCaches::provider(const QString &key, const std::function<PictureSource()> &make)
{
    // The first source stored under a key stays until clear(); make is not called again, even if
    // it would now give something different.
    auto it = m_providers.find(key);
    if (it == m_providers.end())
        it = m_providers.insert(key, make());
    return *it;
}

void VisualCaches::clear()
{
    m_frameJobs.clear();
    m_frames.clear();
    m_ratios.clear();
    m_sentBytes.clear();
    m_providers.clear();
}

int64_t VisualCaches::bytes() const
{
    int64_t n = 0;
    for (const VideoFrame &f : m_frames)
        n += f.bytes.size();
    for (const QByteArray &b : m_sentBytes)
        n += b.size();
    return n;
}

// --- Sources of messages ---

std::optional<PictureSource> photoOf(DownloadCenter *center, const QString &key, const QByteArray &bytes,
                                     const QString &url)
{
    VisualCaches *caches = center ? &center->visuals() : nullptr;
    // With caches, a source already stored under k is returned and s is discarded. The prefix
    // keeps the origins apart, so a message first shown from its address gets a fresh source once
    // a file is remembered.
    const auto entry = [caches](const QString &k, PictureSource s) {
        s.key = k;
        return caches ? caches->provider(k, [&] { return s; }) : s;
    };
    if (!bytes.isEmpty())
        return entry(QStringLiteral("b:") + key, PictureSource{{}, bytes, {}, {}, kVisualDecodeWidth});
    if (center) {
        // A remembered file may have been deleted since, in which case the address is used
        // instead.
        if (const std::optional<QString> path = center->rememberedMediaFile(url); path && QFile::exists(*path))
            return entry(QStringLiteral("f:") + key, PictureSource{{}, {}, *path, {}, kVisualDecodeWidth});
    }
    if (url.isEmpty())
        return std::nullopt;
    return entry(QStringLiteral("u:") + key, PictureSource{{}, {}, {}, url, kVisualDecodeWidth});
}

std::optional<PictureSource> mediaPreview(DownloadCenter *center, const TextMessage &message)
{
    const QString key = mediaCacheKey(message);
    if (message.mediaKind() == QLatin1String("video")) {
        if (!center)
            return std::nullopt;
        // Only looks the frame up and starts no job, so a video has no preview until videoFrameOf
        // has stored one.
        const std::optional<VideoFrame> f = center->visuals().frame(key);
        if (!f)
            return std::nullopt;
        const QString k = QStringLiteral("v:") + key;
        return center->visuals().provider(k, [&] { return PictureSource{k, f->bytes, {}, {}, 0}; });
    }
    QByteArray bytes = message.localBytes().value_or(QByteArray());
    if (bytes.isEmpty() && center)
        bytes = center->visuals().sentBytes(key);
    return photoOf(center, key, bytes, message.mediaURL());
}

bool isVideoMessage(const TextMessage &m) { return m.mediaKind() == QLatin1String("video"); }

// --- Boxes ---

namespace {
constexpr double kVisualBoxWidth = 340;
}

int visualDrawWidth(double pixelsPerLogical)
{
    // A scale of 1.25 gives 425 pixels. Scales below 1 count as 1, so the result is never under
    // 340.
    return int(std::ceil(kVisualBoxWidth * std::max(1.0, pixelsPerLogical)));
}

QSizeF visualBoxSize(double ratio, double width)
{
    const double w = std::min(width, kVisualBoxWidth);
    // An unusable ratio falls back to 4:3. At 340 wide, 16:9 gives a height of 191.25, a ratio of
    // 4 would give 85 and is raised to 160, and a ratio of 0.5 would give 680 and is cut to 340.
    const double r = ratio > 0 && std::isfinite(ratio) ? ratio : 4.0 / 3.0;
    // Narrower than 160 the two bounds cross: the box is then square.
    const double h = std::min(w, std::max(160.0, w / r));
    return QSizeF(w, h);
}

bool pictureFitsBox(std::optional<double> ratio, const QSizeF &box)
{
    if (!ratio || *ratio <= 0 || box.height() <= 0)
        return false;
    // The tolerance is relative to the picture's ratio. A ratio of 2.15 in a 340 by 160 box
    // (2.125) fits, while 0.5 in a square box does not and needs the backdrop.
    return std::abs(box.width() / box.height() - *ratio) < 0.03 * *ratio;
}

QRectF fittedPictureRect(const QSizeF &picture, const QRectF &box)
{
    // Also keeps a zero height out of the division below.
    if (picture.isEmpty())
        return box;
    return containedRect(box, picture.width() / picture.height());
}

QString clock(int64_t seconds)
{
    seconds = std::max<int64_t>(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int64_t wholeSeconds(int64_t ms)
{
    // 2499 gives 2 and 2500 gives 3. Adding half a second before the truncating division rounds
    // correctly only for positive lengths, so the others return 0 first.
    return ms <= 0 ? 0 : (ms + 500) / 1000;
}

QImage visualBackdrop(bool dark)
{
    // One small blurred picture per theme, stretched over any box: a soft backdrop has no
    // detail to lose in the scaling, and a box of a new size costs no new picture. Kept
    // for the process (a cache could drop it, and it would be made again mid-scroll).
    static QImage made[2];
    // A reference to the theme's slot, so assigning out below fills it for later calls. There is
    // no lock, so calls belong on one thread.
    QImage &out = made[dark ? 1 : 0];
    if (!out.isNull())
        return out;
    ++g_backdrops;
    const QSize small(96, 72);
    QImage img(small, QImage::Format_ARGB32_Premultiplied);
    img.fill(dark ? QColor(0x1E2630) : QColor(0xDCE6F0));
    {
        // The inner block ends the painter before blurred reads the image.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double w = small.width();
        const double h = small.height();
        p.setBrush(QColor(0x2F, 0x80, 0xED, 170));
        // Both ellipses run past the picture's edges and are clipped, so the colour reaches the
        // border instead of showing as whole discs.
        p.drawEllipse(QRectF(-0.2 * w, -0.15 * h, 0.7 * w, 0.7 * h));
        p.setBrush(QColor(255, 255, 255, dark ? 40 : 120));
        p.drawEllipse(QRectF(0.4 * w, 0.4 * h, 0.7 * w, 0.7 * h));
    }
    out = blurred(img, 5.0);
    return out;
}

void paintVisualBackdrop(QPainter &p, const QRectF &box, bool dark)
{
    const QImage small = visualBackdrop(dark);
    // Scaled up by the painter's bilinear filter as it is drawn: a full-size copy would
    // be a new buffer of the box's size for every box size, written on the UI thread.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 4:3 picture is stretched to the box without keeping its proportions, which a blur this
    // soft does not show.
    p.drawImage(box, small, QRectF(small.rect()));
    p.restore();
}

int visualBackdropsMade() { return g_backdrops; }

} // namespace mv
