#include "bridge/native_call.h"

#include "bridge/native_bridge.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace mv {
namespace {

embed::MethodChannel *channelOf(NativeChannel channel)
{
    NativeBridge *bridge = NativeBridge::instance();
    switch (channel) {
    case NativeChannel::Media:
        return bridge->media();
    case NativeChannel::Call:
        return bridge->call();
    case NativeChannel::InboxPull:
        return bridge->inboxPull();
    }
    return nullptr;
}

// Suspends until the one reply of the call arrives on a later turn of the event loop.
class ReplyAwaiter {
public:
    ReplyAwaiter(embed::MethodChannel *channel, QString method, embed::Value arguments)
        : m_channel(channel), m_method(std::move(method)), m_arguments(std::move(arguments)),
          m_reply(std::make_shared<std::optional<embed::MethodReply>>())
    {
    }

    bool await_ready() const noexcept { return m_channel == nullptr; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto reply = m_reply;
        m_channel->invokeMethod(m_method, std::move(m_arguments), [reply, handle](const embed::MethodReply &r) {
            *reply = r;
            handle.resume();
        });
    }
    embed::MethodReply await_resume() { return m_reply->value_or(embed::MethodReply::notImplemented()); }

private:
    embed::MethodChannel *m_channel;
    QString m_method;
    embed::Value m_arguments;
    std::shared_ptr<std::optional<embed::MethodReply>> m_reply;
};

} // namespace

void sendNative(NativeChannel channel, const QString &method, embed::Value arguments)
{
    if (embed::MethodChannel *c = channelOf(channel))
        c->invokeMethod(method, std::move(arguments));
}

QCoro::Task<embed::MethodReply> askNative(NativeChannel channel, QString method, embed::Value arguments)
{
    co_return co_await ReplyAwaiter(channelOf(channel), method, std::move(arguments));
}

NativeCallException::NativeCallException(Kind kind, QString code, QString message)
    : m_kind(kind), m_code(std::move(code)), m_message(std::move(message))
{
    m_what = (m_code.isEmpty() ? m_message : m_code + QStringLiteral(": ") + m_message).toUtf8();
}

NativeCallException NativeCallException::fromReply(const embed::MethodReply &reply)
{
    if (reply.isError())
        return NativeCallException(Kind::Error, reply.code, reply.message);
    if (reply.kind == embed::MethodReply::Kind::NotImplemented)
        return NativeCallException(Kind::NotImplemented, QStringLiteral("not_implemented"), QString());
    return NativeCallException(Kind::WrongKind, QStringLiteral("wrong_kind"), QString());
}

} // namespace mv
