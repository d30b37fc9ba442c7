/*
 * Turns touch and pen events into a left drag that shifts a child widget and may end in a reply.
 * trackPointers converts global positions to logical px and feeds them to the recognizer, which
 * claims the pointer only once the drag is clearly leftward. Its callbacks then set the offset,
 * from which both the child's position and the badge follow. Touches are afterwards passed on to
 * an enclosing widget that accepts them.
 */
#include "ui/toolkit/swipe_reply.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace mv {

bool LeftSwipeRecognizer::down(int pointer, PointerKind kind, QPointF at)
{
    if (kind == PointerKind::Mouse || m_pointer)
        return false;
    m_pointer = pointer;
    m_down = at;
    m_accepted = false;
    return true;
}

void LeftSwipeRecognizer::move(int pointer, QPointF at)
{
    if (!m_pointer || *m_pointer != pointer)
        return;
    const QPointF d = at - m_down;
    // Until the swipe is accepted, moving over 6 px right or beyond the slop vertically drops the
    // pointer without any callback. With slop 18, a drag of (-20, 10) is accepted as 20 > 15,
    // while (-20, 15) keeps waiting as 20 < 22.5.
    if (!m_accepted) {
        if (d.x() > 6 || std::abs(d.y()) > m_slop) {
            stop();
            return;
        }
        if (-d.x() > m_slop && -d.x() > 1.5 * std::abs(d.y())) {
            m_accepted = true;
            if (onStart)
                onStart();
        }
    }
    // The accepting move also reports its full distance. The flag is tested again, so a lose()
    // called from onStart suppresses the update.
    if (m_accepted && onUpdate)
        onUpdate(d.x());
}

void LeftSwipeRecognizer::up(int pointer)
{
    if (!m_pointer || *m_pointer != pointer)
        return;
    // stop() clears the flag, so it is saved first; the callback then runs with the recognizer
    // already free for a new pointer.
    const bool was = m_accepted;
    stop();
    if (was && onEnd)
        onEnd();
}

void LeftSwipeRecognizer::cancel(int pointer)
{
    if (!m_pointer || *m_pointer != pointer)
        return;
    const bool was = m_accepted;
    stop();
    if (was && onCancel)
        onCancel();
}

// Takes no pointer id and may be called when nothing is tracked; onCancel runs only if the swipe
// had been accepted.
void LeftSwipeRecognizer::lose()
{
    const bool was = m_accepted;
    stop();
    if (was && onCancel)
        onCancel();
}

double swipeOffsetFor(double dx) { return std::clamp(dx, -84.0, 0.0); }
// An offset of -60 replies with the badge at 60 / 64 = 0.94, while exactly -56 does not.
bool swipeReplies(double offset) { return offset < -56; }
double swipeBadgeProgress(double offset) { return std::clamp(-offset / 64.0, 0.0, 1.0); }

PointerKind pointerKindOf(const QEvent *event)
{
    const auto *pe = dynamic_cast<const QPointerEvent *>(event);
    if (!pe || !pe->pointingDevice())
        return PointerKind::Other;
    switch (pe->pointingDevice()->type()) {
    case QInputDevice::DeviceType::Mouse:
    // A touchpad counts as a mouse, so it never starts a swipe.
    case QInputDevice::DeviceType::TouchPad:
        return PointerKind::Mouse;
    case QInputDevice::DeviceType::TouchScreen:
        return PointerKind::Touch;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
        return PointerKind::Pen;
    default:
        return PointerKind::Other;
    }
}

// All four functions of the track must be set, as they are called without a check. Stationary
// touch points are skipped.
bool trackPointers(QWidget *self, QEvent *e, const PointerTrack &t)
{
    // The lower bound keeps the divisions below away from zero.
    const double unit = std::max(0.01, dp(1));
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *te = static_cast<QTouchEvent *>(e);
        const PointerKind kind = pointerKindOf(e);
        for (const QEventPoint &pt : te->points()) {
            const QPointF at = pt.globalPosition() / unit;
            if (e->type() == QEvent::TouchCancel) {
                t.cancel(pt.id());
            } else if (pt.state() == QEventPoint::Pressed) {
                t.down(pt.id(), kind, at);
            } else if (pt.state() == QEventPoint::Updated) {
                t.move(pt.id(), at);
            } else if (pt.state() == QEventPoint::Released) {
                // The lift may be at a new place, so the distance is brought up to date before the
                // release is judged.
                t.move(pt.id(), at);
                t.up(pt.id());
            }
        }
        // Accepting keeps the rest of the touch sequence coming to this widget but stops Qt's own
        // propagation to parents, hence the explicit sharing.
        e->accept();
        shareTouch(self, e);
        return true;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
        auto *tab = static_cast<QTabletEvent *>(e);
        const QPointF at = tab->globalPosition() / unit;
        // One fixed id serves the pen from press to release, so its moves match the pointer
        // tracked at the press.
        constexpr int pen = -1;
        if (e->type() == QEvent::TabletPress) {
            t.down(pen, PointerKind::Pen, at);
        } else {
            t.move(pen, at);
            if (e->type() == QEvent::TabletRelease)
                t.up(pen);
        }
        e->accept();
        return true;
    }
    default:
        return false;
    }
}

