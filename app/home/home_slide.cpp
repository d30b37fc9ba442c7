/*
 * Moves a view horizontally over its area and plays two picture-based transitions between panes.
 * ChatSlide keeps one fraction, from 0 (hidden) to 1 (fully shown), and its animations, its drags
 * and changes of its area all go through setValue, which turns the fraction into geometry. While
 * active it filters the application's mouse events, so a press in the edge strip can grow into a
 * drag without the widgets there knowing about it. A serial number decides which animation may
 * still write the fraction. The two transition functions keep no state of their own: they lay a
 * picture of the old content under the incoming widget and tie the clean-up to that picture's
 * destruction.
 */
#include "home/home_slide.h"

#include "home/home_pane.h"
#include "ui/kit/menu_placement.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/ui_env.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// Time for the full travel; setOpen shortens it in proportion to the distance left.
constexpr int kSlideMs = 280;
constexpr int kSpringMs = 180;
constexpr int kDetailSwitchMs = 260;
constexpr int kPushInMs = 300;
// Moves older than this do not count towards the release velocity.
constexpr quint64 kVelocityWindowMs = 100;

double easeInCubic(double t) { return QEasingCurve(QEasingCurve::InCubic).valueForProgress(t); }

// A still picture of what a pane showed, standing in for it while it leaves.
QLabel *pictureOf(QWidget *host, const QRect &area, const QPixmap &picture)
{
    // The label is a child of the pane's parent, so it shares the pane's coordinates. A child
    // added to a visible parent stays hidden until show() is called.
    auto *label = new QLabel(host);
    label->setPixmap(picture);
    label->setGeometry(area);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setObjectName(QStringLiteral("leavingPane"));
    label->show();
    return label;
}

// The shadow the pushed-in chat casts on the chat under it: black at 20 % fading out
// over 16 px to the left of its edge.
class EdgeShadow : public QWidget {
public:
    explicit EdgeShadow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().topRight());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 51));
        p.fillRect(rect(), g);
    }
};

} // namespace

// ---- ChatSlide ------------------------------------------------------------------------------

ChatSlide::ChatSlide(QWidget *over, QObject *parent) : QObject(parent), m_over(over) {}

ChatSlide::~ChatSlide()
{
    if (m_active)
        qApp->removeEventFilter(this);
}

// A change of `active` jumps straight to the end position; with `active` unchanged the call is a
// plain setOpen and may animate.
void ChatSlide::setActive(bool active, bool open)
{
    if (active != m_active) {
        m_active = active;
        ++m_serial; // stops a running slide
        m_dragging = false;
        m_tracking = false;
        if (active)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
        m_open = open;
        // When turned off, the fraction becomes 1 but the view is not touched, because setValue
        // stops at the m_active check. The owner's own placement therefore stays.
        setValue(active ? (open ? 1 : 0) : 1);
        return;
    }
    setOpen(open);
}

// Keeps the fraction and places the view again, so a resize in the middle of a slide or drag
// continues at the same proportion.
void ChatSlide::setArea(const QRect &area)
{
    m_area = area;
    setValue(m_value);
}

void ChatSlide::setOpen(bool open)
{
    if (!m_active || open == m_open)
        return;
    m_open = open;
    if (m_dragging) {
        // The owner closed the view in the middle of a drag: the drag ends here.
        m_dragging = false;
        m_tracking = false;
    }
    const double to = open ? 1 : 0;
    // Linear motion at constant speed: opening from 0.25 leaves 0.75 of the way, so it takes 210
    // ms instead of 280.
    runTo(to, int(std::lround(kSlideMs * std::abs(to - m_value))), false);
}

void ChatSlide::runTo(double to, int ms, bool easeOut)
{
    // Each run takes a new number, and the callbacks of earlier runs see the mismatch and do
    // nothing. Without this, two animations would pull the view in turn.
    const int serial = ++m_serial;
    const double from = m_value;
    if (ms <= 0 || !motionEnabled()) {
        setValue(to);
        return;
    }
    const QPointer<ChatSlide> self = this;
    animate(
        this, ms, easeOut ? QEasingCurve::OutCubic : QEasingCurve::Linear,
        [self, serial, from, to](double t) {
            if (self && self->m_serial == serial)
                self->setValue(from + (to - from) * t);
        },
        [self, serial, to] {
            if (self && self->m_serial == serial)
                self->setValue(to);
        });
}

