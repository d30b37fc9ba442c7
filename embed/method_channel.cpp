#include "method_channel.h"

#include <atomic>
#include <mutex>

namespace embed {

struct MethodResult::State {
    BinaryReply reply;
    std::atomic_bool done{false};

    void send(const QByteArray &bytes)
    {
        if (done.exchange(true))
            return;
        if (reply)
            reply(bytes);
    }
    ~State()
    {
        if (!done.load() && reply)
            reply(QByteArray());
    }
};

MethodResult::MethodResult(BinaryReply reply) : m_state(std::make_shared<State>())
{
    m_state->reply = std::move(reply);
}

void MethodResult::reply(const MethodReply &r) const
{
    if (m_state)
        m_state->send(encodeReply(r));
}

void MethodResult::success(Value value) const { reply(MethodReply::success(std::move(value))); }

void MethodResult::error(const QString &code, const QString &message, Value details) const
{
    reply(MethodReply::error(code, message, std::move(details)));
}

void MethodResult::notImplemented() const { reply(MethodReply::notImplemented()); }

bool MethodResult::answered() const { return m_state && m_state->done.load(); }

MethodChannel::MethodChannel(BinaryMessenger *messenger, QString name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    if (m_hasHandler)
        m_messenger->setMessageHandler(m_name, {});
}

void MethodChannel::invokeMethod(const QString &method, Value arguments, MethodReplyHandler onReply) const
{
    const QByteArray message = encodeMethodCall({method, std::move(arguments)});
    if (!onReply) {
        m_messenger->send(m_name, message);
        return;
    }
    m_messenger->send(m_name, message, [onReply = std::move(onReply)](const QByteArray &bytes) {
        onReply(decodeReply(bytes));
    });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        m_hasHandler = false;
        return;
    }
    m_hasHandler = true;
    m_messenger->setMessageHandler(
        m_name, [handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
            MethodResult result(std::move(reply));
            auto call = decodeMethodCall(message);
            if (!call) {
                result.error(QStringLiteral("bad_call"), QStringLiteral("malformed method call"));
                return;
            }
            handler(*call, result);
        });
}

namespace {

class MessengerSink : public EventSink {
public:
    MessengerSink(BinaryMessenger *messenger, QString channel) : m_messenger(messenger), m_channel(std::move(channel)) {}

    void success(const Value &event) override
    {
        if (!m_ended)
            m_messenger->send(m_channel, encodeReply(MethodReply::success(event)));
    }
    void error(const QString &code, const QString &message, const Value &details) override
    {
        if (!m_ended)
            m_messenger->send(m_channel, encodeReply(MethodReply::error(code, message, details)));
    }
    void endOfStream() override
    {
        if (!m_ended)
            m_messenger->send(m_channel, QByteArray());
        m_ended = true;
    }

private:
    BinaryMessenger *m_messenger;
    QString m_channel;
    bool m_ended = false;
};

} // namespace

EventChannel::EventChannel(BinaryMessenger *messenger, QString name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

EventChannel::~EventChannel()
{
    if (m_installed)
        m_messenger->setMessageHandler(m_name, {});
}

void EventChannel::setStreamHandler(StreamHandler handler)
{
    m_installed = true;
    BinaryMessenger *messenger = m_messenger;
    const QString name = m_name;
    m_messenger->setMessageHandler(
        m_name, [messenger, name, handler = std::move(handler)](const QByteArray &message, BinaryReply reply) {
            MethodResult result(std::move(reply));
            auto call = decodeMethodCall(message);
            if (!call) {
                result.error(QStringLiteral("bad_call"), QStringLiteral("malformed method call"));
                return;
            }
            if (call->method == QLatin1String("listen")) {
                if (!handler.onListen) {
                    result.notImplemented();
                    return;
                }
                result.reply(handler.onListen(call->arguments, std::make_unique<MessengerSink>(messenger, name)));
            } else if (call->method == QLatin1String("cancel")) {
                if (!handler.onCancel) {
                    result.success();
                    return;
                }
                result.reply(handler.onCancel(call->arguments));
            } else {
                result.notImplemented();
            }
        });
}

void EventChannel::listen(Listener listener, Value arguments, MethodReplyHandler onListenReply)
{
    m_installed = true;
    m_messenger->setMessageHandler(
        m_name, [listener = std::move(listener)](const QByteArray &message, BinaryReply reply) {
            // Events carry no reply; answer empty so the sender's state is released.
            if (reply)
                reply(QByteArray());
            if (message.isEmpty()) {
                if (listener.onDone)
                    listener.onDone();
                return;
            }
            const MethodReply event = decodeReply(message);
            if (event.isSuccess()) {
                if (listener.onEvent)
                    listener.onEvent(event.value);
            } else if (listener.onError) {
                listener.onError(event.code, event.message);
            }
        });
    MethodChannel(m_messenger, m_name).invokeMethod(QStringLiteral("listen"), std::move(arguments), std::move(onListenReply));
}

void EventChannel::cancel(Value arguments)
{
    m_messenger->setMessageHandler(m_name, {});
    m_installed = false;
    m_messenger->send(m_name, encodeMethodCall({QStringLiteral("cancel"), std::move(arguments)}));
}

} // namespace embed