void shareTouch(QWidget *from, QEvent *event)
{
    for (QWidget *w = from ? from->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_AcceptTouchEvents)) {
            QCoreApplication::sendEvent(w, event);
            // Only the nearest taker gets the event; if it uses trackPointers too, it passes the
            // touch further up itself, so sending to more here would deliver it twice.
            return;
        }
    }
}

JbSwipeReply::JbSwipeReply(QWidget *child, std::function<void()> onReply, QWidget *parent)
    : MvView(parent), m_child(child), m_onReply(std::move(onReply))
{
    // Without this attribute Qt sends the widget no touch events.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (child)
        child->setParent(this);
    // Distances are measured in logical px, like the thresholds.
    m_swipe.onUpdate = [this](double dx) { setOffset(swipeOffsetFor(dx)); };
    m_swipe.onCancel = [this] { setOffset(0); };
    m_swipe.onEnd = [this] {
        // setOffset(0) wipes the offset the decision depends on, so it is read first.
        const double before = m_offset;
        setOffset(0);
        if (swipeReplies(before) && m_onReply)
            m_onReply();
    };
}

QSize JbSwipeReply::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(); }
QSize JbSwipeReply::minimumSizeHint() const { return m_child ? m_child->minimumSizeHint() : QSize(); }
bool JbSwipeReply::hasHeightForWidth() const { return m_child && m_child->hasHeightForWidth(); }
int JbSwipeReply::heightForWidth(int width) const { return m_child ? m_child->heightForWidth(width) : -1; }

void JbSwipeReply::setOffset(double offset)
{
    // Dragging on past the 84 px limit gives the same offset and costs no repaint.
    if (offset == m_offset)
        return;
    m_offset = offset;
    if (m_child)
        m_child->move(qRound(dp(m_offset)), 0);
    update();
}

void JbSwipeReply::resizeEvent(QResizeEvent *)
{
    // Keeps the current shift, so a resize in the middle of a swipe does not make the child jump
    // back.
    if (m_child)
        m_child->setGeometry(qRound(dp(m_offset)), 0, width(), height());
}

bool JbSwipeReply::event(QEvent *e)
{
    const PointerTrack track{
        [this](int id, PointerKind kind, QPointF at) { m_swipe.down(id, kind, at); },
        [this](int id, QPointF at) { m_swipe.move(id, at); },
        [this](int id) { m_swipe.up(id); },
        [this](int id) { m_swipe.cancel(id); },
    };
    return trackPointers(this, e, track) || MvView::event(e);
}

void JbSwipeReply::paintEvent(QPaintEvent *)
{
    const double p = swipeBadgeProgress(m_offset);
    if (p <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(p);
    // The badge grows from 70% to full size as it fades in: at offset -32, p is 0.5 and the radius
    // 14 × 0.85 = 11.9 logical px.
    const double r = dp(14) * (0.7 + 0.3 * p);
    const QPointF c(width() - dp(10) - dp(14), height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1A7FFB));
    // The badge is painted on the wrapper itself, beneath the child, and shows where the child has
    // moved aside.
    painter.drawEllipse(c, r, r);
    // The reply arrow: a curved shaft with a head pointing left, 16 px at full size.
    const double s = dp(16) * (0.7 + 0.3 * p) / 24.0;
    QPainterPath arrow;
    arrow.moveTo(c + QPointF(-2 * s, -7 * s));
    arrow.lineTo(c + QPointF(-8 * s, -1 * s));
    arrow.lineTo(c + QPointF(-2 * s, 5 * s));
    arrow.moveTo(c + QPointF(-8 * s, -1 * s));
    arrow.lineTo(c + QPointF(2 * s, -1 * s));
    arrow.cubicTo(c + QPointF(6 * s, -1 * s), c + QPointF(8 * s, 2 * s), c + QPointF(8 * s, 7 * s));
    // The factor 24 / 16 undoes the arrow grid's scale, giving a stroke 2.2 logical px wide at
    // full size.
    painter.setPen(QPen(Qt::white, 2.2 * s * 24 / 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

} // namespace mv
