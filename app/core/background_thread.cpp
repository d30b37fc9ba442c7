#include "core/background_thread.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace mv {

#ifdef Q_OS_LINUX
namespace {

// The scheduler's attributes of a thread, in their first form (the C library of the
// systems this builds on has no wrapper for the calls).
struct SchedAttr {
    uint32_t size = sizeof(SchedAttr);
    uint32_t policy = 0;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    uint64_t runtime = 0; // for the ordinary policies: the thread's turn
    uint64_t deadline = 0;
    uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);

} // namespace
#endif

void backgroundThread()
{
#ifdef Q_OS_LINUX
    thread_local bool done = false;
    if (done)
        return;
    done = true;
    SchedAttr attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return;
    // Only the ordinary policies have turns; the idle class already gives way at once
    // and never takes a core from anyone. A kernel without turns of a chosen length
    // reports none.
    if ((attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) || attr.runtime == 0)
        return;
    // The batch policy: a background thread woken on a busy core never takes it from the
    // thread running there (a thread that waited long would otherwise be owed the core at
    // once). The nice value read back is kept.
    attr.size = sizeof attr;
    attr.policy = SCHED_BATCH;
    attr.flags = 0;
    attr.runtime = backgroundTurnNs(attr.runtime);
    (void)::syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}

} // namespace mv
