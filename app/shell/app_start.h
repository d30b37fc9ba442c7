#pragma once
// Start of the application logic inside the program's window.

#include <QByteArray>
#include <QList>

namespace embed {
class BinaryMessenger;
class HostView;
}

namespace mv {

// Runs the start-up of the application: binds the native channels and shows the
// root view in the host window. Returns 0 when the application runs.
int appMain(const QList<QByteArray> &arguments, embed::BinaryMessenger *messenger, embed::HostView *host);

} // namespace mv
