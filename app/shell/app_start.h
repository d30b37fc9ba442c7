#pragma once
// The start of the application logic inside the program's window.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace embed {
class BinaryMessenger;
class HostView;
}

namespace mv {

struct ShellSeams;

// The start-up, each step finished before the next: binds the native channels (the
// "zindle/call" handler among them); limits the picture cache; forgets the per-account
// data when the stored environment differs from this build's; stores the own-services
// address for the native side; restores the theme mode, the desktop scale, the chat
// look and the language; loads the app lock; shows the root view in the host window;
// then starts the update service and the terms gate. `seams`: the application's seams
// with what the program installed (its home page); appMain installs the app lock, the
// update service and the terms gate into them, and the root view keeps them. The
// arguments are not used. Returns 0 when the application runs.
int appMain(const QList<QByteArray> &arguments, embed::BinaryMessenger *messenger, embed::HostView *host,
            std::shared_ptr<ShellSeams> seams);

// The start-up with the given seams (shell/shell_seams.h) as they are: appMain installs
// the application's services into them first, tests install their own.
int startApplication(embed::BinaryMessenger *messenger, embed::HostView *host, std::shared_ptr<const ShellSeams> seams);

// Test seam: told the name of each start-up step as it begins ("bind", "imageCache",
// "environment", "saveForNative", "theme", "deskScale", "chatStyle", "lang",
// "appLock", "root", "updates", "terms") and "done" at the end.
void setStartupObserver(std::function<void(const QString &step)> observer);

} // namespace mv
