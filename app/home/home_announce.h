#pragma once
// HomeAnnounce: the announcements feed as the direct thread of the announcements
// account: rebuilt from the feed on every refresh, read up to a floor so that a new
// device starts with everything read, and announced when something new arrives while
// the window is in front.

#include "threads/thread.h"

#include <QCoroTask>

namespace mv {

class HomePageState;

class HomeAnnounce {
public:
    // Made with the controller, which outlives it.
    explicit HomeAnnounce(HomePageState &home);

    // The announcements thread, made when missing (reveal: shown in the list again).
    ThreadPtr ensure(bool reveal = false);
    // Reads the feed anew into the thread (reveal as for ensure).
    QCoro::Task<> refresh(bool reveal = false);

private:
    HomePageState &m_home;
};

} // namespace mv
