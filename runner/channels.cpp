#include "channels.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace mv {
namespace {

struct ChannelState {
    QPointer<QWidget> mainWindow;
    std::unique_ptr<embed::MethodChannel> media;
    std::unique_ptr<embed::MethodChannel> call;
    std::unique_ptr<embed::MethodChannel> inboxPull;
    std::unique_ptr<embed::EventChannel> inbox;
    std::unique_ptr<embed::EventSink> inboxSink;
    QString pendingAlert;
    bool alertWaiting = false;
};

ChannelState &state()
{
    static ChannelState s;
    return s;
}

} // namespace

void RegisterChannels(embed::BinaryMessenger *messenger, QWidget *mainWindow)
{
    auto &s = state();
    s.mainWindow = mainWindow;
    s.media = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/media"));
    s.media->setMethodCallHandler(HandleMedia);
    s.call = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/call"));
    s.call->setMethodCallHandler(HandleCall);
    s.inboxPull = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/inbox/pull"));
    s.inboxPull->setMethodCallHandler(HandleInboxPull);
    s.inbox = std::make_unique<embed::EventChannel>(messenger, QStringLiteral("zindle/inbox"));
    s.inbox->setStreamHandler({
        [](const embed::Value &, std::unique_ptr<embed::EventSink> sink) {
            state().inboxSink = std::move(sink);
            return embed::MethodReply::success({});
        },
        [](const embed::Value &) {
            state().inboxSink.reset();
            return embed::MethodReply::success({});
        },
    });
}

void UnregisterChannels()
{
    auto &s = state();
    s.inboxSink.reset();
    s.inbox.reset();
    s.inboxPull.reset();
    s.call.reset();
    s.media.reset();
}

void HandleMedia(const embed::MethodCall &call, const embed::MethodResult &result)
{
    auto &s = state();
    if (call.method == QLatin1String("takeAlert")) {
        result.success(s.alertWaiting ? s.pendingAlert : QString());
        s.alertWaiting = false;
        return;
    }
    result.notImplemented();
}

void HandleCall(const embed::MethodCall &call, const embed::MethodResult &result) { result.notImplemented(); }

void HandleInboxPull(const embed::MethodCall &call, const embed::MethodResult &result) { result.notImplemented(); }

void OpenThread(const QString &key)
{
    auto &s = state();
    if (s.mainWindow) {
        s.mainWindow->show();
        s.mainWindow->raise();
        s.mainWindow->activateWindow();
    }
    if (key.isEmpty())
        return;
    s.pendingAlert = key;
    s.alertWaiting = true;
    if (s.media)
        s.media->invokeMethod(QStringLiteral("openThread"), key);
}

void EmitInboxEvent(embed::Value map)
{
    auto &s = state();
    if (s.inboxSink)
        s.inboxSink->success(map);
}

} // namespace mv
