#pragma once
// Gives the memory the program freed back to the system, once the current pass of the
// event loop is done. The allocator keeps freed memory for later use, so after a large
// screen or a read of every stored chat is let go the program would stay as large as
// before; called after such a step, the free memory goes back. Several calls in one
// pass give one trim.

namespace mv {

void giveBackFreedMemory();

} // namespace mv
