#pragma once
// SocialBook: the people of one account: friends, friend requests to me and the ones I
// made, my groups and their rosters with my standing in each, the names learned of
// people, and who is blocked either way. It answers the questions that need only
// these (a friend, the group of an ID, a member, my requests) and signals changes.

#include "threads/ordered.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

struct Person;
struct FriendRequest;
struct GroupRoom;
struct GroupMember;

class SocialBook : public QObject {
    Q_OBJECT
public:
    template <typename T> using Ref = std::shared_ptr<const T>;

    explicit SocialBook(QObject *parent = nullptr);
    ~SocialBook() override;

    // The account whose own standing in groups is read from the rosters.
    void setUserID(const QString &userID) { m_userID = userID; }

    // ---- Friends ----
    const QList<Ref<Person>> &friends() const { return m_friends; }
    // The friends as the server has them (the ones in `blocked` left out); loaded from then.
    void setFriends(const QList<Ref<Person>> &friends);
    void setFriends(const QList<Person> &friends, const QSet<QString> &blocked);
    bool friendsLoaded() const { return m_friendsLoaded; }
    void dropFriend(const QString &userID);
    const Person *friendOf(const QString &userID) const;
    bool isFriend(const QString &userID) const { return friendOf(userID) != nullptr; }

    // ---- Requests to me, and mine ----
    const QList<Ref<FriendRequest>> &requests() const { return m_requests; }
    // The requests to me (the ones of or to someone in `blocked` left out).
    void setRequests(const QList<FriendRequest> &requests, const QSet<QString> &blocked);
    // Drops the requests of (and, with `either`, to) the user.
    void dropRequests(const QString &userID, bool either = false);
    // The requests were seen once (the first load announces none).
    bool requestsKnown() const { return m_requestsKnown; }
    void setRequestsKnown() { m_requestsKnown = true; }
    // The pending request of the user to me, or null.
    Ref<FriendRequest> askedBy(const QString &userID) const;
    const QList<Ref<FriendRequest>> &asks() const { return m_asks; }
    // My requests as the server listed them, with the ones sent from here that it does
    // not show yet or shows in an older form.
    void mergeAsks(const QList<Ref<FriendRequest>> &fetched);
    // A request I just sent (it replaces an older one to the same user).
    void noteAsk(const FriendRequest &mine);
    // My latest request to the user, or null.
    Ref<FriendRequest> latestAsk(const QString &userID) const;

    // ---- Groups, rosters and roles ----
    const QList<Ref<GroupRoom>> &groups() const { return m_groups; }
    // My groups as the server has them; a group once known to be public stays so.
    void setGroups(const QList<GroupRoom> &groups);
    void setGroups(const QList<Ref<GroupRoom>> &groups);
    // A group changed on the server (its known public flag is kept).
    void updateGroup(const GroupRoom &saved);
    Ref<GroupRoom> groupOf(const QString &groupID) const;
    const OrderedMap<QString, QList<Ref<GroupMember>>> &rosters() const { return m_rosters; }
    QList<Ref<GroupMember>> roster(const QString &groupID) const { return m_rosters.value(groupID); }
    bool hasRoster(const QString &groupID) const { return m_rosters.contains(groupID); }
    // The group's roster as loaded; my standing in it is noted.
    void setRoster(const QString &groupID, QList<Ref<GroupMember>> roster);
    // Notes my standing from the known group and roster: owner or a moderator's level
    // makes a moderator, a lower level (or neither owner nor a roster) takes the mark
    // away, a roster that does not list me leaves it; rosterChanged(groupID) follows.
    // A changed group list (owners handed on) notes the standing again likewise.
    void noteRoster(const QString &groupID);
    bool rosterLoaded(const QString &groupID) const { return m_rostersLoaded.contains(groupID); }
    // A group left here: its roster, loaded mark and my moderation mark are forgotten.
    void forgetGroup(const QString &groupID);
    // The groups of mine the user is also a member of, in list order: each group's held
    // roster, else its first members as `readMembers` gives them (kept as its roster); a
    // group whose members cannot be read is skipped.
    using ReadMembers = std::function<QCoro::Task<QList<GroupMember>>(QString groupID)>;
    QCoro::Task<QList<GroupRoom>> commonGroups(QString userID, ReadMembers readMembers);
    int rostersLoaded() const { return int(m_rostersLoaded.size()); }
    bool moderates(const QString &groupID) const { return m_moderated.contains(groupID); }
    // I own the group or hold a moderator's level in its roster as known now: my client
    // writes the group's pins.
    bool managesPins(const QString &groupID) const;
    Ref<GroupMember> memberOf(const QString &groupID, const QString &userID) const;

