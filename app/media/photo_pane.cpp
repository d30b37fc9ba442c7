/*
 * Shows one picture, decoded no larger than its page needs, and lets the user zoom and pan it.
 * source() picks where the pixels come from; load() gets the image from QPixmapCache, the media
 * pool or loadPicture(), and paintEvent() draws it through m_transform. Every load() takes a new
 * m_loadGeneration, and a result that returns under an older number is dropped, so loads may
 * overlap. Zoom input changes m_transform, then runs keepInside() and readZoom(); crossing into
 * the zoomed state may start a second, larger read. A failed load can lead to one pull(), whose
 * bytes become the source for another load().
 */
#include "media/photo_pane.h"

#include "media/media_pool.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/picture_scale.h"
#include "media/download_center.h"
#include "media/media_marks.h"

#include <QBuffer>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// The most a zoom shows: the page's box five times over.
constexpr int kZoomMax = 5;

// Carries a decode from the pool thread to the finished handler in load(); a null image means that
// the decode failed.
struct Decoded {
    QImage image;
    bool reduced = false; // decoded smaller than stored
};

// Decodes the bytes, or the file, at most as large as fits the box (device pixels; an
// empty box: the stored size). Upright, premultiplied when it has alpha.
Decoded decodeToFit(const QByteArray &bytes, const QString &file, QSize box)
{
    // Non-empty bytes win over the file. Both devices live on this frame because the reader keeps
    // only a pointer to the one it uses.
    QBuffer buffer;
    QFile f(file);
    QIODevice *device = &f;
    if (!bytes.isEmpty()) {
        buffer.setData(bytes);
        device = &buffer;
    } else if (file.isEmpty()) {
        return {};
    }
    if (!device->open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(device);
    reader.setAutoTransform(true);
    // The box holds the upright picture.
    const QSize upright = shownSize(reader);
    // Stays invalid, and so means the stored size, unless the picture exceeds the box on some
    // side; small pictures are never enlarged. A 4000x3000 picture in a 1000x1000 box gives
    // 1000x750. A 10000x1 strip would scale to 1000x0, so each side is held to at least 1.
    QSize fit;
    if (!box.isEmpty() && upright.isValid() && !upright.isEmpty() &&
        (upright.width() > box.width() || upright.height() > box.height()))
        fit = upright.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const bool reduced = fit.isValid();
    QImage picture = readPicture(reader, fit);
    if (picture.isNull())
        return {};
    return {std::move(picture), reduced};
}

} // namespace

PhotoPane::PhotoPane(QString url, QByteArray bytes, std::optional<PictureSource> preview, DownloadCenter *downloads,
                     Loading loading, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_bytes(std::move(bytes)), m_previewSource(std::move(preview)),
      m_downloads(downloads), m_fetch([](QString u) { return fetchMediaBytes(std::move(u)); })
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // A preview already in the cache is taken at once, so the first paint can show it; otherwise
    // it arrives later through loadPreview().
    if (m_previewSource) {
        const QImage now = cachedPicture(*m_previewSource);
        if (!now.isNull())
            m_preview = now;
        else
            loadPreview();
    }
    // m_fullSize is checked again here because a zoom during the wait has already started a larger
    // read, which this load would only repeat.
    m_regrow.setCallback([this] {
        if (!m_fullSize)
            load();
    });
    if (loading == Loading::Now)
        startLoading();
}

void PhotoPane::loadPreview()
{
    if (m_previewAsked || !m_previewSource || !m_preview.isNull())
        return;
    // Set before the request and never cleared, so the preview is asked for once even if it fails.
    m_previewAsked = true;
    loadPicture(*m_previewSource, this, [this](const QImage &image) {
        // setPreviewImage() may have supplied a preview while this one was loading; the first to
        // arrive is kept. A repaint is needed only while no full picture covers it.
        if (!image.isNull() && m_preview.isNull()) {
            m_preview = image;
            if (m_picture.isNull())
                update();
        }
    });
}

void PhotoPane::setPreviewImage(const QImage &image)
{
    if (image.isNull() || !m_preview.isNull())
        return;
    m_preview = image;
    if (m_picture.isNull())
        update();
}

