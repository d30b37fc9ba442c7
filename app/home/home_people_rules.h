#pragma once
// PeopleRules: what one account's people data says, read over its session's books: the
// names shown for people, roles and mutes in groups, whether (and why not) the user may
// write in a chat, how mentions read and whether a message concerns the user, and the
// mention book of a group chat's composer (kept while its inputs stay the same).
// No widget; the home controller makes it over its session.

#include "core/text_message.h"
#include "threads/ordered.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mv {

class AccountSession;
class MentionBook;
class MentionPools;
class SocialBook;
struct AccountStanding;
struct GroupMember;
struct GroupRoom;
struct MentionDisplay;
struct Thread;

class PeopleRules {
public:
    template <typename T> using Ref = std::shared_ptr<const T>;

    // What the rules read of the account that its session does not hold yet.
    struct Port {
        std::function<QString()> myNickname;
        std::function<QString()> myCustomID;
        std::function<QString()> myFace;
        // The account's standing (never null) and a peer's as last checked (null: unknown).
        std::function<Ref<AccountStanding>()> standing;
        std::function<Ref<AccountStanding>(const QString &)> peerStanding;
        // A hold on the group ("locked", "frozen" or "") and the members it names.
        std::function<QString(const QString &)> groupHold;
        std::function<QSet<QString>(const QString &)> heldMembers;
        // A channel chat whose channel is muted by the operators.
        std::function<bool(const Thread &)> channelBanned;
    };

    PeopleRules(AccountSession &account, Port port);
    ~PeopleRules();

    const QString &myID() const;
    QString myNickname() const { return m_port.myNickname(); }
    QString myFace() const { return m_port.myFace(); }

    // ---- Names ----
    QString nameOf(const QString &userID) const;
    QString friendTitle(const QString &userID) const;
    QString publicName(const QString &userID, const QString &carriedName = {}) const;
    QString senderLabel(const QString &userID) const;
    // The name a pending friend request gives the user (none yet).
    QString requestTitle(const QString &userID) const;
    bool isSavedThread(const Thread &thread) const;
    bool isGone(const QString &userID) const;
    // The user's face as a friend or their direct chat has it ("" when unknown).
    QString faceOf(const QString &userID) const;

    // ---- Roles and small message rules ----
    OrderedMap<QString, QString> rolesOf(const QString &groupID) const;
    QSet<QString> mutedIn(const QString &groupID) const;
    int64_t mutedUntil(const Thread &thread) const;
    bool canModerate(const GroupRoom &group, bool removal) const;
    bool canDrop(const GroupRoom &group, const GroupMember &member, bool removal) const;
    bool serviceNotice(const TextMessage &message) const;
    bool callRecord(const TextMessage &message) const;

    // ---- Write blocks ----
    // Why the user may not write in the chat, or none.
    std::optional<QString> blockNote(const Thread &thread) const;
    // The text of the gateway's refusal of a message to someone who blocked the user.
    static QString blockedText(const QString &error);

    // ---- Mentions ----
    QString mentionLabel(const QString &userID, const QString &fallback) const;
    QString mentionName(const GroupMember &member) const;
    // The mentions of a message written under the names the user knows; `found` adds
    // users the message did not list (user ID → name as written).
    MentionDisplay mentionsWritten(const Thread &thread, const TextMessage &message,
                                   const QList<std::pair<QString, QString>> &found) const;
    bool mentionsMe(const TextMessage &message) const;
    // The message quotes one of mine (by ID in the thread, or by my name).
    bool repliesToMe(const TextMessage &message) const;
    // A muted chat announces only replies to and mentions of the user.
    bool shouldAlert(const Thread &thread, const TextMessage &message) const;
    // The thread's mentions of me still in its messages, newest first.
    static QStringList unreadMentions(const Thread &thread);
    // The group's mention book (kept while its inputs stay the same).
    Ref<MentionBook> mentionBook(const Thread *thread);
    // Candidates of the group's mention book at each "@" of the text whose key is
    // their name (user ID → name).
    QList<std::pair<QString, QString>> mentionsNear(const Thread &thread, const QString &text);
    Ref<MentionDisplay> mentionView(const Thread &thread, const TextMessage &message, bool lookup = true);

    // ---- Typing seen in chats (noted in the presence book) ----
    // A typing signal of someone else: its carried name is learned and the typing shown.
    void noteTyping(const TextMessage &signal);
    // A real message of someone else ends their typing at once.
    void quietTyping(const TextMessage &message);

    const SocialBook &people() const;
    const MentionPools &pools() const;

private:
    AccountSession &m_account;
    Port m_port;
    std::optional<QString> m_bookKey;
    Ref<MentionBook> m_bookCache; // null: the empty book
};

} // namespace mv
