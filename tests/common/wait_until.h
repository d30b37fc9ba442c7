#pragma once
// Waiting on events instead of on the clock.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace zt {

// Runs the events until the condition holds or `ms` have passed; true when it holds. Like
// QTest::qWaitFor, but the loop sleeps only until the next event instead of for fixed
// steps of 10 ms, so a round trip through a service in this process costs what it takes.
// A wake-up every 10 ms still looks again at a condition that another thread changes
// without an event.
inline bool waitUntil(const std::function<bool()> &condition, int ms)
{
    if (condition())
        return true;
    const QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer look;
    look.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace zt
