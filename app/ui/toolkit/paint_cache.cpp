/*
 * Paints costly shapes in narrow bands and costly widget content through offscreen pictures.
 * PaintCache::draw() keeps its picture between calls, while drawAsLayer() renders a new one each
 * time. Both get their buffer from pooledImage() and shift the painter, so the callback keeps its
 * own coordinates.
 */
#include "ui/toolkit/paint_cache.h"

#include "ui/toolkit/pixel_pool.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {
// Device rows per band: an antialiased outline leaves at most a few spans on a row, and
// the painter keeps a fill of up to 96 spans on its own thread.
constexpr int kBandRows = 8;

bool whole(double v) { return std::abs(v - std::round(v)) < 1e-9; }
} // namespace

void fillInBands(QPainter &p, const QPainterPath &path, const QBrush &brush)
{
    const QTransform t = p.deviceTransform();
    // At a scale of 1.5, say, a band edge could fall inside a device pixel and leave a seam.
    const bool exact = t.type() <= QTransform::TxScale && t.m11() >= 1 && t.m22() >= 1 && whole(t.m11()) &&
                       whole(t.m22()) && whole(t.dx()) && whole(t.dy());
    const QRectF box = path.boundingRect();
    // Logical rows per band: scale 2 gives 4, scale 3 gives 2 (6 device rows), and above 8 it
    // stays at 1.
    const int rows = std::max(1, kBandRows / std::max(1, int(std::lround(t.m22()))));
    const int top = int(std::floor(box.top())), bottom = int(std::ceil(box.bottom()));
    if (!exact || p.hasClipping() || bottom - top <= rows) {
        p.fillPath(path, brush);
        return;
    }
    // The spare pixel on each side keeps the clip off the antialiased edges.
    const int left = int(std::floor(box.left())) - 1, right = int(std::ceil(box.right())) + 1;
    p.save();
    // At scale 1, rows 0 to 20 become 0-8, 8-16 and 16-20; as bands never overlap, a translucent
    // brush is not blended twice.
    for (int y = top; y < bottom; y += rows) {
        p.setClipRect(QRect(left, y, right - left, std::min(rows, bottom - y)));
        p.fillPath(path, brush);
    }
    p.restore();
}

void PaintCache::draw(QPainter &out, const QWidget *widget, const QRect &area, uint64_t state,
                      const std::function<void(QPainter &)> &paint)
{
    if (area.isEmpty())
        return;
    const qreal ratio = widget->devicePixelRatioF();
    if (m_picture.isNull() || m_area != area || m_state != state || m_picture.devicePixelRatio() != ratio) {
        // The old picture's buffer goes back first: a picture drawn anew at its size
        // takes that buffer again.
        m_picture = QPixmap();
        QImage pm = pooledImage(area.size() * ratio);
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            // Hints and font are taken from the output painter but are not compared above, so a
            // change in them alone redraws nothing unless the caller's state reflects it.
            p.setRenderHints(out.renderHints());
            p.setFont(out.font());
            p.translate(-area.topLeft());
            paint(p);
        }
        m_picture = QPixmap::fromImage(std::move(pm));
        m_area = area;
        m_state = state;
    }
    out.drawPixmap(area.topLeft(), m_picture);
}

void drawAsLayer(QPainter &out, QPoint origin, const QRect &area, const std::function<void(QPainter &)> &paint)
{
    if (area.isEmpty())
        return;
    const qreal ratio = out.device() ? out.device()->devicePixelRatioF() : 1.0;
    QImage picture = pooledImage(area.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        // Unlike in draw(), hints and font are not copied from the output, so the callback sets
        // what it needs.
        QPainter q(&picture);
        q.translate(-area.topLeft());
        paint(q);
    }
    out.drawImage(origin + area.topLeft(), picture);
}

} // namespace mv
