#pragma once
// The group info page's rules, apart from its widgets: my role in the group, what the page
// shows to whom, who may act on which member, the member browser's filter, and the lines
// the page posts into the chat. Texts in the layouts are source texts (translated where
// they are shown).

#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace mv {

// My role as the page decides it: the owner by the group record at once, the rest once
// the members are loaded (only the first 100 the service lists are looked at).
struct GroupRole {
    bool owner = false;
    bool admin = false;
    bool canInvite = false;

    // A kick, mute or clear policy allows me: always the owner, an admin under "admin".
    bool policyAllows(const QString &policy) const;
};

GroupRole groupRoleOf(const GroupRoom &group, const QList<GroupMember> &members, const QString &myID);

// Highest role first; equal roles by title lower-cased, in code-unit order.
QList<GroupMember> sortedMembers(QList<GroupMember> members);

// "成员" naming the group's members, the member browser and its button: "Members" in
// English, where the plain source is one member's role ("Member").
QString membersTitle();

// A group's member count as lists, headers and sheets show it, the tail (a note such as
// " · 全员禁言", translated) after it: "3 位成员", in English "1 member" or "3 members".
QString groupMembersLine(int64_t members, const QString &tail = {});

// The join link shown: the group is public and has a code.
QString groupLinkShown(const GroupRoom &group, const QString &code);

// What the page shows: the header actions and the cards of rows, in order (source texts);
// a card without rows is left out.
struct GroupInfoLayout {
    bool avatarMenu = false;
    QStringList actions;
    QList<QStringList> cards;
    // All rows of all cards, in order.
    QStringList rows() const;
};

GroupInfoLayout groupInfoLayout(const GroupRoom &group, const GroupRole &role, const QString &link);

// The notice row's value: the notice on one line, "[图片]" for pictures only, "未设置".
QString noticeSummary(const GroupRoom &group);

// ---- Members ----

// What I may do to a member from its menu.
struct MemberPowers {
    bool view = false;
    bool role = false;
    bool kick = false;
    bool mute = false;
    bool any() const { return view || role || kick || mute; }
};

bool canKickMember(const GroupRoom &group, const GroupRole &role, const QString &myID, const GroupMember &member);
// `adminMuted`: members the service muted in this group; only the owner touches them.
bool canMuteMember(const GroupRoom &group, const GroupRole &role, const QString &myID, const GroupMember &member,
                   const QSet<QString> &adminMuted);
MemberPowers memberPowers(const GroupRoom &group, const GroupRole &role, const QString &myID,
                          const GroupMember &member, const QSet<QString> &adminMuted, bool isFriend);
// Whether a tap on the member opens its person page (else the privacy refusal).
bool mayOpenMember(const GroupRoom &group, const GroupRole &role, const QString &myID, const GroupMember &member,
                   bool isFriend);

// The member browser keeps the member for the field's text (trimmed, compared
// lower-cased on names and IDs and as typed on role labels); with staffOnly only the
// owner and admins.
bool memberPassesFilter(const GroupMember &member, const QString &fieldText, bool staffOnly);

// ---- Invitations ----

// My friends not among the loaded members, in their order.
QList<Person> inviteCandidates(const QList<Person> &friends, const QList<GroupMember> &members);
bool inviteCandidatePasses(const Person &person, const QString &fieldText);

// ---- Lines posted into the chat ----

// The introduction as the change line quotes it: trimmed, and when longer than 200
// UTF-16 units its first 200 followed by "…", never ending in half a surrogate pair.
QString introductionQuote(const QString &introduction);
// The lines a saved name and introduction post (empty when nothing shown changed).
QStringList profileChangeLines(const GroupRoom &before, const QString &name, const QString &introduction,
                               const QString &who);

} // namespace mv
