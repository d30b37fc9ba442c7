#include "session/session_sync.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "services/social_api.h"
#include "services/time_limit.h"
#include "session/account_session.h"
#include "session/read_state.h"
#include "threads/thread.h"

#include <QScopeGuard>

namespace mv {

namespace {

// How long the catch-up indicator shows at least, and how long a catch-up waits for its pull.
constexpr int64_t kCatchUpShownMs = 700;
constexpr int64_t kCatchUpLimitMs = 25'000;
constexpr int64_t kProfileEchoMs = 3000;
constexpr int kProfileChanged = 1303;

} // namespace

bool SessionSync::readNotice(int type) { return (type >= 1700 && type <= 1799) || (type >= 2200 && type <= 2299); }

SessionSync::SessionSync(AccountSession &owner)
    : QObject(&owner), m_owner(owner), m_lastSyncAt(QDateTime::fromMSecsSinceEpoch(0))
{
}

SessionSync::~SessionSync() = default;

void SessionSync::onLinkUp(bool up)
{
    if (!up)
        return;
    const bool dropped = m_linkDropped;
    m_linkDropped = false;
    if (m_linkWasUp)
        startDetached(catchUp(true, dropped));
    m_linkWasUp = true;
}

void SessionSync::onLinkState(bool online)
{
    if (!online)
        m_linkDropped = true;
    Q_EMIT linkChanged();
}

void SessionSync::linkAlreadyUp()
{
    m_linkWasUp = true;
    m_linkDropped = false;
}

QCoro::Task<> SessionSync::catchUp(bool quiet, bool show)
{
    CoGuard alive(this);
    if (m_catchingUp || !m_steps.pullHistory)
        co_return;
    m_catchingUp = true;
    const int64_t startedAt = nowMs();
    if (show) {
        m_catchUpShown = true;
        Q_EMIT linkChanged();
    }
    // The pull goes on by itself when the wait ends first.
    (void)co_await finishWithin(m_steps.pullHistory(quiet), kCatchUpLimitMs);
    if (!alive)
        co_return;
    if (show) {
        const int64_t spent = nowMs() - startedAt;
        if (spent < kCatchUpShownMs)
            co_await sleepMs(kCatchUpShownMs - spent);
        if (!alive)
            co_return;
    }
    m_catchingUp = false;
    if (m_catchUpShown) {
        m_catchUpShown = false;
        Q_EMIT linkChanged();
    }
    Q_EMIT caughtUp();
}

void SessionSync::noteSynced() { m_lastSyncAt = QDateTime::fromMSecsSinceEpoch(nowMs()); }

bool SessionSync::resyncDue(bool linkUp)
{
    m_resyncTicks += 1;
    if (m_resyncTicks % 4 != 0 && !m_resyncWanted && linkUp)
        return false;
    m_resyncWanted = false;
    noteSynced();
    return true;
}

void SessionSync::onServerNotice(int contentType, const QStringList &conversationIDs)
{
    if (m_owner.stopped())
        return;
    if (readNotice(contentType)) {
        m_owner.reads().cursorsChanged(conversationIDs);
        return;
    }
    if (contentType == kProfileChanged && m_owner.social()) {
        // The echo of this client's own profile write.
        const int64_t written = m_owner.social()->profileWrittenAt();
        if (written > 0 && nowMs() - written <= kProfileEchoMs)
            return;
    }
    m_resyncWanted = true;
    if (!m_resyncTimer)
        m_resyncTimer = std::make_unique<ClockTimer>([this] { startDetached(runResync()); });
    m_resyncTimer->start(socialNoticeWait(nowMs() - m_lastSyncAt.toMSecsSinceEpoch()));
}

QCoro::Task<> SessionSync::runResync()
{
    CoGuard alive(this);
    if (m_owner.stopped() || !m_resyncWanted)
        co_return;
    m_resyncWanted = false;
    noteSynced();
    co_await syncFriends();
    if (!alive || m_owner.stopped() || !m_steps.reloadQuiet)
        co_return;
    co_await m_steps.reloadQuiet();
}

void SessionSync::stop() { m_resyncTimer.reset(); }

QCoro::Task<> SessionSync::syncFriends()
{
    if (m_friendsSyncing) {
        m_friendsResync = true;
        co_return;
    }
    if (!m_steps.syncFriendsOnce)
        co_return;
    CoGuard alive(this);
    m_friendsSyncing = true;
    const auto done = qScopeGuard([this, alive] {
        if (alive)
            m_friendsSyncing = false;
    });
    do {
        m_friendsResync = false;
        try {
            co_await m_steps.syncFriendsOnce();
        } catch (const ChatApiException &) {
            // The pass ends here; the next trigger tries again.
        }
        if (!alive)
            co_return;
    } while (m_friendsResync);
}

} // namespace mv
