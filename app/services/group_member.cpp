/*
 * Reads a group member from the server's JSON and derives its display name, role label and mute
 * state. The mute methods all go through muteEndMs, so the raw muteEndTime, whose unit varies,
 * should not be compared with the clock directly.
 */
#include "services/group_member.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/mute_time.h"
#include "services/mv_id.h"

namespace mv {

namespace {

int64_t intOr(const json::value &v, int64_t fallback)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return int64_t(v.get_uint64());
    return parseIntText(jsonText(v)).value_or(fallback);
}

} // namespace

GroupMember GroupMember::fromJson(const json::object &o)
{
    GroupMember m;
    m.userID = jsonText(o, "userID");
    m.nickname = jsonText(o, "nickname");
    m.faceURL = jsonText(o, "faceURL");
    // A missing or unreadable role becomes 20, a plain member, rather than 0.
    m.roleLevel = intOr(jsonAt(o, "roleLevel"), 20);
    m.muteEndTime = intOr(jsonAt(o, "muteEndTime"), 0);
    return m;
}

QString GroupMember::publicID() const { return mvPublicId(customID, userID); }

QString GroupMember::title() const
{
    const QString name = nickname.trimmed();
    return name.isEmpty() ? publicID() : name;
}

QString GroupMember::roleLabel() const
{
    if (roleLevel >= 100)
        return L(QStringLiteral("群主"));
    // Roles are bands, not exact values: 60 to 99 is an admin, so 80 gets that label too.
    if (roleLevel < 60)
        return L(QStringLiteral("成员"));
    return L(QStringLiteral("管理员"));
}

int64_t GroupMember::muteEndMs() const
{
    if (muteEndTime < 1)
        return 0;
    // 1'700'000'000 is taken as seconds and becomes 1'700'000'000'000; that value itself passes
    // unchanged.
    return muteEndTime < 1'000'000'000'000 ? muteEndTime * 1000 : muteEndTime;
}

bool GroupMember::isMuted() const { return muteEndMs() > nowMs(); }

QString GroupMember::muteLabel() const { return muteStatus(muteEndMs()); }

} // namespace mv
