// Roles in groups and the rights to remove or mute a member, read from the loaded
// rosters and the group list.

#include "home/home_page_state.h"

#include "core/clock.h"
#include "home/home_rules.h"
#include "services/account_guard.h"

namespace mv {

namespace {
QList<MemberFacts> factsOf(const QList<Ref<GroupMember>> &roster)
{
    QList<MemberFacts> out;
    out.reserve(roster.size());
    for (const auto &m : roster)
        if (m)
            out.append(memberFacts(*m));
    return out;
}
} // namespace

OrderedMap<QString, QString> HomePageState::rolesOf(const QString &groupID) const
{
    QString owner;
    for (const auto &g : m_account->people().groups()) {
        if (!g)
            continue;
        const GroupFacts facts = groupFacts(*g);
        if (facts.groupID == groupID) {
            owner = facts.ownerID;
            break;
        }
    }
    return roleLabels(factsOf(m_account->people().roster(groupID)), owner);
}

QSet<QString> HomePageState::mutedIn(const QString &groupID) const
{
    return mutedMembers(factsOf(m_account->people().roster(groupID)), mv::nowMs());
}

int64_t HomePageState::mutedUntil(const Thread &thread) const
{
    if (!thread.isGroup || m_account->standing().own()->muted())
        return 0;
    const QString hold = m_account->standing().groupHolds().value(thread.id);
    if (hold == QLatin1String("locked") || hold == QLatin1String("frozen"))
        return 0;
    bool mine = false;
    for (const auto &g : m_account->people().groups())
        if (g && groupFacts(*g).groupID == thread.id)
            mine = true;
    if (!mine)
        return 0;
    const Ref<GroupMember> me = m_account->people().memberOf(thread.id, myID());
    if (!me)
        return 0;
    const int64_t end = muteEndMs(memberFacts(*me).muteEnd);
    return end > mv::nowMs() ? end : 0;
}

bool HomePageState::canModerate(const GroupRoom &group, bool removal) const
{
    const GroupFacts g = groupFacts(group);
    return mayModerate(g, myID(), m_account->people().moderates(g.groupID), removal);
}

bool HomePageState::canDrop(const GroupRoom &group, const GroupMember &member, bool removal) const
{
    const GroupFacts g = groupFacts(group);
    return mayDrop(g, memberFacts(member), myID(), m_account->people().moderates(g.groupID), removal,
                   m_account->standing().groupHoldMembers().value(g.groupID));
}

} // namespace mv
