#include "pages/groups/group_rules.h"

#include "core/lang.h"
#include "services/cards.h"
#include "services/mv_id.h"

#include <algorithm>

namespace mv {

// A policy text other than "admin", the empty one included, leaves only the owner allowed.
bool GroupRole::policyAllows(const QString &policy) const
{
    if (owner)
        return true;
    return admin && policy == QLatin1String("admin");
}

GroupRole groupRoleOf(const GroupRoom &group, const QList<GroupMember> &members, const QString &myID)
{
    GroupRole r;
    int64_t level = 0;
    for (const GroupMember &m : members)
        if (m.userID == myID)
            level = std::max(level, m.roleLevel);
    // The empty check keeps an unknown ID of mine from matching a group record without an owner.
    r.owner = (!myID.isEmpty() && group.ownerUserID == myID) || level >= 100;
    r.admin = r.owner || level >= 60;
    // A value that is neither "owner" nor "all" lets admins invite, unlike policyAllows(), where
    // an unknown value leaves only the owner.
    const QString &policy = group.settings.invitePolicy;
    if (policy == QLatin1String("owner"))
        r.canInvite = r.owner;
    else if (policy == QLatin1String("all"))
        r.canInvite = true;
    else
        r.canInvite = r.admin;
    return r;
}

QList<GroupMember> sortedMembers(QList<GroupMember> members)
{
    // Levels 20, 100, 60 come out as 100, 60, 20. The stable sort keeps the given order for
    // members equal in both level and lower-cased title, so they do not swap places between loads
    // that list them alike.
    std::stable_sort(members.begin(), members.end(), [](const GroupMember &a, const GroupMember &b) {
        if (a.roleLevel != b.roleLevel)
            return a.roleLevel > b.roleLevel;
        return a.title().toLower() < b.title().toLower();
    });
    return members;
}

QString membersTitle() { return senseL(QStringLiteral("成员"), QStringLiteral("members")); }

QString groupMembersLine(int64_t members, const QString &tail)
{
    // English tells one from many; the source and the other tables read the same.
    if (members == 1)
        return L(QStringLiteral("1 位成员%s"), tail);
    return L(QStringLiteral("%s 位成员%s"), QString::number(members), tail);
}

QString groupLinkShown(const GroupRoom &group, const QString &code)
{
    return group.isPublic && !code.isEmpty() ? mvGroupLinkOf(code) : QString();
}

QStringList GroupInfoLayout::rows() const
{
    QStringList out;
    for (const QStringList &card : cards)
        out << card;
    return out;
}

GroupInfoLayout groupInfoLayout(const GroupRoom &group, const GroupRole &role, const QString &link)
{
    GroupInfoLayout out;
    out.avatarMenu = role.admin;
    out.actions << QStringLiteral("免打扰") << QStringLiteral("搜索");
    if (role.canInvite)
        out.actions << QStringLiteral("邀请");
    out.actions << QStringLiteral("成员");

    // Cards are added in the order shown, the empty ones too, and those are dropped at the end.
    // For a plain member of a private group who may not invite, the link and admin cards are
    // empty, so three of the five remain.
    out.cards << QStringList{QStringLiteral("群公告"), QStringLiteral("置顶消息")};
    QStringList linkCard;
    if (!link.isEmpty())
        linkCard << QStringLiteral("群链接");
    // A public group is shared by its link and so needs one; a private group offers an invitation
    // card instead, to those who may invite.
    if (group.isPublic && !link.isEmpty())
        linkCard << QStringLiteral("分享群聊");
    else if (!group.isPublic && role.canInvite)
        linkCard << QStringLiteral("发送邀请卡片");
    if (role.owner)
        linkCard << QStringLiteral("群类型") << QStringLiteral("重置邀请");
    out.cards << linkCard;
    out.cards << QStringList{QStringLiteral("自动清理聊天记录")};
    QStringList adminCard;
    if (role.admin) {
        adminCard << QStringLiteral("群资料") << QStringLiteral("群头像") << QStringLiteral("权限");
        // The row names the step away from the present state: status 3 offers to lift the mute,
        // any other status to set it.
        if (role.owner)
            adminCard << (group.status == 3 ? QStringLiteral("解除全员禁言") : QStringLiteral("全员禁言"));
    }
    out.cards << adminCard;
    out.cards << QStringList{role.owner ? QStringLiteral("解散群组") : QStringLiteral("退出群组")};
    out.cards.removeAll(QStringList());
    return out;
}

QString noticeSummary(const GroupRoom &group)
{
    if (!group.hasNotice())
        return L(QStringLiteral("未设置"));
    QString text = group.notification.trimmed();
    // The pair "\r\n" must go first so that it becomes one space; replaced singly, its two
    // characters would leave two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QChar(u'\n'), QChar(u' '));
    text.replace(QChar(u'\r'), QChar(u' '));
    // The group has a notice but no text once trimmed, so what it has is taken to be pictures.
    return text.isEmpty() ? L(QStringLiteral("[图片]")) : text;
}

// ---- Members ----

namespace {

bool actsOn(const GroupRole &role, const QString &myID, const GroupMember &member)
{
    return member.userID != myID && member.roleLevel < 100 && (role.owner || member.roleLevel < 60);
}

} // namespace

bool canKickMember(const GroupRoom &group, const GroupRole &role, const QString &myID, const GroupMember &member)
{
    return actsOn(role, myID, member) && role.policyAllows(group.settings.kickPolicy);
}

bool canMuteMember(const GroupRoom &group, const GroupRole &role, const QString &myID, const GroupMember &member,
                   const QSet<QString> &adminMuted)
{
    return actsOn(role, myID, member) && role.policyAllows(group.settings.mutePolicy)
           && (role.owner || !adminMuted.contains(member.userID));
}

MemberPowers memberPowers(const GroupRoom &group, const GroupRole &role, const QString &myID,
                          const GroupMember &member, const QSet<QString> &adminMuted, bool isFriend)
{
    MemberPowers p;
    const bool me = member.userID == myID;
    // The same test as in mayOpenMember(); change both together, or the menu would offer a view
    // that the tap refuses.
    p.view = me || group.showsIdOf(member.userID, member.roleLevel >= 60) || role.admin || isFriend;
    p.role = role.owner && !me && member.roleLevel < 100;
    p.kick = canKickMember(group, role, myID, member);
    p.mute = canMuteMember(group, role, myID, member, adminMuted);
    return p;
}

bool mayOpenMember(const GroupRoom &group, const GroupRole &role, const QString &myID, const GroupMember &member,
                   bool isFriend)
{
    if (member.userID == myID)
        return true;
    return group.showsIdOf(member.userID, member.roleLevel >= 60) || role.admin || isFriend;
}

bool memberPassesFilter(const GroupMember &member, const QString &fieldText, bool staffOnly)
{
    if (staffOnly && member.roleLevel < 60)
        return false;
    const QString typed = fieldText.trimmed();
    const QString q = typed.toLower();
    if (q.isEmpty())
        return true;
    const QString nick = member.nickname.trimmed();
    // A member without a nickname is searched by the public ID instead, so the row can still be
    // found.
    const QString name = nick.isEmpty() ? mvPublicId(member.customID, member.userID) : nick;
    if (name.toLower().contains(q) || member.userID.toLower().contains(q))
        return true;
    // Role labels are matched in the language shown and without lower-casing: where the label
    // reads 管理员, typing 管理 keeps the admins.
    const QString label = member.roleLevel >= 100  ? L(QStringLiteral("群主"))
                          : member.roleLevel >= 60 ? L(QStringLiteral("管理员"))
                                                   : L(QStringLiteral("成员"));
    return label.contains(typed);
}

// ---- Invitations ----

QList<Person> inviteCandidates(const QList<Person> &friends, const QList<GroupMember> &members)
{
    // Only loaded members are known here, so a friend further down a longer member list still
    // appears as a candidate.
    QSet<QString> inside;
    for (const GroupMember &m : members)
        inside.insert(m.userID);
    QList<Person> out;
    for (const Person &p : friends)
        if (!inside.contains(p.userID))
            out << p;
    return out;
}

bool inviteCandidatePasses(const Person &person, const QString &fieldText)
{
    const QString q = fieldText.trimmed().toLower();
    return q.isEmpty() || person.title().toLower().contains(q) || person.userID.toLower().contains(q);
}

// ---- Lines ----

QString introductionQuote(const QString &introduction)
{
    constexpr int kMax = 200;
    const QString t = introduction.trimmed();
    if (t.size() <= kMax)
        return t;
    int cut = kMax;
    // Never keep the first half of a surrogate pair without its second.
    if (t.at(cut - 1).isHighSurrogate())
        --cut;
    // 201 plain units give 200 and the "…"; if the 200th is the first half of a pair, 199 and the
    // "…".
    return t.left(cut) + QStringLiteral("…");
}

QStringList profileChangeLines(const GroupRoom &before, const QString &name, const QString &introduction,
                               const QString &who)
{
    QStringList lines;
    if (before.name != name)
        lines << storeL(QStringLiteral("%s 修改了群名称为「%s」"), who, name);
    // The introduction is compared trimmed, so added blanks post nothing, while the name is
    // compared exactly. An introduction that was cleared posts the head line alone, without a
    // quote.
    if (before.introduction.trimmed() != introduction.trimmed()) {
        const QString t = introductionQuote(introduction);
        const QString head = storeL(QStringLiteral("%s 修改了群简介"), who);
        lines << (t.isEmpty() ? head : head + QChar(u'\n') + t);
    }
    return lines;
}

} // namespace mv
