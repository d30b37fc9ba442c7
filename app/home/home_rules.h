#pragma once
// Small rules of the signed-in home that need no controller state: thread keys and
// conversation IDs, channel and announcement IDs, the chat-list order, group roles,
// mute ends and the rights to remove or mute a member. Widget-free.

#include "threads/ordered.h"
#include "threads/thread.h"

#include <QSet>
#include <QStringList>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

inline constexpr char kAnnounceID[] = "zindle-official";

// The thread key of a message: its group's, else the other party's (the receiver when
// I sent it).
QString threadKeyOfMessage(const TextMessage &message, const QString &myID);
// The server conversation of a thread: "sg_" + group ID, else "si_" + the smaller and
// the larger of my ID and the thread ID.
QString conversationOfThread(const Thread &thread, const QString &myID);
// "ch-" followed by 12 lower-case hexadecimal digits (defined once, with the channel
// records of the services).
bool isChannelID(const QString &id);
bool isAnnounceID(const QString &id);
// A channel's direct thread.
bool isChannelThread(const Thread &thread);
// A channel thread whose channel is not joined: it shows as a preview, not in the chat
// list. Every channel thread is one until joined channels are kept.
bool isChannelPreview(const Thread &thread);
// The service kinds shown as notice lines.
bool isNoticeKind(const QString &serviceKind);

// The activity of a thread: the later of its last shown message's send time and its
// base time.
int64_t threadActivity(const Thread &thread);
// Chat-list order: pinned first, then newest activity, then title (code units).
bool listsBefore(const Thread &a, int64_t activityA, const Thread &b, int64_t activityB);

// The chat list's order kept from one build to the next: sorted anew when anything may
// have changed, else only the chats that changed are taken out and put back at their
// place, the others keeping the activity they were placed by.
class ChatOrder {
public:
    struct Entry {
        ThreadPtr thread;
        int64_t activity = 0;
    };
    // Every listed chat, sorted here.
    void reset(QList<Entry> listed);
    // The chat of that key leaves the list, and comes back at its place when given.
    void move(const QString &key, const std::optional<Entry> &listed);
    const QList<Entry> &entries() const { return m_entries; }
    const QStringList &keys() const { return m_keys; }
    QList<ThreadPtr> threads() const;
    // The unread messages of the listed chats that are not muted (the chats tab's count).
    int64_t unread() const;

private:
    QList<Entry> m_entries;
    QStringList m_keys; // the entries' thread keys, in the same order
};

// What the role and moderation rules read of a group and its members.
struct MemberFacts {
    QString userID;
    int roleLevel = 0;
    int64_t muteEnd = 0; // as the server gives it: seconds or ms
};
struct GroupFacts {
    QString groupID;
    QString ownerID;
    QString kickPolicy;
    QString mutePolicy;
};
// The facts of the group records; each is written beside its record (the social
// records), so the rules here need no record header.
struct GroupMember;
struct GroupRoom;
MemberFacts memberFacts(const GroupMember &member);
GroupFacts groupFacts(const GroupRoom &group);

// A mute end in ms: values below 10^12 are seconds; 0 or less is not muted.
int64_t muteEndMs(int64_t raw);
// Role labels: level 100+ "群主", 60..99 "管理员", and the owner "群主" in any case.
OrderedMap<QString, QString> roleLabels(const QList<MemberFacts> &roster, const QString &ownerID);
// Members whose mute ends after now.
QSet<QString> mutedMembers(const QList<MemberFacts> &roster, int64_t nowMs);
// The owner always; others when the group's policy for the action is "admin" and I
// moderate it. removal: removing a member (kick policy), else muting (mute policy).
bool mayModerate(const GroupFacts &group, const QString &myID, bool iModerate, bool removal);
// Whether I may remove (or mute) that member.
bool mayDrop(const GroupFacts &group, const MemberFacts &member, const QString &myID, bool iModerate, bool removal,
             const QSet<QString> &holdMembers);

} // namespace mv
