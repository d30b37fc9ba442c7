// Groups and their members (/api/group/*), and the own service's group steps (/svc/group/*,
// /svc/invite/*): removal, invitation offers, join links, tickets. Roles and policies are
// read from the group's extras and checked here.

#include "args.h"
#include "channel_tickets.h"
#include "social.h"
#include "version_sync.h"

namespace devserver {

namespace {

namespace note {
// The notice types of the group steps. noticeToMembers passes them on; a newly created group uses
// content::GroupCreated instead.
constexpr int InfoSet = 1502;
constexpr int MemberQuit = 1504;
constexpr int MemberKicked = 1508;
constexpr int MemberInvited = 1509;
constexpr int MemberEnter = 1510;
constexpr int Dismissed = 1511;
constexpr int MemberMuted = 1512;
constexpr int MemberUnmuted = 1513;
constexpr int GroupMuted = 1514;
constexpr int GroupUnmuted = 1515;
constexpr int SetToAdmin = 1517;
constexpr int SetToOrdinary = 1518;
constexpr int NoticeSet = 1519;
} // namespace note

// 30 years of 365 days: 30 × 365 × 86,400 = 946,080,000 seconds. Turned into milliseconds it still
// fits easily in a qint64.
constexpr qint64 kMaxMuteSeconds = 946'080'000;
// The refusal texts in createGroup and setGroupInfo spell out the number 20, so they have to
// change along with this value.
constexpr qsizetype kMaxPins = 20;
// Seven days, or 604,800,000 ms. The end time is stored in each offer when it is made, so a new
// value here does not move offers already given out.
constexpr qint64 kOfferLifeMs = 7LL * 24 * 3600 * 1000;
constexpr qint64 kTicketLifeMs = 7LL * 24 * 3600 * 1000;

// Throws a type that service() turns into an answer, so use it only in steps registered through
// that wrapper. [[noreturn]] matters too: callers use an iterator right after a failed check, and
// publicGroup ends on this call without a return.
[[noreturn]] void refuse(const char *text) { throw ServiceRefusal{QString::fromUtf8(text)}; }


// The group (existing, not dismissed) with the asker a member; IM errors otherwise.
Group &memberGroup(DevServerPrivate &s, const QString &groupID, const QString &me)
{
    // The reference returned is to the stored group and not a copy. A change through it takes
    // effect at once in memory, and the caller must follow it with saveGroup.
    auto it = s.db.groups.find(groupID);
    if (it == s.db.groups.end())
        throw ApiError{Err::GroupNotFound, QString()};
    // Status 2 is tested before membership, so a dismissed group gives the same error to former
    // members and strangers.
    if (it->status == 2)
        throw ApiError{Err::DismissedAlready, QString()};
    if (!it->members.contains(me))
        throw ApiError{Err::NotInGroupYet, QString()};
    return *it;
}

void noticeToMembers(DevServerPrivate &s, const Group &g, int type, const QString &by, json::object detail,
                     QStringList extra = {})
{
    // The group is described as it stands now, so callers make their change first and send the
    // notice afterwards. These three keys overwrite any of the same name in the caller's detail.
    detail["group"] = s.groupJson(g);
    detail["opUser"] = s.userJson(s.db.users.value(by));
    detail["operationTime"] = s.nowMs();
    // Receivers come from the current members. Someone just taken out is no longer among them and
    // hears of it only when passed in extra, as quitGroup and kickMember do. The contains check
    // keeps a receiver from being listed twice.
    QStringList receivers = g.members.keys();
    for (const QString &id : extra) {
        if (!receivers.contains(id))
            receivers.append(id);
    }
    s.notify(QStringLiteral("n_") + g.groupID, type, by, QString(), g.groupID, detail, receivers);
}

json::object memberJson(const DevServerPrivate &s, const Group &g, const Member &m)
{
    const User u = s.db.users.value(m.userID);
    json::object o;
    o["groupID"] = jstr(g.groupID);
    o["userID"] = jstr(m.userID);
    // The name chosen for this group wins; without one the user's current nickname shows, so a
    // renamed user appears under the new name.
    o["nickname"] = jstr(m.nickname.isEmpty() ? u.nickname : m.nickname);
    o["faceURL"] = jstr(u.faceURL);
    // Ownership is decided by ownerUserID, so the owner shows as 100 even if the stored level says
    // otherwise.
    o["roleLevel"] = g.ownerUserID == m.userID ? 100 : m.roleLevel;
    o["joinTime"] = m.joinTime;
    o["joinSource"] = 2;
    o["inviterUserID"] = jstr(g.ownerUserID);
    o["operatorUserID"] = jstr(g.ownerUserID);
    // A mute that has run out reads as 0. The entry therefore changes when the time passes,
    // although nothing was written to the member.
    o["muteEndTime"] = m.muteEndTime > s.nowMs() ? m.muteEndTime : 0;
    o["ex"] = "";
    return o;
}

// Adds a user to the group; with history off the new member reads from the seq at joining.
void join(DevServerPrivate &s, Group &g, const QString &userID)
{
    Member m;
    m.userID = userID;
    m.joinTime = s.nowMs();
    // The group's chat has the ID "sg_" plus the group's ID, while its notices go to "n_" plus the
    // same ID.
    const QString conv = QStringLiteral("sg_") + g.groupID;
    Conversation &c = s.db.conversation(conv);
    m.joinSeq = c.maxSeq;
    g.members.insert(userID, m);
    // Joining clears the removal mark, whichever way the user came back. Without this a readmitted
    // member who later quits would still be turned away by publicJoin.
    g.removed.removeAll(userID);
    if (!g.history) {
        // With maxSeq at 40 the new member starts at 41 and sees nothing sent before. This
        // per-user state is saved here, but the group itself is not: the caller saves it, once,
        // after all its joins.
        c.users[userID].minSeq = c.maxSeq + 1;
        s.db.saveConvUser(conv, userID);
    }
}

// What a person holding a link or ticket is shown before joining: the number of members but none
// of their names or IDs. The joined flag lets the client offer to open the group instead.
json::object previewJson(const Group &g, const QString &me)
{
    return json::object{{"groupID", jstr(g.groupID)},
                        {"name", jstr(g.groupName)},
                        {"face", jstr(g.faceURL)},
                        {"intro", jstr(g.introduction)},
                        {"members", qint64(g.members.size())},
                        {"joined", g.members.contains(me)},
                        {"public", g.isPublic}};
}

json::object linkJson(const Group &g)
{
    return json::object{{"code", jstr(g.linkCode)}, {"history", g.history}, {"public", g.isPublic}};
}

// Whether the actor (role) may act on the target member under a policy: never on the
// owner, an admin only on plain members.
bool mayTouch(const QString &policy, int actorRole, int targetRole)
{
    // A target role of 0 means no member, so callers need no separate check for that here.
    if (!policyAllows(policy, actorRole) || targetRole >= 100 || targetRole == 0)
        return false;
    // Under the "admin" policy an admin (60) may act on a member (20) but not on another admin
    // (60), while the owner (100) may act on both.
    return actorRole >= 100 || targetRole < 60;
}

// ---------------------------------------------------------------- IM reads

// The user's groups (not dismissed), ascending by ID.
QStringList joinedGroupIDs(const DevServerPrivate &s, const QString &me)
{
    QStringList ids;
    for (const Group &g : std::as_const(s.db.groups)) {
        // A dismissed group keeps its member list, so the status has to be tested as well or it
        // would still show up as joined.
        if (g.status != 2 && g.members.contains(me))
            ids.append(g.groupID);
    }
    // A fixed order, so that the pages cut in joinedGroups fit together from one call to the next.
    std::sort(ids.begin(), ids.end());
    return ids;
}

HttpResponse joinedGroups(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    s.requireSelf(call.who, call.args().text("fromUserID"));
    const Page page = Page::of(call.args());
    const QStringList ids = joinedGroupIDs(s, me);
    json::array list;
    for (const QString &id : page.slice(ids))
        list.push_back(s.groupJson(s.db.groups.value(id)));
    // The total is the number of joined groups, not the number on this page.
    return s.ok(json::object{{"total", qint64(ids.size())}, {"groups", std::move(list)}});
}

// The user's groups as lists carry them, for version sync.
const SyncedList kJoinedGroups{&DevServerPrivate::joinedGroupVersions, [](DevServerPrivate &s, const QString &me) {
                                   // Goes through joinedGroupIDs like the paged list does, so both
                                   // agree on which groups count as joined.
                                   ListItems items;
                                   for (const QString &id : joinedGroupIDs(s, me))
                                       items[id] = s.groupJson(s.db.groups.value(id));
                                   return items;
                               }};

// A group's members as member lists carry them, and under the empty ID the group itself:
// a change of the group shows in its members' log and its sync carries the group.
const SyncedList kGroupMembers{&DevServerPrivate::groupMemberVersions, [](DevServerPrivate &s, const QString &groupID) {
                                   ListItems items;
                                   // A copy, so the items are built from one state of the group.
                                   // An ID not on record gives a default-built group with whatever
                                   // members that has, which is why the batch handler checks the
                                   // group first.
                                   const Group g = s.db.groups.value(groupID);
                                   for (const Member &m : g.members)
                                       items[m.userID] = memberJson(s, g, m);
                                   // The empty key is set on each build, and
                                   // incrementalMembersBatch relies on finding it. It must not be
                                   // taken for a member, so code that reads these items has to set
                                   // it apart.
                                   items[QString()] = s.groupJson(g);
                                   return items;
                               }};

// {userID, reqList: [{groupID, versionID, version}]}: for each group the asker is in, what
// changed among its members since that version, and the group when it changed (or the
// sync is full). Groups the asker may not read (unknown, dismissed, not a member) are left
// out of respList.
HttpResponse incrementalMembersBatch(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("userID"));
    const json::array &reqs = a.array("reqList");
    if (qsizetype(reqs.size()) > kMaxIDs)
        argsError(QStringLiteral("too many reqList"));
    json::object respList;
    for (const json::value &v : reqs) {
        // A malformed entry fails the whole request, while a group the asker may not read is only
        // skipped further down.
        if (!v.is_object())
            argsError(QStringLiteral("reqList has the wrong type"));
        const Args r(v.get_object());
        const QString groupID = r.text("groupID");
        const std::string key = groupID.toStdString();
        const auto g = s.db.groups.constFind(groupID);
        // The first entry for a group wins; a repeat is skipped, so one answer cannot overwrite
        // another that was worked out from a different version.
        if (respList.contains(key) || g == s.db.groups.constEnd() || g->status == 2 || !g->members.contains(me))
            continue;
        ListItems items;
        // Refreshing comes before since(): the log must know the current state before it can tell
        // what changed, and items is filled for the reply in the same step.
        const VersionLog &log = refreshLog(s, kGroupMembers, groupID, &items);
        VersionLog::Delta delta = log.since(r.optText("versionID"), r.optUnsigned("version"));
        // Read before the empty ID is taken out of the lists below; afterwards a change of the
        // group could no longer be seen in the delta.
        const bool groupChanged = delta.full || delta.inserted.contains(QString()) || delta.updated.contains(QString());
        // The empty ID stands for the group. Left in, it would reach the client as a member
        // without an ID.
        delta.inserted.removeAll(QString());
        delta.updated.removeAll(QString());
        json::object reply = incrementalReply(log, delta, items);
        // Null tells the client to keep the group it has. at() throws on a missing key, which is
        // fine only because kGroupMembers puts the empty key in.
        reply["group"] = groupChanged ? json::value(items.at(QString())) : json::value(nullptr);
        reply["sortVersion"] = 0;
        respList[key] = std::move(reply);
    }
    return s.ok(json::object{{"respList", std::move(respList)}});
}

HttpResponse groupsInfo(DevServerPrivate &s, const RouteCall &call)
{
    const QStringList ids = call.args().texts("groupIDs", true);
    if (ids.size() > kMaxIDs)
        argsError(QStringLiteral("too many groupIDs"));
    json::array list;
    // Unknown IDs are left out without an error, so the answer may be shorter than the request. A
    // dismissed group is still answered.
    for (const QString &id : ids) {
        const auto it = s.db.groups.constFind(id);
        if (it != s.db.groups.constEnd())
            list.push_back(s.groupJson(*it));
    }
    return s.ok(json::object{{"groupInfos", std::move(list)}});
}

// Members as the asker may see them: under "staff"/"staffId" a plain member sees the owner,
// the admins and themself, under "hidden" themself alone.
HttpResponse memberList(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    const QString groupID = a.text("groupID");
    const Page page = Page::of(a);
    const qint64 filter = a.optInteger("filter");
    // The lookup does not go through memberGroup, so a dismissed group can still be listed by
    // those in it.
    const auto it = s.db.groups.constFind(groupID);
    if (it == s.db.groups.constEnd())
        throw ApiError{Err::GroupNotFound, QString()};
    if (!it->members.contains(me))
        throw ApiError{Err::NotInGroupYet, QString()};
    const GroupRules rules = GroupRules::of(it->ex);
    // The asker's own role decides the view: the owner and admins pass all the privacy tests below
    // and get the full list.
    const bool staffAsks = roleIn(*it, me) >= 60;
    QList<Member> members;
    // Taken by value because the next line overwrites the role in it; the stored member must stay
    // as it is.
    for (Member m : it->members) {
        // The effective role replaces the stored one, so that the filter, the privacy test and the
        // sort all see the owner as 100.
        m.roleLevel = roleIn(*it, m.userID);
        if (!staffAsks && m.userID != me) {
            if (rules.privacy == QLatin1String("hidden"))
                continue;
            if ((rules.privacy == QLatin1String("staff") || rules.privacy == QLatin1String("staffId"))
                && m.roleLevel < 60)
                continue;
        }
        // 0 takes everyone, 1 the owner, 2 the admins, 3 plain members, 4 the owner and admins, 5
        // all but the owner. Another number matches nobody and gives an empty list, not an error.
        if (filter == 0 || (filter == 1 && m.roleLevel == 100) || (filter == 2 && m.roleLevel == 60)
            || (filter == 3 && m.roleLevel == 20) || (filter == 4 && m.roleLevel >= 60)
            || (filter == 5 && m.roleLevel < 100))
            members.append(m);
    }
    // Owner first, then admins, then members; within a role by time of joining, and by ID when the
    // times are equal.
    std::sort(members.begin(), members.end(), [](const Member &x, const Member &y) {
        return x.roleLevel != y.roleLevel ? x.roleLevel > y.roleLevel
               : x.joinTime != y.joinTime ? x.joinTime < y.joinTime
                                          : x.userID < y.userID;
    });
    json::array list;
    for (const Member &m : page.slice(members))
        list.push_back(memberJson(s, *it, m));
    // The total counts what is left after privacy and filter. A plain member of a "hidden" group
    // who sends no filter gets a total of 1, so the real size does not show here.
    return s.ok(json::object{{"total", qint64(members.size())}, {"members", std::move(list)}});
}

// ---------------------------------------------------------------- IM changes

HttpResponse createGroup(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("ownerUserID"));
    const QStringList memberIDs = a.texts("memberUserIDs");
    const QStringList adminIDs = a.optTexts("adminUserIDs");
    const Args info(a.object("groupInfo"));
    if (memberIDs.size() > kMaxIDs)
        argsError(QStringLiteral("too many memberUserIDs"));
    // All IDs from both lists are checked before anything is stored. The creator must not name
    // themself, and the error carries the ID that failed.
    for (const QString &id : memberIDs + adminIDs) {
        const auto u = s.db.users.constFind(id);
        if (id == me || u == s.db.users.constEnd())
            throw ApiError{Err::UserNotFound, id};
        // Direct adds only for users who let anyone add them to groups.
        if (groupInviteOf(*u) != QLatin1String("open"))
            throw ApiError{Err::NoPermission, QStringLiteral("%1 is not added to groups directly").arg(id)};
    }
    Group g;
    g.groupID = s.newGroupID();
    g.groupName = info.optText("groupName");
    g.notification = info.optText("notification");
    g.introduction = info.optText("introduction");
    g.faceURL = info.optText("faceURL");
    g.ex = info.optText("ex");
    if (g.groupName.size() > 128 || g.ex.size() > 65536)
        argsError(QStringLiteral("groupName or ex is too long"));
    g.ownerUserID = me;
    g.creatorUserID = me;
    g.createTime = s.nowMs();
    // The limit is checked on the parsed rules, since pins are part of the group's extras text.
    if (GroupRules::of(g.ex).pins > kMaxPins)
        throw ApiError{Err::Args, QStringLiteral("at most 20 pins")};
    // The group is still a local object here. The owner joins like the others, which creates the
    // member entry, and gets the role on the next line.
    join(s, g, me);
    g.members[me].roleLevel = 100;
    // An ID in both lists joins once and becomes an admin; an ID named only as admin joins as
    // well. Without the contains test a second join would replace the member entry.
    for (const QString &id : memberIDs + adminIDs) {
        if (!g.members.contains(id))
            join(s, g, id);
        if (adminIDs.contains(id))
            g.members[id].roleLevel = 60;
    }
    // Stored only after all members and roles are in place, so no group without its owner can be
    // found. The steps below go on using the local object, which is equal to the stored one.
    s.db.groups.insert(g.groupID, g);
    s.db.saveGroup(g);
    json::array list;
    for (const Member &m : g.members)
        list.push_back(s.userJson(s.db.users.value(m.userID)));
    noticeToMembers(s, g, content::GroupCreated, me, json::object{{"memberList", std::move(list)}});
    return s.ok(json::object{{"groupInfo", s.groupJson(g)}});
}

