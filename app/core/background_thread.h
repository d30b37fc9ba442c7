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

// The turn it gives, in nanoseconds, for the thread's ordinary turn (which the kernel
// sets by the number of cores, at most about 3 ms): half as long again. Longer than an
// ordinary turn, so a woken thread takes the core at once; no longer than needed, as a
// thread the scheduler does not let take the core at once (one that has had more than
// its share lately, such as the UI thread in a fling) waits until the turn ends.
constexpr unsigned long long backgroundTurnNs(unsigned long long ordinaryNs) { return ordinaryNs + ordinaryNs / 2; }

} // namespace mv
