#pragma once
// The small animations of the message list, all driven by the clock seam so that tests
// step them: Arrive lets a new row slide up into place while it fades in, PeekPress lets
// a pressed row sink a little and spring back and reports the long press and the right
// click that open the message menu, PopIn makes a reaction chip pop. They only transform
// a widget (scale, move, fade); the widget is never rebuilt. Arrive drives the row it
// is given and adds no widget of its own; PeekPress is the detector that holds the line
// anyway; PopIn wraps its chip.

#include "ui/kit/menu_placement.h"
#include "ui/toolkit/long_press.h"
#include "ui/toolkit/ui_env.h"

#include "core/clock.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace mv {

// The springy curve of the effects (easeOutCubic is the kit's).
double elasticOut(double t);

// A run of progress 0..1 over a duration on the clock seam, ticking every frame
// (16 ms). Settles at once while motion is off (screens grabbed to pictures).
class ClockAnimation {
public:
    ClockAnimation() = default;
    ~ClockAnimation();
    ClockAnimation(const ClockAnimation &) = delete;
    ClockAnimation &operator=(const ClockAnimation &) = delete;
    void start(int ms, std::function<void(double t)> step, std::function<void()> done = {});
    void stop();
    bool running() const { return m_id != 0; }

private:
    void tick();
    int m_ms = 0;
    int64_t m_start = 0;
    std::function<void(double)> m_step;
    std::function<void()> m_done;
    Clock::TimerId m_id = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A child filling the wrapper, drawn with a transform: scaled about its centre, moved
// and faded.
class EffectWrapper : public MvView {
    Q_OBJECT
public:
    explicit EffectWrapper(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    double scale() const { return m_scale; }
    double shiftY() const { return m_dy; }
    double opacity() const { return m_opacity; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    // Sets the transform; the identity takes the effect away (fast scrolling).
    void setLook(double scale, double dy, double opacity);
    void resizeEvent(QResizeEvent *event) override;
    QPointer<QWidget> m_child;

private:
    double m_scale = 1, m_dy = 0, m_opacity = 1;
};

// The arrival of a new row: the row slides up from below its place as it fades in. The
// driver is owned by the row (a child object, no widget between the row and its list)
// and follows the row's height while the slide lasts; once in place the row draws as
// itself again.
class Arrive : public QObject {
    Q_OBJECT
public:
    static constexpr int kMs = 280;
    explicit Arrive(QWidget *row);
    double value() const { return m_value; }
    double shiftY() const { return m_dy; }
    double opacity() const { return m_opacity; }
    bool running() const { return m_anim.running(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setValue(double v);
    QPointer<QWidget> m_row;
    ClockAnimation m_anim;
    double m_value = 0;
    double m_dy = 0;
    double m_opacity = 1;
};

// The press layer of a message row's line: it is the long-press detector of the line
// (touch and pen held, or a right click) and sinks the line a little while a finger is
// held on it, springing back when it lets go. A row whose menu is off has no such layer.
class PeekPress : public MvLongPress {
    Q_OBJECT
public:
    static constexpr int kArmMs = 180;
    static constexpr int kSinkMs = 220;
    static constexpr int kReleaseMs = 460;
    static constexpr double kSunk = 0.95;
    // onPress: the line's rectangle in window coordinates after a long press; onContext:
    // a 1 × 1 rectangle at the pointer after a right click.
    PeekPress(QWidget *child, std::function<void(QRectF)> onPress, std::function<void(QRectF)> onContext,
              QWidget *parent = nullptr);
    void arm();
    void release();
    bool armed() const { return m_armTimer.isActive(); }
    // The line's scale (1 at rest).
    double scale() const { return m_scale; }

private:
    void animateTo(double target, int ms, bool elastic);
    ClockTimer m_armTimer;
    ClockAnimation m_anim;
    double m_scale = 1;
    std::function<void(QRectF)> m_onPress;
    std::function<void(QRectF)> m_onContext;
};

class PopIn : public EffectWrapper {
    Q_OBJECT
public:
    static constexpr int kMs = 650;
    PopIn(bool pop, QWidget *child, QWidget *parent = nullptr);
    double value() const { return m_value; }

private:
    void setValue(double v);
    ClockAnimation m_anim;
    double m_value = 1;
};

} // namespace mv
