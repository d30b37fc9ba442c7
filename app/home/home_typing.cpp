// Typing and last seen as the screen drives them: the user's own typing signal, the
// presence pulse and the last-seen lookup of the watched friend, and the two activity
// flags of this device (others' typing is the people rules').

#include "home/home_presence.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/im_gateway.h"
#include "home/home_page_state.h"
#include "services/person.h"
#include "services/push_sync.h"
#include "services/seen_api.h"
#include "services/social_api.h"
#include "session/device_book.h"

namespace mv {

namespace {

constexpr int64_t kDeviceTouchMs = 600'000;

QCoro::Task<void> touchSeen(std::shared_ptr<SeenApi> api, bool active)
{
    co_await api->touch(active);
}

} // namespace

HomePresence::HomePresence(HomePageState &home) : m_home(home) {}

void HomePresence::pulseTyping()
{
    const ThreadPtr t = m_home.active();
    ImGateway *gateway = m_home.gateway().get();
    if (!t || isChannelThread(*t) || m_home.composer().text().trimmed().isEmpty() || !gateway)
        return;
    if (!m_home.account().presence().takeOwnTyping())
        return;
    if (t->isGroup)
        gateway->sendSignal(QString(), t->id);
    else
        gateway->sendSignal(t->id);
}

void HomePresence::tickPresence(bool force)
{
    if (!m_home.mounted())
        return;
    AccountSession &account = m_home.account();
    PresenceBook &presence = account.presence();
    const std::optional<QString> peer = m_home.viewingPeer();
    ImGateway *gateway = m_home.gateway().get();
    if (const std::optional<QString> left = presence.leaveHere(peer); left && gateway)
        gateway->sendSignal(*left, {}, QStringLiteral("left"));
    if (peer && presence.takeHere(*peer, force) && gateway)
        gateway->sendSignal(*peer, {}, QStringLiteral("here"));
    if (peer && presence.takeLookup(*peer))
        startDetached(refreshSeen(*peer));
    presence.expireHere();
    if (m_home.resumed()
        && account.devices().touchedAt().msecsTo(QDateTime::fromMSecsSinceEpoch(nowMs())) > kDeviceTouchMs)
        startDetached(account.devices().touch());
}

QCoro::Task<> HomePresence::refreshSeen(QString userID)
{
    if (userID.isEmpty())
        co_return;
    HomePageState &home = m_home;
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    bool failed = false;
    try {
        const QStringList asked{userID};
        const SeenStates states = co_await home.account().seen()->look(asked);
        if (!shown)
            co_return;
        PresenceBook &presence = home.account().presence();
        presence.setMyPrivacy(states.me);
        presence.noteLookup(userID, states.users.value(userID, SeenInfo::unknown()));
    } catch (const ChatApiException &) {
        failed = true;
    }
    if (!alive || !failed || !home.social())
        co_return;
    // Without the last-seen service the profile still tells roughly when.
    try {
        const std::shared_ptr<SocialApi> social = home.social();
        const std::optional<Person> person = co_await social->userByID(userID);
        if (!shown || !person)
            co_return;
        int64_t at = person->lastSeen;
        if (at <= 0)
            for (const auto &d : person->devices)
                at = std::max(at, d.at);
        home.account().presence().noteBand(userID, seenBandOf(at, mv::nowMs()));
    } catch (const ChatApiException &) {
        // Looked up again at the next pulse.
    }
}

void HomePresence::noteInput()
{
    PresenceBook &presence = m_home.account().presence();
    presence.noteInput(nowMs());
    // The push service learns of a return to the desk at once, not at the next tick.
    if (!presence.deskOn() && m_home.resumed())
        tickDesk();
}

void HomePresence::tickDesk()
{
    if (!m_home.mounted())
        return;
    AccountSession &account = m_home.account();
    if (const std::optional<bool> on = account.presence().takeDesk(m_home.resumed() && !account.stopped()))
        startDetached(PushSync::desk(m_home.widget().session, *on));
}

void HomePresence::tickSeen()
{
    if (!m_home.mounted())
        return;
    AccountSession &account = m_home.account();
    // Its own client: the report may outlast this controller.
    if (const std::optional<bool> on = account.presence().takeSeenFlag(m_home.resumed() && !account.stopped()))
        startDetached(touchSeen(std::make_shared<SeenApi>(m_home.widget().session), *on));
}

} // namespace mv
