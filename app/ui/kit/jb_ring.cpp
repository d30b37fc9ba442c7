/*
 * Draws a gradient circle around one child widget and keeps the child inset within it, following
 * the child when its wanted size changes.
 */
#include "ui/kit/jb_ring.h"

#include "ui/kit/jb_style.h"

#include <QPainter>

namespace mv {

JbRing::JbRing(QWidget *child, double stroke, double gap, QWidget *parent)
    : MvView(parent), m_child(child), m_stroke(stroke), m_gap(gap)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (child)
        child->setParent(this);
}

QSize JbRing::sizeHint() const
{
    const QSize c = m_child ? m_child->sizeHint() : QSize();
    // Rounded as one sum, exactly as in resizeEvent, so the child gets the size it asked for: 40
    // px with stroke 2 and gap 3 makes 50 at scale 1.
    const int pad = 2 * dpi(m_stroke + m_gap);
    return QSize(c.width() + pad, c.height() + pad);
}

void JbRing::resizeEvent(QResizeEvent *)
{
    if (m_child) {
        const int inset = dpi(m_stroke + m_gap);
        m_child->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    }
}

bool JbRing::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A child whose size hint changed posts this event; no layout is installed, so the ring
        // passes it on and places the child again.
        updateGeometry();
        resizeEvent(nullptr);
        return true;
    }
    return MvView::event(event);
}

void JbRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = dp(m_stroke);
    // The pen straddles its path, so half a stroke is kept free: 50 px with stroke 2 gives radius
    // 24 and an outer edge at 25.
    const double radius = (std::min(width(), height()) - stroke) / 2.0;
    const QPointF c(width() / 2.0, height() / 2.0);
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPen pen(QBrush(Jb::brandGradient(QRectF(rect()))), stroke);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
}

} // namespace mv
