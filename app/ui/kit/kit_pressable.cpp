#include "ui/kit/kit_pressable.h"

#include "ui/kit/jb_style.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace mv {

JbFocusPressable::JbFocusPressable(const QString &accessibleName, std::function<void()> onTap, QWidget *parent)
    : MvPressable(onTap, parent)
{
    // Without an action the control is inactive until one is set (setOnTap).
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
    setAttribute(Qt::WA_NoSystemBackground);
}

void JbFocusPressable::focusInEvent(QFocusEvent *event)
{
    MvPressable::focusInEvent(event);
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
}

void JbFocusPressable::focusOutEvent(QFocusEvent *event)
{
    MvPressable::focusOutEvent(event);
    m_keyFocus = false;
    update();
}

void JbFocusPressable::paintFocusRing(QPainter &p, const QPainterPath &shape) const
{
    if (!hasFocus() || !m_keyFocus)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Jb::alpha(Jb::accent(isDark(this)), 0.7), dp(2)));
    p.drawPath(shape);
    p.restore();
}

} // namespace mv
