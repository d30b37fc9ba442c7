#include "home/home_areas.h"

#include "home/channel_flow.h"
#include "home/home_announce.h"
#include "home/home_page_state.h"

namespace mv {

HomeAreas::HomeAreas(HomePageState &home)
    : m_home(home)
    , m_announce(std::make_unique<HomeAnnounce>(home))
    , m_channels(std::make_unique<HomeChannels>(home)) // channels
{
}

HomeAreas::~HomeAreas() = default;

} // namespace mv
