#include "platform/session_bus.h"

#include <QDBusConnectionInterface>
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
    if (daemon->isServiceRegistered(service).value())
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void UseSessionBusForTests(const QString &address)
{
    static int round = 0;
    if (!testConnectionName().isEmpty())
        QDBusConnection::disconnectFromBus(testConnectionName());
    testConnectionName().clear();
    if (address.isEmpty())
        return;
    testConnectionName() = QStringLiteral("zindle-test-bus-%1").arg(++round);
    QDBusConnection::connectToBus(address, testConnectionName());
}

} // namespace mv::platform
