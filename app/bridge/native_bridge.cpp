#include "bridge/native_bridge.h"

namespace mv {
namespace {
QString textOf(const embed::Value *value) { return value && value->isString() ? value->toString() : QString(); }
} // namespace

NativeBridge::NativeBridge(QObject *parent) : QObject(parent) {}

NativeBridge *NativeBridge::instance()
{
    static NativeBridge *bridge = new NativeBridge();
    return bridge;
}

void NativeBridge::bind(embed::BinaryMessenger *messenger) { instance()->attach(messenger); }

void NativeBridge::unbind()
{
    NativeBridge *b = instance();
    b->m_inbox.reset();
    b->m_inboxPull.reset();
    b->m_call.reset();
    b->m_media.reset();
}

void NativeBridge::attach(embed::BinaryMessenger *messenger)
{
    unbind();
    m_media = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/media"));
    m_call = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/call"));
    m_inboxPull = std::make_unique<embed::MethodChannel>(messenger, QStringLiteral("zindle/inbox/pull"));
    m_inbox = std::make_unique<embed::EventChannel>(messenger, QStringLiteral("zindle/inbox"));

    // Calls from the program into the application; each is answered once passed on.
    m_media->setMethodCallHandler([this](const embed::MethodCall &call, embed::MethodResult result) {
        if (call.method == QLatin1String("openThread")) {
            result.success();
            emit openThread(textOf(&call.arguments));
        } else if (call.method == QLatin1String("netChanged")) {
            result.success();
            emit netChanged(!(call.arguments.isBool() && !call.arguments.toBool()));
        } else if (call.method == QLatin1String("pushRead")) {
            result.success();
            if (call.arguments.isMap())
                emit pushRead(textOf(call.arguments.find(QStringLiteral("thread"))),
                              textOf(call.arguments.find(QStringLiteral("to"))));
        } else {
            result.success(); // other names are ignored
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
