/*
 * Stores each route under its exact path in a hash or, when the path has a {} segment, as a list
 * of segments, and looks requests up in either. registerRoutes fills the table through the
 * registrars of the families. find() covers exact paths and match() the patterns; both give a
 * pointer into the table, so lookups belong after registration, as a later add() may move the
 * routes. In both, a GET route also serves HEAD.
 */
#include "routes.h"

#include "channels.h"
#include "services_state.h"

#include <QUrl>

namespace devserver {

void RouteTable::add(const QByteArray &method, const QString &path, Auth auth, RouteHandler handler, bool operationID)
{
    if (path.contains(QLatin1String("{}"))) {
        m_patterns.append({path.split(QLatin1Char('/')), Route{method, auth, operationID, std::move(handler)}});
        return;
    }
    QList<Route> &list = m_routes[path];
    // The assertion is checked in debug builds only; without it the earlier of two equal routes
    // wins in find().
    for (const Route &r : list)
        Q_ASSERT_X(r.method != method, "RouteTable::add", "route registered twice");
    list.append(Route{method, auth, operationID, std::move(handler)});
}

const Route *RouteTable::find(const QByteArray &method, const QString &path, bool *pathKnown) const
{
    const auto it = m_routes.constFind(path);
    if (pathKnown)
        *pathKnown = it != m_routes.constEnd();
    if (it == m_routes.constEnd())
        return nullptr;
    for (const Route &r : *it) {
        if (r.method == method || (method == "HEAD" && r.method == "GET"))
            return &r;
    }
    return nullptr;
}

const Route *RouteTable::match(const QByteArray &method, const QString &rawPath, QStringList *params) const
{
    // Splitting comes before decoding, so an encoded slash stays inside its parameter: for /a/{},
    // the path /a/x%2Fy gives x/y.
    const QStringList parts = rawPath.split(QLatin1Char('/'));
    // Patterns are tried in the order they were added, and the first match wins.
    for (const auto &[segments, route] : m_patterns) {
        if (segments.size() != parts.size() || !(route.method == method || (method == "HEAD" && route.method == "GET")))
            continue;
        QStringList found;
        bool same = true;
        for (qsizetype i = 0; i < parts.size() && same; ++i) {
            if (segments[i] == QLatin1String("{}")) {
                if (parts[i].isEmpty())
                    same = false;
                else
                    found.append(QUrl::fromPercentEncoding(parts[i].toUtf8()));
            } else {
                same = segments[i] == parts[i];
            }
        }
        if (same) {
            *params = found;
            return &route;
        }
    }
    return nullptr;
}

void registerRoutes(RouteTable &table)
{
    // Families register here, one call each.
    registerSocialRoutes(table);
    registerServicesRoutes(table);
    registerMsgRoutes(table);
    registerControlRoutes(table);
    registerAccountRoutes(table);
    registerOwnServiceRoutes(table);
    registerDeviceRoutes(table);
    registerConversationRoutes(table);
    registerStickerRoutes(table);
    registerCallRoutes(table);
    registerChannelRoutes(table);
    registerMomentsRoutes(table);
}

} // namespace devserver
