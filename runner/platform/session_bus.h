#pragma once
// The desktop's session bus, as the program's D-Bus services (notifications,
// keep-awake) reach it. Tests point it at a private bus of their own.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <functional>

namespace mv::platform {

// The session bus (or the bus set for tests); may be disconnected when there is none.
QDBusConnection SessionBus();
// Whether a service answers on the bus now or can be started by it.
bool ServiceAvailable(const QString &service);
// Sends a method call and, later on the UI thread, hands its reply to done: an error
// message when the call failed, else the reply with its arguments.
void CallOnBus(QDBusConnection bus, const QDBusMessage &call, std::function<void(const QDBusMessage &reply)> done);
// The reply failed (no such service, no such method, no bus).
inline bool IsFailure(const QDBusMessage &reply) { return reply.type() != QDBusMessage::ReplyMessage; }

// Test seam: connects to the bus at this address instead (empty: back to the session
// bus). An address that cannot be reached gives a disconnected bus.
void UseSessionBusForTests(const QString &address);

} // namespace mv::platform
