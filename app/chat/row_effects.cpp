#include "chat/row_effects.h"

#include "ui/toolkit/long_press.h"
#include "ui/toolkit/motion.h"

#include <QGraphicsEffect>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mv {

namespace {

constexpr int kFrameMs = 16;

// Draws the widget scaled about its centre, moved down by dy and faded.
class TransformEffect : public QGraphicsEffect {
public:
    double scale = 1, dy = 0, opacity = 1;
    // The child is rendered once and that picture kept while the effect lasts (a short
    // animation), instead of rendering it again on every frame.
    bool keepPicture = false;

protected:
    void sourceChanged(ChangeFlags) override { m_kept = QPixmap(); }
    void draw(QPainter *p) override
    {
        // A row not yet faded in draws nothing: no need to render it into a pixmap.
        if (opacity <= 0.001 || p->opacity() <= 0.001)
            return;
        const QRectF r = sourceBoundingRect(Qt::LogicalCoordinates);
        QPoint offset = m_keptAt;
        QPixmap pm = m_kept;
        if (pm.isNull() || r != m_keptFor) {
            pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
            if (keepPicture) {
                m_kept = pm;
                m_keptAt = offset;
                m_keptFor = r;
            }
        }
        if (pm.isNull())
            return;
        p->save();
        p->setOpacity(p->opacity() * opacity);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->translate(r.center() + QPointF(0, dy));
        p->scale(scale, scale);
        p->translate(-r.center());
        p->drawPixmap(offset, pm);
        p->restore();
    }

private:
    QPixmap m_kept;
    QPoint m_keptAt;
    QRectF m_keptFor;
};

// Draws the widget through a TransformEffect with the look given; the identity takes the
// effect away (the widget draws as itself again).
void applyLook(QWidget *widget, double scale, double dy, double opacity, bool keepPicture)
{
    const bool identity = std::abs(scale - 1) < 1e-4 && std::abs(dy) < 0.01 && opacity > 0.9999;
    auto *effect = dynamic_cast<TransformEffect *>(widget->graphicsEffect());
    if (identity) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new TransformEffect;
        effect->keepPicture = keepPicture;
        widget->setGraphicsEffect(effect);
    }
    effect->scale = scale;
    effect->dy = dy;
    effect->opacity = opacity;
    effect->update();
}

} // namespace

double elasticOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0 || t == 1)
        return t;
    constexpr double period = 0.4;
    constexpr double s = period / 4;
    return std::pow(2.0, -10 * t) * std::sin((t - s) * (2 * std::numbers::pi) / period) + 1;
}

// --- ClockAnimation ------------------------------------------------------------------

ClockAnimation::~ClockAnimation()
{
    stop();
    *m_alive = false;
}

void ClockAnimation::start(int ms, std::function<void(double)> step, std::function<void()> done)
{
    stop();
    m_ms = std::max(1, ms);
    m_step = std::move(step);
    m_done = std::move(done);
    m_start = clock().nowMs();
    if (!motionEnabled()) {
        m_step(1);
        if (m_done)
            m_done();
        return;
    }
    m_step(0);
    std::weak_ptr<bool> alive = m_alive;
    m_id = clock().schedule(kFrameMs, [this, alive] {
        if (alive.lock())
            tick();
    });
}

void ClockAnimation::stop()
{
    if (m_id)
        clock().cancel(m_id);
    m_id = 0;
}

void ClockAnimation::tick()
{
    m_id = 0;
    const double t = std::clamp(double(clock().nowMs() - m_start) / m_ms, 0.0, 1.0);
    m_step(t);
    if (t >= 1) {
        if (auto done = m_done)
            done();
        return;
    }
    // On the frame grid from the start: a late tick does not push every later frame back.
    const int64_t elapsed = clock().nowMs() - m_start;
    const int64_t next = (elapsed / kFrameMs + 1) * kFrameMs;
    std::weak_ptr<bool> alive = m_alive;
    m_id = clock().schedule(std::max<int64_t>(1, next - elapsed), [this, alive] {
        if (alive.lock())
            tick();
    });
}

// --- EffectWrapper ---------------------------------------------------------------------

