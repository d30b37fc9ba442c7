/*
 * Collects callbacks and runs them in one batch behind the next frame's layouts and repaints. The
 * first request posts a low-priority event to a single scheduler, whose handler flushes the posted
 * layout and update requests and then runs the callbacks in the order they were added.
 * afterFrameShown() queues its callback once more from inside that batch. The pending list is
 * shared without a lock, so requests belong on the interface's thread.
 */
#include "ui/toolkit/after_frame.h"

#include <QCoreApplication>
#include <QEvent>

#include <vector>

namespace mv {

namespace {

struct Pending {
    QPointer<QObject> context;
    // Tells a request made without a context from one whose context died: the pointer is null in
    // both, but only the second is dropped.
    bool hasContext = false;
    std::function<void()> callback;
};

class FrameScheduler : public QObject {
public:
    static FrameScheduler &instance()
    {
        static FrameScheduler *scheduler = new FrameScheduler;
        return *scheduler;
    }

    void add(QObject *context, std::function<void()> callback)
    {
        m_pending.push_back({context, context != nullptr, std::move(callback)});
        if (!m_posted) {
            m_posted = true;
            // Low priority: behind the update requests already queued, which carry the
            // repaints of this frame.
            QCoreApplication::postEvent(this, new QEvent(eventType()), Qt::LowEventPriority);
        }
    }

    int pending() const { return int(m_pending.size()); }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != eventType())
            return QObject::event(e);
        // Cleared before the callbacks run, so that a request made by one of them posts an event
        // of its own.
        m_posted = false;
        // Carry out the frame: pending layouts, then pending repaints.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        std::vector<Pending> batch;
        // Swapped out because a callback may add to m_pending, which would invalidate the loop.
        batch.swap(m_pending);
        for (auto &p : batch) {
            if (p.hasContext && !p.context)
                continue;
            p.callback();
        }
        return true;
    }

private:
    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    std::vector<Pending> m_pending;
    bool m_posted = false;
};

} // namespace

void afterFrame(QObject *context, std::function<void()> callback)
{
    if (callback)
        FrameScheduler::instance().add(context, std::move(callback));
}

void afterFrameShown(QObject *context, std::function<void()> callback)
{
    if (!callback)
        return;
    const QPointer<QObject> ctx = context;
    const bool hasContext = context != nullptr;
    afterFrame(context, [ctx, hasContext, callback = std::move(callback)]() mutable {
        // Posted behind what the frame's paint queued; the same kind of post keeps the
        // requests of one batch in order.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [ctx, hasContext, callback = std::move(callback)] {
                // Checked again, since the context may go between the two passes.
                if (!hasContext || ctx)
                    callback();
            },
            Qt::QueuedConnection);
    });
}

int pendingAfterFrame() { return FrameScheduler::instance().pending(); }

void settleFrames(int limit)
{
    for (int i = 0; i < limit; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        if (pendingAfterFrame() == 0)
            break;
    }
    // Delivers what afterFrameShown() queued in the last round, which pendingAfterFrame() does not
    // count.
    QCoreApplication::processEvents();
}

} // namespace mv
