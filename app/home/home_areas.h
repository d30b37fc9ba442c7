#pragma once
// The screen flows of the app's areas that came after the home screen itself (groups and
// their links, channels, stickers, moments, calls). Each is made with the controller, owned
// here, and reached through HomePageState::areas(), so that a new area adds a line here
// rather than a field to the controller.

#include <memory>

namespace mv {

class GroupPagesFlow;
class GroupAdmin;
class HomeAnnounce;
class HomeStickers;
class HomeCalls;
class HomeChannels;
class ChannelPages;
class HomeMoments;
class HomePageState;
class JoinFlow;

class HomeAreas {
public:
    explicit HomeAreas(HomePageState &home);
    ~HomeAreas();
    HomeAreas(const HomeAreas &) = delete;
    HomeAreas &operator=(const HomeAreas &) = delete;

    HomePageState &home() const { return m_home; }

    // Each area's flow: an accessor here and its owner below.
    // The announcements thread.
    HomeAnnounce &announce() const { return *m_announce; }
    // A group's notice, pins, auto-delete and permission pages; links, invites and joins.
    GroupPagesFlow &groupPages() const { return *m_groupPages; }
    JoinFlow &joins() const { return *m_joins; }
    // Group administration: leaving, sharing, inviting, the group info page.
    GroupAdmin &groups() const { return *m_groups; }
    // Stickers and pasted invites sent from the composer.
    HomeStickers &stickers() const { return *m_stickers; }
    // The calls of the shown account.
    HomeCalls &calls() const { return *m_calls; }
    // Channels: the sync's alerts and notices, reading, posting and the post actions.
    HomeChannels &channels() const { return *m_channels; }
    // The channel pages: the list, the create page.
    ChannelPages &channelPages() const { return *m_channelPages; }
    // Moments: the tab's badge and the posts being published.
    HomeMoments &moments() const { return *m_moments; }

private:
    HomePageState &m_home;
    const std::unique_ptr<HomeAnnounce> m_announce;
    // The group pages and the joins.
    const std::unique_ptr<GroupPagesFlow> m_groupPages;
    const std::unique_ptr<JoinFlow> m_joins;
    const std::unique_ptr<GroupAdmin> m_groups; // group administration
    const std::unique_ptr<HomeStickers> m_stickers; // stickers
    const std::unique_ptr<HomeCalls> m_calls; // calls
    const std::unique_ptr<HomeChannels> m_channels; // channels
    const std::unique_ptr<ChannelPages> m_channelPages; // the channel pages
    const std::unique_ptr<HomeMoments> m_moments; // moments
};

} // namespace mv
