#include "bridge/call_native.h"

#include "bridge/bridge.h"
#include "bridge/native_call.h"

namespace mv {
namespace {

using embed::MethodReply;
using embed::Value;

QCoro::Task<MethodReply> ask(const char *method, Value arguments = {})
{
    return askNative(NativeChannel::Call, QString::fromLatin1(method), std::move(arguments));
}

Value one(const char *key, Value value)
{
    Value map = Value::Map{};
    map.insert(QString::fromLatin1(key), std::move(value));
    return map;
}

Value callArgs(const QString &callID, const QString &face, const QString &name, bool video)
{
    Value map = Value::Map{};
    map.insert(QStringLiteral("callID"), callID);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("video"), video);
    if (!face.isEmpty())
        map.insert(QStringLiteral("face"), face);
    return map;
}

} // namespace

QCoro::Task<void> CallNative::setRingtone(QString sound) { co_await ask("setRingtone", one("sound", sound)); }

QCoro::Task<void> CallNative::ringStart(bool outgoing, QString sound)
{
    Value map = one("outgoing", outgoing);
    map.insert(QStringLiteral("sound"), sound);
    const MethodReply reply = co_await ask("ringStart", std::move(map));
    if (!reply.isSuccess())
        bridgePing(sound);
}

QCoro::Task<void> CallNative::ringStop() { co_await ask("ringStop"); }

QCoro::Task<void> CallNative::playCue(QString name)
{
    const MethodReply reply = co_await ask("playCue", one("name", name));
    if (!reply.isSuccess())
        bridgePing(name == QLatin1String("hangup") ? QStringLiteral("drop") : QStringLiteral("soft"));
}

QCoro::Task<void> CallNative::showIncoming(QString callID, QString face, QString name, bool video)
{
    co_await ask("incoming", callArgs(callID, face, name, video));
}

QCoro::Task<void> CallNative::showOutgoing(QString callID, QString face, QString name, bool video)
{
    co_await ask("outgoing", callArgs(callID, face, name, video));
}

QCoro::Task<void> CallNative::connected() { co_await ask("connected"); }

QCoro::Task<void> CallNative::ended() { co_await ask("ended"); }

void CallNative::setSpeaker(bool on) { sendNative(NativeChannel::Call, QStringLiteral("setSpeaker"), one("on", on)); }

QCoro::Task<void> CallNative::setProximity(bool on) { co_await ask("setProximity", one("on", on)); }

void CallNative::keepAwake(bool on) { sendNative(NativeChannel::Call, QStringLiteral("keepAwake"), one("on", on)); }

QCoro::Task<bool> CallNative::requestMedia(bool video)
{
    const MethodReply reply = co_await ask("requestMedia", one("video", video));
    co_return reply.isSuccess() && reply.value.isBool() && reply.value.toBool();
}

QCoro::Task<MediaConsent> CallNative::mediaStatus()
{
    const MethodReply reply = co_await ask("mediaStatus");
    MediaConsent consent;
    if (!reply.isSuccess() || !reply.value.isMap())
        co_return consent;
    const Value *active = reply.value.find(QStringLiteral("active"));
    consent.active = !(active && active->isBool() && !active->toBool());
    const Value *mic = reply.value.find(QStringLiteral("mic"));
    const Value *cam = reply.value.find(QStringLiteral("cam"));
    if (mic && mic->isString())
        consent.mic = mic->toString();
    if (cam && cam->isString())
        consent.cam = cam->toString();
    co_return consent;
}

void CallNative::openSettings(const QString &what)
{
    sendNative(NativeChannel::Call, QStringLiteral("openSettings"), one("what", what));
}

} // namespace mv
