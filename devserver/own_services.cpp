// The system's own services (/svc) that the first client issues reach: account standing,
// group holds, the announcement feed, the mail language, the alias service and contact
// cards; and the update manifest.

#include "args.h"
#include "core.h"
#include "services_state.h"
#include "social.h"

#include <QRegularExpression>

namespace devserver {

namespace {

json::object standingJson(const User &u)
{
    return json::object{{"status", jstr(u.status)}, {"until", u.until}, {"reset", u.reset}};
}

// Same three keys as standingJson, so an account without a record answers in the same shape as one
// on file.
json::object normalStanding() { return json::object{{"status", "normal"}, {"until", 0}, {"reset", 0}}; }

} // namespace

HttpResponse DevServerPrivate::manifest()
{
    return HttpResponse{200, "application/json", db.settings.value(QStringLiteral("manifest"))};
}

bool DevServerPrivate::setManifest(const QByteArray &text)
{
    const auto v = parseJson(text);
    if (!v || !v->is_object())
        return false;
    // The parsed value is written back out, so the layout of the submitted text is not kept.
    // saveSetting gets only the key, so the new value must be in db.settings first.
    db.settings.insert(QStringLiteral("manifest"), toBytes(*v));
    db.saveSetting(QStringLiteral("manifest"));
    return true;
}

bool DevServerPrivate::setAnnouncements(const QByteArray &text)
{
    const auto v = parseJson(text);
    if (!v || !v->is_array())
        return false;
    db.settings.insert(QStringLiteral("announce"), toBytes(*v));
    db.saveSetting(QStringLiteral("announce"));
    return true;
}

namespace {

// ---- read without a token, as the client asks them

HttpResponse announcements(DevServerPrivate &d, const RouteCall &)
{
    // A feed that was never set or does not parse gives an empty list instead of an error.
    const auto posts = parseJson(d.db.settings.value(QStringLiteral("announce")));
    return d.ok(json::object{{"posts", posts ? *posts : json::value(json::array{})}});
}

HttpResponse accountState(DevServerPrivate &d, const RouteCall &c)
{
    const QString userID = c.request.query.queryItemValue(QStringLiteral("userID"), QUrl::FullyDecoded);
    const QString email = c.request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
    // Exactly one of the two must be given: equal emptiness means both or neither. userID=u1
    // without an email compares false with true and passes. The code below counts on argsError not
    // returning.
    if (userID.isEmpty() == email.isEmpty())
        argsError(QStringLiteral("give either userID or email"));
    const User *user = nullptr;
    if (!userID.isEmpty()) {
        const auto it = d.db.users.constFind(userID);
        user = it == d.db.users.constEnd() ? nullptr : &*it;
    } else {
        user = d.userByEmail(email);
    }
    // An unknown account reads as normal: the answer does not tell which addresses exist.
    return d.ok(user ? standingJson(*user) : normalStanding());
}

// Unlike accountState, this leaves an unknown ID out of the map instead of calling it normal. An
// ID listed twice ends up as one entry.
HttpResponse accountStates(DevServerPrivate &d, const RouteCall &c)
{
    const QStringList ids = c.args().texts("userIDs");
    if (ids.size() > 1000)
        argsError(QStringLiteral("too many userIDs"));
    json::object states;
    for (const QString &id : ids) {
        const auto it = d.db.users.constFind(id);
        // The std::string behind the view lives until the end of the statement and the object
        // copies its key, so the view does not outlive its text.
        if (it != d.db.users.constEnd())
            states[json::string_view(id.toStdString())] = standingJson(*it);
    }
    return d.ok(json::object{{"states", std::move(states)}});
}

HttpResponse groupStates(DevServerPrivate &d, const RouteCall &c)
{
    const QStringList ids = c.args().texts("groupIDs");
    if (ids.size() > 1000)
        argsError(QStringLiteral("too many groupIDs"));
    json::object states;
    const qint64 now = d.nowMs();
    for (const QString &id : ids) {
        const auto g = d.db.groups.constFind(id);
        if (g == d.db.groups.constEnd())
            continue;
        // Members whose running mute the service put on.
        json::array held;
        // A mute counts only while its end lies ahead and only if heldByService is set: with now
        // at 5000, an end of 5000 is over and 5001 is listed.
        for (const Member &m : g->members)
            if (m.heldByService && m.muteEndTime > now)
                held.push_back(jstr(m.userID));
        states[json::string_view(id.toStdString())] = json::object{{"hold", ""}, {"adminMuted", std::move(held)}};
    }
    return d.ok(json::object{{"states", std::move(states)}});
}

HttpResponse userLang(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    // Trimmed and lower-cased, so that one address gives one key in mailLang and nextMailLang.
    const QString email = a.text("email").trimmed().toLower();
    const QString lang = a.text("lang");
    static const QStringList langs = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("zhHant"),
                                      QStringLiteral("ja")};
    if (!email.contains(QLatin1Char('@')) || email.size() > 64 || !langs.contains(lang))
        argsError(QStringLiteral("email or lang is invalid"));
    // With a token the report speaks for that account, and only for its own address.
    if (c.request.hasHeader("token")) {
        // The route is registered with Auth::None, so c.who is empty here and the token has to be
        // checked by hand.
        const Identity who = d.checkImToken(QString::fromLatin1(c.request.header("token")));
        const User *owner = d.userByEmail(email);
        // An address without an account gets the same refusal as someone else's, so the answer
        // does not tell the two apart.
        if (!owner || owner->userID != who.userID)
            throw ApiError{Err::NoPermission, QStringLiteral("the address is not this account's")};
        d.db.mailLang.insert(email, lang);
        d.db.saveMailLang(email);
        return d.ok();
    }
    // Without one (a code asked for before signing in) it sets the language of the next
    // code mail only, never an account's stored language.
    servicesOf(d).nextMailLang.insert(email, lang);
    return d.ok();
}

// ---- the alias service: signed-in calls

HttpResponse aliasOf(DevServerPrivate &d, const RouteCall &c)
{
    const QStringList ids = c.args().texts("userIDs");
    if (ids.size() > 1000)
        argsError(QStringLiteral("too many userIDs"));
    json::object map;
    for (const QString &id : ids) {
        const auto it = d.db.users.constFind(id);
        if (it != d.db.users.constEnd() && !it->customID.isEmpty())
            map[json::string_view(id.toStdString())] = jstr(it->customID);
    }
    return d.ok(json::object{{"map", std::move(map)}});
}

HttpResponse aliasLookup(DevServerPrivate &d, const RouteCall &c)
{
    const QString q = c.args().text("q").trimmed();
    if (q.isEmpty() || q.size() > 64)
        argsError(QStringLiteral("q must hold 1 to 64 characters"));
    // Custom IDs are tried first and in lower case, the form in which alias() indexes them: Blue7
    // and blue7 find the same account. A user ID is tried only after that and must match exactly.
    QString userID = d.db.userByCustomID.value(q.toLower());
    if (userID.isEmpty() && d.db.users.contains(q))
        userID = q;
    // Someone who keeps out of searches, or who blocked the asker, reads exactly like an
    // unknown ID; the asker always finds themself.
    if (!userID.isEmpty() && userID != c.who.userID) {
        const json::object extras = extrasOf(d.db.users.value(userID));
        // A missing findable, or one that is not a boolean, leaves the user findable; only an
        // explicit false hides them.
        const json::value *findable = extras.if_contains("findable");
        // A block counts from either source: the blacks list or the blocked array in the owner's
        // extras.
        bool blockedAsker = d.db.blacks.value(userID).contains(c.who.userID);
        if (const json::value *listed = extras.if_contains("blocked"); listed && listed->is_array()) {
            for (const json::value &v : listed->get_array())
                blockedAsker = blockedAsker || (v.is_string() && qstr(v.get_string()) == c.who.userID);
        }
        if ((findable && findable->is_bool() && !findable->get_bool()) || blockedAsker)
            userID.clear();
    }
    // A cleared userID finds no user, so both fields come back empty for a hidden, blocking or
    // unknown account alike.
    const QString custom = d.db.users.value(userID).customID;
    return d.ok(json::object{{"userID", jstr(userID)}, {"customID", jstr(custom)}});
}

// Sets or clears the own custom ID.
HttpResponse alias(DevServerPrivate &d, const RouteCall &c)
{
    const QString wanted = c.args().optText("customID").trimmed();
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9]{4,16}$"));
    if (!wanted.isEmpty() && !rule.match(wanted).hasMatch())
        argsError(QStringLiteral("a custom ID has 4 to 16 letters or digits"));
    const QString holder = d.db.userByCustomID.value(wanted.toLower());
    // The caller may change the letter case of their own ID or use their own user ID. Another
    // account's custom ID, compared in lower case, or its user ID, compared as typed, is taken.
    if (!wanted.isEmpty() && ((!holder.isEmpty() && holder != c.who.userID)
                              || (d.db.users.contains(wanted) && wanted != c.who.userID)))
        throw ApiError{Err::DuplicateKey, QStringLiteral("the custom ID is taken")};
    // Nothing has been changed up to here, so a refused request leaves the old ID and its index
    // entry in place.
    User &user = d.db.users[c.who.userID];
    // The old index entry must go before the new one is added. In a change from Blue7 to BLUE7
    // both have the key blue7, and removing afterwards would delete the entry just made.
    if (!user.customID.isEmpty())
        d.db.userByCustomID.remove(user.customID.toLower());
    user.customID = wanted;
    if (!wanted.isEmpty())
        d.db.userByCustomID.insert(wanted.toLower(), user.userID);
    d.db.saveUser(user);
    return d.ok(json::object{{"customID", jstr(wanted)}});
}

