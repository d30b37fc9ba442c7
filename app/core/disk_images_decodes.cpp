#include "core/disk_images_decodes.h"

#include <QPromise>
#include <QRunnable>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace mv {

namespace {

// A decoding thread yields to the UI thread and the display server: on Linux a nice of
// 10 (weighed about a tenth of a normal thread, yet never starved on a busy machine);
// elsewhere the lowest thread priority.
void lowerThisThread()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    (void)setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
#else
    QThread::currentThread()->setPriority(QThread::LowestPriority);
#endif
}

} // namespace

struct PictureDecodes::Job {
    std::function<QImage()> work;
    std::function<bool()> wanted;
    std::function<bool()> inView;
    uint64_t sequence = 0;
    QPromise<std::optional<QImage>> promise;

    void end(std::optional<QImage> result)
    {
        promise.addResult(std::move(result));
        promise.finish();
    }
};

int PictureDecodes::threadsFor(int cores) { return std::clamp(cores / 4, 1, 2); }

PictureDecodes::PictureDecodes(int threads, QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(threads >= 1 ? threads : threadsFor(QThread::idealThreadCount()));
    m_pool.setExpiryTimeout(30'000);
}

PictureDecodes::~PictureDecodes()
{
    for (const std::shared_ptr<Job> &job : m_waiting)
        job->end(std::nullopt);
    m_waiting.clear();
    m_pool.waitForDone();
}

QFuture<std::optional<QImage>> PictureDecodes::run(std::function<QImage()> work, std::function<bool()> wanted,
                                                   std::function<bool()> inView)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->wanted = std::move(wanted);
    job->inView = std::move(inView);
    job->sequence = ++m_sequence;
    job->promise.start();
    QFuture<std::optional<QImage>> future = job->promise.future();
    m_waiting.push_back(std::move(job));
    dispatch();
    return future;
}

// Hands the best waiting jobs to the free threads; drops those no longer wanted.
void PictureDecodes::dispatch()
{
    while (m_running < m_pool.maxThreadCount() && !m_waiting.empty()) {
        std::erase_if(m_waiting, [](const std::shared_ptr<Job> &job) {
            if (!job->wanted || job->wanted())
                return false;
            job->end(std::nullopt);
            return true;
        });
        if (m_waiting.empty())
            return;
        // Newest last: the newest in view, else the newest of all.
        auto pick = m_waiting.end() - 1;
        for (auto it = m_waiting.rbegin(); it != m_waiting.rend(); ++it) {
            if ((*it)->inView && (*it)->inView()) {
                pick = std::prev(it.base());
                break;
            }
        }
        std::shared_ptr<Job> job = std::move(*pick);
        m_waiting.erase(pick);
        ++m_running;
        m_pool.start([this, job] {
            lowerThisThread();
            job->end(job->work());
            QMetaObject::invokeMethod(this, &PictureDecodes::finished, Qt::QueuedConnection);
        });
    }
}

void PictureDecodes::finished()
{
    --m_running;
    dispatch();
}

} // namespace mv
