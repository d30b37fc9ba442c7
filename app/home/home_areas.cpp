#include "home/home_areas.h"

#include "home/home_announce.h"
#include "home/home_calls.h"
#include "home/home_page_state.h"

namespace mv {

HomeAreas::HomeAreas(HomePageState &home)
    : m_home(home)
    , m_announce(std::make_unique<HomeAnnounce>(home))
    , m_calls(std::make_unique<HomeCalls>(home)) // calls
{
}

HomeAreas::~HomeAreas() = default;

} // namespace mv
