#pragma once
// Small services of the desktop that the channel methods ask about: the microphone
// and the camera, Windows Hello's stand-in, opening an
// address with the desktop, known folders, temporary files and installers.

#include "host_export.h"
#include <QString>

#include <functional>

namespace mv::platform {

// Whether this program may use a capability ("microphone", "webcam"). Linux keeps no
// per-program switch for them, so the answer is whether such a device is present:
// a machine without a microphone (or camera) answers as a denied one.
ZINDLE_HOST_EXPORT bool ConsentAllowed(const QString &capability);
// Test seam: answers device presence instead of the desktop (nullptr: the desktop).
void SetDevicePresenceForTests(std::function<bool(const QString &capability)> present);

// Windows Hello has no counterpart here: no kind ("") and no verification (false).
QString HelloKind();
bool HelloUnlock(const QString &reason);

// Opens a URI (or a path) with the desktop; true when the desktop took it. Settings
// pages of another system ("ms-settings:…") have no counterpart here and give false.
bool OpenUri(const QString &uri);
// Test seam: replaces the opener (empty: back to the desktop's).
void SetUriOpenerForTests(std::function<bool(const QString &uri)> opener);

enum class KnownFolder { RoamingData, LocalData, Cache };
// The folder (created when missing) followed by the suffix; empty when the folder
// cannot be resolved.
QString KnownFolderPath(KnownFolder folder, const QString &suffix);

// The user's temporary folder, ending with a slash.
QString TempFolder();

// Starts an installer only when its code signature is intact and made with the
// program's own signing certificate. Linux packages carry no such signature, so no
// installer is ever started from here: false.
bool StartTrustedInstaller(const QString &path);

} // namespace mv::platform
