#pragma once
// Threads that work for the screen in the background: network bytes, files, pictures.

namespace mv {

// Makes the calling thread a background one (once per thread; threads it starts
// afterwards inherit it). On Linux: long turns on a core, as the scheduler lets a thread
// that wakes with a shorter turn take the core at once from one with a longer turn, so
// the UI thread and the display server, woken for a frame, no longer wait for
// background work to end its turn (up to about 3 ms otherwise, even at a low priority);
// and the batch policy, whose threads never take a core from the thread running there
// when they wake. The thread's share of the processor is unchanged. Elsewhere it changes
// nothing; a kernel without turns of a chosen length keeps the ordinary turn.
void backgroundThread();

// The turn it gives, in nanoseconds: longer than the scheduler's ordinary turn on any
// machine (at most 3 ms), short enough that a thread queued behind it without waking
// waits little longer than behind an ordinary one.
inline constexpr unsigned long long kBackgroundTurnNs = 10'000'000;

} // namespace mv