EffectWrapper::EffectWrapper(QWidget *child, QWidget *parent) : MvView(parent), m_child(child)
{
    setAttribute(Qt::WA_NoSystemBackground);
    child->setParent(this);
    setSizePolicy(child->sizePolicy());
}

QSize EffectWrapper::sizeHint() const { return m_child ? m_child->sizeHint() : QSize(); }
QSize EffectWrapper::minimumSizeHint() const { return m_child ? m_child->minimumSizeHint() : QSize(); }
bool EffectWrapper::hasHeightForWidth() const { return m_child && m_child->hasHeightForWidth(); }
int EffectWrapper::heightForWidth(int width) const { return m_child ? m_child->heightForWidth(width) : 0; }

void EffectWrapper::resizeEvent(QResizeEvent *)
{
    if (m_child)
        m_child->setGeometry(rect());
}

void EffectWrapper::setLook(double scale, double dy, double opacity)
{
    m_scale = scale, m_dy = dy, m_opacity = opacity;
    if (m_child)
        applyLook(m_child, scale, dy, opacity, false);
}

// --- Arrive ----------------------------------------------------------------------------

Arrive::Arrive(QWidget *row) : QObject(row), m_row(row)
{
    // The slide follows the row's height while it lasts.
    row->installEventFilter(this);
    m_anim.start(kMs, [this](double t) { setValue(t); }, [this] {
        if (m_row)
            m_row->removeEventFilter(this);
    });
}

bool Arrive::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_row && event->type() == QEvent::Resize && m_anim.running())
        setValue(m_value);
    return false;
}

void Arrive::setValue(double v)
{
    m_value = v;
    const double e = easeOutCubic(v);
    m_dy = m_row ? (1 - e) * 1.05 * m_row->height() : 0;
    m_opacity = e;
    // The row slides in as it was built: its picture is made once for the slide.
    if (m_row)
        applyLook(m_row, 1, m_dy, m_opacity, true);
}

// --- PeekPress -------------------------------------------------------------------------

PeekPress::PeekPress(QWidget *child, std::function<void(QRectF)> onPress, std::function<void(QRectF)> onContext,
                     QWidget *parent)
    : MvLongPress(child,
                  LongPressActions{
                      .onPress =
                          [this] {
                              release();
                              if (m_onPress) {
                                  const QPoint tl = mapTo(window(), QPoint(0, 0));
                                  m_onPress(QRectF(QPointF(tl) / dp(1), QSizeF(size()) / dp(1)));
                              }
                          },
                      .onDown = [this] { arm(); },
                      .onCancel = [this] { release(); },
                      .onRightClick =
                          [this](QPointF windowPos, QPointF) {
                              if (m_onContext)
                                  m_onContext(QRectF(windowPos, QSizeF(1, 1)));
                          },
                  },
                  parent),
      m_onPress(std::move(onPress)), m_onContext(std::move(onContext))
{
    m_armTimer.setCallback([this] { animateTo(kSunk, kSinkMs, false); });
}

void PeekPress::arm()
{
    m_armTimer.stop();
    m_armTimer.start(kArmMs);
}

void PeekPress::release()
{
    m_armTimer.stop();
    if (m_scale == 1 && !m_anim.running())
        return;
    animateTo(1, kReleaseMs, true);
}

void PeekPress::animateTo(double target, int ms, bool elastic)
{
    const double from = m_scale;
    m_anim.start(ms, [this, from, target, elastic](double t) {
        const double e = elastic ? elasticOut(t) : easeOutCubic(t);
        m_scale = std::clamp(from + (target - from) * e, 0.84, 1.14);
        // The detector holds the line alone: the line sinks about its centre, and a
        // picture taken of the line itself (the lifted copy of the menu) is not scaled.
        applyLook(this, m_scale, 0, 1, false);
    });
}

// --- PopIn -----------------------------------------------------------------------------

PopIn::PopIn(bool pop, QWidget *child, QWidget *parent) : EffectWrapper(child, parent)
{
    if (pop)
        m_anim.start(kMs, [this](double t) { setValue(t); });
}

void PopIn::setValue(double v)
{
    m_value = v;
    setLook(elasticOut(v) * 0.8 + 0.2, -10 * dp(1) * std::sin(std::numbers::pi * v) * (1 - v), 1);
}

} // namespace mv
