/*
 * Sends one JSON object per call to a path of the invite service through mvService and turns the
 * reply into a typed result. Ticket calls end in targetOf, calls about a group's link in linkStep
 * and GroupLinkState::fromJson, and calls by public code read the reply directly. The session is
 * the only state, and each request works on its own copy of it.
 */
#include "services/invite_api.h"

#include "core/chat_api_exception.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/lang.h"

namespace mv {

namespace {

// Channel and group are read independently: a part that is missing or not an object leaves its
// optional empty, so callers have to test both.
InviteTarget targetOf(const json::object &reply)
{
    InviteTarget t;
    if (const json::object *c = jsonAt(reply, "channel").if_object())
        t.channel = ChannelInfo::fromJson(*c);
    if (const json::object *g = jsonAt(reply, "group").if_object())
        t.group = GroupInvite::fromJson(*g);
    return t;
}

json::object one(std::string_view key, const QString &value)
{
    json::object o;
    o[key] = jstr(value);
    return o;
}

// Takes its arguments by value because they must live in the coroutine's frame while the request
// is pending. The link methods are plain functions that return this task, so it holds no pointer
// to the InviteApi.
QCoro::Task<GroupLinkState> linkStep(Session session, QString path, json::object body)
{
    const json::object reply = co_await mvService(session, path, std::move(body));
    co_return GroupLinkState::fromJson(reply);
}

} // namespace

GroupLinkState GroupLinkState::fromJson(const json::object &o)
{
    GroupLinkState s;
    s.code = jsonText(o, "code");
    // The two flags default in opposite directions: history is off only on an explicit false,
    // public is on only on an explicit true. An empty object therefore gives history true and
    // isPublic false, the same as the member defaults.
    s.history = !(jsonAt(o, "history").is_bool() && !jsonAt(o, "history").get_bool());
    s.isPublic = jsonAt(o, "public").is_bool() && jsonAt(o, "public").get_bool();
    return s;
}

QCoro::Task<QString> InviteApi::ticket(QString id, QString kind, QString to) const
{
    // The copy lives in the coroutine's frame, so nothing after this line reads the InviteApi
    // itself. The other coroutines of this class do the same.
    const Session session = m_session;
    json::object body;
    body["kind"] = jstr(kind);
    body["id"] = jstr(id);
    body["to"] = jstr(to);
    const json::object reply = co_await mvService(session, QStringLiteral("/invite/ticket"), std::move(body));
    const QString made = jsonText(reply, "ticket");
    // A successful reply without a ticket is turned into an exception, so a caller that gets a
    // value can rely on it not being empty.
    if (made.isEmpty())
        throw ChatApiException(L(QStringLiteral("请求失败")));
    co_return made;
}

QCoro::Task<InviteTarget> InviteApi::ticketInfo(QString ticket) const
{
    const Session session = m_session;
    const json::object reply = co_await mvService(session, QStringLiteral("/invite/ticket/info"), one("ticket", ticket));
    co_return targetOf(reply);
}

QCoro::Task<InviteTarget> InviteApi::ticketAccept(QString ticket) const
{
    const Session session = m_session;
    const json::object reply = co_await mvService(session, QStringLiteral("/invite/ticket/accept"), one("ticket", ticket));
    co_return targetOf(reply);
}

QCoro::Task<GroupLinkState> InviteApi::groupLink(QString groupID) const
{
    return linkStep(m_session, QStringLiteral("/group/link"), one("groupID", groupID));
}

QCoro::Task<GroupLinkState> InviteApi::groupReset(QString groupID) const
{
    return linkStep(m_session, QStringLiteral("/group/link/reset"), one("groupID", groupID));
}

QCoro::Task<GroupLinkState> InviteApi::groupMode(QString groupID, bool isPublic) const
{
    json::object body = one("groupID", groupID);
    body["public"] = isPublic;
    return linkStep(m_session, QStringLiteral("/group/mode"), std::move(body));
}

QCoro::Task<bool> InviteApi::groupHistory(QString groupID, bool history) const
{
    const Session session = m_session;
    json::object body = one("groupID", groupID);
    body["history"] = history;
    const json::object reply = co_await mvService(session, QStringLiteral("/group/history"), std::move(body));
    // The result is the reply's setting, not the argument. It follows the rule of
    // GroupLinkState::fromJson: anything but an explicit false counts as on.
    co_return !(jsonAt(reply, "history").is_bool() && !jsonAt(reply, "history").get_bool());
}

QCoro::Task<GroupInvite> InviteApi::groupPublicInfo(QString code) const
{
    const Session session = m_session;
    const json::object reply = co_await mvService(session, QStringLiteral("/group/public/info"), one("code", code));
    co_return GroupInvite::fromJson(reply);
}

QCoro::Task<QString> InviteApi::groupPublicJoin(QString code) const
{
    const Session session = m_session;
    const json::object reply = co_await mvService(session, QStringLiteral("/group/public/join"), one("code", code));
    // Unlike ticket(), this passes an empty ID on to the caller instead of throwing.
    co_return jsonText(reply, "groupID");
}

} // namespace mv
