#pragma once
// The screen flows of the app's areas that came after the home screen itself (groups and
// their links, channels, stickers, moments, calls). Each is made with the controller, owned
// here, and reached through HomePageState::areas(), so that a new area adds a line here
// rather than a field to the controller.

#include <memory>

namespace mv {

class HomeAnnounce;
class HomeMoments;
class HomePageState;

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
    // Moments: the tab's badge and the posts being published.
    HomeMoments &moments() const { return *m_moments; }

private:
    HomePageState &m_home;
    const std::unique_ptr<HomeAnnounce> m_announce;
    const std::unique_ptr<HomeMoments> m_moments; // moments
};

} // namespace mv