    // ---- Names learned of people ----
    QString learnedName(const QString &userID) const { return m_names.value(userID); }
    bool nameLookedUp(const QString &userID) const { return m_namesLookedUp.contains(userID); }
    int namesKnown() const { return int(m_names.size()); }
    // A name carried by a message or signal, kept unless a looked-up one is known.
    void learnName(const QString &userID, const QString &name);
    // A sender's name as a message carries it (trimmed; not the bare ID).
    void keepName(const QString &userID, const QString &senderName);
    // A name from the person's profile (looked up: carried names no longer replace it).
    void setName(const QString &userID, const QString &name, bool lookedUp);

    // ---- Blocks ----
    bool isBlocked(const QString &userID) const { return m_blocked.contains(userID); }
    bool isBlockedBy(const QString &userID) const { return m_blockedBy.contains(userID); }
    const OrderedSet<QString> &blocked() const { return m_blocked; }
    QSet<QString> blockedSet() const;
    void block(const QString &userID);
    void unblock(const QString &userID);
    // The server's blacklist (replaces mine) and who blocks me.
    void setBlocked(const QStringList &blacklist);
    void setBlockedBy(const QSet<QString> &blockedBy);
    void noteBlockedBy(const QString &userID);
    // The size of the blacklist as the server counts it.
    int64_t blacklistSize() const { return m_blacklistSize; }
    void setBlacklistSize(int64_t size) { m_blacklistSize = size; }

    // ---- People sealed off here (blocked or removed: their chat emptied and hidden) ----
    OrderedSet<QString> &sealed() { return m_sealed; }
    const OrderedSet<QString> &sealed() const { return m_sealed; }
    // Seals the user off: on record as sealed, and no longer a friend.
    void seal(const QString &userID);

Q_SIGNALS:
    // The group's roster or my standing in it was noted.
    void rosterChanged(const QString &groupID);
    // Someone was blocked or unblocked here.
    void blocksChanged();

private:
    // My standing by the roster and the group list, whichever was read last deciding
    // ownership; nullopt when the roster is held but does not list me.
    std::optional<bool> standsAsModerator(const QString &groupID, bool rosterNewer) const;
    // Sets or clears the moderation mark by that standing; true when it changed.
    bool restand(const QString &groupID, bool rosterNewer);
    void restandAfterGroupsChanged();

    QString m_userID;
    QList<Ref<Person>> m_friends;
    bool m_friendsLoaded = false;
    QList<Ref<FriendRequest>> m_requests;
    bool m_requestsKnown = false;
    QList<Ref<FriendRequest>> m_asks;
    QList<Ref<GroupRoom>> m_groups;
    mutable QHash<QString, qsizetype> m_groupAt; // group ID -> index in m_groups
    mutable bool m_groupsIndexed = false;
    OrderedMap<QString, QList<Ref<GroupMember>>> m_rosters;
    OrderedSet<QString> m_rostersLoaded;
    OrderedSet<QString> m_moderated;
    OrderedMap<QString, QString> m_names;
    OrderedSet<QString> m_namesLookedUp;
    OrderedSet<QString> m_blocked;
    OrderedSet<QString> m_blockedBy;
    int64_t m_blacklistSize = 0;
    OrderedSet<QString> m_sealed;
};

} // namespace mv
