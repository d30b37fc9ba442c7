#pragma once
// A private D-Bus bus for the desktop-service tests, and small stand-ins for the
// desktop's notification server and screen-saver inhibit service living on it. The
// bus runs as a child dbus-daemon with its own configuration, so no session bus of
// the machine is ever touched.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest/QTest>

#include <memory>
#include <utility>

namespace desktop_test {

class PrivateBus {
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(); }

    PrivateBus()
    {
        if (!available() || !m_dir.isValid())
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_dir.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000))
                m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const QString &address() const { return m_address; }
    bool isUp() const { return !m_address.isEmpty(); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// Counts the marker signals a connection received (see BusService::reached).
class BusMarker : public QObject {
    Q_OBJECT
public:
    int seen = 0;
public slots:
    void mark() { ++seen; }
};

// Waits until what `from` sent before the call has been answered by the bus: the bus
// serves each connection's messages in order. Replies and errors already on their way
// to the program's connection are handed out before this returns.
inline void busRoundTrip(const QDBusConnection &from)
{
    if (from.isConnected())
        (void)from.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    QCoreApplication::processEvents();
}

// A service on its own connection to the bus (as another program would be).
class BusService : public QObject {
public:
    BusService(const QString &address, const QString &service, const QString &path)
        : m_name(QStringLiteral("desktop-test-%1").arg(++counter())), m_service(service)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, m_name);
        m_up = bus.isConnected() && bus.registerService(service);
        m_path = path;
    }
    ~BusService() override
    {
        QDBusConnection bus(m_name);
        bus.unregisterObject(m_path);
        bus.unregisterService(m_service);
        QDBusConnection::disconnectFromBus(m_name);
    }
    bool isUp() const { return m_up; }

    // Waits until the program's connection `to` has taken every signal this service sent
    // before the call: a marker signal sent now comes after them, in order.
    bool passedTo(const QDBusConnection &to)
    {
        BusMarker marker;
        QDBusConnection bus = to;
        const QString interface = QStringLiteral("zindle.test.Marker");
        if (!bus.connect(QString(), m_path, interface, QStringLiteral("Mark"), &marker, SLOT(mark())))
            return false;
        busRoundTrip(bus); // the bus routes the marker to `to` from here on
        signal(interface, QStringLiteral("Mark"), {});
        const bool seen = QTest::qWaitFor([&marker] { return marker.seen > 0; }, 20000);
        bus.disconnect(QString(), m_path, interface, QStringLiteral("Mark"), &marker, SLOT(mark()));
        QCoreApplication::processEvents();
        return seen;
    }
    // Waits until this service has taken every call the program's connection `from` sent
    // before: a call of its own from there is served after them, in order.
    bool reachedBy(const QDBusConnection &from, const QString &interface)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, interface, QStringLiteral("Mark"));
        const QDBusPendingCall pending = from.asyncCall(call);
        const bool answered = QTest::qWaitFor([&pending] { return pending.isFinished(); }, 20000);
        return answered && !pending.isError();
    }

protected:
    QDBusConnection ownConnection() const { return QDBusConnection(m_name); }
    void publish(QObject *object)
    {
        m_up = m_up && QDBusConnection(m_name).registerObject(m_path, object, QDBusConnection::ExportAllSlots);
    }
    void signal(const QString &interface, const QString &name, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(m_path, interface, name);
        message.setArguments(arguments);
        QDBusConnection(m_name).send(message);
    }

private:
    static int &counter()
    {
        static int n = 0;
        return n;
    }
    QString m_name;
    QString m_service;
    QString m_path;
    bool m_up = false;
};

class FakeNotificationServer : public BusService, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString app;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotificationServer(const QString &address, QStringList capabilities)
        : BusService(address, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications")),
          m_capabilities(std::move(capabilities))
    {
        publish(this);
    }

    QList<Shown> shown;              // every Notify, in order
    QHash<uint, Shown> open;         // on screen now
    QList<uint> closedByProgram;     // CloseNotification calls

    // While holding, each Notify is taken (it is in `shown` and on screen) but its
    // answer, the notification's number, waits until release() sends them in order: a
    // slow server or a busy bus, as the program sees it.
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        for (const auto &[call, id] : std::as_const(m_held))
            ownConnection().send(call.createReply(id));
        m_held.clear();
    }
    int held() const { return int(m_held.size()); }

    // The user clicks the notification (the default action) or another action.
    void click(uint id, const QString &action = QStringLiteral("default"))
    {
        signal(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"), {id, action});
    }

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(timeout);
        Shown s{replaces && open.contains(replaces) ? replaces : ++m_next, app, replaces, icon, summary, body, actions, hints};
        shown << s;
        open.insert(s.id, s);
        if (m_holding) {
            setDelayedReply(true);
            m_held.append({message(), s.id});
        }
        return s.id;
    }
    void CloseNotification(uint id)
    {
        closedByProgram << id;
        if (open.remove(id))
            signal(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("NotificationClosed"), {id, uint(3)});
    }
    QStringList GetCapabilities() { return m_capabilities; }
    void Mark() {} // see reachedBy()

private:
    QStringList m_capabilities;
    uint m_next = 0;
    bool m_holding = false;
    QList<std::pair<QDBusMessage, uint>> m_held;
};

class FakeScreenSaver : public BusService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(const QString &address)
        : BusService(address, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"))
    {
        publish(this);
    }

    QList<uint> inhibited;   // cookies handed out
    QList<uint> released;    // cookies given back
    QStringList applications;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        Q_UNUSED(reason);
        applications << application;
        inhibited << uint(40 + inhibited.size());
        return inhibited.last();
    }
    void UnInhibit(uint cookie) { released << cookie; }
    void Mark() {} // see reachedBy()
};

} // namespace desktop_test
