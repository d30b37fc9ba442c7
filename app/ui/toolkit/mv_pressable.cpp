#include "ui/toolkit/mv_pressable.h"

#include <QMouseEvent>

namespace mv {

MvPressable::MvPressable(std::function<void()> onTap, QWidget *parent) : MvView(parent), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
}

void MvPressable::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_pressed = false;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void MvPressable::tap()
{
    if (m_active && m_onTap) {
        auto action = m_onTap; // the action may destroy this control
        action();
    }
}

void MvPressable::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void MvPressable::leaveEvent(QEvent *)
{
    m_hover = false;
    m_pressed = false;
    update();
}

void MvPressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_active) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void MvPressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    if (rect().contains(event->position().toPoint()))
        tap();
}

} // namespace mv
