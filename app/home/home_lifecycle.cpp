// The controller's life around the session: foreground and background, and the end of
// the screen (dispose). The activity flags and the presence pulse are HomePresence's.

#include "home/home_announce.h"
#include "home/home_page_state.h"
#include "home/home_moments.h"

#include "core/clock.h"
#include "core/detached.h"
#include "core/free_memory.h"
#include "core/im_gateway.h"
#include "home/home_shadow_inbox.h"
#include "services/push_sync.h"
#include "session/device_book.h"

namespace mv {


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
        startDetached(areas().announce().refresh());
        areas().moments().foreground();
        if (const ThreadPtr open = active(); open && viewing(*open)) {
            startDetached(markSeen(open));
            setState([&] { syncUnread(*open); });
        }
    } else {
        syncBadge();
    }
    m_presence->tickPresence(true);
    startDetached(m_account->devices().touch());
    m_presence->tickDesk();
    m_presence->tickSeen();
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
    if (m_account->threads().saveWaiting())
        m_account->threads().saveNow();
    auto leaving = std::make_shared<AccountSession>();
    leaving->attach(m_account->session());
    leaving->takeLink(*m_account);
    // Its chats are read only when the watch keeps it (a sign-out reads nothing).
    if (m_accountSwitch->shadowInbox().keepFromScreen(leaving))
        leaving->restoreThreads();
    else
        leaving->close();
    // The composer and the voice player.
    m_voicePlayback.reset();
    m_composerFlow->drop();
    m_mounted = false;
    m_mountToken.reset();
    // The screen's rows and chats go once this pass is over: what they held goes back.
    giveBackFreedMemory();
}

} // namespace mv