QSize PhotoPane::decodeBox() const
{
    // Insets that leave no room make this empty, and the empty box then asks for the stored size.
    const QSize logical = fitArea().size().toSize();
    if (logical.isEmpty())
        return {};
    // An 800x600 area at a device pixel ratio of 2 gives 1600x1200, and 8000x6000 once m_fullSize
    // is set.
    const QSize pixels = (QSizeF(logical) * devicePixelRatioF()).toSize();
    return m_fullSize ? pixels * kZoomMax : pixels;
}

PhotoPane::~PhotoPane() = default;

void PhotoPane::startLoading()
{
    if (m_loadStarted)
        return;
    // Zooming and resizing also check this flag, so neither can start a read before the host
    // allows it.
    m_loadStarted = true;
    load();
}

std::optional<PictureSource> PhotoPane::source() const
{
    // Tried in order: the bytes given at construction, the directly fetched bytes, the downloaded
    // file, then the address. The key prefixes keep cache entries of these origins apart even when
    // they share an address.
    if (!m_bytes.isEmpty())
        return PictureSource{QStringLiteral("vb:") + m_url, m_bytes, {}, {}, 0};
    if (m_pulled && !m_pulled->isEmpty())
        return PictureSource{QStringLiteral("vp:") + m_url, *m_pulled, {}, {}, 0};
    // Looked up on every load, so a file cached since the last load is used by the next one.
    if (m_downloads && !m_url.isEmpty()) {
        if (const std::optional<QString> path = m_downloads->cachedPath(m_url))
            return PictureSource{QStringLiteral("vf:") + *path, {}, *path, {}, 0};
    }
    if (!m_url.isEmpty())
        return PictureSource{QStringLiteral("vu:") + m_url, {}, {}, m_url, 0};
    return std::nullopt;
}

void PhotoPane::load()
{
    // Counted up even when there turns out to be no source, so that an older read still under way
    // cannot deliver its picture afterwards.
    const uint64_t generation = ++m_loadGeneration;
    const std::optional<PictureSource> from = source();
    m_failed = false;
    if (!from) {
        m_loading = false;
        update();
        return;
    }
    // Captured once for the whole load: the page may be resized before the result arrives, and
    // regrowIfLarger() must compare with the box that was really asked for.
    const QSize box = decodeBox();
    auto take = [this, box](const QImage &image, bool reduced) {
        // The previous picture stays on screen until the new one is there.
        m_picture = image;
        m_reduced = reduced;
        m_decodedFor = box;
    };
    // Leaves m_picture alone, so a failed re-read keeps the earlier picture on screen. The timer
    // has the pane as its context and does not fire once the pane is gone.
    auto fail = [this] {
        m_failed = true;
        // One direct fetch of the bytes, after the current frame.
        QTimer::singleShot(0, this, [this] { pullIfNeeded(); });
    };
    if (from->bytes.isEmpty() && from->file.isEmpty()) {
        // A network picture, through the disk image cache, at most the box's width.
        m_loading = true;
        PictureSource net = *from;
        net.width = box.width();
        loadPicture(net, this, [this, generation, box, take, fail](const QImage &image) {
            // A stale result leaves m_loading alone as well, because that flag now belongs to the
            // newer load.
            if (generation != m_loadGeneration)
                return;
            m_loading = false;
            // The callback gives no stored size, so an image at least as wide as the box counts as
            // reduced. One stored at exactly that width is included, which costs one extra read
            // when zooming.
            if (image.isNull())
                fail();
            else
                take(image, box.width() > 0 && image.width() >= box.width());
            update();
        });
        return;
    }
    // Decoded pictures are kept in the bounded picture cache, by source and box.
    const QString key = QStringLiteral("mv-pane:%1:%2x%3").arg(from->key).arg(box.width()).arg(box.height());
    QPixmap kept;
    // A hit shows the picture without waiting for the pool. The box is part of the key, so the
    // fitted and the zoomed decode of one source do not replace each other.
    if (QPixmapCache::find(key, &kept)) {
        m_loading = false;
        // A reduced picture fills the box on one side.
        take(kept.toImage(), !box.isEmpty() && (kept.width() == box.width() || kept.height() == box.height()));
        update();
        return;
    }
    m_loading = true;
    // Owned by the pane: if the pane is destroyed first, the handler never runs.
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher, generation, key, take, fail] {
        // Moves the result out of the future, which leaves the image with a single owner for the
        // pixmap conversion below. It can be taken only once.
        Decoded decoded = watcher->future().takeResult();
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        if (generation != m_loadGeneration)
            return;
        m_loading = false;
        if (decoded.image.isNull()) {
            fail();
        } else {
            // Into a pixmap without a copy (the decode's image has no other owner); the
            // pane's image shares its pixels.
            const QPixmap pixmap = QPixmap::fromImage(std::move(decoded.image));
            // The cache may refuse or evict the pixmap; the pane takes its image from the local
            // one and does not depend on the entry.
            QPixmapCache::insert(key, pixmap);
            take(pixmap.toImage(), decoded.reduced);
        }
        update();
    });
    // The task captures its own bytes, path and box and touches no member, so it may outlast the
    // pane.
    watcher->setFuture(runOnMediaPool([bytes = from->bytes, file = from->file, box] {
        return decodeToFit(bytes, file, box);
    }));
}

