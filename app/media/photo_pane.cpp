#include "media/photo_pane.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/download_center.h"
#include "media/media_marks.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mv {

PhotoPane::PhotoPane(QString url, QByteArray bytes, std::optional<PictureSource> preview, DownloadCenter *downloads,
                     Loading loading, QWidget *parent)
    : QWidget(parent), m_url(std::move(url)), m_bytes(std::move(bytes)), m_previewSource(std::move(preview)),
      m_downloads(downloads), m_fetch([](QString u) { return fetchMediaBytes(std::move(u)); })
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    if (m_previewSource) {
        const QImage now = cachedPicture(*m_previewSource);
        if (!now.isNull())
            m_preview = now;
        else
            loadPicture(*m_previewSource, this, [this](const QImage &image) {
                if (!image.isNull()) {
                    m_preview = image;
                    update();
                }
            });
    }
    if (loading == Loading::Now)
        startLoading();
}

PhotoPane::~PhotoPane() = default;

void PhotoPane::startLoading()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    load();
}

std::optional<PictureSource> PhotoPane::source() const
{
    if (!m_bytes.isEmpty())
        return PictureSource{QStringLiteral("vb:") + m_url, m_bytes, {}, {}, 0};
    if (m_pulled && !m_pulled->isEmpty())
        return PictureSource{QStringLiteral("vp:") + m_url, *m_pulled, {}, {}, 0};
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
    const uint64_t generation = ++m_loadGeneration;
    const std::optional<PictureSource> from = source();
    m_failed = false;
    if (!from) {
        m_loading = false;
        update();
        return;
    }
    m_loading = true;
    loadPicture(*from, this, [this, generation](const QImage &image) {
        if (generation != m_loadGeneration)
            return;
        m_loading = false;
        if (image.isNull()) {
            m_failed = true;
            // One direct fetch of the bytes, after the current frame.
            QTimer::singleShot(0, this, [this] { pullIfNeeded(); });
        } else {
            // The previous picture stays on screen until the new one is there.
            m_picture = image;
        }
        update();
    });
}

void PhotoPane::pullIfNeeded()
{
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
    CoGuard alive(this);
    const QString url = m_url;
    QCoro::Task<std::optional<QByteArray>> fetch = m_fetch(url);
    const std::optional<QByteArray> bytes = co_await std::move(fetch);
    if (!alive || url != m_url)
        co_return;
    m_pulling = false;
    if (bytes && !bytes->isEmpty()) {
        m_pulled = *bytes;
        load();
    } else {
        m_pullFailed = true;
    }
    update();
}

void PhotoPane::setActive(bool active, ZoomRemote *remote)
{
    const bool was = m_active;
    m_active = active;
    if (active && remote)
        remote->zoom = [pane = QPointer<PhotoPane>(this)](double factor) {
            if (pane)
                pane->zoomBy(factor);
        };
    if (was && !active) {
        m_transform.reset();
        setZoomed(false);
    }
    setCursor(m_zoomed ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

double PhotoPane::scale() const
{
    return std::max(std::hypot(m_transform.m11(), m_transform.m12()), std::hypot(m_transform.m21(), m_transform.m22()));
}

void PhotoPane::readZoom()
{
    const double s = scale();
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
    update();
    if (m_onZoomed)
        m_onZoomed(zoomed);
}

void PhotoPane::zoomBy(double factor)
{
    if (width() < 1 || height() < 1)
        return;
    const double s = scale();
    const double next = factor > 0 ? std::clamp(factor * s, 1.0, 5.0) : 1.0;
    if (next > 1) {
        const QPointF c = QRectF(rect()).center();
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
    if (!m_active || width() < 1 || height() < 1 || factor <= 0)
        return;
    const double s = scale();
    const double next = std::clamp(factor * s, 1.0, 5.0);
    const double k = next / s;
    m_transform = m_transform * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(k, k) *
                  QTransform::fromTranslate(at.x(), at.y());
    keepInside();
    readZoom();
    update();
}

// Keeps the zoomed page covering the pane: no pan beyond its edges.
void PhotoPane::keepInside()
{
    const QRectF mapped = m_transform.mapRect(QRectF(rect()));
    double dx = 0;
    double dy = 0;
    if (mapped.left() > 0)
        dx = -mapped.left();
    else if (mapped.right() < width())
        dx = width() - mapped.right();
    if (mapped.top() > 0)
        dy = -mapped.top();
    else if (mapped.bottom() < height())
        dy = height() - mapped.bottom();
    if (dx != 0 || dy != 0)
        m_transform = m_transform * QTransform::fromTranslate(dx, dy);
}

QRectF PhotoPane::pictureRect(const QImage &image) const
{
    const QSizeF size = image.deviceIndependentSize();
    return fittedPictureRect(size, QRectF(rect()));
}

void PhotoPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QPointF centre = QRectF(rect()).center();
    auto say = [&](const QString &text) {
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text);
    };
    if (m_failed && m_picture.isNull()) {
        if (m_pulling)
            paintSpinner(p, centre, 40);
        else
            say(L(QStringLiteral("打不开这个文件")));
        return;
    }
    const QImage shown = shownImage();
    if (!shown.isNull()) {
        if (m_active)
            p.setTransform(m_transform);
        p.drawImage(pictureRect(shown), shown);
        return;
    }
    if (m_pulling || m_loading)
        paintSpinner(p, centre, 40);
    else
        say(L(QStringLiteral("打不开这个文件")));
}

void PhotoPane::wheelEvent(QWheelEvent *event)
{
    if (!m_active) {
        event->ignore();
        return;
    }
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
    m_panFrom = event->position();
    m_transform = m_transform * QTransform::fromTranslate(delta.x(), delta.y());
    keepInside();
    update();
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
