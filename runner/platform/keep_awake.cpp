#include "platform/keep_awake.h"

#include "platform/session_bus.h"
#include "runner_identity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace mv::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

struct AwakeState {
    bool on = false;
    bool asking = false;           // an Inhibit call waits for its cookie
    std::optional<uint> cookie;    // held while the desktop keeps the machine awake
    unsigned generation = 0;       // replies of calls from before a test reset are dropped
};

AwakeState &state()
{
    static AwakeState s;
    return s;
}

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

void release(uint cookie)
{
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << cookie;
    SessionBus().asyncCall(message);
}

void inhibit()
{
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    message << QString::fromUtf8(kDisplayName) << QStringLiteral("通话中");
    auto &s = state();
    s.asking = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
    const unsigned generation = s.generation;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [generation](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        auto &s = state();
        if (generation != s.generation)
            return;
        s.asking = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return; // no inhibit interface on this desktop
        if (s.on)
            s.cookie = reply.value();
        else
            release(reply.value()); // switched off while the desktop answered
    });
}

} // namespace

void KeepAwake(bool on)
{
    auto &s = state();
    if (on == s.on)
        return;
    s.on = on;
    if (on) {
        if (!s.asking && !s.cookie)
            inhibit();
        return;
    }
    if (s.cookie) {
        release(*s.cookie);
        s.cookie.reset();
    }
}

bool KeepingAwake() { return state().on; }

void ResetKeepAwakeForTests()
{
    auto &s = state();
    const unsigned generation = s.generation + 1;
    s = AwakeState{};
    s.generation = generation;
}

} // namespace mv::platform
