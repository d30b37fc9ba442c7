/*
 * Answers questions about the desktop through Qt and the audio module. ConsentAllowed and OpenUri
 * first consult a replacement function, when one is set, and those two functions are the only
 * state kept here. The Hello and installer calls are fixed refusals that touch nothing.
 */
#include "platform/system_services.h"

#include "media/audio.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace mv::platform {
namespace {
std::function<bool(const QString &)> &uriOpener()
{
    static std::function<bool(const QString &)> opener;
    return opener;
}
std::function<bool(const QString &)> &devicePresence()
{
    static std::function<bool(const QString &)> present;
    return present;
}
} // namespace

bool ConsentAllowed(const QString &capability)
{
    if (devicePresence())
        return devicePresence()(capability);
    // Only these two names depend on a device; any other capability is allowed. Without an audio
    // module both count as absent.
    if (capability != QLatin1String("microphone") && capability != QLatin1String("webcam"))
        return true;
    const AudioModule *audio = Audio();
    return audio && audio->devicePresent(capability);
}

void SetDevicePresenceForTests(std::function<bool(const QString &)> present) { devicePresence() = std::move(present); }

QString HelloKind() { return {}; }

bool HelloUnlock(const QString &reason)
{
    Q_UNUSED(reason);
    return false;
}

bool OpenUri(const QString &uri)
{
    if (uriOpener())
        return uriOpener()(uri);
    if (uri.startsWith(QLatin1String("ms-settings:"), Qt::CaseInsensitive))
        return false;
    // An absolute path is converted as a file, so the "#" in "/tmp/a#b.txt" stays part of the
    // name; strict parsing rejects a malformed address instead of repairing it.
    const QUrl url = QDir::isAbsolutePath(uri) ? QUrl::fromLocalFile(uri) : QUrl(uri, QUrl::StrictMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

void SetUriOpenerForTests(std::function<bool(const QString &)> opener) { uriOpener() = std::move(opener); }

QString KnownFolderPath(KnownFolder folder, const QString &suffix)
{
    // RoamingData and LocalData both resolve to this one location.
    QStandardPaths::StandardLocation location = QStandardPaths::GenericDataLocation;
    if (folder == KnownFolder::Cache)
        location = QStandardPaths::GenericCacheLocation;
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        return {};
    QDir().mkpath(base);
    // The suffix is appended as it stands, so it must bring its own slash: "/x" gives base + "/x".
    // Only the base folder is created, not what the suffix names.
    return base + suffix;
}

QString TempFolder()
{
    QString path = QDir::tempPath();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool StartTrustedInstaller(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

} // namespace mv::platform
