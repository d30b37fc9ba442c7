#pragma once
// The desktop's session bus, as the program's D-Bus services (notifications,
// keep-awake) reach it. Tests point it at a private bus of their own.

#include <QDBusConnection>
#include <QString>

namespace mv::platform {

// The session bus (or the bus set for tests); may be disconnected when there is none.
QDBusConnection SessionBus();
// Whether a service answers on the bus now or can be started by it.
bool ServiceAvailable(const QString &service);
// Test seam: connects to the bus at this address instead (empty: back to the session
// bus). An address that cannot be reached gives a disconnected bus.
void UseSessionBusForTests(const QString &address);

} // namespace mv::platform
