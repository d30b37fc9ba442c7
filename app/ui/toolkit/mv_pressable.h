#pragma once
// A custom-painted control that is hovered, pressed and tapped: the mouse handling
// every small button shares. Subclasses paint from isHovered()/isPressed()/isActive().

#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class MvPressable : public MvView {
    Q_OBJECT
public:
    explicit MvPressable(std::function<void()> onTap, QWidget *parent = nullptr);

    // An inactive control ignores taps and shows the plain cursor.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Runs the tap action as a click would (when active).
    void tap();

protected:
    bool isHovered() const { return m_hover; }
    bool isPressed() const { return m_pressed; }

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
    bool m_active = true;
    bool m_hover = false;
    bool m_pressed = false;
};

} // namespace mv
