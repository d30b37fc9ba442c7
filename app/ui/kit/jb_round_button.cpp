/*
 * Paints a round button as a circle of wash with a centred icon on top, the icon coming from a
 * callback so that any drawing can serve.
 */
#include "ui/kit/jb_round_button.h"

#include "ui/kit/jb_style.h"

#include <QPainter>

namespace mv {

JbRoundButton::JbRoundButton(PaintIcon icon, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_icon(std::move(icon))
{
    setAttribute(Qt::WA_NoSystemBackground);
}

// Wraps the kit icon in a paint callback that picks the ink colour at each paint, so it follows a
// change of brightness.
JbRoundButton::JbRoundButton(JbIcon icon, std::function<void()> onTap, QWidget *parent)
    : JbRoundButton([icon](QPainter &p, const QRectF &box, bool dark) { paintJbIcon(p, icon, box, Jb::ink(dark)); },
                    std::move(onTap), parent)
{
}

void JbRoundButton::setMetrics(double inset, double iconSize)
{
    m_inset = inset;
    m_iconSize = iconSize;
    update();
}

void JbRoundButton::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

void JbRoundButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF b = QRectF(rect());
    if (isHovered() || isPressed()) {
        p.setPen(Qt::NoPen);
        // Pressed is tested first, since a pressed button is usually hovered as well.
        p.setBrush(isPressed() ? Jb::alpha(Jb::ink(d), 0.12) : Jb::hoverWash(d));
        p.drawEllipse(b.adjusted(dp(m_inset), dp(m_inset), -dp(m_inset), -dp(m_inset)));
    }
    const double s = dp(m_iconSize);
    // Set after the circle is drawn, so only the icon fades.
    if (m_dimmed)
        p.setOpacity(0.38);
    if (m_icon)
        m_icon(p, QRectF(b.center().x() - s / 2, b.center().y() - s / 2, s, s), d);
}

} // namespace mv