// Contact cards: the owner of a card code. An unknown code is no error: the answer
// names nobody.
HttpResponse cardResolve(DevServerPrivate &d, const RouteCall &c)
{
    const QString code = c.args().text("code");
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{12,32}$"));
    if (!pattern.match(code).hasMatch())
        argsError(QStringLiteral("code is malformed"));
    const QString userID = d.cards.value(code);
    const auto user = d.db.users.constFind(userID);
    // A deleted account may still have a record and a card code; it gets the same blank answer as
    // a code nobody owns.
    if (userID.isEmpty() || user == d.db.users.constEnd() || user->status == QLatin1String("deleted"))
        return d.ok(json::object{{"userID", ""}, {"customID", ""}});
    return d.ok(json::object{{"userID", jstr(userID)}, {"customID", jstr(user->customID)}});
}

} // namespace

void registerOwnServiceRoutes(RouteTable &table)
{
    // The trailing false drops the need for an operationID header; the calls below that leave it
    // out require one. With Auth::None the handlers get an empty c.who.
    table.add("GET", QStringLiteral("/svc/announce"), Auth::None, announcements, false);
    table.add("GET", QStringLiteral("/svc/account/state"), Auth::None, accountState, false);
    table.add("POST", QStringLiteral("/svc/account/states"), Auth::None, accountStates, false);
    table.add("POST", QStringLiteral("/svc/group/states"), Auth::None, groupStates, false);
    table.add("POST", QStringLiteral("/svc/user-lang"), Auth::None, userLang, false);
    table.add("POST", QStringLiteral("/svc/alias"), Auth::ImToken, alias);
    table.add("POST", QStringLiteral("/svc/alias/of"), Auth::ImToken, aliasOf);
    table.add("POST", QStringLiteral("/svc/alias/lookup"), Auth::ImToken, aliasLookup);
    table.add("POST", QStringLiteral("/svc/card/resolve"), Auth::ImToken, cardResolve);
}

} // namespace devserver
