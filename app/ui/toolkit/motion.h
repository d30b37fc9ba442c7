#pragma once
// Motion of the toolkit's transitions (page slides, dialog fades, the toast's
// cross-fade). Motion is visual only: the state of a navigator, an overlay or a toast
// changes at once and never waits for an animation. Off while screens are grabbed to
// pictures, so that every picture shows the settled screen.

#include <QEasingCurve>
#include <QObject>

#include <functional>

namespace mv {

bool motionEnabled();
void setMotionEnabled(bool enabled);

// Runs `step` with progress 0..1 (eased) over `ms` milliseconds on the animation
// timer, then `done`; without motion, calls step(1) and done at once. The animation
// stops, without `done`, when the owner goes away.
void animate(QObject *owner, int ms, QEasingCurve curve, std::function<void(double)> step,
             std::function<void()> done = {});

} // namespace mv
