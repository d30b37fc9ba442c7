#include "core/disk_images_decodes.h"
#include "core/background_thread.h"
#include "core/clock.h"

#include <QPromise>
#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace mv {

// A decoding thread yields to the UI thread and the display server: on Linux a nice 10
// above the thread's own (weighed about a tenth of it, yet never starved on a busy
// machine) and a background thread's long turns; elsewhere the lowest thread priority.
void lowerDecodingThread()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    // Ten steps below where the thread stands: a program started with a nice of its own
    // (a user's "nice") keeps its decoders below its UI thread, never above it.
    const id_t tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        (void)setpriority(PRIO_PROCESS, tid, std::min(19, now + 10));
    backgroundThread();
#else
    QThread::currentThread()->setPriority(QThread::LowestPriority);
#endif
}

namespace {

// The closing flag of the decodes whose work runs on this thread now.
thread_local const std::atomic<bool> *t_closing = nullptr;

// The picture cache's own decoding threads: lowered, and on Linux in the idle class (see
// the header). A thread cannot leave that class again without privileges, so only these
// threads, which never do other work, enter it.
void idleDecodingThread()
{
    lowerDecodingThread();
#ifdef Q_OS_LINUX
    thread_local bool idle = false;
    if (idle)
        return;
    idle = true;
    sched_param none{};
    (void)sched_setscheduler(0, SCHED_IDLE, &none);
#endif
}

#ifdef Q_OS_LINUX
int64_t cpuUsOf(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}
#endif

} // namespace

bool decodesClosing() { return t_closing && t_closing->load(std::memory_order_relaxed); }

struct PictureDecodes::Job {
    std::function<QImage()> work;
    std::function<bool()> wanted;
    std::function<bool()> inView;
    uint64_t sequence = 0;
    QPromise<std::optional<QImage>> promise;
    std::atomic<bool> ended{false};
#ifdef Q_OS_LINUX
    // The run on an idle-class thread: that thread's processor clock and its reading as
    // the run began, written before `idleStarted`.
    clockid_t idleClock{};
    int64_t idleCpuFromUs = 0;
    std::atomic<bool> idleStarted{false};

    // The processor time the idle run has had so far, us (0: not started yet).
    int64_t idleCpuUs() const
    {
        if (!idleStarted.load(std::memory_order_acquire))
            return 0;
        const int64_t now = cpuUsOf(idleClock);
        return now < 0 ? INT64_MAX / 4 : now - idleCpuFromUs; // the thread went: not starved
    }
#endif

    // The first end answers; a later one (the other run of a rescued decode) is dropped.
    bool end(std::optional<QImage> result)
    {
        if (ended.exchange(true))
            return false;
        promise.addResult(std::move(result));
        promise.finish();
        return true;
    }
};

struct PictureDecodes::Running {
    std::shared_ptr<Job> job;
    int64_t startedMs = 0;
    bool rescued = false;
};

int PictureDecodes::threadsFor(int cores) { return std::clamp(cores / 4, 1, 2); }

PictureDecodes::PictureDecodes(int threads, QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(threads >= 1 ? threads : threadsFor(QThread::idealThreadCount()));
    m_pool.setExpiryTimeout(30'000);
    m_backup.setMaxThreadCount(m_pool.maxThreadCount());
    m_backup.setExpiryTimeout(30'000);
}

PictureDecodes::~PictureDecodes()
{
    m_closing->store(true, std::memory_order_relaxed);
    m_watch.reset();
    for (const std::shared_ptr<Job> &job : m_waiting)
        job->end(std::nullopt);
    m_waiting.clear();
    m_backup.waitForDone();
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

bool PictureDecodes::backupsTakeNew() const { return nowMs() < m_backupUntilMs; }

// Hands the best waiting jobs to the free threads: the newest in view, else the newest
// wanted, else (the threads idle) the newest no longer wanted. Ends the oldest unwanted
// jobs beyond the limit.
void PictureDecodes::dispatch()
{
    std::vector<char> wanted;
    while (!m_waiting.empty()) {
        const bool backup = backupsTakeNew();
        if ((backup ? m_backupBusy : m_idleBusy) >= m_pool.maxThreadCount())
            return;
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
        start(std::move(job), backup);
    }
}

void PictureDecodes::start(std::shared_ptr<Job> job, bool backup)
{
    ++(backup ? m_backupBusy : m_idleBusy);
#ifdef Q_OS_LINUX
    if (!backup) {
        m_onIdle.push_back(Running{job, nowMs(), false});
        if (!m_watch) {
            m_watch = std::make_unique<ClockTimer>([this] { checkStarved(); });
            m_watch->start(kDecodeRescueMs / 2, true);
        }
    }
#endif
    (backup ? m_backup : m_pool).start([this, job, backup, closing = m_closing] {
        if (backup) {
            lowerDecodingThread();
        } else {
            idleDecodingThread();
#ifdef Q_OS_LINUX
            if (pthread_getcpuclockid(pthread_self(), &job->idleClock) == 0) {
                job->idleCpuFromUs = cpuUsOf(job->idleClock);
                job->idleStarted.store(true, std::memory_order_release);
            }
#endif
        }
        t_closing = closing.get();
        QImage made = job->work();
        t_closing = nullptr;
        const bool first = job->end(std::move(made));
        QMetaObject::invokeMethod(this, [this, job, first, backup] { runEnded(job, backup, first); },
                                  Qt::QueuedConnection);
    });
}

void PictureDecodes::runEnded(const std::shared_ptr<Job> &job, bool backup, bool first)
{
    if (first)
        --m_running;
    if (backup) {
        --m_backupBusy;
    } else {
        --m_idleBusy;
        std::erase_if(m_onIdle, [&](const Running &r) { return r.job == job; });
        if (m_onIdle.empty())
            m_watch.reset();
    }
    dispatch();
}

void PictureDecodes::checkStarved()
{
#ifdef Q_OS_LINUX
    const int64_t now = nowMs();
    for (Running &r : m_onIdle) {
        if (now - r.startedMs < kDecodeRescueMs)
            continue;
        if (!r.rescued) {
            // Half the time on a core or more: a long decode, not a starved one.
            if (r.job->ended || r.job->idleCpuUs() * 2 >= (now - r.startedMs) * 1000)
                continue;
            r.rescued = true;
            ++m_rescued;
            start(r.job, true);
        }
        // A starved run still holds its thread: the backups go on taking the new decodes.
        m_backupUntilMs = std::max(m_backupUntilMs, now + kDecodeBackupMs);
    }
    dispatch();
#endif
}

} // namespace mv