void PhotoPane::pullIfNeeded()
{
    // Bytes given at construction have no better copy to fetch, and either outcome of an earlier
    // pull rules out another. Without the m_pulled check, fetched bytes that do not decode would
    // be fetched again after each failure.
    if (!m_bytes.isEmpty() || m_url.isEmpty() || m_pulling || m_pulled || m_pullFailed)
        return;
    // A picture whose cached file exists is never fetched directly.
    if (m_downloads && m_downloads->cachedPath(m_url))
        return;
    startDetached(pull());
}

QCoro::Task<void> PhotoPane::pull()
{
    m_pulling = true;
    update();
    // The pane can be destroyed while the fetch is awaited, so no member may be touched after the
    // co_await until this guard has been checked.
    CoGuard alive(this);
    const QString url = m_url;
    QCoro::Task<std::optional<QByteArray>> fetch = m_fetch(url);
    const std::optional<QByteArray> bytes = co_await std::move(fetch);
    if (!alive || url != m_url)
        co_return;
    m_pulling = false;
    if (bytes && !bytes->isEmpty()) {
        // Must be set before load(), which finds the bytes through source() and clears m_failed.
        m_pulled = *bytes;
        load();
    } else {
        // m_failed stays set from the load that led here, so a page without a picture changes from
        // the spinner to the message.
        m_pullFailed = true;
    }
    update();
}

