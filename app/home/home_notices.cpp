// Server notices: the gateway reports changes made elsewhere only by their content
// type. Read-type notices turn into one debounced refresh of the read cursors; every
// other notice into a social resync at most every 8 s.

#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "services/social_api.h"

namespace mv {

namespace {

constexpr int64_t kProfileEchoMs = 3000;
constexpr int kProfileChanged = 1303;

bool readType(int type) { return (type >= 1700 && type <= 1799) || (type >= 2200 && type <= 2299); }

} // namespace

void HomePageState::onServerNotice(int contentType)
{
    if (!m_mounted || m_account->stopped())
        return;
    if (readType(contentType)) {
        m_account->reads().cursorsChanged();
        return;
    }
    if (contentType == kProfileChanged && m_social) {
        // The echo of this client's own profile write.
        const int64_t written = m_social->profileWrittenAt();
        if (written > 0 && mv::nowMs() - written <= kProfileEchoMs)
            return;
    }
    m_resyncWanted = true;
    if (!m_resyncTimer)
        m_resyncTimer = std::make_unique<ClockTimer>([this] { startDetached(runResync()); });
    m_resyncTimer->start(socialNoticeWait(mv::nowMs() - m_lastSyncAt.toMSecsSinceEpoch()));
}

QCoro::Task<> HomePageState::runResync()
{
    CoGuard alive = mountedGuard();
    if (!m_mounted || m_account->stopped() || !m_resyncWanted)
        co_return;
    m_resyncWanted = false;
    m_lastSyncAt = QDateTime::fromMSecsSinceEpoch(mv::nowMs());
    co_await syncFriends();
    if (!alive || m_account->stopped())
        co_return;
    co_await reload(true);
}

} // namespace mv
