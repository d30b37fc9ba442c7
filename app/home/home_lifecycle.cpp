// The controller's life around the session: foreground and background, the two
// activity flags (desktop-active for the push service, active for the last-seen
// service), the presence pulse of the 5-s tick, and the end of the screen (dispose).

#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "home/home_shadow_inbox.h"
#include "services/push_sync.h"
#include "services/read_times.h"
#include "services/seen_api.h"

namespace mv {

namespace {

constexpr int64_t kDeskInputMs = 60'000;
constexpr int64_t kDeskRepeatMs = 30'000;
constexpr int64_t kSeenInputMs = 300'000;
constexpr int64_t kSeenRepeatMs = 120'000;
constexpr int64_t kHereRepeatMs = 20'000;
constexpr int64_t kSeenLookMs = 60'000;
constexpr int64_t kHereLifeMs = 50'000;
constexpr int64_t kDeviceTouchMs = 600'000;

QCoro::Task<void> touchSeen(std::shared_ptr<SeenApi> api, bool active)
{
    co_await api->touch(active);
}

} // namespace

void HomePageState::didChangeAppLifecycleState(bool resumed)
{
    if (resumed == m_resumed)
        return;
    m_resumed = resumed;
    if (resumed) {
        if (m_gateway)
            m_gateway->wake();
        shadowInbox().wake();
        m_resyncWanted = true;
        startDetached(applyCursors());
        startDetached(shadowInbox().refresh());
        startDetached(checkStanding());
        startDetached(refreshAnnounce());
        startDetached(syncChannels());
        if (const ThreadPtr open = active(); open && viewing(*open)) {
            startDetached(markSeen(open));
            setState([&] { syncUnread(*open); });
        }
    } else {
        syncBadge();
    }
    tickPresence(true);
    startDetached(touchDevice());
    tickDesk();
    tickSeen();
}

void HomePageState::noteInput()
{
    m_lastInputAt = nowMs();
    // The push service learns of a return to the desk at once, not at the next tick.
    if (!m_deskOn && m_resumed)
        tickDesk();
}

void HomePageState::tickDesk()
{
    if (!m_mounted)
        return;
    const int64_t now = nowMs();
    const bool on = m_resumed && !m_stopped && now - m_lastInputAt < kDeskInputMs;
    if (on == m_deskOn && !(on && now - m_deskSentAt >= kDeskRepeatMs))
        return;
    m_deskOn = on;
    m_deskSentAt = now;
    startDetached(PushSync::desk(m_inputs.session, on));
}

void HomePageState::tickSeen()
{
    if (!m_mounted)
        return;
    const int64_t now = nowMs();
    const bool on = m_resumed && !m_stopped && now - m_lastInputAt < kSeenInputMs;
    if (on == m_seenFlagOn && !(on && now - m_seenFlagAt >= kSeenRepeatMs))
        return;
    m_seenFlagOn = on;
    m_seenFlagAt = now;
    // Its own client: the report may outlast this controller.
    startDetached(touchSeen(std::make_shared<SeenApi>(m_inputs.session), on));
}

void HomePageState::tickPresence(bool force)
{
    if (!m_mounted)
        return;
    const std::optional<QString> peer = viewingPeer();
    ImGateway *gateway = m_gateway.get();
    if (m_herePeer && m_herePeer != peer) {
        if (gateway)
            gateway->sendSignal(*m_herePeer, {}, QStringLiteral("left"));
        m_herePeer.reset();
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs());
    const bool hidden = m_mySeenPrivacy && *m_mySeenPrivacy == SeenPrivacy::none;
    if (peer && !hidden && (force || m_herePeer != peer || m_hereSentAt.msecsTo(now) >= kHereRepeatMs)) {
        if (gateway)
            gateway->sendSignal(*peer, {}, QStringLiteral("here"));
        m_herePeer = peer;
        m_hereSentAt = now;
    }
    if (peer) {
        const QDateTime *looked = m_seenCheckedAt.find(*peer);
        if (!looked || looked->msecsTo(now) > kSeenLookMs) {
            m_seenCheckedAt.insert(*peer, now);
            startDetached(refreshSeen(*peer));
        }
    }
    QStringList quiet;
    for (const QString &user : m_hereSeenAt.keys()) {
        if (m_hereSeenAt.value(user).msecsTo(now) > kHereLifeMs)
            quiet.append(user);
    }
    if (!quiet.isEmpty()) {
        setState([&] {
            const int64_t floor = now.toMSecsSinceEpoch() - kHereLifeMs;
            for (const QString &user : quiet) {
                m_hereSeenAt.remove(user);
                m_lastSeenAt.insert(user, std::max(m_lastSeenAt.value(user, 0), floor));
            }
        });
    }
    if (m_resumed && m_deviceTouchedAt.msecsTo(now) > kDeviceTouchMs)
        startDetached(touchDevice());
}

void HomePageState::dispose()
{
    if (!m_mounted)
        return;
    // The rail and the counts it listened to.
    m_inputs.refreshRail = {};
    if (m_shadowObserver) {
        shadowInbox().unread().unobserve(m_shadowObserver);
        m_shadowObserver = 0;
    }
    // This desktop is no longer in use.
    if (m_deskOn) {
        m_deskOn = false;
        startDetached(PushSync::desk(m_inputs.session, false));
    }
    // The list search's focus holder and the in-app banner.
    m_listSearch.reset();
    if (m_bannerEntry)
        m_bannerEntry->deleteLater();
    m_bannerEntry = nullptr;
    // The 5-s tick; the watched peer is told "left" while the gateway is still open.
    m_account->tickTimer().stop();
    if (m_herePeer && m_gateway)
        m_gateway->sendSignal(*m_herePeer, {}, QStringLiteral("left"));
    m_herePeer.reset();
    // The other timers; read notices still waiting are not sent.
    m_resyncTimer.reset();
    m_cursorTimer.reset();
    m_readTimers.clear();
    // The background watch's hooks, only while they are still this controller's.
    shadowInbox().clearHooks(this);
    // The typing timer, the link subscription.
    m_typingTimer.reset();
    if (const QMetaObject::Connection *link = m_linkSubscription.get())
        QObject::disconnect(*link);
    if (m_gateway)
        QObject::disconnect(m_gateway.get(), nullptr, this, nullptr);
    // The call session and the moments hub end with the controller.
    m_calls.reset();
    m_moments.reset();
    // The background watch, when it was started for this account.
    startDetached(shadowInbox().stopFor(m_inputs.session.email));
    // The account's link: handed, running, to the background watch when a switch takes
    // this account off the screen (its chats read anew from the store just written),
    // else closed for good with the timers.
    if (storeWaiting())
        flushStore();
    auto leaving = std::make_shared<AccountSession>();
    leaving->attach(m_account->session());
    leaving->takeLink(*m_account);
    leaving->restoreThreads();
    if (!shadowInbox().keepFromScreen(leaving))
        leaving->close();
    // The composer, the voice player and the search.
    m_voicePlayback.reset();
    m_composer.reset();
    m_searchTimer.reset();
    m_mounted = false;
    m_mountToken.reset();
}

} // namespace mv
