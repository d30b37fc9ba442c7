/*
 * Wraps glibc's malloc_trim and mallopt; with any other C library both functions do nothing.
 */
#include "core/free_memory.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mv {

namespace {
bool g_trimQueued = false; // the process's allocator is one, whatever the account
} // namespace

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    // The flag is a plain bool, cleared on the application's thread: call this from there. Without
    // an application object nothing is queued.
    if (g_trimQueued || !QCoreApplication::instance())
        return;
    g_trimQueued = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        g_trimQueued = false;
        ::malloc_trim(0);
    });
#endif
}

void useProgramAllocatorSettings()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace mv
