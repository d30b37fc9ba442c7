// The system's own services (/svc) that the first client issues reach: account standing,
// group holds, the announcement feed, the mail language, the alias service and contact
// cards; and the update manifest.

#include "args.h"
#include "core.h"

#include <QRegularExpression>

namespace devserver {

namespace {

json::object standingJson(const User &u)
{
    return json::object{{"status", jstr(u.status)}, {"until", u.until}, {"reset", u.reset}};
}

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

HttpResponse DevServerPrivate::ownServices(const HttpRequest &request, const QString &path)
{
    try {
        // Read without a token, as the client asks them.
        if (path == QLatin1String("/announce") && request.method == "GET") {
            const auto posts = parseJson(db.settings.value(QStringLiteral("announce")));
            return ok(json::object{{"posts", posts ? *posts : json::value(json::array{})}});
        }
        if (path == QLatin1String("/account/state") && request.method == "GET") {
            const QString userID = request.query.queryItemValue(QStringLiteral("userID"), QUrl::FullyDecoded);
            const QString email = request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded);
            if (userID.isEmpty() == email.isEmpty())
                argsError(QStringLiteral("give either userID or email"));
            const User *user = nullptr;
            if (!userID.isEmpty()) {
                const auto it = db.users.constFind(userID);
                user = it == db.users.constEnd() ? nullptr : &*it;
            } else {
                user = userByEmail(email);
            }
            // An unknown account reads as normal: the answer does not tell which addresses exist.
            return ok(user ? standingJson(*user) : normalStanding());
        }
        if (path == QLatin1String("/account/states") && request.method == "POST") {
            const json::object body = Args::objectOf(request.body);
            const QStringList ids = Args(body).texts("userIDs");
            if (ids.size() > 1000)
                argsError(QStringLiteral("too many userIDs"));
            json::object states;
            for (const QString &id : ids) {
                const auto it = db.users.constFind(id);
                if (it != db.users.constEnd())
                    states[json::string_view(id.toStdString())] = standingJson(*it);
            }
            return ok(json::object{{"states", std::move(states)}});
        }
        if (path == QLatin1String("/group/states") && request.method == "POST") {
            const json::object body = Args::objectOf(request.body);
            const QStringList ids = Args(body).texts("groupIDs");
            if (ids.size() > 1000)
                argsError(QStringLiteral("too many groupIDs"));
            json::object states;
            for (const QString &id : ids) {
                if (db.groups.contains(id))
                    states[json::string_view(id.toStdString())] =
                        json::object{{"hold", ""}, {"adminMuted", json::array{}}};
            }
            return ok(json::object{{"states", std::move(states)}});
        }
        if (path == QLatin1String("/user-lang") && request.method == "POST") {
            const json::object body = Args::objectOf(request.body);
            const Args a(body);
            const QString email = a.text("email").trimmed().toLower();
            const QString lang = a.text("lang");
            static const QStringList langs = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("zhHant"),
                                              QStringLiteral("ja")};
            if (!email.contains(QLatin1Char('@')) || email.size() > 64 || !langs.contains(lang))
                argsError(QStringLiteral("email or lang is invalid"));
            db.mailLang.insert(email, lang);
            db.saveMailLang(email);
            return ok();
        }
        // The alias service: signed-in calls.
        static const QStringList aliasPaths = {QStringLiteral("/alias"), QStringLiteral("/alias/of"),
                                               QStringLiteral("/alias/lookup")};
        if (aliasPaths.contains(path) && request.method == "POST") {
            requireOperationID(request);
            const Identity who = requireToken(request);
            const json::object body = Args::objectOf(request.body);
            const Args a(body);
            if (path == QLatin1String("/alias/of")) {
                const QStringList ids = a.texts("userIDs");
                if (ids.size() > 1000)
                    argsError(QStringLiteral("too many userIDs"));
                json::object map;
                for (const QString &id : ids) {
                    const auto it = db.users.constFind(id);
                    if (it != db.users.constEnd() && !it->customID.isEmpty())
                        map[json::string_view(id.toStdString())] = jstr(it->customID);
                }
                return ok(json::object{{"map", std::move(map)}});
            }
            if (path == QLatin1String("/alias/lookup")) {
                const QString q = a.text("q").trimmed();
                if (q.isEmpty() || q.size() > 64)
                    argsError(QStringLiteral("q must hold 1 to 64 characters"));
                QString userID = db.userByCustomID.value(q.toLower());
                if (userID.isEmpty() && db.users.contains(q))
                    userID = q;
                const QString custom = db.users.value(userID).customID;
                return ok(json::object{{"userID", jstr(userID)}, {"customID", jstr(custom)}});
            }
            // /alias: set or clear the own custom ID.
            const QString wanted = a.optText("customID").trimmed();
            static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9]{4,16}$"));
            if (!wanted.isEmpty() && !rule.match(wanted).hasMatch())
                argsError(QStringLiteral("a custom ID has 4 to 16 letters or digits"));
            const QString holder = db.userByCustomID.value(wanted.toLower());
            if (!wanted.isEmpty() && ((!holder.isEmpty() && holder != who.userID)
                                      || (db.users.contains(wanted) && wanted != who.userID)))
                throw ApiError{Err::DuplicateKey, QStringLiteral("the custom ID is taken")};
            User &user = db.users[who.userID];
            if (!user.customID.isEmpty())
                db.userByCustomID.remove(user.customID.toLower());
            user.customID = wanted;
            if (!wanted.isEmpty())
                db.userByCustomID.insert(wanted.toLower(), user.userID);
            db.saveUser(user);
            return ok(json::object{{"customID", jstr(wanted)}});
        }
        // Contact cards: the owner of a card code. An unknown code is no error: the
        // answer names nobody.
        if (path == QLatin1String("/card/resolve") && request.method == "POST") {
            requireOperationID(request);
            requireToken(request);
            const json::object body = Args::objectOf(request.body);
            const QString code = Args(body).text("code");
            static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{12,32}$"));
            if (!pattern.match(code).hasMatch())
                argsError(QStringLiteral("code is malformed"));
            const QString userID = cards.value(code);
            const auto user = db.users.constFind(userID);
            if (userID.isEmpty() || user == db.users.constEnd() || user->status == QLatin1String("deleted"))
                return ok(json::object{{"userID", ""}, {"customID", ""}});
            return ok(json::object{{"userID", jstr(userID)}, {"customID", jstr(user->customID)}});
        }
    } catch (const ApiError &e) {
        return fail(e);
    }
    return HttpResponse{404, "text/plain", "404 page not found"};
}

} // namespace devserver