HttpResponse setGroupInfo(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    const Args info(call.args().object("groupInfoForSet"));
    Group &g = memberGroup(s, info.text("groupID"), me);
    const int role = roleIn(g, me);
    if (role < 60)
        throw ApiError{Err::NoPermission, QStringLiteral("only the owner and admins change the group")};
    // All edits go into a copy that replaces the stored group only after each check has passed, so
    // a refused request leaves the group untouched.
    Group next = g;
    // A field that is absent keeps its value, while one sent as an empty text clears it. The same
    // holds for the fields below.
    if (info.has("groupName"))
        next.groupName = info.optText("groupName");
    if (info.has("introduction"))
        next.introduction = info.optText("introduction");
    if (info.has("notification"))
        next.notification = info.optText("notification");
    if (info.has("faceURL"))
        next.faceURL = info.optText("faceURL");
    if (info.has("ex"))
        next.ex = info.optText("ex");
    if (next.groupName.size() > 128 || next.ex.size() > 65536 || next.notification.size() > 4096)
        argsError(QStringLiteral("a value is too long"));
    // The rules are compared as parsed and not as text, so an admin may rewrite the extras, with a
    // new invite policy for example, as long as privacy, kick, mute and clear come out the same.
    const GroupRules before = GroupRules::of(g.ex);
    const GroupRules after = GroupRules::of(next.ex);
    if (role < 100
        && (before.privacy != after.privacy || before.kick != after.kick || before.mute != after.mute
            || before.clear != after.clear))
        throw ApiError{Err::NoPermission, QStringLiteral("only the owner changes privacy, kick, mute or clear")};
    // A group already above the limit can still be edited and reduced: from 25 pins to 23 passes,
    // 25 to 26 is refused, and so is 18 to 21.
    if (after.pins > kMaxPins && after.pins > before.pins)
        throw ApiError{Err::Args, QStringLiteral("at most 20 pins")};
    // Has to be worked out before the copy replaces g, because afterwards the two texts would be
    // equal.
    const bool noticeChanged = next.notification != g.notification;
    if (noticeChanged) {
        next.notificationUpdateTime = s.nowMs();
        next.notificationUserID = me;
    }
    g = next;
    s.db.saveGroup(g);
    // One notice per call: when the notification text changed along with other fields, only the
    // NoticeSet type is sent. The group data added to it shows all the new values anyway.
    noticeToMembers(s, g, noticeChanged ? note::NoticeSet : note::InfoSet, me, json::object{});
    return s.ok();
}

