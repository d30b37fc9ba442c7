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
#include "session/device_book.h"

namespace mv {

namespace {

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
        m_accountSwitch->shadowInbox().wake();
        m_account->sessionSync().setResyncWanted(true);
        startDetached(applyCursors());
        startDetached(m_accountSwitch->shadowInbox().refresh());
        startDetached(m_account->standing().check());
        startDetached(refreshAnnounce());
        if (const ThreadPtr open = active(); open && viewing(*open)) {
            startDetached(markSeen(open));
            setState([&] { syncUnread(*open); });
        }
    } else {
        syncBadge();
    }
    tickPresence(true);
    startDetached(m_account->devices().touch());
    tickDesk();
    tickSeen();
}

void HomePageState::noteInput()
{
    m_account->presence().noteInput(nowMs());
    // The push service learns of a return to the desk at once, not at the next tick.
    if (!m_account->presence().deskOn() && m_resumed)
        tickDesk();
}

void HomePageState::tickDesk()
{
    if (!m_mounted)
        return;
    if (const std::optional<bool> on = m_account->presence().takeDesk(m_resumed && !m_account->stopped()))
        startDetached(PushSync::desk(m_inputs.session, *on));
}

void HomePageState::tickSeen()
{
    if (!m_mounted)
        return;
    // Its own client: the report may outlast this controller.
    if (const std::optional<bool> on = m_account->presence().takeSeenFlag(m_resumed && !m_account->stopped()))
        startDetached(touchSeen(std::make_shared<SeenApi>(m_inputs.session), *on));
}

void HomePageState::tickPresence(bool force)
{
    if (!m_mounted)
        return;
    PresenceBook &presence = m_account->presence();
    const std::optional<QString> peer = viewingPeer();
    ImGateway *gateway = m_gateway.get();
    if (const std::optional<QString> left = presence.leaveHere(peer); left && gateway)
        gateway->sendSignal(*left, {}, QStringLiteral("left"));
    if (peer && presence.takeHere(*peer, force) && gateway)
        gateway->sendSignal(*peer, {}, QStringLiteral("here"));
    if (peer && presence.takeLookup(*peer))
        startDetached(refreshSeen(*peer));
    presence.expireHere();
    if (m_resumed && m_account->devices().touchedAt().msecsTo(QDateTime::fromMSecsSinceEpoch(nowMs())) > kDeviceTouchMs)
        startDetached(m_account->devices().touch());
}

void HomePageState::dispose()
{
    if (!m_mounted)
        return;
    // The rail and the counts it listened to.
    m_inputs.refreshRail = {};
    m_accountSwitch->unobserve();
    // This desktop is no longer in use.
    if (m_account->presence().dropDesk())
        startDetached(PushSync::desk(m_inputs.session, false));
    // The list search's focus holder and the in-app banner.
    m_listSearch.reset();
    alerts().dropEntry();
    // The 5-s tick; the watched peer is told "left" while the gateway is still open.
    m_account->tickTimer().stop();
    if (const std::optional<QString> left = m_account->presence().leaveHere(std::nullopt); left && m_gateway)
        m_gateway->sendSignal(*left, {}, QStringLiteral("left"));
    // The other timers; read notices still waiting are not sent.
    m_account->sessionSync().stop();
    m_account->reads().stop();
    // The background watch's hooks, only while they are still this controller's.
    m_accountSwitch->shadowInbox().clearHooks(this);
    // The typing timer, the link subscription.
    m_account->presence().stop();
    if (const QMetaObject::Connection *link = m_linkSubscription.get())
        QObject::disconnect(*link);
    if (m_gateway)
        QObject::disconnect(m_gateway.get(), nullptr, this, nullptr);
    // The background watch, when it was started for this account.
    startDetached(m_accountSwitch->shadowInbox().stopFor(m_inputs.session.email));
    // The account's link: handed, running, to the background watch when a switch takes
    // this account off the screen (its chats read anew from the store just written),
    // else closed for good with the timers.
    if (storeWaiting())
        m_account->threads().saveNow();
    auto leaving = std::make_shared<AccountSession>();
    leaving->attach(m_account->session());
    leaving->takeLink(*m_account);
    leaving->restoreThreads();
    if (!m_accountSwitch->shadowInbox().keepFromScreen(leaving))
        leaving->close();
    // The composer and the voice player.
    m_voicePlayback.reset();
    m_composerFlow->drop();
    m_mounted = false;
    m_mountToken.reset();
}

} // namespace mv
