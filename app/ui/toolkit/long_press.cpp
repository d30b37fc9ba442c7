/*
 * Wraps one child widget and turns a held touch or pen, or a right click, into callbacks. Pointer
 * events go through trackPointers into a small state: the tracked pointer, its start point and
 * whether the press has fired. After onDown, a press ends in either onStart and onPress when the
 * timer runs out, or onCancel when it is lifted, moved too far or aborted first. Right clicks skip
 * the timer and are caught by an event filter on the descendants as well as by the wrapper itself.
 */
#include "ui/toolkit/long_press.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTouchEvent>

#include <algorithm>

namespace mv {

namespace {
std::function<bool()> &selectionProbe()
{
    // One probe shared by all instances, constructed on first use; while it is empty,
    // hasSelection() gives false.
    static std::function<bool()> probe;
    return probe;
}
constexpr double kSlop = 18;
} // namespace

void MvLongPress::setSelectionProbe(std::function<bool()> probe) { selectionProbe() = std::move(probe); }
bool MvLongPress::hasSelection() { return selectionProbe() && selectionProbe()(); }

MvLongPress::MvLongPress(QWidget *child, LongPressActions actions, QWidget *parent)
    : MvView(parent), m_child(child), m_actions(std::move(actions))
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (child) {
        child->setParent(this);
        watch(child);
    }
    m_timer.setCallback([this] {
        if (!m_pointer)
            return;
        // Set before the callbacks, so that a release or abort arriving while they run sends no
        // onCancel.
        m_fired = true;
        if (m_actions.onStart)
            m_actions.onStart(window() ? window()->mapFromGlobal(m_down * dp(1)) : m_down);
        if (m_actions.onPress)
            m_actions.onPress();
    });
}

QSize MvLongPress::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(); }
QSize MvLongPress::minimumSizeHint() const { return m_child ? m_child->minimumSizeHint() : QSize(); }
bool MvLongPress::hasHeightForWidth() const { return m_child && m_child->hasHeightForWidth(); }
// Without a child the answer is -1, Qt's value for a height that does not depend on the width.
int MvLongPress::heightForWidth(int width) const { return m_child ? m_child->heightForWidth(width) : -1; }

void MvLongPress::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
}

// Right clicks are seen on every descendant, before the descendant's own handling.
void MvLongPress::watch(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *c : object->children())
        if (c->isWidgetType())
            watch(c);
}

bool MvLongPress::rightClick(QPointF local)
{
    if (hasSelection())
        return false;
    const QPointF windowPos = window() ? mapTo(window(), local) : local;
    // A right-click handler replaces the long-press pair: onStart and onPress run only when there
    // is none.
    if (m_actions.onRightClick) {
        m_actions.onRightClick(windowPos, local);
        return true;
    }
    if (m_actions.onStart)
        m_actions.onStart(windowPos);
    if (m_actions.onPress)
        m_actions.onPress();
    return true;
}

bool MvLongPress::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::ChildAdded) {
        if (QObject *c = static_cast<QChildEvent *>(e)->child(); c && c->isWidgetType())
            watch(c);
    } else if (e->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->buttons() == Qt::RightButton && pointerKindOf(e) != PointerKind::Touch) {
            // The event's own position is relative to the watched descendant, so the global one is
            // mapped into this widget.
            rightClick(mapFromGlobal(me->globalPosition()));
            return true;
        }
    }
    return MvView::eventFilter(watched, e);
}

bool MvLongPress::event(QEvent *e)
{
    const PointerTrack track{
        [this](int id, PointerKind kind, QPointF at) { pointerDown(id, kind, at); },
        [this](int id, QPointF at) { pointerMove(id, at); },
        [this](int id) { pointerUp(id); },
        [this](int) { abort(); },
    };
    if (trackPointers(this, e, track))
        return true;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(e);
        if (me->buttons() == Qt::RightButton && pointerKindOf(e) != PointerKind::Touch) {
            rightClick(me->position());
            return true;
        }
        return MvView::event(e);
    }
    default:
        return MvView::event(e);
    }
}

void MvLongPress::pointerDown(int id, PointerKind kind, QPointF global)
{
    // Mouse presses never start a hold, and a second finger is ignored while the first is tracked.
    if (kind == PointerKind::Mouse || m_pointer)
        return;
    m_pointer = id;
    m_down = global;
    m_fired = false;
    if (m_actions.onDown)
        m_actions.onDown();
    m_timer.start(kLongPressMs);
}

void MvLongPress::pointerMove(int id, QPointF global)
{
    // Once fired, movement no longer cancels; the pointer stays tracked until it is lifted or
    // aborted.
    if (!m_pointer || *m_pointer != id || m_fired)
        return;
    const QPointF d = global - m_down;
    // Straight-line distance from the start point: a move of (12, 12) is about 17 and keeps the
    // press, (15, 10) is about 18.03 and ends it.
    if (std::hypot(d.x(), d.y()) > kSlop)
        abort();
}

void MvLongPress::pointerUp(int id)
{
    if (!m_pointer || *m_pointer != id)
        return;
    // Kept aside because the state is cleared before onCancel runs, so the callback finds no press
    // in progress.
    const bool fired = m_fired;
    m_pointer.reset();
    m_timer.stop();
    m_fired = false;
    if (!fired && m_actions.onCancel)
        m_actions.onCancel();
}

void MvLongPress::abort()
{
    if (!m_pointer)
        return;
    const bool fired = m_fired;
    m_pointer.reset();
    m_timer.stop();
    m_fired = false;
    if (!fired && m_actions.onCancel)
        m_actions.onCancel();
}

} // namespace mv
