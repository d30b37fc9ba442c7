// SocialApi: group members (pages with custom IDs, every member), roles, mutes, removal,
// leaving and dissolving a group.

#include "services/social_api_p.h"

#include "core/endpoints.h"

namespace mv {

namespace {

// A page with fewer entries than this is taken by allMembers as the last one, so the size that is
// asked for and the size that is compared must stay the same constant.
constexpr int kAllPageSize = 1000;
// Bounds the walk of allMembers: 100 pages of 1000 entries make 100000 members, and a longer list
// comes back cut there without an error.
constexpr int kAllPages = 100;

json::object groupUserBody(const QString &groupID, const QString &userID)
{
    json::object body;
    body["groupID"] = jstr(groupID);
    body["userID"] = jstr(userID);
    return body;
}

// Makes one request for the page and a second one for the custom IDs of its members. The second
// asks only for IDs not cached yet, and since customIDsOf swallows its errors, a failing alias
// service leaves custom IDs empty instead of losing the page.
QCoro::Task<SocialApi::MemberPage> pageOf(social::StatePtr st, QString groupID, int number, int size)
{
    json::object pagination;
    pagination["pageNumber"] = number;
    pagination["showNumber"] = size;
    json::object body;
    body["groupID"] = jstr(groupID);
    body["pagination"] = std::move(pagination);
    const json::object reply = co_await social::im(st, QStringLiteral("/group/get_group_member_list"), std::move(body));
    SocialApi::MemberPage page;
    QStringList ids;
    // A reply whose "members" is not an array gives an empty page, not an error; the total is
    // still read.
    if (jsonAt(reply, "members").is_array()) {
        for (const json::object &o : mapList(reply, {"members"})) {
            page.members.append(GroupMember::fromJson(o));
            ids.append(page.members.last().userID);
        }
    }
    page.total = asInt(jsonAt(reply, "total"));
    if (!ids.isEmpty()) {
        const QHash<QString, QString> customs = co_await social::customIDsOf(st, ids, false);
        for (GroupMember &m : page.members)
            m.customID = customs.value(m.userID);
    }
    co_return page;
}

} // namespace

QCoro::Task<SocialApi::MemberPage> SocialApi::memberPage(QString groupID, int pageNumber, int pageSize)
{
    return pageOf(m_state, std::move(groupID), pageNumber, pageSize);
}

// Gives the first page only: of 250 members it asks for the first 100. Use allMembers where the
// whole list matters.
QCoro::Task<QList<GroupMember>> SocialApi::members(QString groupID)
{
    // The lambda captures nothing and gets the state as a parameter: parameters are kept in the
    // coroutine frame, while captures would die with the temporary closure at the end of this
    // statement. It also keeps the running task from touching this. The other methods follow the
    // same pattern.
    return [](social::StatePtr st, QString groupID) -> QCoro::Task<QList<GroupMember>> {
        const MemberPage page = co_await pageOf(st, groupID, 1, 100);
        co_return page.members;
    }(m_state, std::move(groupID));
}

QCoro::Task<QList<GroupMember>> SocialApi::allMembers(QString groupID)
{
    return [](social::StatePtr st, QString groupID) -> QCoro::Task<QList<GroupMember>> {
        QList<GroupMember> all;
        for (int n = 1; n <= kAllPages; ++n) {
            const MemberPage page = co_await pageOf(st, groupID, n, kAllPageSize);
            all += page.members;
            // Either sign ends the walk. With 2500 members the third page is short with 500; with
            // exactly 2000 no page is short, and the total stops it after page two without asking
            // for an empty third.
            if (page.members.size() < kAllPageSize || all.size() >= page.total)
                break;
        }
        co_return all;
    }(m_state, std::move(groupID));
}

QCoro::Task<void> SocialApi::setMemberRole(QString groupID, QString userID, bool makeAdmin)
{
    return [](social::StatePtr st, QString groupID, QString userID, bool makeAdmin) -> QCoro::Task<void> {
        json::object entry = groupUserBody(groupID, userID);
        // The level is absolute, 60 for an admin and 20 otherwise, so repeating a call sends the
        // same state again and toggles nothing.
        entry["roleLevel"] = makeAdmin ? 60 : 20;
        json::array list;
        list.push_back(std::move(entry));
        co_await social::im(st, QStringLiteral("/group/set_group_member_info"), social::jsonWith("members", std::move(list)));
    }(m_state, std::move(groupID), std::move(userID), makeAdmin);
}

// The duration is sent as given, with no range check here.
QCoro::Task<void> SocialApi::muteMember(QString groupID, QString userID, int64_t seconds)
{
    return [](social::StatePtr st, QString groupID, QString userID, int64_t seconds) -> QCoro::Task<void> {
        json::object body = groupUserBody(groupID, userID);
        body["mutedSeconds"] = seconds;
        co_await social::im(st, QStringLiteral("/group/mute_group_member"), std::move(body));
    }(m_state, std::move(groupID), std::move(userID), seconds);
}

QCoro::Task<void> SocialApi::unmuteMember(QString groupID, QString userID)
{
    return [](social::StatePtr st, QString groupID, QString userID) -> QCoro::Task<void> {
        co_await social::im(st, QStringLiteral("/group/cancel_mute_group_member"), groupUserBody(groupID, userID));
    }(m_state, std::move(groupID), std::move(userID));
}

QCoro::Task<void> SocialApi::kickMember(QString groupID, QString userID)
{
    return [](social::StatePtr st, QString groupID, QString userID) -> QCoro::Task<void> {
        // Not built with groupUserBody, because here "userID" is the member who removes and
        // "kickedUserID" the one who is removed. Swapping them would name the wrong person.
        json::object body;
        body["groupID"] = jstr(groupID);
        body["kickedUserID"] = jstr(userID);
        body["userID"] = jstr(st->session.userID);
        co_await social::own(st, QStringLiteral("/group/kick_member"), std::move(body));
    }(m_state, std::move(groupID), std::move(userID));
}

QCoro::Task<void> SocialApi::quitGroup(QString groupID)
{
    return [](social::StatePtr st, QString groupID) -> QCoro::Task<void> {
        // The user is taken from the session, so this can only name the signed-in member; removing
        // someone else is kickMember's task.
        co_await social::im(st, QStringLiteral("/group/quit_group"), groupUserBody(groupID, st->session.userID));
    }(m_state, std::move(groupID));
}

QCoro::Task<void> SocialApi::dismissGroup(QString groupID)
{
    return [](social::StatePtr st, QString groupID) -> QCoro::Task<void> {
        json::object body;
        body["groupID"] = jstr(groupID);
        body["deleteMember"] = true;
        co_await social::im(st, QStringLiteral("/group/dismiss_group"), std::move(body));
    }(m_state, std::move(groupID));
}

} // namespace mv
