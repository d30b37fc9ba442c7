// Smallest bodies of operations other areas of the controller fill; each line names
// the area whose body replaces it.

#include "home/home_page_state.h"

namespace mv {


} // namespace mv
