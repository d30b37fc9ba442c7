/*
 * Paints three custom controls: a text button, a round colour swatch and an on/off switch. Each
 * passes its label and tap callback to JbFocusPressable, draws its own shape and then lays the
 * focus ring over it. The swatch and the switch take their state from setCurrent() and setOn(),
 * which repaint and report the change to accessibility tools.
 */
#include "stickers/editor_controls.h"

#include "ui/kit/jb_style.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

namespace mv::stickers {

EditorButton::EditorButton(const QString &text, Look look, std::function<void()> onTap, QColor colour, QWidget *parent)
    : JbFocusPressable(text, std::move(onTap), parent), m_text(text), m_look(look), m_colour(colour)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

QSize EditorButton::sizeHint() const
{
    // Size and weight must match those in paintEvent(), or the text would not fit the width worked
    // out here. The added 40 or 24 is shared by both sides, as the text is centred.
    const QFont font = uiFont(m_look == Look::plain ? 15 : 16, m_look == Look::plain ? 500 : 600);
    return QSize(QFontMetrics(font).horizontalAdvance(m_text) + dpi(m_look == Look::filled ? 40 : 24), dpi(40));
}

void EditorButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    if (!isActive())
        p.setOpacity(0.4);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), dp(10), dp(10));
    // A valid colour given by the caller wins over the look's default, but the filled look
    // replaces both with white.
    QColor text = m_colour.isValid() ? m_colour : (m_look == Look::plain ? Jb::sub(d) : Jb::accent(d));
    if (m_look == Look::filled) {
        p.fillPath(shape, Jb::brand());
        text = Qt::white;
    } else if (isPressed() || isHovered()) {
        p.fillPath(shape, Jb::hoverWash(d));
    }
    p.setPen(text);
    p.setFont(uiFont(m_look == Look::plain ? 15 : 16, m_look == Look::plain ? 500 : 600));
    p.drawText(rect(), Qt::AlignCenter, m_text);
    // Back to full opacity, so the focus ring is not dimmed along with an inactive button.
    p.setOpacity(1);
    paintFocusRing(p, shape);
}

EditorSwatch::EditorSwatch(const QColor &colour, const QString &name, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(name, std::move(onTap), parent), m_colour(colour)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(dpi(36), dpi(36));
}

void EditorSwatch::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    // The event names the flags that changed, not their new values, so `checked` is set here for
    // selecting and deselecting alike.
    QAccessibleStateChangeEvent ev(this, [] {
        QAccessible::State s;
        s.checked = true;
        return s;
    }());
    QAccessible::updateAccessibility(&ev);
    update();
}

void EditorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF circle = QRectF(rect()).adjusted(dp(3), dp(3), -dp(3), -dp(3));
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour);
    p.drawEllipse(circle);
    const double ring = m_current ? dp(3) : dp(1.5);
    const QColor ringColour = m_current ? Jb::brand() : (d ? QColor(255, 255, 255, 0x14) : QColor(0xE4E9F0));
    p.setPen(QPen(ringColour, ring));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the ring is moved in by half its width, 1.5 for a ring of
    // 3, and stays inside the colour circle.
    p.drawEllipse(circle.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    QPainterPath shape;
    shape.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    paintFocusRing(p, shape);
}

EditorSwitch::EditorSwitch(const QString &name, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(name, std::move(onTap), parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(dpi(52), dpi(32));
}

void EditorSwitch::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    QAccessible::State s;
    // Marks the checked flag as changed, whichever way the switch went.
    s.checked = true;
    QAccessibleStateChangeEvent ev(this, s);
    QAccessible::updateAccessibility(&ev);
    update();
}

void EditorSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF track = QRectF(rect()).adjusted(dp(4), dp(5), -dp(4), -dp(5));
    p.setPen(Qt::NoPen);
    p.setBrush(m_on ? Jb::brand() : Jb::line(d));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The control of 52 by 32 gives a track of 44 by 22 and a knob of 18 with a gap of 2 around
    // it. Its left edge is at 6 when off and at 28 when on (48 - 2 - 18).
    const double knob = track.height() - dp(4);
    const double x = m_on ? track.right() - dp(2) - knob : track.left() + dp(2);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + dp(2), knob, knob));
    QPainterPath shape;
    // The ring's outline lies 2 outside the track, and its radius grows by the same 2, so the
    // curves stay parallel.
    shape.addRoundedRect(track.adjusted(-2, -2, 2, 2), track.height() / 2 + 2, track.height() / 2 + 2);
    paintFocusRing(p, shape);
}

} // namespace mv::stickers
