/*
 * Recognises group invitations in chat messages, words their preview line, and reads the preview
 * record of a group. isGroupInvite and groupInvitePreview both rely on groupInvitePayload, which
 * yields a payload only for a JSON object with a group ID.
 */
#include "services/group_invite.h"

#include "core/json.h"
#include "core/lang.h"

namespace mv {

std::optional<GroupInvitePayload> groupInvitePayload(const QString &text)
{
    const std::optional<json::value> v = parseJson(text);
    if (!v || !v->is_object())
        return std::nullopt;
    json::object o = jsonMap(*v);
    // Unwraps one level: {"content":"{\"groupID\":\"g1\"}"} gives g1. Inner text that does not
    // parse ends the attempt, while an inner value other than an object leaves the outer object in
    // use.
    if (jsonAt(o, "groupID").is_null() && jsonAt(o, "content").is_string()) {
        const std::optional<json::value> inner = parseJson(jsonText(o, "content"));
        if (!inner)
            return std::nullopt;
        if (inner->is_object())
            o = jsonMap(*inner);
    }
    GroupInvitePayload p;
    p.groupID = jsonText(o, "groupID");
    if (p.groupID.isEmpty())
        return std::nullopt;
    p.name = jsonText(o, "name");
    p.face = jsonText(o, "face");
    p.members = jsonInt(o, "members");
    // A public group without a code is not open, so its preview uses the ordinary invitation
    // wording.
    p.open = jsonAt(o, "public").is_bool() && jsonAt(o, "public").get_bool() && !jsonText(o, "code").isEmpty();
    return p;
}

bool isGroupJoin(const TextMessage &message) { return message.serviceKind() == QLatin1String("group_join"); }

bool isGroupInvite(const TextMessage &message)
{
    // This has to come first: a join message whose text also parses as a payload would otherwise
    // count as an invitation.
    if (isGroupJoin(message))
        return false;
    if (message.serviceKind() == QLatin1String("group_invite"))
        return true;
    return groupInvitePayload(message.text()).has_value();
}

QString groupInvitePreview(const TextMessage &message, bool sentByMe)
{
    // The payload can be absent here, because isGroupInvite accepts the service kind alone; the
    // generic name then stands in.
    const std::optional<GroupInvitePayload> p = groupInvitePayload(message.text());
    const QString name = p && !p->name.isEmpty() ? p->name : L(QStringLiteral("群聊"));
    if (p && p->open)
        return L(QStringLiteral("[公开群] %s"), name);
    return sentByMe ? L(QStringLiteral("进群邀请：%s"), name) : L(QStringLiteral("邀请你加入 %s"), name);
}

GroupInvite GroupInvite::fromJson(const json::object &o)
{
    GroupInvite g;
    g.groupID = jsonText(o, "groupID");
    g.name = jsonText(o, "name");
    g.face = jsonText(o, "face");
    g.intro = jsonText(o, "intro");
    g.members = jsonInt(o, "members");
    g.joined = jsonAt(o, "joined").is_bool() && jsonAt(o, "joined").get_bool();
    return g;
}

QString GroupInvite::title() const
{
    const QString t = name.trimmed();
    return t.isEmpty() ? L(QStringLiteral("群聊")) : t;
}

} // namespace mv
