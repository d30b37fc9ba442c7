/*
 * Reads a channel record from the service's JSON, writes it back in the same keys, and answers
 * simple questions about it. Reading is lenient: fields of the wrong kind do not reject the
 * record. toJson() leaves out some fields at their empty value, and fromJson() reads their absence
 * as that value, so a new field has to be added to both.
 */
#include "services/channel_info.h"

#include "core/json.h"
#include "core/lang.h"
#include "services/cards.h"

#include <QRegularExpression>

namespace mv {

ChannelInfo ChannelInfo::fromJson(const json::object &o)
{
    const auto isTrue = [&](std::string_view key) { return jsonAt(o, key).is_bool() && jsonAt(o, key).get_bool(); };
    // Only an explicit false switches these off. A missing key, or one that is not a boolean,
    // leaves forwarding and reacting allowed, in line with the field defaults; isTrue leans the
    // other way.
    const auto notFalse = [&](std::string_view key) { return !(jsonAt(o, key).is_bool() && !jsonAt(o, key).get_bool()); };
    ChannelInfo c;
    c.id = jsonText(o, "id");
    c.name = jsonText(o, "name");
    c.about = jsonText(o, "about");
    c.face = jsonText(o, "face");
    c.isPublic = isTrue("public");
    c.forward = notFalse("forward");
    c.react = notFalse("react");
    c.subs = jsonInt(o, "subs");
    c.seq = jsonInt(o, "seq");
    c.ver = jsonInt(o, "ver");
    c.pin = jsonInt(o, "pin");
    c.pinText = jsonText(o, "pinText");
    c.pinKind = jsonText(o, "pinKind");
    c.at = jsonInt(o, "at");
    c.role = jsonText(o, "role");
    c.muted = isTrue("muted");
    c.read = jsonInt(o, "read");
    c.unread = jsonInt(o, "unread");
    c.invite = jsonText(o, "invite");
    // A negative time becomes 0, the value toJson() leaves out.
    c.joinedAt = std::max<int64_t>(jsonInt(o, "joinedAt"), 0);
    c.banned = isTrue("banned");
    return c;
}

json::object ChannelInfo::toJson() const
{
    json::object o;
    o["id"] = jstr(id);
    o["name"] = jstr(name);
    o["about"] = jstr(about);
    o["face"] = jstr(face);
    o["public"] = isPublic;
    o["forward"] = forward;
    o["react"] = react;
    o["subs"] = subs;
    o["seq"] = seq;
    o["ver"] = ver;
    o["pin"] = pin;
    o["pinText"] = jstr(pinText);
    o["pinKind"] = jstr(pinKind);
    o["at"] = at;
    o["role"] = jstr(role);
    o["muted"] = muted;
    o["read"] = read;
    o["unread"] = unread;
    if (!invite.isEmpty())
        o["invite"] = jstr(invite);
    if (joinedAt > 0)
        o["joinedAt"] = joinedAt;
    // Written only when set, as a missing key reads back as false.
    if (banned)
        o["banned"] = true;
    return o;
}

QString ChannelInfo::title() const
{
    const QString t = name.trimmed();
    return t.isEmpty() ? L(QStringLiteral("频道")) : t;
}

// Owners count as joined too, so mine() implies joined(). An unknown or empty role means not a
// member.
bool ChannelInfo::joined() const { return role == QLatin1String("owner") || role == QLatin1String("sub"); }

bool ChannelInfo::mine() const { return role == QLatin1String("owner"); }

QString ChannelInfo::link() const { return isPublic && !invite.isEmpty() ? mvChannelLinkOf(invite) : QString(); }

} // namespace mv
