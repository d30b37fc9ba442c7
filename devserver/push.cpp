// The push service: device registrations of the accounts on a device, the alert
// preferences, read reports and the desktop-active flag. Every signed call is bound to
// the token: a body userID must name the caller. /push/device/keep carries no token; the
// push ID it names is its only capability, so it can only prune that device's
// registrations to the users listed, and tells nothing.

#include "services_state.h"

#include "args.h"
#include "core.h"
#include "routes.h"

namespace devserver {

namespace {

QString ridOf(const Args &a, bool required)
{
    const QString rid = required ? a.text("rid") : a.optText("rid");
    if (rid.size() > 512)
        argsError(QStringLiteral("rid is too long"));
    return rid;
}

// A thread key: "u:" + a user ID or "g:" + a group ID.
void requireThreadKey(const QString &key)
{
    if ((!key.startsWith(QLatin1String("u:")) && !key.startsWith(QLatin1String("g:"))) || key.size() < 3 ||
        key.size() > 130)
        argsError(QStringLiteral("a thread must be u:<userID> or g:<groupID>"));
}

} // namespace

void registerPushRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/svc/push/device"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        d.requireSelf(call.who, a.text("userID"));
        const QString rid = ridOf(a, true);
        QList<PushDevice> &devices = servicesOf(d).devices;
        devices.removeIf([&](const PushDevice &p) { return p.rid == rid && p.userID == call.who.userID; });
        if (!a.optBoolean("remove"))
            devices.append(PushDevice{rid, call.who.userID, a.optBoolean("hide")});
        return d.ok();
    });
    table.add("POST", QStringLiteral("/svc/push/device/keep"), Auth::None,
              [](DevServerPrivate &d, const RouteCall &call) {
                  const Args a = call.args();
                  const QString rid = ridOf(a, true);
                  const QStringList keep = a.texts("userIDs");
                  if (keep.size() > 100)
                      argsError(QStringLiteral("too many userIDs"));
                  servicesOf(d).devices.removeIf(
                      [&](const PushDevice &p) { return p.rid == rid && !keep.contains(p.userID); });
                  return d.ok();
              });
    table.add("POST", QStringLiteral("/svc/push/read"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        d.requireSelf(call.who, a.text("userID"));
        const QString thread = a.text("thread");
        requireThreadKey(thread);
        servicesOf(d).pushReads.append(json::object{{"userID", jstr(call.who.userID)},
                                                    {"thread", jstr(thread)},
                                                    {"rid", jstr(ridOf(a, false))}});
        return d.ok();
    });
    table.add("POST", QStringLiteral("/svc/push/prefs"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        d.requireSelf(call.who, a.text("userID"));
        const QStringList muted = a.texts("muted");
        if (muted.size() > 10'000)
            argsError(QStringLiteral("too many muted threads"));
        for (const QString &key : muted)
            requireThreadKey(key);
        if (!a.has("alerts"))
            argsError(QStringLiteral("alerts is required"));
        json::object prefs{{"muted", jstrList(muted)},
                           {"alerts", a.optBoolean("alerts")},
                           {"sound", jstr(a.optText("sound"))}};
        servicesOf(d).pushPrefs.insert(call.who.userID, prefs);
        return d.ok();
    });
    table.add("POST", QStringLiteral("/svc/push/desk"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        d.requireSelf(call.who, a.text("userID"));
        if (!a.has("active"))
            argsError(QStringLiteral("active is required"));
        servicesOf(d).deskActive.insert(call.who.userID, a.optBoolean("active"));
        return d.ok();
    });
}

} // namespace devserver
