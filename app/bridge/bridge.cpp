/*
 * Turns the application's requests into named method calls on the native channels, and the replies
 * into Qt types. Calls that need no answer go out through sendNative and return at once; the
 * others are coroutines that await askMedia or askPull and then check the reply's type before
 * reading it. A bad reply becomes a default value, a text to show or a NativeCallException,
 * depending on the function. The signal connections and the exit hook live in function statics, so
 * they are shared by the whole process and a new listener replaces the one before.
 */
#include "bridge/bridge.h"

#include "bridge/native_bridge.h"
#include "core/friendly_error.h"
#include "core/lang.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace mv {
namespace {

using embed::MethodReply;
using embed::Value;

Value args(std::initializer_list<std::pair<const char *, Value>> entries)
{
    // Starts as an empty map rather than a default Value, so a call with no entries would still
    // send a map.
    Value map = Value::Map{};
    for (const auto &[key, value] : entries)
        map.insert(QString::fromLatin1(key), value);
    return map;
}

void putIfNotEmpty(Value &map, const char *key, const QString &text)
{
    // An empty text leaves the key out altogether, so the receiver sees an absent entry and not an
    // empty one.
    if (!text.isEmpty())
        map.insert(QString::fromLatin1(key), text);
}

// A runner message made fit to show (never raw); the fallback when nothing is left.
QString shownText(const QString &message, const QString &fallback)
{
    const QString text = friendlyError(message);
    return text.isEmpty() ? L(fallback) : text;
}

bool isSuccessOf(const MethodReply &reply, Value::Type type) { return reply.isSuccess() && reply.value.type() == type; }

bool isIntReply(const MethodReply &reply) { return reply.isSuccess() && reply.value.isInt(); }

QString textIn(const Value &map, const char *key)
{
    // A missing key and a value of another type both read as the empty text, so callers need only
    // one isEmpty test.
    const Value *v = map.find(QString::fromLatin1(key));
    return v && v->isString() ? v->toString() : QString();
}

std::optional<int64_t> intIn(const Value &map, const char *key)
{
    const Value *v = map.find(QString::fromLatin1(key));
    // Kept apart from a real 0: the caller picks the default with value_or. A double or a number
    // sent as text is not accepted here.
    if (!v || !v->isInt())
        return std::nullopt;
    return v->toInt();
}

// A number that may have come as a number or as its text; 0 otherwise.
double lenientNumber(const Value *v)
{
    if (!v)
        return 0;
    if (v->isDouble())
        return v->toDouble();
    if (v->isInt())
        return double(v->toInt());
    if (v->isString()) {
        bool ok = false;
        // " 3.5 " gives 3.5 after trimming; "abc" fails the conversion and gives 0.
        const double d = v->toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

// A byte list, or a list of integers taken as bytes; nothing for anything else.
std::optional<QByteArray> bytesOf(const Value &v)
{
    if (v.isBytes())
        return v.toBytes();
    if (!v.isList())
        return std::nullopt;
    QByteArray out;
    out.reserve(qsizetype(v.toList().size()));
    for (const Value &item : v.toList()) {
        // One item that is not an integer rejects the whole list, since dropping it would shift
        // the bytes after it. An empty list passes and gives an empty array, so callers that need
        // content test isEmpty as well.
        if (!item.isInt())
            return std::nullopt;
        // Keeps the low eight bits: 255 and -1 both become the byte 0xFF, and 256 becomes 0.
        out.append(char(item.toInt() & 0xFF));
    }
    return out;
}

QCoro::Task<MethodReply> askMedia(const char *method, Value arguments = {})
{
    // Not a coroutine itself: the name and the arguments are handed over at once, and the caller
    // awaits the task of askNative directly.
    return askNative(NativeChannel::Media, QString::fromLatin1(method), std::move(arguments));
}

QCoro::Task<MethodReply> askPull(const char *method, Value arguments = {})
{
    return askNative(NativeChannel::InboxPull, QString::fromLatin1(method), std::move(arguments));
}

// For calls whose answer carries nothing of use: the value of a success is ignored, and an error
// or an unimplemented method is thrown to the awaiting caller.
QCoro::Task<void> passNull(const char *method, Value arguments = {})
{
    const MethodReply reply = co_await askMedia(method, std::move(arguments));
    if (!reply.isSuccess())
        throw NativeCallException::fromReply(reply);
}

std::function<void()> &bridgeExit()
{
    // Returned by reference so that setBridgeExitForTests can assign to it. While it is empty,
    // bridgeQuitApp uses the normal Qt exit.
    static std::function<void()> exit;
    return exit;
}

// The handlers that bridgeListenAlert, bridgeListenNetwork and bridgeOnRemoteRead keep,
// each replaced by the next call.
QMetaObject::Connection &alertConnection()
{
    // Starts as an invalid connection, which QObject::disconnect accepts without effect, so the
    // first listen call needs no special case.
    static QMetaObject::Connection c;
    return c;
}
QMetaObject::Connection &networkConnection()
{
    static QMetaObject::Connection c;
    return c;
}
QMetaObject::Connection &remoteReadConnection()
{
    static QMetaObject::Connection c;
    return c;
}

} // namespace

void bridgeNotify(const QString &title, const QString &body, const QString &iconUrl, const QString &thread,
                  const QString &sound, const QString &faceName, const QString &replyAs)
{
    // Title, body and sound are sent even when empty; the other four are added only when they hold
    // text.
    Value map = args({{"title", title}, {"body", body}, {"sound", sound}});
    putIfNotEmpty(map, "icon", iconUrl);
    putIfNotEmpty(map, "faceName", faceName);
    putIfNotEmpty(map, "thread", thread);
    putIfNotEmpty(map, "replyAs", replyAs);
    sendNative(NativeChannel::Media, QStringLiteral("notify"), std::move(map));
}

void showAlert(const QString &title, const QString &body, const QString &sound, const QString &thread,
               const QString &iconUrl, const QString &faceName, const QString &replyAs)
{
    // The order differs from this function's own parameters: sound and thread come before the icon
    // here, after it in bridgeNotify. All are strings, so a mix-up would still compile.
    bridgeNotify(title, body, iconUrl, thread, sound, faceName, replyAs);
}

void bridgeClearAlerts(const QString &thread)
{
    sendNative(NativeChannel::Media, QStringLiteral("clearAlerts"), args({{"thread", thread}}));
}

void bridgePing(const QString &sound) { sendNative(NativeChannel::Media, QStringLiteral("ping"), args({{"sound", sound}})); }

void setPushBadge(int64_t count)
{
    // A negative count is sent as 0. The template argument is needed because the literal 0 is an
    // int and std::max wants both sides of one type.
    sendNative(NativeChannel::Media, QStringLiteral("setBadge"), args({{"count", std::max<int64_t>(count, 0)}}));
}

QCoro::Task<QString> bridgeTakeAlert()
{
    const MethodReply reply = co_await askMedia("takeAlert");
    co_return isSuccessOf(reply, Value::Type::String) ? reply.value.toString() : QString();
}

QCoro::Task<void> bridgeListenAlert(std::function<void(const QString &)> open)
{
    // Without this, a second call would leave the earlier handler connected and one alert would
    // open twice. An empty handler therefore just ends the listening.
    QObject::disconnect(alertConnection());
    if (open)
        alertConnection() = QObject::connect(NativeBridge::instance(), &NativeBridge::openThread, NativeBridge::instance(), open);
    // Asked only after the signal is connected, so an alert opened during the wait still reaches
    // the handler. What takeAlert returns covers an alert from before the connection was made.
    const QString key = co_await bridgeTakeAlert();
    if (!key.isEmpty() && open)
        open(key);
}

QCoro::Task<bool> bridgeNetState()
{
    const MethodReply reply = co_await askMedia("netState");
    // Only a successful reply of false means offline. An error, an unimplemented method or a value
    // of another type counts as online, so a runner that cannot tell does not make the application
    // look cut off.
    co_return !(isSuccessOf(reply, Value::Type::Bool) && !reply.value.toBool());
}

QCoro::Task<void> bridgeListenNetwork(std::function<void(bool)> handler)
{
    QObject::disconnect(networkConnection());
    if (handler)
        networkConnection() =
            QObject::connect(NativeBridge::instance(), &NativeBridge::netChanged, NativeBridge::instance(), handler);
    // The signal is connected before the state is asked for, so a change during the wait is not
    // lost. The handler hears of the first state only when it is offline; a caller has to assume
    // online until told otherwise.
    const bool online = co_await bridgeNetState();
    if (!online && handler)
        handler(false);
}

void bridgeOnRemoteRead(std::function<void(const QString &, const QString &)> handler)
{
    QObject::disconnect(remoteReadConnection());
    if (handler)
        remoteReadConnection() =
            QObject::connect(NativeBridge::instance(), &NativeBridge::pushRead, NativeBridge::instance(), handler);
}

void bridgeDropHandlersForTests()
{
    // Drops the three listeners only; an exit hook set by setBridgeExitForTests stays until it is
    // replaced.
    QObject::disconnect(alertConnection());
    QObject::disconnect(networkConnection());
    QObject::disconnect(remoteReadConnection());
}

QCoro::Task<QString> bridgeNotificationStatus()
{
    const MethodReply reply = co_await askMedia("notifyState");
    // An error, an unimplemented method and a reply that is not text all read as "unsupported", so
    // the caller has one word for every case without a known state.
    co_return isSuccessOf(reply, Value::Type::String) ? reply.value.toString() : QStringLiteral("unsupported");
}

QCoro::Task<QString> bridgeRequestNotifications()
{
    const MethodReply reply = co_await askMedia("requestNotify");
    co_return isSuccessOf(reply, Value::Type::String) ? reply.value.toString() : QStringLiteral("unsupported");
}

void bridgeOpenNotificationSettings() { sendNative(NativeChannel::Media, QStringLiteral("openNotifySettings")); }

void openNotificationSettings() { bridgeOpenNotificationSettings(); }

void bridgeKeepAlive() { sendNative(NativeChannel::Media, QStringLiteral("keepAlive")); }

void bridgeStopAlive() { sendNative(NativeChannel::Media, QStringLiteral("stopAlive")); }

void bridgeLockCover(bool on) { sendNative(NativeChannel::Media, QStringLiteral("lockCover"), args({{"on", on}})); }

void bridgeLockUncover() { sendNative(NativeChannel::Media, QStringLiteral("lockUncover")); }

QCoro::Task<int64_t> bridgeVideoSeconds(QString path)
{
    Value arguments = args({{"path", path}});
    const MethodReply reply = co_await askMedia("videoSeconds", std::move(arguments));
    // 0 stands for an unknown length as well as for a reply of 0, so callers cannot tell the two
    // apart.
    co_return isIntReply(reply) ? reply.value.toInt() : 0;
}

QCoro::Task<std::optional<QString>> bridgeOpenPath(QString path)
{
    Value arguments = args({{"path", path}});
    const MethodReply reply = co_await askMedia("openWith", std::move(arguments));
    // Here an empty optional is the good outcome and a text is the message to show, the reverse of
    // functions such as bridgeVideoFrame, where it means there is no result.
    if (reply.isSuccess())
        co_return std::nullopt;
    if (reply.isError())
        co_return shownText(reply.message, QStringLiteral("没有可以打开这个文件的应用"));
    co_return L(QStringLiteral("打不开这个文件"));
}

QCoro::Task<std::optional<QString>> bridgeCopyFile(QString path, QString kind)
{
    Value arguments = args({{"path", path}, {"kind", kind}});
    const MethodReply reply = co_await askMedia("copyFile", std::move(arguments));
    if (reply.isSuccess())
        co_return std::nullopt;
    // The runner's own message is not used: each kind of failure shows the same text.
    co_return L(QStringLiteral("复制失败"));
}

QCoro::Task<SaveMediaReply> bridgeSaveMediaBytes(QByteArray bytes, QString kind, QString name)
{
    Value arguments = args({{"bytes", bytes}, {"kind", kind}, {"name", name}});
    const MethodReply reply = co_await askMedia("saveMedia", std::move(arguments));
    using O = SaveMediaReply::Outcome;
    if (reply.isSuccess())
        co_return SaveMediaReply{O::Saved, {}};
    // Tested before the code, because a method the runner does not have is its own outcome, which
    // lets the caller save the bytes in another way.
    if (reply.kind == MethodReply::Kind::NotImplemented)
        co_return SaveMediaReply{O::NotImplemented, {}};
    // The user closing the dialog arrives as an error with this code; it carries no message, so it
    // is not shown as a failure.
    if (reply.code == QLatin1String("cancelled"))
        co_return SaveMediaReply{O::Cancelled, {}};
    co_return SaveMediaReply{O::Failed, shownText(reply.message, QStringLiteral("保存失败"))};
}

QCoro::Task<bool> bridgeRunInstaller(QString path)
{
    Value arguments = args({{"path", path}});
    const MethodReply reply = co_await askMedia("runInstaller", std::move(arguments));
    // A success with a value that is not a bool still counts as not started.
    co_return isSuccessOf(reply, Value::Type::Bool) && reply.value.toBool();
}

QCoro::Task<bool> bridgeQuitApp()
{
    const MethodReply reply = co_await askMedia("quitApp");
    // True means the program accepted the request; the application then leaves its own process
    // alone.
    if (reply.isSuccess())
        co_return true;
    // The program could not take it: the application ends its own process.
    if (bridgeExit())
        bridgeExit()();
    else
        QCoreApplication::exit(0);
    co_return false;
}

void setBridgeExitForTests(std::function<void()> exit) { bridgeExit() = std::move(exit); }

QCoro::Task<std::optional<QString>> bridgeRecordStart()
{
    const MethodReply reply = co_await askMedia("recordStart");
    if (reply.isSuccess())
        co_return std::nullopt;
    // Three outcomes share the text: an empty one means the permission question is still open,
    // "mic_denied" is a fixed word for the caller to compare, and anything else is a message to
    // show. Success is the empty optional, so callers must test has_value and not just for an
    // empty text.
    if (reply.isError()) {
        if (reply.code == QLatin1String("mic_asking"))
            co_return QString();
        if (reply.code == QLatin1String("mic_denied"))
            co_return QStringLiteral("mic_denied");
        co_return shownText(reply.message, QStringLiteral("麦克风没有打开"));
    }
    co_return L(QStringLiteral("麦克风没有打开"));
}

QCoro::Task<std::optional<RecordedVoice>> bridgeRecordStop()
{
    const MethodReply reply = co_await askMedia("recordStop");
    if (!isSuccessOf(reply, Value::Type::Map))
        co_return std::nullopt;
    // A recording without a path is of no use, so it is reported the same way as a failed stop.
    const QString path = textIn(reply.value, "path");
    if (path.isEmpty())
        co_return std::nullopt;
    // The length as an integer, or as its text; 0 when neither.
    int64_t seconds = intIn(reply.value, "seconds").value_or(0);
    // The text "12" gives 12; a text that is no whole number, such as "12.5", gives 0 because
    // toLongLong fails on it.
    if (const Value *v = reply.value.find(QStringLiteral("seconds")); v && v->isString())
        seconds = v->toString().trimmed().toLongLong();
    co_return RecordedVoice{path, seconds};
}

QCoro::Task<void> bridgeVoicePlay(QString url)
{
    Value arguments = args({{"url", url}});
    co_await passNull("voicePlay", std::move(arguments));
}

QCoro::Task<void> bridgeVoicePlayBytes(QByteArray bytes, QString mime)
{
    Value arguments = args({{"bytes", bytes}, {"mime", mime}});
    co_await passNull("voicePlayBytes", std::move(arguments));
}

QCoro::Task<void> bridgeVoicePause() { co_await passNull("voicePause"); }

QCoro::Task<void> bridgeVoiceResume() { co_await passNull("voiceResume"); }

QCoro::Task<void> bridgeVoiceStop() { co_await passNull("voiceStop"); }

QCoro::Task<VoiceState> bridgeVoiceState()
{
    const MethodReply reply = co_await askMedia("voiceState");
    // Also throws for a success that is not a map, so a caller never takes a malformed answer for
    // a stopped player.
    if (!isSuccessOf(reply, Value::Type::Map))
        throw NativeCallException::fromReply(reply);
    VoiceState state;
    const Value *playing = reply.value.find(QStringLiteral("playing"));
    // The three tests run in order: the pointer first, then the type, and only then the value. A
    // missing or non-bool entry reads as not playing.
    state.playing = playing && playing->isBool() && playing->toBool();
    state.position = lenientNumber(reply.value.find(QStringLiteral("position")));
    state.duration = lenientNumber(reply.value.find(QStringLiteral("duration")));
    state.error = textIn(reply.value, "error");
    co_return state;
}

QCoro::Task<std::optional<VideoFrame>> bridgeVideoFrame(QString url, QByteArray bytes)
{
    Value map = args({{"url", url}});
    // Empty bytes are left out, so the map then holds the url alone.
    if (!bytes.isEmpty())
        map.insert(QStringLiteral("bytes"), bytes);
    const MethodReply reply = co_await askMedia("videoFrame", std::move(map));
    if (!isSuccessOf(reply, Value::Type::Map))
        co_return std::nullopt;
    const Value *frameBytes = reply.value.find(QStringLiteral("bytes"));
    const auto pictureBytes = frameBytes ? bytesOf(*frameBytes) : std::nullopt;
    const int64_t width = intIn(reply.value, "width").value_or(0);
    const int64_t height = intIn(reply.value, "height").value_or(0);
    // The picture and both sizes must be there: a missing width was read as 0 above and fails this
    // test, so a returned frame has positive sizes and some bytes.
    if (!pictureBytes || pictureBytes->isEmpty() || width <= 0 || height <= 0)
        co_return std::nullopt;
    co_return VideoFrame{*pictureBytes, width, height};
}

QCoro::Task<std::optional<QByteArray>> bridgeCompressPhoto(QString path, QByteArray bytes, int maxEdge,
                                                           double quality)
{
    Value arguments = args({{"path", path}, {"bytes", bytes}, {"maxEdge", int32_t(maxEdge)}, {"quality", quality}});
    const MethodReply reply = co_await askMedia("compressImage", std::move(arguments));
    if (!reply.isSuccess())
        co_return std::nullopt;
    const auto out = bytesOf(reply.value);
    // An empty picture counts as no result, so the caller never replaces a photo with nothing.
    if (!out || out->isEmpty())
        co_return std::nullopt;
    co_return *out;
}

QCoro::Task<std::optional<TrimReply>> bridgeTrim(QString path, int64_t startMs, int64_t endMs, bool mute,
                                                 QString quality)
{
    Value arguments =
        args({{"path", path}, {"startMs", startMs}, {"endMs", endMs}, {"mute", mute}, {"quality", quality}});
    const MethodReply reply = co_await askMedia("trim", std::move(arguments));
    // Two kinds of failure are kept apart: an error or a reply of the wrong type throws, while a
    // null reply, an empty path or a file that is not on disk gives the empty optional.
    if (!reply.isSuccess())
        throw NativeCallException::fromReply(reply);
    if (reply.value.isNull())
        co_return std::nullopt;
    if (!reply.value.isMap())
        throw NativeCallException::fromReply(reply);
    TrimReply clip;
    clip.path = textIn(reply.value, "path");
    if (clip.path.isEmpty() || !QFileInfo::exists(clip.path))
        co_return std::nullopt;
    // Apart from the path, the fields are optional: a missing length becomes 0 and missing texts
    // stay empty.
    clip.seconds = intIn(reply.value, "seconds").value_or(0);
    clip.mime = textIn(reply.value, "mime");
    clip.name = textIn(reply.value, "name");
    co_return clip;
}

QCoro::Task<QList<QByteArray>> bridgeVideoThumbs(QString path, int count)
{
    Value arguments = args({{"path", path}, {"count", int32_t(count)}});
    const MethodReply reply = co_await askMedia("videoThumbs", std::move(arguments));
    QList<QByteArray> out;
    if (!isSuccessOf(reply, Value::Type::List))
        co_return out;
    for (const Value &item : reply.value.toList()) {
        // An entry that cannot be read as bytes is skipped, so the list may be shorter than count
        // and a position in it need not match the position in the reply.
        if (auto bytes = bytesOf(item))
            out << *bytes;
    }
    co_return out;
}

QCoro::Task<QString> bridgeBioKind()
{
    const MethodReply reply = co_await askMedia("bioKind");
    co_return isSuccessOf(reply, Value::Type::String) ? reply.value.toString() : QString();
}

QCoro::Task<bool> bridgeBioUnlock(QString reason, QString fallback)
{
    Value arguments = args({{"reason", reason}, {"fallback", fallback}});
    const MethodReply reply = co_await askMedia("bioUnlock", std::move(arguments));
    // Only a successful reply of true unlocks; an error, an unimplemented method or another type
    // all give false.
    co_return isSuccessOf(reply, Value::Type::Bool) && reply.value.toBool();
}

std::optional<QString> bridgePushHealth() { return std::nullopt; }

std::optional<bool> bridgeKeepAliveOn() { return std::nullopt; }

void bindPushAccounts(const QString &userId) { Q_UNUSED(userId); }

QStringList bridgeReadQr(const QByteArray &picture)
{
    Q_UNUSED(picture);
    return {};
}

QCoro::Task<QList<NativeFile>> bridgePaste()
{
    const MethodReply reply = co_await askPull("paste");
    QList<NativeFile> files;
    if (!isSuccessOf(reply, Value::Type::List))
        co_return files;
    for (const Value &item : reply.value.toList()) {
        // One bad entry does not spoil the rest: it is skipped. Within a map, missing texts become
        // empty and a missing size 0, so callers have to check the path themselves.
        if (!item.isMap())
            continue;
        files << NativeFile{textIn(item, "name"), textIn(item, "path"), textIn(item, "type"), intIn(item, "size").value_or(0)};
    }
    co_return files;
}

} // namespace mv
