#include "routes.h"

#include "channels.h"
#include "services_state.h"

namespace devserver {

void RouteTable::add(const QByteArray &method, const QString &path, Auth auth, RouteHandler handler, bool operationID)
{
    QList<Route> &list = m_routes[path];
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
}

} // namespace devserver