void PhotoPane::setActive(bool active, ZoomRemote *remote)
{
    const bool was = m_active;
    m_active = active;
    // The QPointer lets the remote outlive the pane. Going inactive leaves the remote untouched,
    // so it cannot wipe the function of a pane that became active earlier.
    if (active && remote)
        remote->zoom = [pane = QPointer<PhotoPane>(this)](double factor) {
            if (pane)
                pane->zoomBy(factor);
        };
    if (was && !active) {
        // Reset before setZoomed(), so that a listener told of the change already sees the
        // transform at 1x. m_fullSize stays set, and the larger picture is kept for the next zoom.
        m_transform.reset();
        setZoomed(false);
    }
    setCursor(m_zoomed ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

double PhotoPane::scale() const
{
    // Measures the lengths of the transformed unit axes and ignores the translation, so panning
    // does not affect it: m11 = m22 = 2 with no shear gives 2.
    return std::max(std::hypot(m_transform.m11(), m_transform.m12()), std::hypot(m_transform.m21(), m_transform.m22()));
}

void PhotoPane::readZoom()
{
    const double s = scale();
    // Above 1.05 counts as zoomed. From 1.02 to 1.05 the transform is kept, but drags go to the
    // viewer again. Below 1.02 it snaps to identity, which also drops any leftover pan and allows
    // the pixel-for-pixel drawing in paintEvent().
    if (s > 1.05) {
        setZoomed(true);
        return;
    }
    if (s < 1.02)
        m_transform.reset();
    setZoomed(false);
    update();
}

void PhotoPane::setZoomed(bool zoomed)
{
    if (zoomed == m_zoomed)
        return;
    m_zoomed = zoomed;
    setCursor(zoomed ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // Zoomed in, a picture read to fit the page is read again with its own detail.
    if (zoomed && m_reduced && !m_fullSize && m_loadStarted) {
        m_fullSize = true;
        load();
    }
    update();
    if (m_onZoomed)
        m_onZoomed(zoomed);
}

void PhotoPane::zoomBy(double factor)
{
    if (fitArea().isEmpty())
        return;
    const double s = scale();
    // The limit applies to the resulting scale, not to the factor: 1.5 at scale 4 asks for 6, is
    // held to 5, and k becomes 1.25.
    const double next = factor > 0 ? std::clamp(factor * s, 1.0, 5.0) : 1.0;
    if (next > 1) {
        const QPointF c = fitArea().center();
        const double k = next / s;
        // Scale about the centre, keeping the current pan.
        m_transform = m_transform * QTransform::fromTranslate(-c.x(), -c.y()) * QTransform::fromScale(k, k) *
                      QTransform::fromTranslate(c.x(), c.y());
    } else {
        m_transform.reset();
    }
    keepInside();
    readZoom();
    update();
}

void PhotoPane::zoomAt(const QPointF &at, double factor)
{
    // Unlike zoomBy(), a factor of 0 or less is ignored here instead of resetting the zoom.
    if (!m_active || fitArea().isEmpty() || factor <= 0)
        return;
    const double s = scale();
    const double next = std::clamp(factor * s, 1.0, 5.0);
    const double k = next / s;
    // The new steps are appended after the current transform, so they work in pane coordinates and
    // leave the point `at` where it is. With at.x = 100 and k = 2, x = 100 stays at 100 and x =
    // 150 moves to 200.
    m_transform = m_transform * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(k, k) *
                  QTransform::fromTranslate(at.x(), at.y());
    // Zooming out about an off-centre point can pull an edge into the area, so the pan is
    // corrected before the zoom state is read.
    keepInside();
    readZoom();
    update();
}

// Keeps the zoomed page covering the area between the bars: no pan beyond its edges,
// so every edge of the picture can still be brought out from under a bar.
void PhotoPane::keepInside()
{
    const QRectF area = fitArea();
    const QRectF mapped = m_transform.mapRect(area);
    double dx = 0;
    double dy = 0;
    // With a scale of at least 1 the mapped page is no smaller than the area, so at most one edge
    // per axis can leave a gap. An area starting at 0 with the page's left edge at 10 gives dx =
    // -10.
    if (mapped.left() > area.left())
        dx = area.left() - mapped.left();
    else if (mapped.right() < area.right())
        dx = area.right() - mapped.right();
    if (mapped.top() > area.top())
        dy = area.top() - mapped.top();
    else if (mapped.bottom() < area.bottom())
        dy = area.bottom() - mapped.bottom();
    if (dx != 0 || dy != 0)
        m_transform = m_transform * QTransform::fromTranslate(dx, dy);
}

QRectF PhotoPane::pictureRect(const QImage &image) const
{
    const QSizeF size = image.deviceIndependentSize();
    return fittedPictureRect(size, fitArea());
}

// In untransformed pane coordinates; fitting, pan limits and the decode box all start from this
// rectangle.
QRectF PhotoPane::fitArea() const { return QRectF(rect()).marginsRemoved(m_fitInsets); }

void PhotoPane::setFitInsets(const QMarginsF &insets)
{
    if (insets == m_fitInsets)
        return;
    m_fitInsets = insets;
    // The limits moved with the insets, so an existing pan has to be checked against the new area.
    keepInside();
    regrowIfLarger();
    update();
}

void PhotoPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QPointF centre = fitArea().center();
    auto say = [&](const QString &text) {
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(fitArea(), Qt::AlignCenter, text);
    };
    // After a failure the preview is not drawn either; the page shows the spinner of the direct
    // fetch or the message. An older full picture still wins over both.
    if (m_failed && m_picture.isNull()) {
        if (m_pulling)
            paintSpinner(p, centre, 40);
        else
            say(L(QStringLiteral("打不开这个文件")));
        return;
    }
    const QImage shown = shownImage();
    if (!shown.isNull()) {
        // A page that is not current is drawn without the transform.
        if (m_active)
            p.setTransform(m_transform);
        const QRectF fitted = pictureRect(shown);
        const double ratio = devicePixelRatioF();
        // The size at which one image pixel covers one device pixel. At ratio 2, a 1000x667 image
        // is 500x333.5, close enough to a fitted 500x333.3 to be drawn unscaled, which avoids the
        // blur of a fractional resize.
        const QSizeF own = QSizeF(shown.size()) / ratio;
        if ((!m_active || m_transform.isIdentity()) && std::abs(own.width() - fitted.width()) < 1 &&
            std::abs(own.height() - fitted.height()) < 1) {
            // Decoded for this page: drawn pixel for pixel, on whole device pixels.
            const QPointF at(std::round((fitted.center().x() - own.width() / 2) * ratio) / ratio,
                             std::round((fitted.center().y() - own.height() / 2) * ratio) / ratio);
            p.drawImage(QRectF(at, own), shown);
        } else {
            p.drawImage(fitted, shown);
        }
        return;
    }
    if (m_pulling || m_loading)
        paintSpinner(p, centre, 40);
    else
        say(L(QStringLiteral("打不开这个文件")));
}

void PhotoPane::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent widget.
    if (!m_active) {
        event->ignore();
        return;
    }
    // One ordinary wheel notch is 120 units. Two notches up zoom by 1.25 squared, about 1.56, and
    // one notch down by 0.8, so equal turns up and down cancel out. Purely horizontal scrolling
    // gives 0 and is passed on.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    zoomAt(event->position(), std::pow(1.25, steps));
    event->accept();
}

bool PhotoPane::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && m_active) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a change in scale, so a value of 0.1 becomes the factor 1.1.
            zoomAt(gesture->position(), 1 + gesture->value());
            return true;
        }
        if (gesture->gestureType() == Qt::EndNativeGesture) {
            readZoom();
            return true;
        }
    }
    return QWidget::event(event);
}

