#include "shell/root_view.h"

#include "bridge/native_bridge.h"

#include <QPainter>
#include <QPainterPath>

namespace mv {

RootView::RootView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(NativeBridge::instance(), &NativeBridge::inboxHover, this, [this](bool hover) {
        if (hover == m_dropHover)
            return;
        m_dropHover = hover;
        emit dropHoverChanged(hover);
        update();
    });
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xF4, 0xF5, 0xF7));

    const QPointF c = rect().center();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(c.x() - 36, c.y() - 64, 72, 72), 20, 20);
    p.fillPath(mark, QColor(0x2E, 0x7C, 0xF6));
    QFont f = font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(c.x() - 36, c.y() - 64, 72, 72), Qt::AlignCenter, QStringLiteral("Z"));

    f.setPixelSize(22);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x23, 0x29));
    p.drawText(QRectF(0, c.y() + 20, width(), 32), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Zindle"));

    if (m_dropHover) {
        p.fillRect(rect(), QColor(46, 124, 246, 40));
    }
}

} // namespace mv