HttpResponse muteGroup(DevServerPrivate &s, const RouteCall &call, bool mute)
{
    const QString me = call.who.userID;
    Group &g = memberGroup(s, call.args().text("groupID"), me);
    if (!policyAllows(GroupRules::of(g.ex).mute, roleIn(g, me)))
        throw ApiError{Err::NoPermission, QStringLiteral("the mute policy does not allow it")};
    // 3 is muted and 0 is normal. Status 2 cannot be overwritten here, since memberGroup has
    // already refused a dismissed group; otherwise lifting a mute would bring it back.
    g.status = mute ? 3 : 0;
    s.db.saveGroup(g);
    noticeToMembers(s, g, mute ? note::GroupMuted : note::GroupUnmuted, me, json::object{});
    return s.ok();
}

HttpResponse muteMember(DevServerPrivate &s, const RouteCall &call, bool mute)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    Group &g = memberGroup(s, a.text("groupID"), me);
    const QString target = a.text("userID");
    // Read and checked for a mute only, so a request to lift one need not send a length.
    qint64 seconds = 0;
    if (mute) {
        seconds = a.integer("mutedSeconds");
        if (seconds < 1 || seconds > kMaxMuteSeconds)
            argsError(QStringLiteral("mutedSeconds is out of range"));
    }
    if (!g.members.contains(target))
        throw ApiError{Err::NotInGroupYet, target};
    // The same policy covers putting on and lifting a mute. Nobody may act on themself, so a muted
    // admin cannot end their own mute.
    if (target == me || !mayTouch(GroupRules::of(g.ex).mute, roleIn(g, me), roleIn(g, target)))
        throw ApiError{Err::NoPermission, QStringLiteral("may not mute this member")};
    // A running mute the service put on: only the owner lifts or changes it (a shorter
    // mute would lift it too).
    const Member &held = g.members[target];
    // A held mute whose time has passed no longer counts, and admins may act on that member again.
    if (held.heldByService && held.muteEndTime > s.nowMs() && roleIn(g, me) < 100)
        throw ApiError{Err::NoPermission, QStringLiteral("only the owner changes a mute the service put on")};
    // Stored as an end time in milliseconds: 600 seconds gives now plus 600,000. Lifting sets 0,
    // and a new mute replaces the running one rather than adding to it.
    g.members[target].muteEndTime = mute ? s.nowMs() + seconds * 1000 : 0;
    // From here on the mute is the work of a person, so the rule above that keeps admins off it
    // ends. This line is reached with a running service mute only when the owner acts.
    g.members[target].heldByService = false;
    s.db.saveGroup(g);
    json::object detail{{"mutedUser", s.userJson(s.db.users.value(target))}};
    if (mute)
        detail["mutedSeconds"] = seconds;
    noticeToMembers(s, g, mute ? note::MemberMuted : note::MemberUnmuted, me, std::move(detail));
    return s.ok();
}

