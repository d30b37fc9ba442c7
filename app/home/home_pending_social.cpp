// Smallest bodies of operations other areas of the controller fill; each line names
// the area whose body replaces it.

#include "home/home_page_state.h"

namespace mv {

// Sign-out (accounts area): drops the device and continues with the next account.
QCoro::Task<> HomePageState::finishLogout() { co_return; }

} // namespace mv
