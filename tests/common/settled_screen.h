#pragma once
// Bringing a shown screen to rest before it is grabbed to a picture, without waiting on
// the clock: the pictures decoded on the thread pool are delivered, the work waiting for
// a frame runs with the layouts and paints that follow, and every animation under the
// screen runs to its own end. A few rounds, for results that start more work. (Motion
// on the clock seam moves with the test's clock: advance it first.)

#include "ui/toolkit/after_frame.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

namespace zt {

// Whether an animation under the widget is still running.
inline bool animating(const QWidget *root)
{
    for (const QAbstractAnimation *a : root->findChildren<QAbstractAnimation *>())
        if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0) // a loop never ends
            return true;
    return false;
}

inline bool settleScreen(const QWidget *root, int rounds = 4)
{
    bool still = true;
    for (int round = 0; round < rounds; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        mv::settleFrames();
        still = QTest::qWaitFor([root] { return !animating(root); }, 5'000);
    }
    return still;
}

} // namespace zt