HttpResponse setMemberInfo(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    const json::array &entries = call.args().array("members", true);
    // Every entry is checked before anything changes.
    struct Change {
        // Holds IDs rather than references into the groups; the second pass looks each group up
        // again.
        QString groupID;
        QString userID;
        int role;
    };
    QList<Change> changes;
    for (const json::value &v : entries) {
        if (!v.is_object())
            argsError(QStringLiteral("members holds a non-object"));
        const Args e(v.get_object());
        Group &g = memberGroup(s, e.text("groupID"), me);
        const QString target = e.text("userID");
        const qint64 role = e.integer("roleLevel");
        if (role != 60 && role != 20)
            argsError(QStringLiteral("roleLevel must be 60 or 20"));
        // Checked for each entry because one request may name several groups, and the asker may
        // own one and not another.
        if (roleIn(g, me) < 100)
            throw ApiError{Err::NoPermission, QStringLiteral("only the owner sets roles")};
        const int targetRole = roleIn(g, target);
        if (targetRole == 0)
            throw ApiError{Err::NotInGroupYet, target};
        if (targetRole >= 100)
            throw ApiError{Err::NoPermission, QStringLiteral("the owner's role is not changed")};
        changes.append(Change{g.groupID, target, int(role)});
    }
    // Second pass: membership was confirmed for all entries, so the operator[] lookups find
    // existing ones. Each change is saved and announced on its own, and if a member is named twice
    // the last role stays.
    for (const Change &c : changes) {
        Group &g = s.db.groups[c.groupID];
        g.members[c.userID].roleLevel = c.role;
        s.db.saveGroup(g);
        noticeToMembers(s, g, c.role == 60 ? note::SetToAdmin : note::SetToOrdinary, me,
                        json::object{{"changedUser", s.userJson(s.db.users.value(c.userID))}});
    }
    return s.ok();
}

