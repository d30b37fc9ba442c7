#pragma once
// Opens a post's pictures or video in the full-screen media viewer, flying out of
// the item that was tapped.

#include "moments/moments_hub.h"

#include <QCoroTask>

class QWidget;

namespace mv {

// Completes when the viewer is closed (at once when there is nothing to show).
QCoro::Task<void> openMomentMedia(QWidget *context, MomentsHub *hub, Moment post, int index);

} // namespace mv
