#pragma once
// Gives the memory the program freed back to the system, once the current pass of the
// event loop is done. The allocator keeps freed memory for later use, so after a large
// screen or a read of every stored chat is let go the program would stay as large as
// before; called after such a step, the free memory goes back. Several calls in one
// pass give one trim.

namespace mv {

void giveBackFreedMemory();

// The program's allocator settings, set once at start-up: blocks of 1 MiB and more (a
// service reply of a thousand chats, a full picture) are mapped apart and given back when
// freed. Left to itself the allocator raises its bound for such blocks after the first
// one is freed, and every later one then stays in the heap, where its freed pages remain
// resident with each account signed in. Smaller blocks (a picture's downloaded bytes, a
// row's cached picture) stay in the heap: a scrolling list frees and makes them by the
// dozen, and a block mapped anew is memory whose every page faults on its first write.
void useProgramAllocatorSettings();

} // namespace mv
