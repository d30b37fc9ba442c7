#include "ui/toolkit/pixel_pool.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <mutex>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace mv {

namespace {

// Below this a picture is a plain image: the allocator serves it from its heap.
constexpr qsizetype kSmallestPooled = 64 * 1024;
constexpr qsizetype kGrain = 16 * 1024;

struct Block {
    uchar *data = nullptr;
    qsizetype capacity = 0;
    int64_t idleSinceMs = 0;
};

struct Pool {
    std::mutex lock;
    std::vector<Block> idle; // oldest first
    qsizetype idleBytes = 0;
    int reused = 0;
    int made = 0;
    // The clock a sweep is waiting on (a test may install another one meanwhile).
    Clock *sweepOn = nullptr;
};

Pool &pool()
{
    static Pool *p = new Pool; // outlives every picture, even those freed at exit
    return *p;
}

// A new buffer's pages are put in place as it is mapped, in one pass: faulting them in
// one by one on the first drawing costs about twice as much.
uchar *makeBuffer(qsizetype capacity)
{
#ifdef Q_OS_LINUX
    void *data = ::mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                        -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<uchar *>(data);
#else
    return static_cast<uchar *>(std::aligned_alloc(64, size_t(capacity)));
#endif
}

void freeBuffer(const Block &block)
{
#ifdef Q_OS_LINUX
    ::munmap(block.data, size_t(block.capacity));
#else
    std::free(block.data);
#endif
}

void sweep();

// On the application's thread: a sweep after the keeping time, unless one is waiting.
void scheduleSweep()
{
    Pool &p = pool();
    {
        const std::lock_guard guard(p.lock);
        if (p.idle.empty() || p.sweepOn == &Clock::instance())
            return;
        p.sweepOn = &Clock::instance();
    }
    Clock::instance().schedule(kPixelPoolKeepMs, [] { sweep(); }, QCoreApplication::instance());
}

void sweep()
{
    Pool &p = pool();
    std::vector<Block> gone;
    {
        const std::lock_guard guard(p.lock);
        p.sweepOn = nullptr;
        const int64_t now = nowMs();
        // (A time ahead of the clock is of another clock, one a test replaced.)
        const auto due = [&](const Block &b) { return now - b.idleSinceMs >= kPixelPoolKeepMs || now < b.idleSinceMs; };
        for (const Block &b : p.idle) {
            if (due(b)) {
                gone.push_back(b);
                p.idleBytes -= b.capacity;
            }
        }
        std::erase_if(p.idle, due);
    }
    for (const Block &b : gone)
        freeBuffer(b);
    scheduleSweep();
}

void giveBack(void *info)
{
    auto *block = static_cast<Block *>(info);
    Pool &p = pool();
    std::vector<Block> gone;
    {
        const std::lock_guard guard(p.lock);
        block->idleSinceMs = nowMs();
        p.idle.push_back(*block);
        p.idleBytes += block->capacity;
        while (p.idleBytes > kPixelPoolIdleBytes && !p.idle.empty()) {
            gone.push_back(p.idle.front());
            p.idleBytes -= p.idle.front().capacity;
            p.idle.erase(p.idle.begin());
        }
    }
    delete block;
    for (const Block &b : gone)
        freeBuffer(b);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        scheduleSweep();
    else
        QMetaObject::invokeMethod(app, [] { scheduleSweep(); }, Qt::QueuedConnection);
}

} // namespace

QImage pooledImage(const QSize &pixels, QImage::Format format)
{
    if (pixels.isEmpty() || format == QImage::Format_Invalid)
        return QImage(pixels, format);
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = ((qsizetype(pixels.width()) * depth + 31) / 32) * 4;
    const qsizetype need = bytesPerLine * pixels.height();
    if (need < kSmallestPooled)
        return QImage(pixels, format);
    Pool &p = pool();
    Block block;
    {
        const std::lock_guard guard(p.lock);
        // The smallest idle buffer that holds the picture without wasting over a quarter.
        auto best = p.idle.end();
        for (auto it = p.idle.begin(); it != p.idle.end(); ++it) {
            if (it->capacity >= need && it->capacity <= need + need / 4 + kGrain &&
                (best == p.idle.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != p.idle.end()) {
            block = *best;
            p.idleBytes -= best->capacity;
            p.idle.erase(best);
            ++p.reused;
        } else {
            ++p.made;
        }
    }
    if (!block.data) {
        block.capacity = (need + kGrain - 1) / kGrain * kGrain;
        block.data = makeBuffer(block.capacity);
        if (!block.data)
            return QImage(pixels, format);
    }
    auto *owner = new Block(block);
    return QImage(block.data, pixels.width(), pixels.height(), bytesPerLine, format, giveBack, owner);
}

PixelPoolCounts pixelPoolCounts()
{
    Pool &p = pool();
    const std::lock_guard guard(p.lock);
    return {int64_t(p.idleBytes), int(p.idle.size()), p.reused, p.made};
}

} // namespace mv
