#include "bridge/fake_native.h"

#include <QSet>

namespace mv {

FakeNative::FakeNative(embed::BinaryMessenger *host, QObject *parent) : QObject(parent), m_host(host)
{
    for (const QString &name : {QStringLiteral("zindle/media"), QStringLiteral("zindle/call"), QStringLiteral("zindle/inbox/pull")}) {
        auto channel = std::make_unique<embed::MethodChannel>(host, name);
        channel->setMethodCallHandler(
            [this, name](const embed::MethodCall &call, embed::MethodResult result) { handle(name, call, result); });
        m_channels.push_back(std::move(channel));
    }
    m_inbox = std::make_unique<embed::EventChannel>(host, QStringLiteral("zindle/inbox"));
    m_inbox->setStreamHandler({
        [this](const embed::Value &, std::unique_ptr<embed::EventSink> sink) {
            m_sink = std::move(sink);
            return embed::MethodReply::success({});
        },
        [this](const embed::Value &) {
            m_sink.reset();
            return embed::MethodReply::success({});
        },
    });
}

FakeNative::~FakeNative() = default;

void FakeNative::reply(const QString &channel, const QString &method, embed::MethodReply reply)
{
    m_lasting.insert(key(channel, method), [reply](const embed::Value &) { return reply; });
}

void FakeNative::replyOnce(const QString &channel, const QString &method, embed::MethodReply reply)
{
    m_once[key(channel, method)].append(std::move(reply));
}

void FakeNative::replyWith(const QString &channel, const QString &method, Script script)
{
    m_lasting.insert(key(channel, method), std::move(script));
}

void FakeNative::hold(const QString &channel, const QString &method) { m_holding.insert(key(channel, method)); }

int FakeNative::answerHeld(const QString &channel, const QString &method, const embed::MethodReply &reply)
{
    const QString k = key(channel, method);
    m_holding.remove(k);
    const QList<embed::MethodResult> held = m_held.take(k);
    for (const embed::MethodResult &result : held)
        result.reply(reply);
    return int(held.size());
}

void FakeNative::setDefaultReply(embed::MethodReply reply) { m_default = std::move(reply); }

QList<FakeNative::Call> FakeNative::callsOf(const QString &channel, const QString &method) const
{
    QList<Call> out;
    for (const Call &c : m_calls) {
        if (c.channel == channel && c.method == method)
            out << c;
    }
    return out;
}

void FakeNative::invokeOnApp(const QString &channel, const QString &method, embed::Value arguments)
{
    embed::MethodChannel(m_host, channel).invokeMethod(method, std::move(arguments));
}

bool FakeNative::emitInbox(const embed::Value &event)
{
    if (!m_sink)
        return false;
    m_sink->success(event);
    return true;
}

void FakeNative::handle(const QString &channel, const embed::MethodCall &call, const embed::MethodResult &result)
{
    m_calls << Call{channel, call.method, call.arguments};
    emit called(channel, call.method);
    const QString k = key(channel, call.method);
    if (m_holding.contains(k)) {
        m_held[k].append(result);
        return;
    }
    auto once = m_once.find(k);
    if (once != m_once.end() && !once->isEmpty()) {
        result.reply(once->takeFirst());
        return;
    }
    const auto lasting = m_lasting.constFind(k);
    result.reply(lasting != m_lasting.constEnd() ? (*lasting)(call.arguments) : m_default);
}

} // namespace mv
