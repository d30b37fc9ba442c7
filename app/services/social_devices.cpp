// SocialApi: the device list kept in the own profile extras.

#include "services/social_api_p.h"

#include "core/clock.h"
#include "core/lang.h"

namespace mv {

namespace {

// The given device merged over its stored entry (when there is one).
LoginDevice merged(const LoginDevice &given, const std::optional<LoginDevice> &stored)
{
    // A given value wins; an empty one falls back to the stored value.
    const auto pick = [](const QString &mine, const QString &kept) { return mine.isEmpty() ? kept : mine; };
    LoginDevice d;
    d.id = given.id;
    d.at = given.at >= 1 ? given.at : nowMs();
    d.name = given.name.trimmed();
    if (d.name.isEmpty() && stored)
        d.name = stored->name;
    if (d.name.isEmpty())
        d.name = L(QStringLiteral("设备"));
    d.platform = given.platform;
    // This device's public address never goes into the world-readable profile (an
    // address an older version stored there is dropped); the country labels it.
    d.ip.clear();
    d.country = pick(given.country, stored ? stored->country : QString());
    d.os = pick(given.os, stored ? stored->os : QString());
    d.ver = pick(given.ver, stored ? stored->ver : QString());
    d.code = pick(given.code.trimmed(), stored ? stored->code : QString());
    if (d.code.isEmpty())
        d.code = deviceCodeOf(d.id);
    // The first sighting survives updates: stored first 1000 and given at 5000 keep first 1000,
    // while a new device starts with first equal to at, 5000.
    d.first = stored && stored->first >= 1 ? stored->first : d.at;
    // An empty alias means unchanged here, so clearing one takes renameDevice.
    d.alias = given.alias.trimmed();
    if (d.alias.isEmpty() && stored)
        d.alias = stored->alias;
    return d;
}

std::optional<ProfileChange> withDevices(QList<LoginDevice> devices)
{
    ProfileChange c;
    // An empty list still counts as set and replaces the stored one; the other parts stay unset
    // and keep their values.
    c.devices = std::move(devices);
    return c;
}

QCoro::Task<QList<LoginDevice>> editDevices(social::StatePtr st, social::ProfileEdit edit)
{
    const Person written = co_await social::editOwnProfile(std::move(st), std::move(edit));
    co_return written.devices;
}

} // namespace

QCoro::Task<QList<LoginDevice>> SocialApi::noteDevice(LoginDevice device, bool addWhenMissing)
{
    // The lambda holds copies, since the edit runs later, after the fresh read of the profile.
    return editDevices(m_state, [device, addWhenMissing](const Person &p, bool) -> std::optional<ProfileChange> {
        std::optional<LoginDevice> stored;
        QList<LoginDevice> others;
        for (const LoginDevice &d : p.devices) {
            if (d.id == device.id) {
                // Of repeated entries with this ID the first counts and the rest vanish, as they
                // reach neither stored nor others.
                if (!stored)
                    stored = d;
            } else {
                others.append(d);
            }
        }
        // Missing from the list: signed out elsewhere, unless it has just joined.
        if (!stored && !addWhenMissing)
            return std::nullopt;
        // This device goes to the front of the list.
        QList<LoginDevice> list{merged(device, stored)};
        list.append(makeRoomForDevice(others));
        return withDevices(list);
    });
}

QCoro::Task<QList<LoginDevice>> SocialApi::dropDevices(QString keepID, QString onlyID)
{
    return editDevices(m_state, [keepID, onlyID](const Person &p, bool) {
        QList<LoginDevice> kept;
        for (const LoginDevice &d : p.devices) {
            // From A, B and C, keepID A with no onlyID leaves A; onlyID B leaves A and C, whatever
            // keepID says.
            if (onlyID.isEmpty() ? d.id == keepID : d.id != onlyID)
                kept.append(d);
        }
        return withDevices(kept);
    });
}

QCoro::Task<QList<LoginDevice>> SocialApi::dropStaleDevices(QString keepID, int64_t before)
{
    return editDevices(m_state, [keepID, before](const Person &p, bool) {
        QList<LoginDevice> kept;
        for (const LoginDevice &d : p.devices) {
            // An entry without a time has no known age and stays. With before 5000, at 4999 goes,
            // 5000 stays and 0 stays.
            if (d.id == keepID || d.at <= 0 || d.at >= before)
                kept.append(d);
        }
        return withDevices(kept);
    });
}

QCoro::Task<QList<LoginDevice>> SocialApi::renameDevice(QString alias, QString deviceID)
{
    // An empty alias clears the label; the list is written back even when no entry has this ID.
    return editDevices(m_state, [alias = alias.trimmed(), deviceID](const Person &p, bool) {
        QList<LoginDevice> list = p.devices;
        for (LoginDevice &d : list) {
            if (d.id == deviceID)
                d.alias = alias;
        }
        return withDevices(list);
    });
}

} // namespace mv
