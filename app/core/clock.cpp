#include "clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace mv {
namespace {
Clock *&installed()
{
    static Clock *c = nullptr;
    return c;
}

// Timer IDs are unique in the process, not per clock: a timer that outlives the clock
// it was started on (a process-wide object across two virtual clocks in one test run)
// then cancels nothing on the next clock, instead of someone else's entry.
Clock::TimerId nextTimerId()
{
    static Clock::TimerId next = 1;
    return next++;
}
} // namespace

Clock &Clock::instance()
{
    if (Clock *c = installed())
        return *c;
    static SystemClock system;
    return system;
}

void Clock::install(Clock *clock) { installed() = clock; }

int64_t SystemClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Clock::TimerId SystemClock::schedule(int64_t delayMs, std::function<void()> callback, QObject *context)
{
    const TimerId id = nextTimerId();
    // A timer of a context goes with it (it could not call back any more), so one still
    // pending when its context ends is not left over. One without a context belongs to
    // the application: pending, or stopped and waiting for its deferred delete, when the
    // application ends, it goes with it.
    QObject *owner = context ? context : QCoreApplication::instance();
    auto *timer = new QTimer(owner && owner->thread() == QThread::currentThread() ? owner : nullptr);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QObject> ctx = context;
    const bool hasContext = context != nullptr;
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, ctx, hasContext, cb = std::move(callback)] {
        m_timers.erase(id);
        timer->deleteLater();
        if (hasContext && !ctx)
            return;
        cb();
    });
    m_timers[id] = timer;
    timer->start(int(std::clamp<int64_t>(delayMs, 0, INT32_MAX)));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    if (auto *t = qobject_cast<QTimer *>(it->second.data())) {
        t->stop();
        t->deleteLater();
    }
    m_timers.erase(it);
}

VirtualClock::VirtualClock(int64_t startMs) : m_nowUs(startMs * 1000) {}

Clock::TimerId VirtualClock::schedule(int64_t delayMs, std::function<void()> callback, QObject *context)
{
    const TimerId id = nextTimerId();
    const int64_t due = m_nowUs + std::max<int64_t>(0, delayMs) * 1000;
    m_queue.emplace(std::make_pair(due, id), Entry{std::move(callback), context, context != nullptr});
    return id;
}

void VirtualClock::cancel(TimerId id)
{
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->first.second == id) {
            m_queue.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(int64_t ms) { advanceUs(ms * 1000); }

void VirtualClock::advanceUs(int64_t us)
{
    const int64_t target = m_nowUs + std::max<int64_t>(0, us);
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        auto node = m_queue.extract(m_queue.begin());
        m_nowUs = std::max(m_nowUs, node.key().first);
        Entry &e = node.mapped();
        if (e.hasContext && !e.context)
            continue;
        e.callback();
    }
    m_nowUs = target;
}

void ClockTimer::start(int64_t intervalMs, bool repeat)
{
    stop();
    m_interval = intervalMs;
    m_repeat = repeat;
    arm();
}

void ClockTimer::arm()
{
    std::weak_ptr<bool> alive = m_alive;
    m_id = Clock::instance().schedule(m_interval, [this, alive] {
        if (alive.expired())
            return;
        m_id = 0;
        if (m_repeat)
            arm();
        if (m_onTimeout)
            m_onTimeout(); // may stop or destroy the timer
    });
}

void ClockTimer::stop()
{
    if (m_id != 0) {
        Clock::instance().cancel(m_id);
        m_id = 0;
    }
}

} // namespace mv
