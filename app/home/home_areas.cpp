#include "home/home_areas.h"

#include "home/group_pages_flow.h"
#include "home/group_admin.h"
#include "home/channel_flow.h"
#include "home/channel_pages.h"
#include "home/home_announce.h"
#include "home/home_calls.h"
#include "home/home_moments.h"
#include "home/home_page_state.h"
#include "home/join_flow.h"
#include "home/home_stickers.h"

namespace mv {

HomeAreas::HomeAreas(HomePageState &home)
    : m_home(home)
    , m_announce(std::make_unique<HomeAnnounce>(home))
    // The group pages and the joins.
    , m_groupPages(std::make_unique<GroupPagesFlow>(home))
    , m_joins(std::make_unique<JoinFlow>(home))
    , m_groups(std::make_unique<GroupAdmin>(home)) // group administration
    , m_stickers(std::make_unique<HomeStickers>(home)) // stickers
    , m_calls(std::make_unique<HomeCalls>(home)) // calls
    , m_channels(std::make_unique<HomeChannels>(home)) // channels
    , m_channelPages(std::make_unique<ChannelPages>(home)) // the channel pages
    , m_moments(std::make_unique<HomeMoments>(home)) // moments
{
    // Channel invite codes and pasted channel links go to the channel pages.
    m_channelPages->wire(*m_joins, *m_stickers);
}

HomeAreas::~HomeAreas() = default;

} // namespace mv