HttpResponse quitGroup(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("userID"));
    Group &g = memberGroup(s, a.text("groupID"), me);
    // The owner may not leave, as the group would then have an ownerUserID that is not among its
    // members.
    if (roleIn(g, me) >= 100)
        throw ApiError{Err::NoPermission, QStringLiteral("the owner dismisses the group instead")};
    // Quitting does not put the user on the removed list, so they may come back through a public
    // link, unlike someone removed by kickMember.
    g.members.remove(me);
    s.db.saveGroup(g);
    noticeToMembers(s, g, note::MemberQuit, me, json::object{{"quitUser", s.userJson(s.db.users.value(me))}}, {me});
    return s.ok();
}

HttpResponse dismissGroup(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    Group &g = memberGroup(s, call.args().text("groupID"), me);
    if (roleIn(g, me) < 100)
        throw ApiError{Err::NoPermission, QStringLiteral("only the owner dismisses the group")};
    // Only the status changes; the members stay, and so the notice below still reaches them all.
    // From now on memberGroup and groupFor refuse the group.
    g.status = 2;
    s.db.saveGroup(g);
    noticeToMembers(s, g, note::Dismissed, me, json::object{});
    return s.ok();
}

HttpResponse inviteUsers(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    Group &g = memberGroup(s, a.text("groupID"), me);
    const QStringList ids = a.texts("invitedUserIDs", true);
    if (ids.size() > kMaxIDs)
        argsError(QStringLiteral("too many invitedUserIDs"));
    if (!policyAllows(GroupRules::of(g.ex).invite, roleIn(g, me)))
        throw ApiError{Err::NoPermission, QStringLiteral("the invite policy does not allow it")};
    // All invitees are checked first, so one unknown user, present member or user not open to
    // direct adds stops the call before anyone has joined.
    for (const QString &id : ids) {
        const auto u = s.db.users.constFind(id);
        if (u == s.db.users.constEnd())
            throw ApiError{Err::UserNotFound, id};
        if (g.members.contains(id))
            throw ApiError{Err::RelationshipAlready, QStringLiteral("%1 is a member already").arg(id)};
        // Only "open" allows being added without being asked. Users with another choice have to
        // come in by a step of their own, such as accepting an offer.
        if (groupInviteOf(*u) != QLatin1String("open"))
            throw ApiError{Err::NoPermission, QStringLiteral("%1 is not added to groups directly").arg(id)};
    }
    json::array list;
    for (const QString &id : ids) {
        join(s, g, id);
        list.push_back(s.userJson(s.db.users.value(id)));
    }
    // One save and one notice for the whole batch, after all the joins.
    s.db.saveGroup(g);
    noticeToMembers(s, g, note::MemberInvited, me, json::object{{"invitedUserList", std::move(list)}});
    return s.ok();
}

