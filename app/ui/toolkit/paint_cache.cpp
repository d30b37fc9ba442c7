#include "ui/toolkit/paint_cache.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace mv {

void PaintCache::draw(QPainter &out, const QWidget *widget, const QRect &area, uint64_t state,
                      const std::function<void(QPainter &)> &paint)
{
    if (area.isEmpty())
        return;
    const qreal ratio = widget->devicePixelRatioF();
    if (m_picture.isNull() || m_area != area || m_state != state || m_picture.devicePixelRatio() != ratio) {
        QPixmap pm(area.size() * ratio);
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setRenderHints(out.renderHints());
            p.setFont(out.font());
            p.translate(-area.topLeft());
            paint(p);
        }
        m_picture = pm;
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
    QImage picture(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter q(&picture);
        q.translate(-area.topLeft());
        paint(q);
    }
    out.drawImage(origin + area.topLeft(), picture);
}

} // namespace mv
