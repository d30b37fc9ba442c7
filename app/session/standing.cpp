#include "session/standing.h"

#include "core/clock.h"
#include "core/co_guard.h"
#include "core/conversation_id.h"
#include "core/lang.h"
#include "services/account_guard.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "threads/thread.h"

namespace mv {

namespace {

constexpr qsizetype kStandingPeerLimit = 500;

} // namespace

Standing::Standing(AccountSession &owner)
    : QObject(&owner), m_owner(owner), m_own(std::make_shared<const AccountStanding>()), m_loginAt(nowMs())
{
}

Standing::~Standing() = default;

QCoro::Task<> Standing::check(bool peers)
{
    CoGuard alive(this);
    if (m_owner.stopped())
        co_return;
    const QString myID = m_owner.session().userID;
    const std::optional<AccountStanding> own = co_await AccountGuard::ofUser(myID);
    if (!alive || !own || m_owner.stopped())
        co_return;
    if (own->gone()) {
        const GoneNotice notice = AccountGuard::goneNotice(*own);
        co_await m_owner.end(notice.title, notice.text);
        co_return;
    }
    if (m_loginAt < own->reset) {
        co_await m_owner.end(L("密码已修改"), L("这个账号的密码已被修改，请用新密码重新登录。"));
        co_return;
    }

    QStringList peerIDs;
    std::optional<QHash<QString, AccountStanding>> peerAnswer;
    if (peers) {
        const SocialBook &people = m_owner.people();
        QSet<QString> seen{myID};
        const auto add = [&](const QString &id) {
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                peerIDs.append(id);
            }
        };
        for (const auto &f : std::as_const(people.friends()))
            add(f->userID);
        for (const auto &[k, t] : m_owner.threads().all())
            if (!t->isGroup && !isChannelID(t->id))
                add(t->id);
        for (const auto &[gid, roster] : people.rosters())
            for (const auto &member : roster)
                add(member->userID);
        if (peerIDs.size() > kStandingPeerLimit)
            peerIDs = peerIDs.mid(0, kStandingPeerLimit);
        peerAnswer = co_await AccountGuard::restricted(peerIDs);
        if (!alive)
            co_return;
        QStringList groupIDs;
        for (const auto &g : std::as_const(m_owner.people().groups()))
            groupIDs.append(g->groupID);
        const std::optional<QHash<QString, GroupHold>> holds = co_await AccountGuard::groupHolds(groupIDs);
        if (!alive)
            co_return;
        if (holds) {
            OrderedMap<QString, QString> nextHolds;
            OrderedMap<QString, QSet<QString>> nextMembers;
            for (const QString &gid : std::as_const(groupIDs)) {
                const auto it = holds->constFind(gid);
                if (it == holds->cend())
                    continue;
                if (!it->hold.isEmpty())
                    nextHolds.insert(gid, it->hold);
                nextMembers.insert(gid, it->adminMuted);
            }
            const bool differs = !(nextHolds == m_groupHolds);
            m_groupHolds = std::move(nextHolds);
            m_groupHoldMembers = std::move(nextMembers);
            Q_EMIT holdsRead(differs);
            if (!alive)
                co_return;
        }
    }
    bool moved = own->status != m_own->status || own->until != m_own->until;
    if (peerAnswer && peerAnswer->size() != m_peers.size())
        moved = true;
    m_own = std::make_shared<const AccountStanding>(*own);
    if (peerAnswer) {
        OrderedMap<QString, Ref<AccountStanding>> next;
        for (const QString &id : std::as_const(peerIDs))
            if (const auto it = peerAnswer->constFind(id); it != peerAnswer->cend())
                next.insert(id, std::make_shared<const AccountStanding>(*it));
        m_peers = std::move(next);
    }
    if (moved)
        Q_EMIT changed();
}

} // namespace mv
