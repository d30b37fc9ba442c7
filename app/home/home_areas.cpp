#include "home/home_areas.h"

#include "home/home_announce.h"
#include "home/home_page_state.h"
#include "home/home_stickers.h"

namespace mv {

HomeAreas::HomeAreas(HomePageState &home)
    : m_home(home)
    , m_announce(std::make_unique<HomeAnnounce>(home))
    , m_stickers(std::make_unique<HomeStickers>(home)) // stickers
{
}

HomeAreas::~HomeAreas() = default;

} // namespace mv
