#pragma once
// Every thread of Qt's global pool held until the holder goes: shows that work which must
// not wait for that pool (the raster painter borrows its threads) is done anyway.

#include <QSemaphore>
#include <QThreadPool>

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

} // namespace zt