void ChatSlide::setValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
    if (!m_over || !m_active)
        return;
    // With an area 400 px wide, a fraction of 0.75 puts the view 100 px to the right of its full
    // position.
    const int dx = int(std::lround((1 - m_value) * m_area.width()));
    m_over->setGeometry(m_area.translated(dx, 0));
    m_over->setVisible(m_value > 0);
}

bool ChatSlide::inStrip(QWidget *widget, const QPointF &globalPos) const
{
    if (!m_over || !widget || !m_over->isVisible() || (widget != m_over && !m_over->isAncestorOf(widget)))
        return false;
    const QPointF local = m_over->mapFromGlobal(globalPos);
    return local.x() >= 0 && local.x() < dp(kEdge) && local.y() >= 0 && local.y() < m_over->height();
}

bool ChatSlide::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPointF at = mouse->globalPosition();
    if (type == QEvent::MouseButtonPress) {
        // A press is seen once per widget it travels through on its way up; the first,
        // the deepest, is the one that would get the release.
        if (m_tracking || m_dragging || mouse->button() != Qt::LeftButton || m_value < 1 || !inStrip(widget, at))
            return false;
        // The press is only remembered and still reaches its widget, so an ordinary click in the
        // strip works. Requiring a fraction of 1 keeps a drag from starting while the view is
        // still sliding.
        m_tracking = true;
        m_pressAt = at;
        m_lastAt = at;
        m_pressed = widget;
        m_samples = {{at.x(), mouse->timestamp()}};
        return false;
    }
    if (!m_tracking)
        return false;
    if (type == QEvent::MouseMove) {
        if (!(mouse->buttons() & Qt::LeftButton)) {
            // The release went elsewhere (the window lost the pointer): a cancelled drag.
            if (m_dragging)
                endDrag(true);
            m_tracking = false;
            return false;
        }
        if (at == m_lastAt && m_dragging)
            return true; // the same move seen again on a parent
        if (!m_dragging) {
            const QPointF d = at - m_pressAt;
            if (std::abs(d.x()) < QApplication::startDragDistance() || std::abs(d.x()) <= std::abs(d.y())) {
                if (std::abs(d.y()) >= QApplication::startDragDistance())
                    m_tracking = false; // a vertical move belongs to what lies under the strip
                return false;
            }
            // The drag is ours: what was pressed sees its press end away from it, so it
            // neither clicks nor keeps a pressed look.
            m_dragging = true;
            // Retires any running animation, so that it cannot overwrite the position the pointer
            // now sets.
            ++m_serial;
            if (QWidget *pressed = m_pressed) {
                QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-1e5, -1e5), QPointF(-1e5, -1e5),
                                   Qt::LeftButton, Qt::NoButton, mouse->modifiers());
                // sendEvent runs this filter again before it returns. With m_tracking still true,
                // and m_dragging already set, the made-up release would be taken as the real one
                // and end the drag at once.
                m_tracking = false; // the filter lets this one pass
                QCoreApplication::sendEvent(pressed, &cancel);
                m_tracking = true;
            }
            // Counts the movement from the press on, so the view catches up with the pointer:
            // pressed at x 100 and recognised at 112, it moves 12 px at once.
            m_lastAt = m_pressAt;
        }
        const double width = m_area.width() > 0 ? m_area.width() : 1;
        // A move 40 px to the right in a 400 px area lowers the fraction by 0.1. setValue clamps
        // the result, so pulling left cannot take the view past its full position.
        setValue(m_value - (at.x() - m_lastAt.x()) / width);
        m_lastAt = at;
        m_samples.append({at.x(), mouse->timestamp()});
        while (m_samples.size() > 2 && mouse->timestamp() - m_samples.first().ms > kVelocityWindowMs)
            m_samples.removeFirst();
        return true;
    }
    // Release.
    if (!m_dragging) {
        m_tracking = false;
        return false;
    }
    // The release counts as a sample too, so holding still before letting go stretches the time
    // span and lowers the velocity.
    m_samples.append({at.x(), mouse->timestamp()});
    endDrag(false);
    return true;
}

