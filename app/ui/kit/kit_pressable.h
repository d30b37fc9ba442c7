#pragma once
// The base of the kit's chat controls: an MvPressable (mouse, keyboard taps, accessible
// name) that takes the keyboard focus on Tab and paints a focus ring where the control
// asks for one.

#include "ui/toolkit/mv_pressable.h"

class QPainter;
class QPainterPath;

namespace mv {

// Moves the keyboard focus to the next (or previous) control inside `within` that Tab
// stops on, in the window's focus order, round from the last to the first; from
// `within` itself (or from outside) to its first (or last). For a menu or dialog whose
// keys must stay inside while it is open. False when nothing inside takes the focus.
bool focusRoundWithin(QWidget *within, bool next);

class JbFocusPressable : public MvPressable {
    Q_OBJECT
public:
    JbFocusPressable(const QString &accessibleName, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // The focus ring around a shape, when the control has the keyboard focus.
    void paintFocusRing(QPainter &p, const QPainterPath &shape) const;
    using MvPressable::isHovered;
    using MvPressable::isPressed;

private:
    bool m_keyFocus = false;
};

} // namespace mv
