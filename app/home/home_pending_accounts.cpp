// Smallest bodies of operations that other areas of the controller fill; each completes
// and does nothing (or answers its own fallback) until its area lands.

#include "home/home_page_state.h"

namespace mv {

// Channel sync (channels area).
QCoro::Task<> HomePageState::syncChannels() { co_return; }

} // namespace mv
