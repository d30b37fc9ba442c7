#include "session/mention_pools.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/social_api.h"
#include "session/social_book.h"

namespace mv {

namespace {
// The roster holds the first 100 members; larger groups load their full list.
constexpr int kPoolRosterSize = 100;
// A full member list is loaded at most once in this time.
constexpr int64_t kPoolReloadMs = 300'000;
} // namespace

MentionPools::MentionPools(const SocialBook &people, const std::shared_ptr<SocialApi> &social, QObject *parent)
    : QObject(parent), m_people(people), m_social(social)
{
}

MentionPools::~MentionPools() = default;

QList<MentionPools::Ref<GroupMember>> MentionPools::pool(const QString &groupID) const
{
    if (const auto *full = m_pools.find(groupID))
        return *full;
    return m_people.roster(groupID);
}

bool MentionPools::maySummonAll(const QString &groupID, const QString &userID) const
{
    if (groupID.isEmpty() || userID.isEmpty())
        return false;
    if (const Ref<GroupRoom> group = m_people.groupOf(groupID); group && group->ownerUserID == userID)
        return true;
    if (userID == m_userID && m_people.moderates(groupID))
        return true;
    for (const auto &m : pool(groupID))
        if (m && m->userID == userID)
            return m->roleLevel >= 60;
    // Someone missing from the lists may have joined since; I know my own standing.
    return userID != m_userID;
}

void MentionPools::setPool(const QString &groupID, QList<Ref<GroupMember>> pool)
{
    m_pools.insert(groupID, std::move(pool));
}

QCoro::Task<> MentionPools::load(QString groupID)
{
    if (groupID.isEmpty() || !m_social)
        co_return;
    const qsizetype held = m_people.roster(groupID).size();
    bool needed = held >= kPoolRosterSize;
    if (const Ref<GroupRoom> group = m_people.groupOf(groupID); group && group->memberCount > held)
        needed = true;
    if (!needed || m_loading.contains(groupID))
        co_return;
    if (const int64_t *at = m_loadedAt.find(groupID); at && mv::nowMs() - *at < kPoolReloadMs)
        co_return;
    m_loading.insert(groupID);
    const std::shared_ptr<SocialApi> social = m_social;
    CoGuard alive(this);
    std::optional<QList<GroupMember>> members;
    try {
        members = co_await social->allMembers(groupID);
    } catch (const ChatApiException &) {
        // The time is not kept, so the next use tries again.
    }
    if (!alive)
        co_return;
    m_loading.remove(groupID);
    if (!members)
        co_return;
    QList<Ref<GroupMember>> pool;
    pool.reserve(members->size());
    for (const GroupMember &m : std::as_const(*members))
        pool.append(std::make_shared<const GroupMember>(m));
    setPool(groupID, std::move(pool));
    m_loadedAt.insert(groupID, mv::nowMs());
    Q_EMIT poolLoaded(groupID);
}

} // namespace mv
