#pragma once
// MvLongPress: one menu callback for the long press of touch and pen input (400 ms
// held without moving beyond the touch slop) and the right click of a mouse. A right
// click is ignored while text is selected in the window, so that the selection's own
// copy menu is not covered.

#include "core/clock.h"
#include "ui/toolkit/swipe_reply.h"

#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

namespace mv {

struct LongPressActions {
    std::function<void(QPointF windowPos)> onStart{};
    std::function<void()> onPress{};
    std::function<void()> onDown{};
    std::function<void()> onCancel{};
    // Window and local positions; without it a right click acts as a long press.
    std::function<void(QPointF windowPos, QPointF localPos)> onRightClick{};
};

inline constexpr int kLongPressMs = 400;

class MvLongPress : public MvView {
    Q_OBJECT
public:
    MvLongPress(QWidget *child, LongPressActions actions, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

    // Whether text is selected anywhere in the message list; set once by the owner of
    // the selection. Without it nothing counts as selected.
    static void setSelectionProbe(std::function<bool()> probe);
    static bool hasSelection();

    // A pointer-down of the secondary button alone at a position in this widget: the
    // right-click rule. False when ignored (text selected).
    bool rightClick(QPointF local);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void watch(QObject *object);
    void pointerDown(int id, PointerKind kind, QPointF global);
    void pointerMove(int id, QPointF global);
    void pointerUp(int id);
    void abort();

    QPointer<QWidget> m_child;
    LongPressActions m_actions;
    ClockTimer m_timer;
    std::optional<int> m_pointer;
    QPointF m_down; // global, logical px
    bool m_fired = false;
};

} // namespace mv
