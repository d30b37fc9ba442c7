/*
 * Picks the bus connection and runs availability checks and asynchronous calls. The name of the
 * test connection is the only switch: while it is set, SessionBus looks up the connection
 * registered under it, else it gives the real session bus.
 */
#include "platform/session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>

namespace mv::platform {
namespace {
QString &testConnectionName()
{
    static QString name;
    return name;
}
} // namespace

QDBusConnection SessionBus()
{
    if (!testConnectionName().isEmpty())
        return QDBusConnection(testConnectionName());
    return QDBusConnection::sessionBus();
}

bool ServiceAvailable(const QString &service)
{
    const QDBusConnection bus = SessionBus();
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    // A failed query yields false here, so the check goes on to the services the bus could start.
    if (daemon->isServiceRegistered(service).value())
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void CallOnBus(QDBusConnection bus, const QDBusMessage &call, std::function<void(const QDBusMessage &)> done)
{
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher has no parent and frees itself; deleteLater is needed because it is still
    // emitting its own signal when the handler runs.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         done(w->reply());
                     });
}

void UseSessionBusForTests(const QString &address)
{
    static int round = 0;
    if (!testConnectionName().isEmpty())
        QDBusConnection::disconnectFromBus(testConnectionName());
    testConnectionName().clear();
    if (address.isEmpty())
        return;
    // Qt hands back the existing connection for a name already in use, so the counter gives each
    // round a fresh name.
    testConnectionName() = QStringLiteral("zindle-test-bus-%1").arg(++round);
    QDBusConnection::connectToBus(address, testConnectionName());
}

} // namespace mv::platform
