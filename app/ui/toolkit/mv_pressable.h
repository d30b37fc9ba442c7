#pragma once
// A custom-painted control that is hovered, pressed and tapped: the mouse and keyboard
// handling every button and tappable row shares. It takes the keyboard focus (Tab)
// while it has a tap action, Space, Enter and Return tap it, and it shows itself to
// screen readers as a button under its label (setLabel). Subclasses paint from
// isHovered()/isPressed()/isActive() and may add feedback (the kit's ink) through
// feedback().

#include "ui/toolkit/ui_env.h"

#include <functional>

namespace mv {

class MvPressable : public MvView {
    Q_OBJECT
public:
    explicit MvPressable(std::function<void()> onTap, QWidget *parent = nullptr);

    // The tap action; none makes the control inactive (no focus, no cursor).
    void setOnTap(std::function<void()> onTap);
    bool hasTapAction() const { return bool(m_onTap); }
    // An inactive control ignores taps and shows the plain cursor.
    void setActive(bool active);
    bool isActive() const { return m_active && m_onTap; }
    // Runs the tap action as a click would (when active).
    void tap();
    // The name screen readers read (the accessible name).
    void setLabel(const QString &label);
    QString label() const { return accessibleName(); }

protected:
    enum class Feedback { HoverOn, HoverOff, Down, Up, Cancel };

    bool isHovered() const { return m_hover; }
    bool isPressed() const { return m_pressed; }
    // The focus came from the keyboard: the control shows it as hovered.
    bool hasKeyboardFocus() const { return m_keyFocus; }
    // Where a press counts (widget coordinates); default the whole widget.
    virtual bool hitTest(const QPointF &at) const { return rect().contains(at.toPoint()); }
    // Told every change of hover and press (at: the press point).
    virtual void feedback(Feedback kind, const QPointF &at)
    {
        Q_UNUSED(kind);
        Q_UNUSED(at);
    }

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refreshReach();
    void setHover(bool hover);

    std::function<void()> m_onTap;
    bool m_active = true;
    bool m_hover = false;
    bool m_pressed = false;
    bool m_keyFocus = false;
};

} // namespace mv
