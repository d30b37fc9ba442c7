#pragma once
// The route table of the local service: one entry per method and exact path, each with the
// identity it needs. Each family of endpoints registers its routes in a file of its own
// (register*Routes below, all called from registerRoutes in routes.cpp).

#include "args.h"
#include "http_types.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

namespace devserver {

class DevServerPrivate;
struct Identity;

enum class Auth {
    None,     // no token read
    ImToken,  // "token" header: an IM token (IM API and own services)
    ChatToken // "token" header: an account-service token
};

struct RouteCall {
    const HttpRequest &request;
    const Identity &who;       // empty for Auth::None
    const json::object &body;  // the JSON body ({} for GET or an empty body)
    QStringList params{};      // the "{}" segments of a parameter route, each decoded once
    Args args() const { return Args(body); }
};

using RouteHandler = std::function<HttpResponse(DevServerPrivate &, const RouteCall &)>;

struct Route {
    QByteArray method;
    Auth auth = Auth::ImToken;
    bool operationID = true; // the "operationID" header is required
    RouteHandler handler;
};

class RouteTable {
public:
    // path is the full request path ("/api/friend/add_friend"); a segment "{}" takes
    // one segment of the request's encoded path (checked after the exact paths).
    void add(const QByteArray &method, const QString &path, Auth auth, RouteHandler handler, bool operationID = true);
    // The route for method and path; nullptr when the path is unknown. *pathKnown tells a
    // known path asked with another method.
    const Route *find(const QByteArray &method, const QString &path, bool *pathKnown = nullptr) const;
    // The parameter route matching the encoded path, with its parameters decoded.
    const Route *match(const QByteArray &method, const QString &rawPath, QStringList *params) const;

private:
    QHash<QString, QList<Route>> m_routes;
    QList<std::pair<QStringList, Route>> m_patterns; // segments ("{}" for a parameter)
};

// Every family's registrar. A new family adds its registrar here and one call in routes.cpp.
void registerRoutes(RouteTable &table);
void registerSocialRoutes(RouteTable &table);
void registerMsgRoutes(RouteTable &table);
void registerControlRoutes(RouteTable &table);
void registerAccountRoutes(RouteTable &table);
void registerOwnServiceRoutes(RouteTable &table);
void registerDeviceRoutes(RouteTable &table);
void registerConversationRoutes(RouteTable &table);
void registerStickerRoutes(RouteTable &table);
void registerCallRoutes(RouteTable &table);
void registerMomentsRoutes(RouteTable &table);

} // namespace devserver
