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

// A decoding thread yields to the UI thread and the display server: on Linux a nice of
// 10 (weighed about a tenth of a normal thread, yet never starved on a busy machine);
// elsewhere the lowest thread priority.
void lowerDecodingThread()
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

void PictureDecodes::setUnwantedLimit(int jobs)
{
    m_unwantedLimit = std::max(0, jobs);
    dispatch();
}

// Hands the best waiting jobs to the free threads: the newest in view, else the newest
// wanted, else (the threads idle) the newest no longer wanted. Ends the oldest unwanted
// jobs beyond the limit.
void PictureDecodes::dispatch()
{
    std::vector<char> wanted;
    while (m_running < m_pool.maxThreadCount() && !m_waiting.empty()) {
        wanted.resize(m_waiting.size());
        int unwanted = 0;
        for (size_t i = 0; i < m_waiting.size(); ++i) {
            const Job &job = *m_waiting[i];
            wanted[i] = !job.wanted || job.wanted();
            unwanted += !wanted[i];
        }
        // Oldest first: the jobs beyond the limit end.
        for (size_t i = 0; unwanted > m_unwantedLimit && i < m_waiting.size(); ++i) {
            if (wanted[i])
                continue;
            m_waiting[i]->end(std::nullopt);
            m_waiting[i].reset();
            --unwanted;
        }
        size_t kept = 0;
        for (size_t i = 0; i < m_waiting.size(); ++i) {
            if (!m_waiting[i])
                continue;
            wanted[kept] = wanted[i];
            m_waiting[kept++] = std::move(m_waiting[i]);
        }
        m_waiting.resize(kept);
        wanted.resize(kept);

        std::optional<size_t> pick;
        for (size_t i = kept; i-- > 0;) {
            if (wanted[i] && m_waiting[i]->inView && m_waiting[i]->inView()) {
                pick = i;
                break;
            }
        }
        for (size_t i = kept; !pick && i-- > 0;) {
            if (wanted[i])
                pick = i;
        }
        if (!pick && m_running == 0 && kept > 0)
            pick = kept - 1;
        if (!pick)
            return; // only unwanted jobs wait, and a thread is still busy
        std::shared_ptr<Job> job = std::move(m_waiting[*pick]);
        m_waiting.erase(m_waiting.begin() + std::ptrdiff_t(*pick));
        ++m_running;
        m_pool.start([this, job] {
            lowerDecodingThread();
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
