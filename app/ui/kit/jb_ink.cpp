/*
 * Draws the hover wash and the tap ripple of pressable widgets and works out the rounded area they
 * may paint in. The pressable passes its feedback events to its ink, which turns them into a hover
 * flag, a spread and a fade, and asks the owner to repaint after each change. Painting only reads
 * that state, so the owner has to call it from its own paint event. The ink uses its owner without
 * a check, so the owner has to outlive it.
 */
#include "ui/kit/jb_ink.h"

#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace mv {

// Walks up from the parent to the nearest JbClipHost and returns the part of its shape that covers
// this widget, in the widget's own coordinates. Hosts further up aren't consulted. Without a host
// the result is the widget's full rectangle, and for null it is an empty path.
QPainterPath inheritedClip(const QWidget *widget)
{
    for (const QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *host = dynamic_cast<const JbClipHost *>(w)) {
            const QPoint offset = widget->mapTo(w, QPoint(0, 0));
            QPainterPath shape = host->clipShape();
            // The host's shape is in the host's coordinates. For a widget at (10, 20) inside it,
            // moving the shape by (-10, -20) makes the widget's corner the origin.
            shape.translate(-offset);
            QPainterPath own;
            own.addRect(widget->rect());
            return shape.intersected(own);
        }
    }
    QPainterPath own;
    if (widget)
        own.addRect(widget->rect());
    return own;
}

JbPressable::JbPressable(std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_ink(this)
{
}

void JbPressable::feedback(Feedback kind, const QPointF &at)
{
    switch (kind) {
    case Feedback::HoverOn:
        m_ink.hoverEnter();
        break;
    case Feedback::HoverOff:
        m_ink.hoverLeave();
        break;
    case Feedback::Down:
        m_ink.press(at);
        break;
    case Feedback::Up:
        m_ink.release();
        break;
    case Feedback::Cancel:
        m_ink.cancel();
        break;
    }
}

JbInk::JbInk(QWidget *owner) : m_owner(owner) {}

JbInk::~JbInk()
{
    // The animations are children of the owner and their callbacks use this ink, so they must go
    // before it does.
    delete m_grow.data();
    delete m_out.data();
}

void JbInk::hoverEnter()
{
    m_hover = true;
    m_owner->update();
}

void JbInk::hoverLeave()
{
    m_hover = false;
    m_owner->update();
}

void JbInk::press(const QPointF &at)
{
    if (!m_enabled)
        return;
    m_pressed = true;
    m_at = at;
    m_fade = 1.0;
    // A fade left over from the last tap would go on lowering m_fade and dim the new ripple, so
    // both old animations end before new ones start.
    delete m_out.data();
    delete m_grow.data();
    if (!motionEnabled()) {
        // Without motion the ripple covers the whole shape at once, and release clears it in one
        // step.
        m_spread = 1.0;
        m_owner->update();
        return;
    }
    m_spread = 0;
    auto *grow = new QVariantAnimation(m_owner);
    grow->setDuration(300);
    grow->setStartValue(0.0);
    grow->setEndValue(1.0);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(grow, &QVariantAnimation::valueChanged, m_owner, [this](const QVariant &v) {
        m_spread = v.toDouble();
        m_owner->update();
    });
    m_grow = grow;
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}

// Starts the fade-out but lets the growth run on, so a quick tap still shows a spreading ripple. A
// release without an accepted press, or after a cancel, does nothing.
void JbInk::release()
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (!motionEnabled()) {
        m_spread = 0;
        m_owner->update();
        return;
    }
    auto *out = new QVariantAnimation(m_owner);
    out->setDuration(260);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    QObject::connect(out, &QVariantAnimation::valueChanged, m_owner, [this](const QVariant &v) {
        m_fade = v.toDouble();
        if (m_fade <= 0.001)
            m_spread = 0;
        m_owner->update();
    });
    m_out = out;
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

void JbInk::cancel()
{
    m_pressed = false;
    m_spread = 0;
    m_owner->update();
}

void JbInk::paint(QPainter &p, const QPainterPath &shape, bool dark)
{
    if (!m_enabled)
        return;
    // Both values count: after a very short tap the 260 ms fade can end before the 300 ms growth,
    // and the fade of zero then keeps the ripple hidden.
    const bool ripple = m_spread > 0 && m_fade > 0;
    if (!m_hover && !ripple)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(shape, Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    if (m_hover) {
        p.setBrush(Jb::hoverWash(dark));
        p.drawPath(shape);
    }
    if (ripple) {
        const QRectF r = shape.boundingRect();
        // The distance to the farthest corner is the radius at which the circle covers the whole
        // shape. In a box of 60 by 80 that is 50 for a tap in the middle and 100 for one in a
        // corner.
        const double far = std::max({std::hypot(m_at.x() - r.left(), m_at.y() - r.top()),
                                     std::hypot(m_at.x() - r.right(), m_at.y() - r.top()),
                                     std::hypot(m_at.x() - r.left(), m_at.y() - r.bottom()),
                                     std::hypot(m_at.x() - r.right(), m_at.y() - r.bottom())});
        QColor c = dark ? QColor(255, 255, 255) : QColor(0x15202D);
        c.setAlphaF((dark ? 0.10 : 0.08) * m_fade);
        p.setBrush(c);
        p.drawEllipse(m_at, far * m_spread, far * m_spread);
    }
    p.restore();
}

} // namespace mv
