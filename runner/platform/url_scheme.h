#pragma once
// Registration of the program as the handler of its URL scheme for the current user:
// a desktop entry in the user's applications folder, written at every start, and the
// scheme's default handler set through xdg-mime where that tool exists. Failures are
// ignored by the caller: deep links then fail to start the program, nothing else.

#include <QString>

#include <functional>

namespace mv::platform {

// One Exec argument quoted as the desktop entry format wants it (quoting first, then
// the string escape of backslashes; "%" doubled). Empty when the text cannot be
// written safely (control characters).
QString DesktopExecArgument(const QString &text);

// The whole desktop entry for the program at programPath with the icon file.
// Empty when the program path cannot be written safely.
QString DesktopEntryText(const QString &programPath, const QString &iconPath);

// <user data folder>/applications/zindle-test.desktop
QString DesktopEntryPath();

// Writes the entry when its text differs from what is there (and then asks xdg-mime,
// when present, to make it the scheme's default handler). True when the entry on disk
// is the current one.
bool RegisterUrlScheme(const QString &programPath, const QString &iconPath);

// Test seam: what is called in place of xdg-mime with the entry's file name (empty:
// xdg-mime, which tests in test mode never start).
void SetDefaultHandlerStarterForTests(std::function<void(const QString &entryName)> start);

} // namespace mv::platform
