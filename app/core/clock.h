#pragma once
// The one seam through which the application reads the time and waits. Production
// code uses the system clock and Qt timers; tests install a VirtualClock and advance
// it, so a 25 s limit or a 15 s back-off runs in microseconds.

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace mv {

class Clock {
public:
    using TimerId = uint64_t;

    virtual ~Clock() = default;

    virtual int64_t nowUs() const = 0;
    int64_t nowMs() const { return nowUs() / 1000; }

    // Runs the callback once after delayMs (0: on a later turn). When a context is
    // given, the callback is dropped if the context is gone by then.
    virtual TimerId schedule(int64_t delayMs, std::function<void()> callback, QObject *context = nullptr) = 0;
    // Cancels a scheduled callback; unknown or fired IDs are ignored.
    virtual void cancel(TimerId id) = 0;

    // The process-wide clock (the system clock unless a test installed another).
    static Clock &instance();
    // Installs a clock for the whole process (nullptr: back to the system clock).
    static void install(Clock *clock);
};

inline Clock &clock() { return Clock::instance(); }
inline int64_t nowMs() { return Clock::instance().nowMs(); }
inline int64_t nowUs() { return Clock::instance().nowUs(); }

// The system clock: epoch time and Qt timers.
class SystemClock : public Clock {
public:
    int64_t nowUs() const override;
    TimerId schedule(int64_t delayMs, std::function<void()> callback, QObject *context = nullptr) override;
    void cancel(TimerId id) override;

private:
    TimerId m_next = 1;
    std::map<TimerId, QPointer<QObject>> m_timers;
};

// A clock that only moves when told to. Due callbacks run in time order (then in
// scheduling order) while advance() moves the time forward.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(int64_t startMs = 1'700'000'000'000);

    int64_t nowUs() const override { return m_nowUs; }
    TimerId schedule(int64_t delayMs, std::function<void()> callback, QObject *context = nullptr) override;
    void cancel(TimerId id) override;

    // Moves the time forward by ms, running every callback that falls due on the way
    // (callbacks scheduled by callbacks included, when they fall due in the window).
    void advance(int64_t ms);
    void advanceUs(int64_t us);
    // Number of callbacks waiting.
    int pending() const { return int(m_queue.size()); }

private:
    struct Entry {
        std::function<void()> callback;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    int64_t m_nowUs;
    TimerId m_next = 1;
    std::multimap<std::pair<int64_t, TimerId>, Entry> m_queue;
};

// Awaitable pause on the process clock: `co_await mv::sleepMs(500);`
class SleepAwaiter {
public:
    explicit SleepAwaiter(int64_t ms) : m_ms(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        Clock::instance().schedule(m_ms, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    int64_t m_ms;
};

inline SleepAwaiter sleepMs(int64_t ms) { return SleepAwaiter(ms); }

// A restartable timer on the process clock, single-shot or repeating.
class ClockTimer {
public:
    ClockTimer() = default;
    explicit ClockTimer(std::function<void()> onTimeout) : m_onTimeout(std::move(onTimeout)) {}
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void setCallback(std::function<void()> onTimeout) { m_onTimeout = std::move(onTimeout); }
    // (Re)starts the timer; a repeating timer fires every intervalMs until stopped.
    void start(int64_t intervalMs, bool repeat = false);
    void stop();
    bool isActive() const { return m_id != 0; }

private:
    void arm();
    std::function<void()> m_onTimeout;
    int64_t m_interval = 0;
    bool m_repeat = false;
    Clock::TimerId m_id = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace mv
