// Last seen: members report their activity (/svc/seen/touch), ask for the states of up to
// 200 users (/svc/seen) and choose who may see theirs (/svc/seen/setting). The exact time
// goes only to those the owner's choice admits; everyone else gets the band alone.

#include "services_state.h"

#include "args.h"
#include "core.h"
#include "routes.h"

namespace devserver {

namespace {

// A user with no active touch for more than these 300,000 ms no longer counts as online, so a
// client has to repeat the touch sooner than that to stay so.
constexpr qint64 kOnlineMs = 5 * 60'000;
constexpr int kMaxLook = 200;

QString bandOf(qint64 at, qint64 now)
{
    if (at <= 0)
        return QStringLiteral("long");
    const qint64 age = now - at;
    // The bands end at 3, 7 and 30 days in ms, each end included: an age of exactly 259,200,000 is
    // still recent, one more is week.
    if (age <= 259'200'000)
        return QStringLiteral("recent");
    if (age <= 604'800'000)
        return QStringLiteral("week");
    if (age <= 2'592'000'000)
        return QStringLiteral("month");
    return QStringLiteral("long");
}

} // namespace

bool seenVisible(DevServerPrivate &d, const QString &owner, const QString &asker)
{
    if (owner == asker)
        return true;
    const QString choice = d.services ? d.services->seen.value(owner).choice : QStringLiteral("all");
    if (choice == QLatin1String("all"))
        return true;
    // Reached for friends and none: none, like any value not known here, hides the time from
    // everybody but the owner.
    return choice == QLatin1String("friends") && d.areFriends(owner, asker);
}

// Works on its own copy of the record, taken by value, and changes only ex, a string that itself
// holds JSON: it is parsed, stripped and written back. An asker who is admitted gets the record as
// it came.
json::object profileSeenBy(DevServerPrivate &d, json::object user, const QString &asker)
{
    const json::value *id = user.if_contains("userID");
    if (!id || !id->is_string() || seenVisible(d, qstr(id->get_string()), asker))
        return user;
    json::value *ex = user.if_contains("ex");
    if (!ex || !ex->is_string())
        return user;
    auto extras = parseJson(QByteArray(ex->get_string().data(), qsizetype(ex->get_string().size())));
    if (!extras || !extras->is_object())
        return user;
    json::object &o = extras->get_object();
    o.erase("lastSeen");
    // The devices' activity times would tell the same.
    if (json::value *devices = o.if_contains("devices"); devices && devices->is_array()) {
        for (json::value &device : devices->get_array()) {
            if (device.is_object())
                device.get_object().erase("at");
        }
    }
    const QByteArray text = toBytes(*extras);
    *ex = json::string(json::string_view(text.constData(), size_t(text.size())));
    return user;
}

void registerSeenRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/svc/seen/touch"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const Args a = call.args();
        if (!a.has("active"))
            argsError(QStringLiteral("active is required"));
        const bool active = a.optBoolean("active");
        // The first touch creates the entry with the choice all; later ones leave the choice
        // alone.
        SeenState &s = servicesOf(d).seen[call.who.userID];
        s.at = d.nowMs();
        // An inactive touch clears activeAt at once, so online ends without waiting for the five
        // minutes, while at still moves on.
        if (active)
            s.activeAt = s.at;
        else
            s.activeAt = 0;
        return d.ok();
    });
    table.add("POST", QStringLiteral("/svc/seen"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const QStringList ids = call.args().texts("userIDs");
        if (ids.size() > kMaxLook)
            argsError(QStringLiteral("at most 200 userIDs"));
        ServicesState &s = servicesOf(d);
        const qint64 now = d.nowMs();
        json::object users;
        for (const QString &id : ids) {
            // Unknown users are left out of the answer; known ones get either at and online or a
            // band, never both.
            if (!d.db.users.contains(id))
                continue;
            const SeenState state = s.seen.value(id);
            json::object o;
            // A user who never reported gets the band long even when the asker may see the time,
            // so a band alone does not prove that the time is hidden.
            if (seenVisible(d, id, call.who.userID) && state.at > 0) {
                o["at"] = state.at;
                o["online"] = state.activeAt > 0 && now - state.activeAt <= kOnlineMs;
            } else {
                o["band"] = jstr(bandOf(state.at, now));
            }
            users[json::string_view(id.toStdString())] = std::move(o);
        }
        const QString me = s.seen.value(call.who.userID).choice;
        return d.ok(json::object{{"me", jstr(me)}, {"users", std::move(users)}});
    });
    table.add("POST", QStringLiteral("/svc/seen/setting"), Auth::ImToken, [](DevServerPrivate &d, const RouteCall &call) {
        const QString choice = call.args().text("seen");
        static const QStringList allowed{QStringLiteral("all"), QStringLiteral("friends"), QStringLiteral("none")};
        if (!allowed.contains(choice))
            argsError(QStringLiteral("seen must be all, friends or none"));
        // Changes the choice alone; the times are kept, so going back to all shows them again.
        servicesOf(d).seen[call.who.userID].choice = choice;
        return d.ok(json::object{{"seen", jstr(choice)}});
    });
}

} // namespace devserver
