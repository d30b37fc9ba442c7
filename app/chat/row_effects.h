#pragma once
// The small animated wrappers of the message list, all driven by the clock seam so that
// tests step them: Arrive lets a new row slide up into place while it fades in,
// PeekPress lets a pressed row sink a little and spring back and reports the long press
// and the right click that open the message menu, PopIn makes a reaction chip pop.
// They only transform their child (scale, move, fade); the child is never rebuilt.

#include "ui/kit/menu_placement.h"
#include "ui/toolkit/ui_env.h"

#include "core/clock.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace mv {

class MvLongPress;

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
    // The transformed child is drawn from one picture of it, made when the effect starts
    // (and again on a new size), not on every frame.
    bool m_keepPicture = false;

private:
    double m_scale = 1, m_dy = 0, m_opacity = 1;
};

class Arrive : public EffectWrapper {
    Q_OBJECT
public:
    static constexpr int kMs = 280;
    explicit Arrive(QWidget *child, QWidget *parent = nullptr);
    double value() const { return m_value; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setValue(double v);
    ClockAnimation m_anim;
    double m_value = 0;
};

class PeekPress : public EffectWrapper {
    Q_OBJECT
public:
    static constexpr int kArmMs = 180;
    static constexpr int kSinkMs = 220;
    static constexpr int kReleaseMs = 460;
    static constexpr double kSunk = 0.95;
    // onPress: the child's rectangle in window coordinates after a long press; onContext:
    // a 1 × 1 rectangle at the pointer after a right click. Disabled: neither.
    PeekPress(QWidget *child, std::function<void(QRectF)> onPress, std::function<void(QRectF)> onContext, bool enabled,
              QWidget *parent = nullptr);
    void arm();
    void release();
    bool armed() const { return m_armTimer.isActive(); }
    MvLongPress *detector() const { return m_press; }

private:
    void animateTo(double target, int ms, bool elastic);
    MvLongPress *m_press = nullptr;
    ClockTimer m_armTimer;
    ClockAnimation m_anim;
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
