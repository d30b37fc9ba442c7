/*
 * Drives a step callback from 0 to 1 with a QVariantAnimation owned by the caller's object, or
 * jumps to the end when motion is off, the duration is not positive or there is no owner.
 */
#include "ui/toolkit/motion.h"

#include <QVariantAnimation>

namespace mv {

namespace {
bool g_motion = true;
}

bool motionEnabled() { return g_motion; }
void setMotionEnabled(bool enabled) { g_motion = enabled; }

void animate(QObject *owner, int ms, QEasingCurve curve, std::function<void(double)> step, std::function<void()> done)
{
    if (!g_motion || ms <= 0 || !owner) {
        if (step)
            step(1.0);
        if (done)
            done();
        return;
    }
    auto *anim = new QVariantAnimation(owner);
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setEasingCurve(curve);
    QObject::connect(anim, &QVariantAnimation::valueChanged, owner, [step](const QVariant &v) {
        if (step)
            step(v.toDouble());
    });
    QObject::connect(anim, &QVariantAnimation::finished, owner, [done] {
        if (done)
            done();
    });
    // Sets the start state within this call, before a paint can show the settled one.
    if (step)
        step(0.0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace mv
