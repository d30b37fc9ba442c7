/*
 * Brings mouse, keyboard and screen reader input together in tap(), which runs the action only
 * while the control is active. Hover and press are kept as two flags, whose changes go to
 * feedback() and lead to a repaint. Focus gained from the keyboard holds the hover on, so the
 * pointer leaving does not clear it. Whenever the action or the active flag changes,
 * refreshReach() brings cursor, focus policy and hover back in line.
 */
#include "ui/toolkit/mv_pressable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace mv {

namespace {

// Screen readers see every pressable as a button that can be pressed.
class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(MvPressable *w) : QAccessibleWidget(w, QAccessible::Button) {}
    QStringList actionNames() const override
    {
        if (!static_cast<MvPressable *>(widget())->isActive())
            return {};
        return {pressAction()};
    }
    void doAction(const QString &name) override
    {
        // Needs no check of its own for an inactive control, as tap() makes it.
        if (name == pressAction())
            static_cast<MvPressable *>(widget())->tap();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (!static_cast<MvPressable *>(widget())->isActive())
            s.disabled = true;
        return s;
    }
};

QAccessibleInterface *pressableFactory(const QString &, QObject *object)
{
    if (auto *p = qobject_cast<MvPressable *>(object))
        return new PressableAccessible(p);
    // Null tells Qt that this factory does not serve the object, so that it asks the others.
    return nullptr;
}

void installAccessibleFactory()
{
    // The static's initialiser runs once per process, so constructing more controls does not
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(pressableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

MvPressable::MvPressable(std::function<void()> onTap, QWidget *parent) : MvView(parent), m_onTap(std::move(onTap))
{
    installAccessibleFactory();
    refreshReach();
}

void MvPressable::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    refreshReach();
}

void MvPressable::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // Ends a press in progress; the release that follows finds m_pressed clear and does not tap.
    if (m_pressed)
        feedback(Feedback::Cancel, {});
    m_pressed = false;
    refreshReach();
    update();
}

void MvPressable::setLabel(const QString &label) { setAccessibleName(label); }

void MvPressable::refreshReach()
{
    const bool on = isActive();
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    if (!on && m_hover)
        setHover(false);
}

void MvPressable::tap()
{
    if (isActive()) {
        auto action = m_onTap; // the action may destroy this control
        action();
    }
}

void MvPressable::setHover(bool hover)
{
    // Lets feedback() hear real changes only, though mouse moves call this repeatedly.
    if (hover == m_hover)
        return;
    m_hover = hover;
    feedback(hover ? Feedback::HoverOn : Feedback::HoverOff, {});
    update();
}

void MvPressable::enterEvent(QEnterEvent *event)
{
    if (!isActive())
        return;
    const bool in = hitTest(event->position());
    setCursor(in ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (in)
        setHover(true);
}

void MvPressable::leaveEvent(QEvent *)
{
    if (m_pressed)
        feedback(Feedback::Cancel, {});
    m_pressed = false;
    if (!m_keyFocus)
        setHover(false);
    update();
}

void MvPressable::mouseMoveEvent(QMouseEvent *event)
{
    // Hover is left as it is during a press. Ignoring the event passes it on to the parent widget.
    if (!isActive() || m_pressed) {
        event->ignore();
        return;
    }
    // Controls whose pressable area is not the whole widget follow the pointer.
    const bool in = hitTest(event->position());
    setCursor(in ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!m_keyFocus)
        setHover(in);
    event->ignore();
}

void MvPressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isActive() || !hitTest(event->position())) {
        event->ignore();
        return;
    }
    m_pressed = true;
    feedback(Feedback::Down, event->position());
    update();
    event->accept();
}

void MvPressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    // The press is cleared and the event accepted before tap(), because the action may destroy
    // this control. Nothing may touch a member after that call.
    m_pressed = false;
    feedback(Feedback::Up, event->position());
    update();
    event->accept();
    if (hitTest(event->position()))
        tap();
}

void MvPressable::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (isActive() && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)) {
        // A key has no position, so the press is shown at the centre. As with the mouse, tap()
        // comes last.
        const QPointF centre = QRectF(rect()).center();
        feedback(Feedback::Down, centre);
        feedback(Feedback::Up, centre);
        event->accept();
        tap();
        return;
    }
    MvView::keyPressEvent(event);
}

void MvPressable::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason r = event->reason();
    // Focus from a click or from setFocus() with another reason leaves the hover to the pointer.
    if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason) {
        m_keyFocus = true;
        setHover(true);
    }
    MvView::focusInEvent(event);
}

void MvPressable::focusOutEvent(QFocusEvent *event)
{
    if (m_keyFocus) {
        m_keyFocus = false;
        // Hover falls back to where the pointer is: tabbing away from a control under the mouse
        // leaves it hovered.
        setHover(underMouse() && isActive());
    }
    MvView::focusOutEvent(event);
}

} // namespace mv