// Velocity is taken between the oldest and newest samples kept, in logical px: 90 px in 100 ms is
// 900 px/s, or 600 where dp(1) is 1.5. A cancelled drag always springs back.
void ChatSlide::endDrag(bool cancelled)
{
    m_dragging = false;
    m_tracking = false;
    double velocity = 0; // px/s to the right
    if (m_samples.size() >= 2) {
        const Sample &a = m_samples.first();
        const Sample &b = m_samples.last();
        if (b.ms > a.ms)
            velocity = (b.x - a.x) * 1000.0 / double(b.ms - a.ms) / dp(1);
    }
    m_samples.clear();
    if (!cancelled && slideReleaseCloses(m_value, velocity)) {
        if (onBack)
            onBack();
        // The view stays where it was released; the owner's setOpen(false) then slides it out from
        // there. The drag flags are cleared before onBack, so that call finds no drag in progress.
        return;
    }
    runTo(1, kSpringMs, true);
}

// ---- Switches -------------------------------------------------------------------------------

QWidget *playDetailSwitch(const QPixmap &leaving, QWidget *incoming)
{
    const QRect area = incoming->geometry();
    QLabel *old = pictureOf(incoming->parentWidget(), area, leaving);
    old->stackUnder(incoming);
    const QPointer<QGraphicsOpacityEffect> fadeOld = new QGraphicsOpacityEffect(old);
    old->setGraphicsEffect(fadeOld);
    const QPointer<QGraphicsOpacityEffect> fadeNew = new QGraphicsOpacityEffect(incoming);
    fadeNew->setOpacity(0);
    incoming->setGraphicsEffect(fadeNew);
    const QPointer<QLabel> gone = old;
    const QPointer<QWidget> view = incoming;
    // For a pane 500 px wide, each side travels 30 px.
    const double shift = 0.06 * area.width();
    const QPoint home = incoming->pos();
    // However the switch ends (run out, or replaced by the next one), the incoming pane
    // is left opaque and in its place.
    QObject::connect(old, &QObject::destroyed, incoming, [view, fadeNew, home] {
        // A later switch on the same widget installs its own effect, which deletes this one. The
        // check then leaves the widget to the newer switch.
        if (view && fadeNew && view->graphicsEffect() == fadeNew) {
            view->setGraphicsEffect(nullptr);
            view->move(home);
        }
    });
    animate(
        old, kDetailSwitchMs, QEasingCurve::Linear,
        [gone, view, fadeOld, fadeNew, shift, area, home](double t) {
            const double out = easeInCubic(t);
            const double in = easeOutCubic(t);
            if (gone && fadeOld) {
                fadeOld->setOpacity(1 - out);
                gone->move(area.x() + int(shift * out), area.y());
            }
            if (view && fadeNew && view->graphicsEffect() == fadeNew) {
                fadeNew->setOpacity(in);
                view->move(home.x() + int(shift * (1 - in)), home.y());
            }
        },
        [gone] {
            if (gone)
                gone->deleteLater();
        });
    return old;
}

QWidget *playPushIn(const QPixmap &leaving, QWidget *incoming)
{
    const QRect area = incoming->geometry();
    QLabel *old = pictureOf(incoming->parentWidget(), area, leaving);
    old->stackUnder(incoming);
    // As a child of the picture, the shadow lies under the incoming pane and is destroyed together
    // with the picture.
    auto *shadow = new EdgeShadow(old);
    const int blur = dpi(16);
    shadow->resize(blur, area.height());
    const QPointer<QLabel> gone = old;
    const QPointer<QWidget> view = incoming;
    const QPointer<QWidget> cast = shadow;
    const QPoint home = incoming->pos();
    const int width = area.width();
    auto place = [gone, view, cast, home, width, blur](double t) {
        const int dx = int(std::lround((1 - easeOutCubic(t)) * width));
        if (view)
            view->move(home.x() + dx, home.y());
        if (cast) {
            // The shadow's right edge meets the incoming pane's left edge: at dx 100 with a 16 px
            // blur it spans 84 to 100.
            cast->move(dx - blur, 0);
            cast->setVisible(dx > 0);
        }
    };
    // Moves the pane to its starting point right away; otherwise it could be painted once in its
    // final place before the first step.
    place(0);
    shadow->show();
    QObject::connect(old, &QObject::destroyed, incoming, [view, home] {
        if (view)
            view->move(home);
    });
    animate(old, kPushInMs, QEasingCurve::Linear, place, [gone] {
        if (gone)
            gone->deleteLater();
    });
    return old;
}

} // namespace mv