// At normal size the pane takes no drags: horizontal ones turn the viewer's pages and
// vertical ones dismiss it.
void PhotoPane::mousePressEvent(QMouseEvent *event)
{
    if (!m_active || !m_zoomed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Having a value here marks a pan in progress; the move and release handlers pass their events
    // on while it is empty.
    m_panFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void PhotoPane::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_panFrom) {
        event->ignore();
        return;
    }
    const QPointF delta = event->position() - *m_panFrom;
    // The start point follows the pointer, so each move adds only its own step. After a drag
    // pushes past an edge, turning back moves the picture at once.
    m_panFrom = event->position();
    m_transform = m_transform * QTransform::fromTranslate(delta.x(), delta.y());
    keepInside();
    update();
}

void PhotoPane::resizeEvent(QResizeEvent *)
{
    keepInside();
    regrowIfLarger();
}

void PhotoPane::regrowIfLarger()
{
    // A page grown beyond the box its picture was read for reads it again once the
    // growing has stopped (the bars slide away over several frames); the old picture
    // stays meanwhile.
    if (!m_loadStarted || !m_reduced || m_fullSize)
        return;
    const QSize box = decodeBox();
    // Growth on one side is enough: a box going from 1600x1000 to 1600x1100 starts the wait, and
    // shrinking back before it ends cancels the read.
    if (box.width() > m_decodedFor.width() || box.height() > m_decodedFor.height())
        m_regrow.start(kRegrowMs);
    else
        m_regrow.stop();
}

void PhotoPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_panFrom) {
        event->ignore();
        return;
    }
    m_panFrom.reset();
    setCursor(m_zoomed ? Qt::OpenHandCursor : Qt::ArrowCursor);
    readZoom();
}

} // namespace mv
