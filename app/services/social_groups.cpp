// SocialApi: groups (listing, finding, creating, settings, notice, muting the group) and
// group invitations. Settings writes run one at a time per group and apply only what
// changed to a fresh read, so that two admins saving different settings both keep theirs.

#include "services/social_api_p.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"

#include <QRandomGenerator>

namespace mv {

namespace {

// Together with kGroupPages this caps groups() at 10 × 100 = 1000 entries; a longer list is cut
// there without an error.
constexpr int kGroupPage = 100;
constexpr int kGroupPages = 10;

// A read of its own (never joined to a running one): the base of a write.
QCoro::Task<std::optional<GroupRoom>> freshGroup(social::StatePtr st, QString groupID)
{
    json::object body = social::jsonWith("groupIDs", social::textArray(QStringList(1, groupID)));
    const json::object reply =
        co_await SocialApi::send(Endpoints::im(QStringLiteral("/group/get_groups_info")), std::move(body), st->session.token);
    for (const json::object &o : mapList(reply, {"groupInfos", "groups"})) {
        // The ID is compared even though only one group was asked for, so an entry for another
        // group can never become the base of a write.
        if (jsonText(o, "groupID") == groupID)
            co_return groupFrom(o);
    }
    // "Not in the reply" is a normal result, for which applyChange uses its fallback; a failed
    // request throws instead.
    co_return std::nullopt;
}

// Only fields that hold a value get a key, so a field left unset is not mentioned to the server at
// all.
json::object infoSetBody(const QString &groupID, const SocialApi::GroupInfoSet &info)
{
    // A blank introduction or notice goes out as one space, never as an empty string: "  " becomes
    // " ", and " hi " becomes "hi". The name is only trimmed.
    const auto noticeText = [](const QString &t) {
        const QString trimmed = t.trimmed();
        return trimmed.isEmpty() ? QStringLiteral(" ") : trimmed;
    };
    json::object set;
    set["groupID"] = jstr(groupID);
    if (info.name)
        set["groupName"] = jstr(info.name->trimmed());
    if (info.introduction)
        set["introduction"] = jstr(noticeText(*info.introduction));
    if (info.notification)
        set["notification"] = jstr(noticeText(*info.notification));
    if (info.faceURL)
        set["faceURL"] = jstr(*info.faceURL);
    if (info.ex)
        set["ex"] = jstr(*info.ex);
    // This tests whether the optional is set, not its number, so a 0 is still sent.
    if (info.applyMemberFriend)
        set["applyMemberFriend"] = *info.applyMemberFriend;
    if (info.lookMemberInfo)
        set["lookMemberInfo"] = *info.lookMemberInfo;
    return social::jsonWith("groupInfoForSet", std::move(set));
}

// Applies a change to a fresh read of the group, in the group's queue.
QCoro::Task<GroupRoom> applyChange(social::StatePtr st, QString groupID, GroupChange change, GroupRoom fallback)
{
    // This local pointer is what keeps the gate alive, because the table holds only weak ones. It
    // is declared before the hold so that it is destroyed after it.
    const std::shared_ptr<SerialGate> gate = social::groupWriteGate(groupID);
    // The lock comes before the read. If it came after, two callers could start from the same
    // base, and the later write would put back the extra data the earlier one had just replaced.
    const SerialGate::Hold hold = co_await gate->lock();
    std::optional<GroupRoom> fresh;
    // Failures of the read leave here as ChatApiException, whatever their first type, and nothing
    // has been written by then.
    try {
        fresh = co_await freshGroup(st, groupID);
    } catch (const ChatApiException &) {
        throw;
    } catch (...) {
        throw ChatApiException(L(QStringLiteral("暂时连不上")));
    }
    // The fallback counts only when the read succeeded but did not list the group.
    const GroupRoom base = fresh.value_or(fallback);
    const GroupRoom next = change.appliedTo(base);
    SocialApi::GroupInfoSet info;
    // The extra data is one text, written whole on every change, even one that touches only the
    // notice. That is why it must be built on the fresh read.
    info.ex = encodeGroupExtra(next);
    // Fields outside the extra data are sent only if this change touches them, so a newer picture
    // or notice from someone else is left alone.
    if (change.faceURL)
        info.faceURL = next.faceURL;
    if (change.notification)
        info.notification = next.notification;
    if (change.memberPrivacy) {
        // The two flags run in opposite directions: 0 allows adding friends, while 1 hides the
        // other members.
        info.applyMemberFriend = next.membersCanAddFriend() ? 0 : 1;
        info.lookMemberInfo = next.hidesOtherMembers() ? 1 : 0;
    }
    // The room returned is the one computed above, not a second read; if this call throws, the
    // caller gets no room.
    co_await social::im(st, QStringLiteral("/group/set_group_info"), infoSetBody(groupID, info));
    co_return next;
}

} // namespace

// Callers that overlap on one group share a gate, whichever SocialApi object they use, since the
// table is static. The table has no lock of its own, so calls must not run in parallel on several
// threads.
std::shared_ptr<SerialGate> social::groupWriteGate(const QString &groupID)
{
    static QHash<QString, std::weak_ptr<SerialGate>> gates;
    // An unknown ID yields an empty weak pointer, so "never seen" and "already expired" both end
    // up as null here.
    std::shared_ptr<SerialGate> gate = gates.value(groupID).lock();
    if (!gate) {
        // Sweeping whenever a gate is created keeps the table from growing with every group ever
        // edited.
        gates.removeIf([](const auto &entry) { return entry.value().expired(); });
        gate = std::make_shared<SerialGate>();
        gates.insert(groupID, gate);
    }
    return gate;
}

QCoro::Task<QList<GroupRoom>> SocialApi::groups()
{
    // The state is a parameter, not a capture: parameters are kept in the coroutine frame, while
    // captures would die with the temporary lambda at the end of this statement. The other methods
    // built this way rely on the same thing.
    return [](social::StatePtr st) -> QCoro::Task<QList<GroupRoom>> {
        QList<GroupRoom> out;
        for (int n = 1; n <= kGroupPages; ++n) {
            json::object pagination;
            pagination["pageNumber"] = n;
            pagination["showNumber"] = kGroupPage;
            json::object body;
            body["fromUserID"] = jstr(st->session.userID);
            body["pagination"] = std::move(pagination);
            const json::object reply = co_await social::im(st, QStringLiteral("/group/get_joined_group_list"), std::move(body));
            const std::vector<json::object> page = mapList(reply, {"groups"});
            for (const json::object &o : page)
                out.append(groupFrom(o));
            // A short page is the last one: 230 groups take three requests (100, 100, 30), and
            // exactly 200 also take three, the last one empty.
            if (page.size() < size_t(kGroupPage))
                break;
        }
        co_return out;
    }(m_state);
}

QCoro::Task<std::optional<GroupRoom>> SocialApi::findGroup(QString groupID)
{
    return [](social::StatePtr st, QString groupID) -> QCoro::Task<std::optional<GroupRoom>> {
        const QString id = groupID.trimmed();
        // A blank ID is answered without a request.
        if (id.isEmpty())
            co_return std::nullopt;
        json::object body = social::jsonWith("groupIDs", social::textArray(QStringList(1, id)));
        const json::object reply = co_await social::im(st, QStringLiteral("/group/get_groups_info"), std::move(body));
        for (const json::object &o : mapList(reply, {"groupInfos", "groups"})) {
            if (jsonText(o, "groupID") == id)
                co_return groupFrom(o);
        }
        co_return std::nullopt;
    }(m_state, std::move(groupID));
}

QCoro::Task<GroupRoom> SocialApi::createGroup(QStringList memberUserIDs, QString name)
{
    return [](social::StatePtr st, QStringList memberUserIDs, QString name) -> QCoro::Task<GroupRoom> {
        json::object ex;
        // Picks a number from 0 to 6.
        ex["color"] = QRandomGenerator::global()->bounded(7);
        ex["privacy"] = "open";
        ex["invite"] = "admin";
        json::object info;
        info["groupName"] = jstr(name.trimmed());
        info["notification"] = "";
        info["introduction"] = "";
        info["faceURL"] = "";
        info["ex"] = jstr(toJsonText(ex));
        info["groupType"] = 2;
        info["needVerification"] = 0;
        // These two zeros are what applyChange writes when members can add friends and others are
        // not hidden.
        info["lookMemberInfo"] = 0;
        info["applyMemberFriend"] = 0;
        json::object body;
        body["memberUserIDs"] = social::textArray(memberUserIDs);
        body["adminUserIDs"] = json::array();
        body["ownerUserID"] = jstr(st->session.userID);
        body["groupInfo"] = std::move(info);
        const json::object reply = co_await social::im(st, QStringLiteral("/group/create_group"), std::move(body));
        // The room is built from the server's answer, not from the request, so a reply without
        // this object cannot be used.
        const json::object *group = jsonAt(reply, "groupInfo").if_object();
        if (!group)
            throw ChatApiException(L(QStringLiteral("服务器没有返回群信息")));
        co_return groupFrom(*group);
    }(m_state, std::move(memberUserIDs), std::move(name));
}

QCoro::Task<void> SocialApi::setGroupInfo(QString groupID, GroupInfoSet info)
{
    // Sends the given fields directly, with no gate and no fresh read. Changes to settings go
    // through saveGroupPrefs or changeGroup, which have both.
    return [](social::StatePtr st, QString groupID, GroupInfoSet info) -> QCoro::Task<void> {
        co_await social::im(st, QStringLiteral("/group/set_group_info"), infoSetBody(groupID, info));
    }(m_state, std::move(groupID), std::move(info));
}

QCoro::Task<GroupRoom> SocialApi::saveGroupPrefs(GroupRoom base, GroupRoom edited)
{
    const QString groupID = base.groupID;
    // Comparing the two copies keeps only what the user edited, so untouched settings come from
    // the fresh read.
    GroupChange change = GroupChange::between(base, edited);
    // Name, introduction and notice are not settings.
    change.notification.reset();
    return applyChange(m_state, groupID, std::move(change), std::move(edited));
}

QCoro::Task<GroupRoom> SocialApi::changeGroup(QString groupID, GroupChange change)
{
    // If the read does not list the group, the change is applied to a room that has nothing but
    // its ID.
    GroupRoom fallback;
    fallback.groupID = groupID;
    return applyChange(m_state, std::move(groupID), std::move(change), std::move(fallback));
}

QCoro::Task<GroupRoom> SocialApi::setGroupNotice(GroupRoom group, QList<NoticeImage> images, QString text)
{
    return [](social::StatePtr st, GroupRoom group, QList<NoticeImage> images, QString text) -> QCoro::Task<GroupRoom> {
        GroupChange change;
        // Clearing the notice still sets this field, so the write happens and carries the single
        // space from infoSetBody.
        change.notification = text.trimmed();
        // Only the first nine images are kept: twelve become nine, four stay four.
        change.noticeImages = images.mid(0, 9);
        const GroupRoom written = co_await applyChange(st, group.groupID, change, group);
        // The result starts from the caller's copy; of the room just written, only the pins are
        // taken over.
        GroupRoom out = group;
        out.notification = *change.notification;
        out.settings.noticeImages = *change.noticeImages;
        // Time and author are filled in from the local clock and session, as the write's reply is
        // not read.
        out.notificationAt = nowMs();
        out.notificationBy = st->session.userID;
        out.settings.pins = written.settings.pins;
        co_return out;
    }(m_state, std::move(group), std::move(images), std::move(text));
}

QCoro::Task<void> SocialApi::setGroupMuted(QString groupID, bool muted)
{
    return [](social::StatePtr st, QString groupID, bool muted) -> QCoro::Task<void> {
        const QString path = muted ? QStringLiteral("/group/mute_group") : QStringLiteral("/group/cancel_mute_group");
        co_await social::im(st, path, social::jsonWith("groupID", jstr(groupID)));
    }(m_state, std::move(groupID), muted);
}

QCoro::Task<void> SocialApi::inviteToGroup(QString groupID, QStringList userIDs)
{
    return [](social::StatePtr st, QString groupID, QStringList userIDs) -> QCoro::Task<void> {
        json::object body;
        body["groupID"] = jstr(groupID);
        body["reason"] = "";
        body["invitedUserIDs"] = social::textArray(userIDs);
        co_await social::im(st, QStringLiteral("/group/invite_user_to_group"), std::move(body));
    }(m_state, std::move(groupID), std::move(userIDs));
}

QCoro::Task<void> SocialApi::offerGroupInvite(QString groupID, QString inviteeID)
{
    return [](social::StatePtr st, QString groupID, QString inviteeID) -> QCoro::Task<void> {
        json::object body;
        body["groupID"] = jstr(groupID);
        body["inviteeID"] = jstr(inviteeID);
        // userID is the caller in both halves of an invitation: when A invites B, the offer has
        // userID A and inviteeID B, and the acceptance has userID B and inviterID A.
        body["userID"] = jstr(st->session.userID);
        co_await social::own(st, QStringLiteral("/group/invite_offer"), std::move(body));
    }(m_state, std::move(groupID), std::move(inviteeID));
}

QCoro::Task<void> SocialApi::acceptGroupInvite(QString groupID, QString inviterID)
{
    return [](social::StatePtr st, QString groupID, QString inviterID) -> QCoro::Task<void> {
        json::object body;
        body["groupID"] = jstr(groupID);
        body["inviterID"] = jstr(inviterID);
        body["userID"] = jstr(st->session.userID);
        co_await social::own(st, QStringLiteral("/group/invite_accept"), std::move(body));
    }(m_state, std::move(groupID), std::move(inviterID));
}

} // namespace mv
