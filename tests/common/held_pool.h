#pragma once
// Every thread of Qt's global pool held until the holder goes: shows that work which must
// not wait for that pool (the raster painter borrows its threads) is done anyway; and work
// run on a thread of its own while the pool is held.

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <thread>

namespace zt {

class HeldGlobalPool {
public:
    HeldGlobalPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([this] { m_gate.acquire(); });
    }
    ~HeldGlobalPool()
    {
        m_gate.release(m_threads);
        QThreadPool::globalInstance()->waitForDone();
    }
    HeldGlobalPool(const HeldGlobalPool &) = delete;
    HeldGlobalPool &operator=(const HeldGlobalPool &) = delete;

private:
    QSemaphore m_gate;
    const int m_threads;
};

// Runs `work` on a thread of its own while every thread of Qt's global pool is held, and
// says whether it finished within `timeoutMs`: work that hands any part to that pool
// cannot. The pool is let go and the thread joined before this returns.
inline bool finishesWhilePoolHeld(const std::function<void()> &work, int timeoutMs = 20'000)
{
    std::atomic<bool> done{false};
    std::jthread worker; // joined last, once the pool is let go
    bool finished = false;
    {
        const HeldGlobalPool held;
        worker = std::jthread([&] {
            work();
            done = true;
        });
        finished = QTest::qWaitFor([&] { return done.load(); }, timeoutMs);
    }
    return finished;
}

} // namespace zt
