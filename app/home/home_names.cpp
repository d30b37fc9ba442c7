// The account's people rules as the home screen makes them (names, roles, write blocks
// and mentions read over its session, with what the screen still holds), and the
// friend-hello rule of incoming messages.

#include "home/home_page_state.h"

#include "home/home_people_rules.h"
#include "services/account_guard.h"
#include "services/channel_info.h"
#include "session/mention_pools.h"

namespace mv {

void HomePageState::makePeopleParts()
{
    PeopleRules::Port port;
    port.myNickname = [this] { return m_account->me().nickname(); };
    port.myCustomID = [this] { return m_account->me().customID(); };
    port.myFace = [this] { return m_account->me().face(); };
    port.standing = [this] { return m_account->standing().own(); };
    port.peerStanding = [this](const QString &userID) { return m_account->standing().peers().value(userID); };
    port.groupHold = [this](const QString &groupID) { return m_account->standing().groupHolds().value(groupID); };
    port.heldMembers = [this](const QString &groupID) { return m_account->standing().groupHoldMembers().value(groupID); };
    // port.channelBanned: set once channels exist (no channel is banned until then).
    m_rules = std::make_unique<PeopleRules>(*m_account, std::move(port));
    m_alerts = new HomeAlerts(*this);
    // A full member list that came in shows in the open group's mentions.
    connect(&m_account->mentions(), &MentionPools::poolLoaded, this, [this] {
        if (m_mounted)
            setState();
    });
}

} // namespace mv
