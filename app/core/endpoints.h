#pragma once
// Every address the application talks to, built from the compiled-in API root (under
// which all services hang) or, in a build without one, from the service host with a
// fixed port per service.

#include <QString>
#include <QUrl>

#include <optional>

namespace mv {

class Endpoints {
public:
    Endpoints() = delete;

    // The API root trimmed, with one trailing "/" removed; "" when there is none.
    static QString apiRoot();
    static bool viaApi() { return !apiRoot().isEmpty(); }
    // The service host (used only without an API root).
    static QString host();
    // The website host (download, legal and support pages).
    static QString site();

    // Own services, account service, IM API, moments service.
    static QUrl call(const QString &path);
    static QUrl chat(const QString &path);
    static QUrl im(const QString &path);
    static QUrl moments(const QString &path);
    // The message gateway: the API root with its scheme turned into ws/wss, then "/ws".
    static QUrl webSocket();
    // Object storage.
    static QString objectOrigin();
    static QString objectUrl(const QString &key);
    // A stored media address made reachable (applied before every fetch, play, save or open).
    static QString media(const QString &url);
    // A website page: "https://" + site + path.
    static QString page(const QString &path);
    // The update manifest.
    static QUrl versionUri();
    // The media-room server's fallback address (ws only to a loopback host, else wss).
    static QString livekit();
    // A media-room address from the call service, moved to the current route.
    static QString callServer(const QString &url);
    // The port a scheme uses when an address names none (-1 for other schemes).
    static int defaultPort(const QString &scheme);
    // Stores the own-services base address under "zindle.svc" for the native side.
    static void saveForNative();

    // Test seams: replace the compiled-in API root / service host (nullopt: back to the build's).
    static void setApiRootOverride(std::optional<QString> root);
    static void setServiceHostOverride(std::optional<QString> host);
};

} // namespace mv