// ---------------------------------------------------------------- own service: members

// Own-service steps answer refusals with the service's texts.
RouteHandler service(std::function<HttpResponse(DevServerPrivate &, const RouteCall &)> handler)
{
    // The answer is HTTP 200 with the refusal inside the body, so clients must look at errCode. An
    // ApiError is not caught here and passes on to the caller. The handler is moved into the
    // lambda, which owns it as long as the route exists.
    return [handler = std::move(handler)](DevServerPrivate &s, const RouteCall &call) {
        try {
            return handler(s, call);
        } catch (const ServiceRefusal &r) {
            json::object o{{"errCode", 1004}, {"errMsg", jstr(r.text)}, {"errDlt", ""}};
            return HttpResponse{200, "application/json", toBytes(o)};
        }
    };
}

// The group for a service step: refusals in the service's words.
Group &groupFor(DevServerPrivate &s, const QString &groupID)
{
    // Unlike memberGroup this does not ask for membership, because people from outside use it to
    // accept offers and tickets. Steps meant for members have to test that themselves.
    auto it = s.db.groups.find(groupID);
    if (it == s.db.groups.end())
        refuse("没有这个群");
    if (it->status == 2)
        refuse("这个群已经解散");
    return *it;
}

HttpResponse kickMember(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("userID"));
    Group &g = groupFor(s, a.text("groupID"));
    if (!g.members.contains(me))
        refuse("还不在这个群里");
    const QString target = a.text("kickedUserID");
    if (!g.members.contains(target))
        refuse("还不在这个群里");
    if (target == me || !mayTouch(GroupRules::of(g.ex).kick, roleIn(g, me), roleIn(g, target)))
        throw ApiError{Err::NoPermission, QStringLiteral("may not remove this member")};
    g.members.remove(target);
    // The mark is kept once per user. publicJoin and ticketAccept read it to stop a removed person
    // from returning by an old link or card, and join clears it.
    if (!g.removed.contains(target))
        g.removed.append(target);
    s.db.saveGroup(g);
    // The target is no longer a member at this point and is added as an extra receiver so that
    // they learn of the removal.
    noticeToMembers(s, g, note::MemberKicked, me,
                    json::object{{"kickedUserList", json::array{s.userJson(s.db.users.value(target))}}}, {target});
    return s.ok();
}

HttpResponse inviteOffer(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("userID"));
    Group &g = groupFor(s, a.text("groupID"));
    const QString invitee = a.text("inviteeID");
    if (!g.members.contains(me))
        refuse("还不在这个群里");
    if (!policyAllows(GroupRules::of(g.ex).invite, roleIn(g, me)))
        throw ApiError{Err::NoPermission, QStringLiteral("the invite policy does not allow it")};
    if (!s.db.users.contains(invitee))
        throw ApiError{Err::UserNotFound, invitee};
    if (g.members.contains(invitee))
        refuse("已经在这个群里");
    const GroupOffer offer{g.groupID, me, invitee, s.nowMs() + kOfferLifeMs};
    // The key is group, inviter and invitee, so a repeated offer replaces the earlier one and
    // starts a new seven days, while offers from different inviters stand side by side.
    s.db.offers.insert(g.groupID + QLatin1Char('|') + me + QLatin1Char('|') + invitee, offer);
    s.db.saveOffer(offer);
    return s.ok();
}

HttpResponse inviteAccept(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("userID"));
    Group &g = groupFor(s, a.text("groupID"));
    const QString inviter = a.text("inviterID");
    if (g.members.contains(me))
        refuse("已经在这个群里");
    // The actor is put in as the invitee, so nobody can use an offer made to someone else. The
    // inviter must be named because several may have made an offer.
    const QString key = g.groupID + QLatin1Char('|') + inviter + QLatin1Char('|') + me;
    const auto offer = s.db.offers.constFind(key);
    if (offer == s.db.offers.constEnd())
        refuse("没有这条邀请");
    if (offer->expires <= s.nowMs())
        refuse("邀请已失效，需要重新邀请");
    // The offer holds only as long as its maker could still make it: they must be in the group now
    // and, by the next check, be allowed to invite under the present policy and their present
    // role.
    if (!g.members.contains(inviter))
        refuse("邀请人已经不在这个群里");
    if (!policyAllows(GroupRules::of(g.ex).invite, roleIn(g, inviter)))
        throw ApiError{Err::NoPermission, QStringLiteral("the inviter may no longer invite")};
    // Spent on use, so the same offer cannot bring the user back after they quit or are removed.
    // The iterator is not used past this line.
    s.db.offers.remove(key);
    s.db.dropOffer(key);
    join(s, g, me);
    s.db.saveGroup(g);
    noticeToMembers(s, g, note::MemberEnter, me, json::object{{"entrantUser", s.userJson(s.db.users.value(me))}});
    return s.ok();
}

// ---------------------------------------------------------------- own service: links

HttpResponse groupLink(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    Group &g = groupFor(s, call.args().text("groupID"));
    if (!g.members.contains(me))
        refuse("还不在这个群里");
    // The code is made at the first request and then stays, so all members hand out the same link
    // until ownerLinkStep replaces it.
    if (g.linkCode.isEmpty()) {
        g.linkCode = randomCode(16);
        s.db.saveGroup(g);
    }
    return s.ok(linkJson(g));
}

