/*
 * Creates the shared ServicesState on first use and picks out the requests that are served ahead
 * of the route table. servicesOf() sets up the data folder and loads what was kept before it hands
 * the state out. interceptServices() tries its cases in a fixed order and gives nullopt when the
 * request is left to the route table.
 */
#include "services_state.h"

#include "core.h"
#include "kept_state.h"
#include "routes.h"

#include <QDir>
#include <QTemporaryDir>

namespace devserver {

std::optional<HttpResponse> chosenAnswer(DevServerPrivate &d, const HttpRequest &request);
HttpResponse answerControl(DevServerPrivate &d, const HttpRequest &request);

// Defined here, where QTemporaryDir is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
ServicesState::ServicesState() = default;
ServicesState::~ServicesState() = default;

ServicesState &servicesOf(DevServerPrivate &d)
{
    if (!d.services) {
        d.services = std::make_unique<ServicesState>();
        if (!d.options.dataDir.isEmpty()) {
            d.services->dataDir = d.options.dataDir;
        } else {
            d.services->tempDir = std::make_unique<QTemporaryDir>();
            d.services->dataDir = d.services->tempDir->path();
        }
        QDir().mkpath(d.services->objectDir());
        // Both loaders run with d.services and dataDir already set, so a servicesOf() call from
        // inside one returns the state instead of starting over.
        loadKeptObjects(d);
        loadKeptServices(d, *d.services);
    }
    return *d.services;
}

std::optional<HttpResponse> interceptServices(DevServerPrivate &d, const HttpRequest &request)
{
    const QString &p = request.path;
    // Comes before chosenAnswer, so a chosen answer cannot cover the control path.
    if (p == QLatin1String("/_test/answer") && d.options.testControls && request.peer.isLoopback())
        return answerControl(d, request);
    if (auto answer = chosenAnswer(d, request))
        return answer;
    if (streamedBodyLimit(d, request.method, p) > 0)
        return storageUpload(d, request);
    if (p.startsWith(QLatin1String("/openim/")) && (request.method == "GET" || request.method == "HEAD"))
        return storageRead(d, request);
    return std::nullopt;
}

void registerServicesRoutes(RouteTable &table)
{
    registerStorageRoutes(table);
    registerSearchRoutes(table);
    registerReadRoutes(table);
    registerSeenRoutes(table);
    registerReportRoutes(table);
    registerPushRoutes(table);
}

} // namespace devserver
