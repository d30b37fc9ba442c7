#include "session/social_book.h"

#include "core/clock.h"
#include "services/friend_request.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"

#include <QPointer>

#include <algorithm>
#include <optional>

namespace mv {

namespace {

// A request sent from here stays this long while the server's list does not show it.
constexpr int64_t kLocalAskKeepMs = 59'999;
// A request sent from here replaces the server's one to the same user when it is this
// much newer.
constexpr int64_t kLocalAskNewerMs = 5'000;
// Role level from which a member moderates a group.
constexpr int64_t kModeratorLevel = 60;
// Role level of the group's owner.
constexpr int64_t kOwnerLevel = 100;

} // namespace

SocialBook::SocialBook(QObject *parent) : QObject(parent) {}

SocialBook::~SocialBook() = default;

void SocialBook::setFriends(const QList<Ref<Person>> &friends)
{
    m_friends = friends;
    m_friendsLoaded = true;
}

void SocialBook::setFriends(const QList<Person> &friends, const QSet<QString> &blocked)
{
    m_friends.clear();
    for (const Person &f : friends)
        if (!blocked.contains(f.userID))
            m_friends.append(std::make_shared<const Person>(f));
    m_friendsLoaded = true;
}

void SocialBook::dropFriend(const QString &userID)
{
    m_friends.removeIf([&](const Ref<Person> &p) { return p && p->userID == userID; });
}

const Person *SocialBook::friendOf(const QString &userID) const
{
    for (const auto &f : m_friends)
        if (f && f->userID == userID)
            return f.get();
    return nullptr;
}

void SocialBook::setRequests(const QList<FriendRequest> &requests, const QSet<QString> &blocked)
{
    m_requests.clear();
    for (const FriendRequest &r : requests)
        if (!blocked.contains(r.fromUserID) && !blocked.contains(r.toUserID))
            m_requests.append(std::make_shared<const FriendRequest>(r));
}

void SocialBook::dropRequests(const QString &userID, bool either)
{
    m_requests.removeIf([&](const Ref<FriendRequest> &r) {
        return r && (r->fromUserID == userID || (either && r->toUserID == userID));
    });
}

SocialBook::Ref<FriendRequest> SocialBook::askedBy(const QString &userID) const
{
    for (const auto &r : m_requests)
        if (r && r->fromUserID == userID && r->handleResult == 0)
            return r;
    return nullptr;
}

void SocialBook::mergeAsks(const QList<Ref<FriendRequest>> &fetched)
{
    OrderedMap<QString, Ref<FriendRequest>> byAddressee;
    for (const auto &r : fetched)
        if (r)
            byAddressee.insert(r->toUserID, r);
    const int64_t now = mv::nowMs();
    for (const auto &local : m_asks) {
        if (!local)
            continue;
        const Ref<FriendRequest> server = byAddressee.value(local->toUserID);
        if (!server) {
            // Sent from here a moment ago; the server's list may not show it yet.
            if (local->handleResult == 0 && now - local->createTime <= kLocalAskKeepMs)
                byAddressee.insert(local->toUserID, local);
        } else if (local->createTime > server->createTime + kLocalAskNewerMs) {
            byAddressee.insert(local->toUserID, local);
        }
    }
    m_asks = byAddressee.values();
}

void SocialBook::noteAsk(const FriendRequest &mine)
{
    m_asks.removeIf([&](const Ref<FriendRequest> &r) { return r && r->toUserID == mine.toUserID; });
    m_asks.prepend(std::make_shared<const FriendRequest>(mine));
}

SocialBook::Ref<FriendRequest> SocialBook::latestAsk(const QString &userID) const
{
    Ref<FriendRequest> latest;
    for (const auto &r : m_asks)
        if (r && r->toUserID == userID && (!latest || r->createTime > latest->createTime))
            latest = r;
    return latest;
}

void SocialBook::setGroups(const QList<GroupRoom> &groups)
{
    QSet<QString> wasPublic;
    for (const auto &g : std::as_const(m_groups))
        if (g->isPublic)
            wasPublic.insert(g->groupID);
    m_groups.clear();
    for (const auto &g : groups) {
        GroupRoom copy = g;
        if (wasPublic.contains(g.groupID))
            copy.isPublic = true;
        m_groups.append(std::make_shared<const GroupRoom>(copy));
    }
    m_groupsIndexed = false;
    restandAfterGroupsChanged();
}

void SocialBook::setGroups(const QList<Ref<GroupRoom>> &groups)
{
    m_groups = groups;
    m_groupsIndexed = false;
    restandAfterGroupsChanged();
}

void SocialBook::updateGroup(const GroupRoom &saved)
{
    for (auto &g : m_groups)
        if (g->groupID == saved.groupID) {
            GroupRoom copy = saved;
            copy.isPublic = g->isPublic;
            g = std::make_shared<const GroupRoom>(copy);
        }
    restandAfterGroupsChanged();
}

SocialBook::Ref<GroupRoom> SocialBook::groupOf(const QString &groupID) const
{
    // The chat list asks for the group of every group row it draws: an index by ID,
    // made again on the first lookup after the list changed (the first of an ID wins).
    if (!m_groupsIndexed) {
        m_groupAt.clear();
        m_groupAt.reserve(m_groups.size());
        for (qsizetype i = m_groups.size(); i-- > 0;)
            if (const auto &g = m_groups.at(i))
                m_groupAt.insert(g->groupID, i);
        m_groupsIndexed = true;
    }
    const auto it = m_groupAt.constFind(groupID);
    return it == m_groupAt.constEnd() ? nullptr : m_groups.at(*it);
}

void SocialBook::setRoster(const QString &groupID, QList<Ref<GroupMember>> roster)
{
    m_rosters.insert(groupID, std::move(roster));
    noteRoster(groupID);
}

void SocialBook::forgetGroup(const QString &groupID)
{
    m_rosters.remove(groupID);
    m_rostersLoaded.remove(groupID);
    m_moderated.remove(groupID);
}

QCoro::Task<QList<GroupRoom>> SocialBook::commonGroups(QString userID, ReadMembers readMembers)
{
    QList<GroupRoom> common;
    // The list as it is now: a reload while members are read does not change the walk.
    const QList<Ref<GroupRoom>> groups = m_groups;
    QPointer<SocialBook> self(this);
    for (const Ref<GroupRoom> &group : groups) {
        QList<Ref<GroupMember>> roster;
        if (m_rosters.contains(group->groupID)) {
            roster = m_rosters.value(group->groupID);
        } else {
            if (!readMembers)
                continue;
            std::optional<QList<GroupMember>> read;
            try {
                QCoro::Task<QList<GroupMember>> reading = readMembers(group->groupID);
                read = co_await std::move(reading);
            } catch (const std::exception &) {
                // A group whose members cannot be read counts as not shared.
            }
            if (!self)
                co_return common;
            if (!read)
                continue;
            for (const GroupMember &m : *read)
                roster << std::make_shared<const GroupMember>(m);
            setRoster(group->groupID, roster);
        }
        if (std::any_of(roster.cbegin(), roster.cend(), [&](const Ref<GroupMember> &m) { return m->userID == userID; }))
            common << *group;
    }
    co_return common;
}

bool SocialBook::managesPins(const QString &groupID) const
{
    if (const Ref<GroupRoom> group = groupOf(groupID); group && group->ownerUserID == m_userID)
        return true;
    const Ref<GroupMember> me = memberOf(groupID, m_userID);
    return me && me->roleLevel >= kModeratorLevel;
}

std::optional<bool> SocialBook::standsAsModerator(const QString &groupID, bool rosterNewer) const
{
    const Ref<GroupRoom> group = groupOf(groupID);
    const bool owner = group && group->ownerUserID == m_userID;
    const Ref<GroupMember> me = memberOf(groupID, m_userID);
    // The one read last tells who owns the group: a roster just read, or a group list
    // loaded since the roster was read (the group may have been handed on in between).
    if (me && rosterNewer)
        return me->roleLevel >= kModeratorLevel;
    if (owner)
        return true;
    if (me)
        return me->roleLevel >= kModeratorLevel && me->roleLevel < kOwnerLevel;
    // A roster read in part (its first members) that does not list me tells nothing.
    if (m_rosters.contains(groupID))
        return std::nullopt;
    return false;
}

bool SocialBook::restand(const QString &groupID, bool rosterNewer)
{
    const std::optional<bool> moderates = standsAsModerator(groupID, rosterNewer);
    if (moderates == true)
        return m_moderated.insert(groupID);
    if (moderates == false)
        return m_moderated.remove(groupID);
    return false;
}

void SocialBook::noteRoster(const QString &groupID)
{
    m_rostersLoaded.insert(groupID);
    // My standing as the group and roster are known now: a role taken away (an admin made
    // a member, the group handed to someone else) takes the moderation mark with it.
    restand(groupID, true);
    emit rosterChanged(groupID);
}

void SocialBook::restandAfterGroupsChanged()
{
    // The group list names the owners: a group handed on or to me changes my standing.
    QStringList changed;
    for (const QStringList &ids : {m_moderated.values(), m_rostersLoaded.values()})
        for (const QString &groupID : ids)
            if (!changed.contains(groupID) && restand(groupID, false))
                changed << groupID;
    for (const QString &groupID : std::as_const(changed))
        emit rosterChanged(groupID);
}

SocialBook::Ref<GroupMember> SocialBook::memberOf(const QString &groupID, const QString &userID) const
{
    for (const auto &m : m_rosters.value(groupID))
        if (m && m->userID == userID)
            return m;
    return nullptr;
}

void SocialBook::learnName(const QString &userID, const QString &name)
{
    if (!m_namesLookedUp.contains(userID))
        m_names.insert(userID, name);
}

void SocialBook::keepName(const QString &userID, const QString &senderName)
{
    const QString name = senderName.trimmed();
    if (userID.isEmpty() || name.isEmpty() || name == userID)
        return;
    learnName(userID, name);
}

void SocialBook::setName(const QString &userID, const QString &name, bool lookedUp)
{
    m_names.insert(userID, name);
    if (lookedUp)
        m_namesLookedUp.insert(userID);
}

QSet<QString> SocialBook::blockedSet() const
{
    const QList<QString> ids = m_blocked.values();
    return QSet<QString>(ids.cbegin(), ids.cend());
}

void SocialBook::block(const QString &userID)
{
    if (m_blocked.insert(userID))
        emit blocksChanged();
}

void SocialBook::unblock(const QString &userID)
{
    if (m_blocked.remove(userID))
        emit blocksChanged();
}

void SocialBook::setBlocked(const QStringList &blacklist)
{
    m_blocked.clear();
    for (const QString &id : blacklist)
        m_blocked.insert(id);
}

void SocialBook::setBlockedBy(const QSet<QString> &blockedBy)
{
    m_blockedBy.clear();
    for (const QString &id : blockedBy)
        m_blockedBy.insert(id);
}

void SocialBook::noteBlockedBy(const QString &userID) { m_blockedBy.insert(userID); }

void SocialBook::seal(const QString &userID)
{
    m_sealed.insert(userID);
    dropFriend(userID);
}

} // namespace mv
