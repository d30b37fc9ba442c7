#include "platform/keep_awake.h"

#include "platform/session_bus.h"
#include "runner_identity.h"
#include "shell.h"

#include <QDBusMessage>

#include <optional>

namespace mv::platform {
namespace {

const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

struct AwakeState {
    bool on = false;
    bool asking = false;           // an Inhibit call waits for its cookie
    std::optional<uint> cookie;    // held while the desktop keeps the machine awake
    unsigned generation = 0;       // replies of calls from before a test reset are dropped
};

AwakeState &awakeState()
{
    static AwakeState s;
    return s;
}

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverService, method);
}

void release(uint cookie)
{
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << cookie;
    SessionBus().send(message); // the reply is not needed
}

void inhibit()
{
    QDBusConnection bus = SessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    const ShellTexts texts = ShellTextsFor(ShellLanguageOf(QLocale::system()));
    message << texts.displayName << texts.inCall;
    auto &s = awakeState();
    s.asking = true;
    const unsigned generation = s.generation;
    CallOnBus(bus, message, [generation](const QDBusMessage &reply) {
        auto &s = awakeState();
        if (generation != s.generation)
            return;
        s.asking = false;
        if (IsFailure(reply))
            return; // no inhibit interface on this desktop
        const uint cookie = reply.arguments().value(0).toUInt();
        if (s.on)
            s.cookie = cookie;
        else
            release(cookie); // switched off while the desktop answered
    });
}

} // namespace

void KeepAwake(bool on)
{
    auto &s = awakeState();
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

bool KeepingAwake() { return awakeState().on; }

void ResetKeepAwakeForTests()
{
    auto &s = awakeState();
    const unsigned generation = s.generation + 1;
    s = AwakeState{};
    s.generation = generation;
}

} // namespace mv::platform
