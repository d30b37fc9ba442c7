#include "home/home_areas.h"

#include "home/home_announce.h"
#include "home/home_moments.h"
#include "home/home_page_state.h"

namespace mv {

HomeAreas::HomeAreas(HomePageState &home)
    : m_home(home)
    , m_announce(std::make_unique<HomeAnnounce>(home))
    , m_moments(std::make_unique<HomeMoments>(home)) // moments
{
}

HomeAreas::~HomeAreas() = default;

} // namespace mv
