/*
 * Converts an account's device list between JSON and LoginDevice, derives the titles and short
 * codes shown for a device, and limits the list's length. A stored value comes in through
 * readDevices, makeRoomForDevice thins it out before one more device is added, and devicesJson
 * writes it back. The last functions keep a separate join time per account in a local setting.
 */
#include "services/login_device.h"

#include "core/json.h"
#include "core/lang.h"
#include "core/stored_setting.h"
#include "services/reply_readers.h"

#include <algorithm>
#include <numeric>

namespace mv {

namespace {

// The limit counts the device about to be added, so makeRoomForDevice leaves at most four others.
constexpr qsizetype kMaxDevices = 5;

QString trimmedText(const json::object &o, std::string_view key) { return jsonText(o, key).trimmed(); }

} // namespace

QString deviceCodeOf(const QString &id)
{
    QString kept;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Only ASCII letters and digits count. "a1b2-c3d4" becomes "a1b2c3d4" and gives "C3D4";
        // "ab-1" becomes "ab1" and is padded to "0AB1".
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            kept.append(c);
    }
    if (kept.size() >= 4)
        return kept.right(4).toUpper();
    return kept.toUpper().rightJustified(4, QLatin1Char('0'));
}

QString LoginDevice::title() const
{
    const QString a = alias.trimmed();
    if (!a.isEmpty())
        return a;
    const QString n = name.trimmed();
    if (!n.isEmpty())
        return n;
    return L(QStringLiteral("设备"));
}

QString LoginDevice::shortCode() const
{
    const QString c = code.trimmed();
    return c.isEmpty() ? deviceCodeOf(id) : c;
}

json::object LoginDevice::toJson() const
{
    json::object o;
    o["id"] = jstr(id);
    o["name"] = jstr(name);
    o["platform"] = platform;
    o["at"] = at;
    if (!ip.isEmpty())
        o["ip"] = jstr(ip);
    if (!country.isEmpty())
        o["country"] = jstr(country);
    if (!os.isEmpty())
        o["os"] = jstr(os);
    // A device without a stored code is written with the one derived from its ID, so the list
    // gains the code when it is next saved.
    const QString c = shortCode();
    if (!c.isEmpty())
        o["code"] = jstr(c);
    if (!ver.isEmpty())
        o["ver"] = jstr(ver);
    if (first > 0)
        o["first"] = first;
    if (!alias.isEmpty())
        o["alias"] = jstr(alias);
    return o;
}

QList<LoginDevice> readDevices(const json::value &value)
{
    QList<LoginDevice> out;
    if (!value.is_array())
        return out;
    QStringList seen;
    for (const json::object &o : jsonMaps(value)) {
        LoginDevice d;
        d.id = trimmedText(o, "id");
        // IDs are compared after trimming, so "x" and " x " are one device and the entry that
        // comes first wins.
        if (d.id.isEmpty() || seen.contains(d.id))
            continue;
        seen.append(d.id);
        d.name = trimmedText(o, "name");
        // The fallback becomes part of the record, and toJson writes it out like a name that was
        // stored.
        if (d.name.isEmpty())
            d.name = L(QStringLiteral("设备"));
        d.platform = asInt(jsonAt(o, "platform"));
        d.at = asInt(jsonAt(o, "at"));
        d.first = asInt(jsonAt(o, "first"));
        d.ip = trimmedText(o, "ip");
        d.country = trimmedText(o, "country");
        d.os = trimmedText(o, "os");
        d.ver = trimmedText(o, "ver");
        d.alias = trimmedText(o, "alias");
        d.code = trimmedText(o, "code");
        if (d.code.isEmpty())
            d.code = deviceCodeOf(d.id);
        out.append(d);
    }
    return out;
}

json::array devicesJson(const QList<LoginDevice> &devices)
{
    json::array out;
    out.reserve(size_t(devices.size()));
    for (const LoginDevice &d : devices)
        out.push_back(d.toJson());
    return out;
}

QList<LoginDevice> makeRoomForDevice(QList<LoginDevice> others)
{
    if (others.size() < kMaxDevices)
        return others;
    // Sorts positions rather than devices, so the list itself keeps its order. The sort is stable:
    // of two devices with the same sign-in time, the one earlier in the list is dropped first.
    std::vector<qsizetype> order(size_t(others.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return others[a].signedInAt() < others[b].signedInAt();
    });
    // With 5 others this is 5 - 4 = 1, with 7 it is 3. The first entries of the sorted positions
    // are then marked, and the unmarked devices are copied in list order.
    const qsizetype drop = others.size() - (kMaxDevices - 1);
    std::vector<bool> gone(size_t(others.size()), false);
    for (qsizetype i = 0; i < drop; ++i)
        gone[size_t(order[size_t(i)])] = true;
    QList<LoginDevice> kept;
    for (qsizetype i = 0; i < others.size(); ++i) {
        if (!gone[size_t(i)])
            kept.append(others[i]);
    }
    return kept;
}


namespace {

// Read, save and clear go through this one function so that they agree on the key. An account with
// nothing saved reads as 0.
StoredSetting<int64_t> deviceJoinedSetting(const QString &userID)
{
    return StoredSetting<int64_t>(QString::fromLatin1(keys::deviceJoinedPrefix) + userID, 0);
}

} // namespace

int64_t deviceJoinedAt(const QString &userID) { return deviceJoinedSetting(userID).read(); }

void saveDeviceJoinedAt(const QString &userID, int64_t atMs) { deviceJoinedSetting(userID).save(atMs); }

void clearDeviceJoined(const QString &userID) { deviceJoinedSetting(userID).clear(); }

} // namespace mv
