/*
 * Builds service addresses from one choice: when apiRoot() is not empty, a service is a path under
 * it, otherwise it is reached at host() over plain http or ws. Root and host are worked out again
 * on every call, so an override holds for the addresses built after it, not for strings already
 * handed out. Stored addresses take another path: media() and callServer() receive an existing URL
 * and move it to the present server, with ServerRoute asked first about hosts it owns.
 */
#include "endpoints.h"

#include "core/http_client.h"
#include "core/local_store.h"
#include "core/server_route.h"
#include "zindle/build_settings.h"

namespace mv {
namespace {

// A function-local static returned by reference, so the setter writes the very value the readers
// see. No lock guards it: set it before other threads build addresses.
std::optional<QString> &apiRootOverride()
{
    static std::optional<QString> v;
    return v;
}

std::optional<QString> &serviceHostOverride()
{
    static std::optional<QString> v;
    return v;
}

QUrl parsed(const QString &text) { return QUrl(text, QUrl::TolerantMode); }

bool isLocalHost(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("10.0.2.2");
}

} // namespace

void Endpoints::setApiRootOverride(std::optional<QString> root) { apiRootOverride() = std::move(root); }
void Endpoints::setServiceHostOverride(std::optional<QString> host) { serviceHostOverride() = std::move(host); }

// The API root a development build was started with (ZINDLE_API_ROOT in the
// environment); none in a release build, where the compiled-in root holds.
static std::optional<QString> developmentApiRoot()
{
    if (!zindle::build::kDevelopmentBuild || !qEnvironmentVariableIsSet("ZINDLE_API_ROOT"))
        return std::nullopt;
    return qEnvironmentVariable("ZINDLE_API_ROOT");
}

QString Endpoints::apiRoot()
{
    // An override or environment value wins once it is set, even when its text is empty: "" then
    // selects the addresses by host and port instead of falling back to the compiled-in root.
    QString root = (apiRootOverride()          ? *apiRootOverride()
                    : developmentApiRoot()     ? *developmentApiRoot()
                                               : QString::fromUtf8(zindle::build::kApiRoot))
                       .trimmed();
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

QString Endpoints::host()
{
    return serviceHostOverride() ? *serviceHostOverride() : QString::fromUtf8(zindle::build::kServiceHost);
}

QString Endpoints::site()
{
    const QString origin = QString::fromUtf8(zindle::build::kWebsiteOrigin).trimmed();
    const QUrl url = parsed(origin);
    if (url.isValid() && !url.authority().isEmpty())
        return url.authority();
    return origin;
}

QUrl Endpoints::call(const QString &path)
{
    const QString root = apiRoot();
    if (!root.isEmpty())
        return parsed(root + QLatin1String("/svc") + path);
    return parsed(QLatin1String("http://") + host() + QLatin1Char(':') +
                  QString::number(zindle::build::kOwnServicesPort) + path);
}

QUrl Endpoints::chat(const QString &path)
{
    const QString root = apiRoot();
    if (!root.isEmpty())
        return parsed(root + QLatin1String("/chat") + path);
    return parsed(QLatin1String("http://") + host() + QLatin1Char(':') +
                  QString::number(zindle::build::kAccountPort) + path);
}

QUrl Endpoints::im(const QString &path)
{
    const QString root = apiRoot();
    if (!root.isEmpty())
        return parsed(root + QLatin1String("/api") + path);
    return parsed(QLatin1String("http://") + host() + QLatin1Char(':') +
                  QString::number(zindle::build::kImApiPort) + path);
}

QUrl Endpoints::moments(const QString &path)
{
    const QString root = apiRoot();
    if (!root.isEmpty())
        return parsed(root + QLatin1String("/moments") + path);
    // No port is named here, so http's default of 80 applies.
    return parsed(QLatin1String("http://") + host() + QLatin1String("/moments") + path);
}

QUrl Endpoints::webSocket()
{
    QString root = apiRoot();
    if (!root.isEmpty()) {
        // Replacing four letters serves both schemes: http becomes ws, and https keeps its s and
        // becomes wss.
        if (root.startsWith(QLatin1String("http")))
            root.replace(0, 4, QStringLiteral("ws"));
        return parsed(root + QLatin1String("/ws"));
    }
    return parsed(QLatin1String("ws://") + host() + QLatin1Char(':') +
                  QString::number(zindle::build::kGatewayPort));
}

QString Endpoints::objectOrigin()
{
    if (ServerRoute::active())
        return QLatin1String("https://") + ServerRoute::host(QStringLiteral("media"));
    const QString root = apiRoot();
    if (!root.isEmpty())
        return root;
    return QLatin1String("http://") + host() + QLatin1Char(':') +
           QString::number(zindle::build::kObjectStoragePort);
}

QString Endpoints::objectUrl(const QString &key)
{
    QString k = key;
    qsizetype slashes = 0;
    while (slashes < k.size() && k.at(slashes) == QLatin1Char('/'))
        ++slashes;
    k.remove(0, slashes);
    // The key carries one "openim/" and the line below adds another before it: "/a.jpg" and
    // "openim/a.jpg" both end as "/openim/openim/a.jpg".
    if (!k.startsWith(QLatin1String("openim/")))
        k.prepend(QLatin1String("openim/"));
    return objectOrigin() + QLatin1String("/openim/") + k;
}

QString Endpoints::media(const QString &url)
{
    QUrl uri = parsed(url);
    if (!uri.isValid() || uri.authority().isEmpty())
        return url;

    // Taken encoded, so that escapes such as %2F stay escapes when the path is put back or joined
    // to the root.
    const QString oldPath = uri.path(QUrl::FullyEncoded);
    QString path = oldPath;
    // "/openim/a.jpg" becomes "/openim/openim/a.jpg", the form objectUrl() makes. The second test
    // keeps a path already in that form from growing each time it passes through.
    if (path.startsWith(QLatin1String("/openim/")) && !path.startsWith(QLatin1String("/openim/openim/")))
        path.prepend(QLatin1String("/openim"));
    const bool pathChanged = path != oldPath;
    const QString uriHost = uri.host();

    if (ServerRoute::owns(uriHost)) {
        uri.setPath(path, QUrl::TolerantMode);
        return ServerRoute::retarget(uri).toString(QUrl::FullyEncoded);
    }

    const int port = uri.port(Endpoints::defaultPort(uri.scheme()));
    const bool servicePort = port == zindle::build::kImApiPort || port == zindle::build::kObjectStoragePort ||
                             port == zindle::build::kAccountPort;
    // A matching port alone marks an address as one of ours, which catches media stored under
    // another host name of the same services. For a foreign address with an unchanged path the
    // caller's own text is returned, as a round trip through QUrl could alter its encoding.
    if (uriHost != host() && !isLocalHost(uriHost) && !servicePort) {
        if (!pathChanged)
            return url;
        uri.setPath(path, QUrl::TolerantMode);
        return uri.toString(QUrl::FullyEncoded);
    }

    const QString root = apiRoot();
    if (root.isEmpty()) {
        // Scheme, port and query stay as stored; only host and path change.
        uri.setHost(host());
        uri.setPath(path, QUrl::TolerantMode);
        return uri.toString(QUrl::FullyEncoded);
    }
    // The root replaces scheme, host and port together, so the query has to be carried over by
    // hand; a fragment is dropped.
    QString out = root + path;
    if (uri.hasQuery())
        out += QLatin1Char('?') + uri.query(QUrl::FullyEncoded);
    return out;
}

QString Endpoints::page(const QString &path) { return QLatin1String("https://") + site() + path; }

QUrl Endpoints::versionUri()
{
    const QString root = apiRoot();
    return parsed((root.isEmpty() ? QLatin1String("http://") + host() : root) + QLatin1String("/mv-version.json"));
}

QString Endpoints::livekit()
{
    // The media-room token rides in the connection: plain ws only to this machine.
    const QString scheme = isLoopbackHost(host()) ? QStringLiteral("ws://") : QStringLiteral("wss://");
    return scheme + host() + QLatin1Char(':') + QString::number(zindle::build::kMediaRoomPort);
}

QString Endpoints::callServer(const QString &url)
{
    const QUrl uri = parsed(url);
    if (uri.isValid() && !uri.host().isEmpty() && ServerRoute::owns(uri.host()))
        return ServerRoute::retarget(uri, QStringLiteral("rtc")).toString(QUrl::FullyEncoded);
    return url;
}

void Endpoints::saveForNative()
{
    // The empty path gives the bare base: the root with "/svc", or host and port.
    LocalStore::setString(QString::fromLatin1(keys::svc), call(QString()).toString(QUrl::FullyEncoded));
}

int Endpoints::defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    return -1;
}

} // namespace mv
