#include "bridge/native_bridge.h"

namespace mv {

NativeBridge::NativeBridge(QObject *parent) : QObject(parent) {}

NativeBridge *NativeBridge::instance()
{
    static NativeBridge *bridge = new NativeBridge();
    return bridge;
}

void NativeBridge::bind(embed::BinaryMessenger *messenger) { instance()->attach(messenger); }

void NativeBridge::attach(embed::BinaryMessenger *messenger)
{
    m_media = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/media"));
    m_call = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/call"));
    m_inboxPull = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/inbox/pull"));
    m_inbox = std::make_unique<embed::EventChannel>(messenger, QStringLiteral("zindle/inbox"));

    // Calls from the program into the application.
    m_media->setMethodCallHandler([this](const embed::MethodCall &call, embed::MethodResult result) {
        if (call.method == QLatin1String("openThread")) {
            result.success();
            emit openThread(call.arguments.isString() ? call.arguments.toString() : QString());
        } else if (call.method == QLatin1String("netChanged")) {
            result.success();
            emit netChanged(call.arguments.toBool());
        } else {
            result.notImplemented();
        }
    });
    m_call->setMethodCallHandler([this](const embed::MethodCall &call, embed::MethodResult result) {
        result.success();
        emit callAction(call.method, call.arguments);
    });
    m_inbox->listen({[this](const embed::Value &event) {
                         if (const auto *hover = event.find(QStringLiteral("hover")))
                             emit inboxHover(hover->toBool());
                         if (const auto *files = event.find(QStringLiteral("files")))
                             emit inboxFiles(*files);
                     },
                     {},
                     {}});
}

} // namespace mv