void voidGroupTickets(DevServerPrivate &s, const QString &groupID)
{
    for (auto it = s.db.tickets.begin(); it != s.db.tickets.end();) {
        if (it->kind == QLatin1String("group") && it->id == groupID) {
            // The stored ticket is dropped before the erase, which makes the iterator invalid.
            // erase returns the next position, and so the loop itself does not advance.
            s.db.dropTicket(it.key());
            it = s.db.tickets.erase(it);
        } else {
            ++it;
        }
    }
}

// link/reset, mode and history: the owner's.
HttpResponse ownerLinkStep(DevServerPrivate &s, const RouteCall &call, const QString &step)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    Group &g = groupFor(s, a.text("groupID"));
    if (roleIn(g, me) < 100)
        throw ApiError{Err::NoPermission, QStringLiteral("only the owner changes the link")};
    // A reset, and a switch between public and private, end every link, QR code and card
    // given out before: a new code, and the group's earlier tickets are void.
    const bool switching = step == QLatin1String("mode") && a.optBoolean("public") != g.isPublic;
    // Setting the mode the group already has is no switch, so the code and the tickets stay. A
    // group without a code gets one on whichever of the three steps comes first.
    if (step == QLatin1String("reset") || switching || g.linkCode.isEmpty())
        g.linkCode = randomCode(16);
    if (step == QLatin1String("reset") || switching)
        voidGroupTickets(s, g.groupID);
    if (step == QLatin1String("mode"))
        g.isPublic = a.optBoolean("public");
    // Read by join, so the setting applies to those who come in later; members already in the
    // group keep the start they were given.
    if (step == QLatin1String("history"))
        g.history = a.optBoolean("history", true);
    s.db.saveGroup(g);
    if (step == QLatin1String("history"))
        return s.ok(json::object{{"history", g.history}});
    return s.ok(linkJson(g));
}

Group &publicGroup(DevServerPrivate &s, const QString &code)
{
    for (Group &g : s.db.groups) {
        // The code of a private group is treated as unknown and gets the same refusal as a wrong
        // one. The test for an empty code keeps a group without a link from matching an empty
        // request.
        if (g.isPublic && !g.linkCode.isEmpty() && g.linkCode == code) {
            if (g.status == 2)
                refuse("这个群已经解散");
            return g;
        }
    }
    refuse("没有这个群");
}

HttpResponse publicInfo(DevServerPrivate &s, const RouteCall &call)
{
    // The preview needs no membership: the code of a public group is enough to read it.
    const Group &g = publicGroup(s, call.args().text("code"));
    return s.ok(previewJson(g, call.who.userID));
}

HttpResponse publicJoin(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    Group &g = publicGroup(s, call.args().text("code"));
    if (g.members.contains(me))
        refuse("已经在这个群里");
    // The link alone does not bring back a removed user. They need a fresh invitation, and joining
    // through that takes them off the list.
    if (g.removed.contains(me))
        refuse("你被移出过这个群，需要群成员重新邀请");
    join(s, g, me);
    s.db.saveGroup(g);
    noticeToMembers(s, g, note::MemberEnter, me, json::object{{"entrantUser", s.userJson(s.db.users.value(me))}});
    return s.ok(json::object{{"groupID", jstr(g.groupID)}});
}

// ---------------------------------------------------------------- own service: tickets

HttpResponse makeTicket(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    // Channel tickets are handled elsewhere; the checks below are for groups only.
    if (a.text("kind") == QLatin1String("channel"))
        return makeChannelTicket(s, call);
    if (a.text("kind") != QLatin1String("group"))
        argsError(QStringLiteral("kind must be group or channel"));
    Group &g = groupFor(s, a.text("id"));
    const QString to = a.text("to");
    if (!g.members.contains(me))
        refuse("还不在这个群里");
    if (!policyAllows(GroupRules::of(g.ex).invite, roleIn(g, me)))
        throw ApiError{Err::NoPermission, QStringLiteral("the invite policy does not allow it")};
    // The chat the card goes to must be one the maker is in.
    if (to.startsWith(QLatin1String("u:"))) {
        // mid(2) cuts off the "u:" or "g:" mark, so "u:42" looks up user 42. A person need only
        // exist, while a group must have the maker as a member.
        if (!s.db.users.contains(to.mid(2)))
            throw ApiError{Err::UserNotFound, to};
    } else if (to.startsWith(QLatin1String("g:"))) {
        const auto target = s.db.groups.constFind(to.mid(2));
        if (target == s.db.groups.constEnd() || !target->members.contains(me))
            throw ApiError{Err::NoPermission, QStringLiteral("the maker is not in that chat")};
    } else {
        argsError(QStringLiteral("to must start with u: or g:"));
    }
    // The random code is both the ticket and its key in the table. The destination is stored with
    // its mark, the form that ticketFor compares against.
    InviteTicket t{randomCode(32), QStringLiteral("group"), g.groupID, to, me, s.nowMs() + kTicketLifeMs};
    s.db.tickets.insert(t.ticket, t);
    s.db.saveTicket(t);
    return s.ok(json::object{{"ticket", jstr(t.ticket)}});
}

// The ticket the asker may redeem; "没有这条邀请" for any other.
const InviteTicket &ticketFor(DevServerPrivate &s, const QString &ticket, const QString &me)
{
    const auto it = s.db.tickets.constFind(ticket);
    if (it == s.db.tickets.constEnd())
        refuse("没有这条邀请");
    // A ticket sent to a person fits that user only. One sent to a group fits whoever is in that
    // group when they redeem it, so someone who has left the chat since can no longer use it.
    const bool mine = it->to == QStringLiteral("u:") + me
                      || (it->to.startsWith(QLatin1String("g:"))
                          && s.db.groups.value(it->to.mid(2)).members.contains(me));
    if (!mine)
        refuse("没有这条邀请");
    // Comes after the test above, so only a person the ticket was meant for learns that it existed
    // and has run out.
    if (it->expires <= s.nowMs())
        refuse("邀请已失效，需要重新邀请");
    return *it;
}

HttpResponse ticketInfo(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    const InviteTicket &t = ticketFor(s, call.args().text("ticket"), me);
    if (t.kind == QLatin1String("channel"))
        return answerChannelTicket(s, t, me, false);
    const Group &g = groupFor(s, t.id);
    // Looking changes nothing: the user does not join, and the ticket stays as it was.
    return s.ok(json::object{{"group", previewJson(g, me)}});
}

HttpResponse ticketAccept(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    // A copy rather than the reference that ticketFor returns, so the values stay good while the
    // steps below change the service's data.
    const InviteTicket t = ticketFor(s, call.args().text("ticket"), me);
    if (t.kind == QLatin1String("channel"))
        return answerChannelTicket(s, t, me, true);
    Group &g = groupFor(s, t.id);
    // A user who is in the group already gets the preview and no error, so opening the same card
    // twice does no harm and sends no second notice.
    if (!g.members.contains(me)) {
        if (!g.members.contains(t.maker))
            refuse("邀请人已经不在这个群里");
        // A ticket outlives a removal: a removed member comes back only against an offer
        // the ticket's maker registered for them since, and the offer is spent by it.
        if (g.removed.contains(me)) {
            const QString key = g.groupID + QLatin1Char('|') + t.maker + QLatin1Char('|') + me;
            const auto offer = s.db.offers.constFind(key);
            if (offer == s.db.offers.constEnd() || offer->expires <= s.nowMs())
                refuse("你被移出过这个群，需要群成员重新邀请");
            // Each return after a removal costs one offer, so a second removal needs a second
            // offer. The ticket itself is not used up and serves others in the chat until it
            // expires.
            s.db.offers.remove(key);
            s.db.dropOffer(key);
        }
        join(s, g, me);
        s.db.saveGroup(g);
        noticeToMembers(s, g, note::MemberEnter, me,
                        json::object{{"entrantUser", s.userJson(s.db.users.value(me))}});
    }
    // Built after the join, so the count includes the new member and joined is true.
    return s.ok(json::object{{"group", previewJson(g, me)}});
}

} // namespace

// Steps that call refuse or groupFor must be registered inside service(), or the ServiceRefusal
// would leave the handler uncaught. The /api/group routes throw ApiError and go in without the
// wrapper.
void registerSocialGroupRoutes(RouteTable &table)
{
    const auto post = [&table](const char *path, RouteHandler handler) {
        table.add("POST", QString::fromLatin1(path), Auth::ImToken, std::move(handler));
    };
    post("/api/group/get_joined_group_list", joinedGroups);
    post("/api/group/get_incremental_join_groups", incrementalRoute(kJoinedGroups, true));
    post("/api/group/get_full_join_group_ids", fullIDsRoute(kJoinedGroups, "groupIDs"));
    post("/api/group/get_incremental_group_members_batch", incrementalMembersBatch);
    post("/api/group/get_groups_info", groupsInfo);
    post("/api/group/get_group_member_list", memberList);
    post("/api/group/create_group", createGroup);
    post("/api/group/set_group_info", setGroupInfo);
    post("/api/group/mute_group", [](DevServerPrivate &s, const RouteCall &c) { return muteGroup(s, c, true); });
    post("/api/group/cancel_mute_group",
         [](DevServerPrivate &s, const RouteCall &c) { return muteGroup(s, c, false); });
    post("/api/group/mute_group_member", [](DevServerPrivate &s, const RouteCall &c) { return muteMember(s, c, true); });
    post("/api/group/cancel_mute_group_member",
         [](DevServerPrivate &s, const RouteCall &c) { return muteMember(s, c, false); });
    post("/api/group/set_group_member_info", setMemberInfo);
    post("/api/group/quit_group", quitGroup);
    post("/api/group/dismiss_group", dismissGroup);
    post("/api/group/invite_user_to_group", inviteUsers);
    post("/svc/group/kick_member", service(kickMember));
    post("/svc/group/invite_offer", service(inviteOffer));
    post("/svc/group/invite_accept", service(inviteAccept));
    post("/svc/group/link", service(groupLink));
    post("/svc/group/link/reset",
         service([](DevServerPrivate &s, const RouteCall &c) { return ownerLinkStep(s, c, QStringLiteral("reset")); }));
    post("/svc/group/mode",
         service([](DevServerPrivate &s, const RouteCall &c) { return ownerLinkStep(s, c, QStringLiteral("mode")); }));
    post("/svc/group/history", service([](DevServerPrivate &s, const RouteCall &c) {
             return ownerLinkStep(s, c, QStringLiteral("history"));
         }));
    post("/svc/group/public/info", service(publicInfo));
    post("/svc/group/public/join", service(publicJoin));
    post("/svc/invite/ticket", service(makeTicket));
    post("/svc/invite/ticket/info", service(ticketInfo));
    post("/svc/invite/ticket/accept", service(ticketAccept));
}

} // namespace devserver
