/*
 * Answers the method calls and feeds the event stream that connect the application to the media
 * and platform code. A call goes from its Handle function to dispatch, which finds the name in
 * that channel's method list, builds a complete argument map, adjusts it for a few methods and
 * runs an installed work or else the built-in handler. Image and video jobs run on their own
 * thread and bring the answer back through PostToUi. One ChannelState holds the channels, windows,
 * waiting alert and installed works; UnregisterChannels stops the event sources before it drops
 * the channels.
 */
#include "channels.h"

#include "channel_args.h"
#include "command_line.h"
#include "runner_identity.h"
#include "shell.h"
#include "ui_task_queue.h"

#include "media/clipboard_paste.h"
#include "media/codecs.h"
#include "media/desktop_drop.h"
#include "media/file_exchange.h"
#include "media/inbox.h"
#include "media/picture.h"
#include "media/private_temp.h"
#include "media/voice_player.h"

#include "platform/keep_awake.h"
#include "platform/network_watch.h"
#include "platform/notifications.h"
#include "platform/sounds.h"
#include "platform/system_services.h"

#include <QFile>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace mv {
namespace {

enum class Kind { Bool, Int, Double, Text, Bytes };

struct Arg {
    const char *name;
    Kind kind;
    embed::Value fallback;
};

using Builtin = void (*)(const embed::Value &args, const embed::MethodResult &result);

struct Method {
    const char *name;
    std::vector<Arg> args;
    Builtin builtin = nullptr; // nullptr: "not implemented" until a work is installed
};

// The state shared by the functions below. It has no lock: the background jobs here work on copies
// and hand their answers to PostToUi instead of touching it.
struct ChannelState {
    // QPointer turns null when the widget is destroyed, so a late use sees no window instead of a
    // dangling pointer.
    QPointer<QWidget> mainWindow;
    QPointer<QWidget> viewWindow;
    std::unique_ptr<embed::MethodChannel> media;
    std::unique_ptr<embed::MethodChannel> call;
    std::unique_ptr<embed::MethodChannel> inboxPull;
    std::unique_ptr<embed::EventChannel> inbox;
    // Null while nobody listens to the inbox stream.
    std::unique_ptr<embed::EventSink> inboxSink;
    // A thread key from OpenThread, or "link:" and a link found by RegisterChannels. It counts
    // only while alertWaiting is true.
    QString pendingAlert;
    bool alertWaiting = false;
    QHash<QString, MethodWork> works; // "channel\nmethod"
};

ChannelState &state()
{
    // Created on first use, so SetMethodWork can install works before RegisterChannels runs, and
    // they stay after UnregisterChannels.
    static ChannelState s;
    return s;
}

// For listed methods that need nothing done here: the caller gets a success without a value
// instead of "not implemented".
void answerNull(const embed::Value &, const embed::MethodResult &result) { result.success(); }

// The line break keeps the two parts apart, so channel ab with method c and channel a with method
// bc get different keys.
QString workKey(const QString &channel, const QString &method) { return channel + QLatin1Char('\n') + method; }

// --- Work done here --------------------------------------------------------------

void setBadge(const embed::Value &args, const embed::MethodResult &result)
{
    // Through dispatch, handlers receive the map made by readArguments, where each listed argument
    // is present with the right kind. The defaults that take effect are therefore those in the
    // method lists, not the fallbacks written in the handlers.
    SetBadge(ArgInt(args, QStringLiteral("count"), 0));
    result.success();
}

void takeAlert(const embed::Value &, const embed::MethodResult &result)
{
    auto &s = state();
    // Handed out once: the flag is cleared below, and the next call gets an empty text until a new
    // alert arrives. The old text stays in pendingAlert, which is why the flag decides.
    result.success(s.alertWaiting ? s.pendingAlert : QString());
    s.alertWaiting = false;
}

void appDirs(const embed::Value &, const embed::MethodResult &result)
{
    const QString name = QLatin1Char('/') + QString::fromUtf8(kApplicationName);
    embed::Value dirs;
    dirs.insert(QStringLiteral("docs"), platform::KnownFolderPath(platform::KnownFolder::RoamingData, name));
    dirs.insert(QStringLiteral("cache"), platform::KnownFolderPath(platform::KnownFolder::Cache, name));
    result.success(dirs);
}

void readQr(const embed::Value &, const embed::MethodResult &result) { result.success(embed::Value::List{}); }

void netState(const embed::Value &, const embed::MethodResult &result) { result.success(platform::IsOnline()); }

// "granted" while a notification server is on the bus; without one the call fails,
// which the application reads as "unsupported".
void notifyState(const embed::Value &, const embed::MethodResult &result)
{
    // requestNotify is listed with this handler too, so both names get the same answer.
    const QString setting = platform::NotifyState();
    if (setting == QLatin1String("unsupported"))
        result.error(QStringLiteral("unsupported"), QStringLiteral("没有可用的通知服务"));
    else
        result.success(setting);
}

void notify(const embed::Value &args, const embed::MethodResult &result)
{
    platform::Alert alert;
    alert.title = ArgString(args, QStringLiteral("title"));
    alert.body = ArgString(args, QStringLiteral("body"));
    alert.sound = ArgString(args, QStringLiteral("sound"));
    alert.icon = ArgString(args, QStringLiteral("icon"));
    alert.faceName = ArgString(args, QStringLiteral("faceName"));
    alert.thread = ArgString(args, QStringLiteral("thread"));
    platform::Notify(alert);
    result.success();
}

void clearAlerts(const embed::Value &args, const embed::MethodResult &result)
{
    platform::ClearAlerts(ArgString(args, QStringLiteral("thread")));
    result.success();
}

void ping(const embed::Value &args, const embed::MethodResult &result)
{
    platform::PlaySound(ArgString(args, QStringLiteral("sound")));
    result.success();
}

void bioKind(const embed::Value &, const embed::MethodResult &result) { result.success(platform::HelloKind()); }

void bioUnlock(const embed::Value &args, const embed::MethodResult &result)
{
    result.success(platform::HelloUnlock(ArgString(args, QStringLiteral("reason"))));
}

void setRingtone(const embed::Value &args, const embed::MethodResult &result)
{
    platform::SetRingtone(ArgString(args, QStringLiteral("sound")));
    result.success();
}

void ringStart(const embed::Value &args, const embed::MethodResult &result)
{
    const QString sound = ArgString(args, QStringLiteral("sound"));
    // An empty sound keeps the current ringtone. A given one has to be set before StartRing, which
    // is passed whatever CurrentRingtone returns at that point.
    if (!sound.isEmpty())
        platform::SetRingtone(sound);
    platform::StartRing(platform::CurrentRingtone());
    result.success();
}

void ringStop(const embed::Value &, const embed::MethodResult &result)
{
    platform::StopRing();
    result.success();
}

void playCue(const embed::Value &args, const embed::MethodResult &result)
{
    platform::PlayCue(ArgString(args, QStringLiteral("name")));
    result.success();
}

void keepAwake(const embed::Value &args, const embed::MethodResult &result)
{
    platform::KeepAwake(ArgBool(args, QStringLiteral("on"), false));
    result.success();
}

void openNotifySettings(const embed::Value &, const embed::MethodResult &result)
{
    platform::OpenUri(QStringLiteral("ms-settings:notifications"));
    result.success();
}

void quitApp(const embed::Value &, const embed::MethodResult &result)
{
    result.success();
    PostToUi(QuitApp); // after the reply has left
}

void runInstaller(const embed::Value &args, const embed::MethodResult &result)
{
    const bool started = platform::StartTrustedInstaller(ArgString(args, QStringLiteral("path")));
    // The answer tells whether the installer started, and the application quits only if it did. As
    // in quitApp, the reply is given before the quit is posted.
    result.success(started);
    if (started)
        PostToUi(QuitApp);
}

void incoming(const embed::Value &, const embed::MethodResult &result)
{
    RaiseForCall();
    result.success();
}

// Serves both connected and ended: ringing and flashing must stop whether the call was taken or is
// over.
void callSettled(const embed::Value &, const embed::MethodResult &result)
{
    platform::StopRing();
    StopFlash();
    result.success();
}

void requestMedia(const embed::Value &args, const embed::MethodResult &result)
{
    const bool video = ArgBool(args, QStringLiteral("video"), false);
    bool allowed = platform::ConsentAllowed(QStringLiteral("microphone"));
    // The webcam is asked about only when video is wanted, and a refused microphone already
    // decides the answer.
    if (allowed && video)
        allowed = platform::ConsentAllowed(QStringLiteral("webcam"));
    result.success(allowed);
}

void mediaStatus(const embed::Value &, const embed::MethodResult &result)
{
    auto word = [](bool allowed) { return allowed ? QStringLiteral("granted") : QStringLiteral("denied"); };
    embed::Value status;
    status.insert(QStringLiteral("mic"), word(platform::ConsentAllowed(QStringLiteral("microphone"))));
    status.insert(QStringLiteral("cam"), word(platform::ConsentAllowed(QStringLiteral("webcam"))));
    status.insert(QStringLiteral("active"), true);
    result.success(status);
}

void openSettings(const embed::Value &args, const embed::MethodResult &result)
{
    // Only "cam" selects the webcam page; other words, and none at all, open the microphone page.
    const bool camera = ArgString(args, QStringLiteral("what")) == QLatin1String("cam");
    platform::OpenUri(camera ? QStringLiteral("ms-settings:privacy-webcam") : QStringLiteral("ms-settings:privacy-microphone"));
    result.success();
}

void openWith(const embed::Value &args, const embed::MethodResult &result)
{
    const QString error = OpenWith(ArgString(args, QStringLiteral("path")));
    if (error.isEmpty())
        result.success();
    else
        result.error(QStringLiteral("open"), error);
}

void saveMedia(const embed::Value &args, const embed::MethodResult &result)
{
    const QString error = SaveMedia(state().mainWindow, ArgBytes(args, QStringLiteral("bytes")),
                                    ArgString(args, QStringLiteral("kind")), ArgString(args, QStringLiteral("name")));
    // An empty text means saved. "cancelled" is sent as a code of its own, so the application can
    // tell it from a save that failed.
    if (error.isEmpty())
        result.success();
    else if (error == QLatin1String("cancelled"))
        result.error(error, error);
    else
        result.error(QStringLiteral("save"), error);
}

void copyFile(const embed::Value &args, const embed::MethodResult &result)
{
    if (CopyFileToClipboard(ArgString(args, QStringLiteral("path")), ArgString(args, QStringLiteral("kind"))))
        result.success();
    else
        result.error(QStringLiteral("missing"), QStringLiteral("复制失败"));
}

void compressImage(const embed::Value &args, const embed::MethodResult &result)
{
    // The job outlives this call, so it captures its own copies of the arguments rather than a
    // reference to args. prepare has already held maxEdge between 1 and the 32-bit maximum, so the
    // narrowing to int keeps the number.
    Background(result, [bytes = ArgBytes(args, QStringLiteral("bytes")), path = ArgString(args, QStringLiteral("path")),
                        edge = int(ArgInt(args, QStringLiteral("maxEdge"), 1600)),
                        quality = ArgDouble(args, QStringLiteral("quality"), 0.82)] {
        return CompressImage(bytes, path, edge, quality);
    });
}

void videoSeconds(const embed::Value &args, const embed::MethodResult &result)
{
    Background(result, [path = ArgString(args, QStringLiteral("path"))] { const CodecModule *codecs = Codecs();
        return embed::Value(int32_t(codecs ? codecs->videoSeconds(path) : 0)); });
}

void videoThumbs(const embed::Value &args, const embed::MethodResult &result)
{
    Background(result, [path = ArgString(args, QStringLiteral("path")), count = ClampToInt32(ArgInt(args, QStringLiteral("count"), 12))] {
        embed::Value::List thumbs;
        const CodecModule *codecs = Codecs();
        for (const QImage &thumb : codecs ? codecs->videoThumbs(path, count, 96) : QList<QImage>()) {
            embed::Value jpeg = JpegValue(thumb, 0.55);
            // A picture that could not be encoded is skipped, so the list can be shorter than
            // count; without a codec module it is empty.
            if (jpeg.isBytes())
                thumbs.push_back(std::move(jpeg));
        }
        return embed::Value(std::move(thumbs));
    });
}

void videoFrame(const embed::Value &args, const embed::MethodResult &result)
{
    Background(result, [url = ArgString(args, QStringLiteral("url")), bytes = ArgBytes(args, QStringLiteral("bytes"))] {
        QString path = url;
        QString temporary;
        // Given bytes win over the url. They are written to a temporary file because the codec
        // module takes a path. If that fails the path is emptied, so the url is not used in their
        // place.
        if (!bytes.isEmpty()) {
            temporary = TempMediaPath(QStringLiteral("mv-frame-"), QStringLiteral(".mp4"));
            path = !temporary.isEmpty() && CreateExclusive(temporary, bytes) ? temporary : QString();
        }
        const CodecModule *codecs = Codecs();
        const QImage frame = path.isEmpty() || !codecs ? QImage() : codecs->videoFrame(path, 0.1, 720);
        // The frame is already in memory, so the file can go now, before the early return below.
        // Its name is kept apart in temporary, so a file named by the url is not removed.
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        const QByteArray jpeg = EncodeJpeg(frame, 0.8);
        if (jpeg.isEmpty())
            return embed::Value();
        embed::Value answer = embed::Value::Map{};
        answer.insert(QStringLiteral("bytes"), jpeg);
        answer.insert(QStringLiteral("width"), int32_t(frame.width()));
        answer.insert(QStringLiteral("height"), int32_t(frame.height()));
        return answer;
    });
}

// The re-encode runs on its own thread; the answer is an error "export" on failure.
void trim(const embed::Value &args, const embed::MethodResult &result)
{
    // Does not use Background, because a failure here has to be an error while Background answers
    // null. The arguments and result are captured by copy, since the detached thread may run on
    // after this function returns.
    auto work = [result, path = ArgString(args, QStringLiteral("path")), start = ArgInt(args, QStringLiteral("startMs"), 0),
                 end = ArgInt(args, QStringLiteral("endMs"), 0), mute = ArgBool(args, QStringLiteral("mute"), false),
                 quality = ArgString(args, QStringLiteral("quality"))]() {
        TrimResult clip;
        const CodecModule *codecs = Codecs();
        const bool ok = codecs && codecs->trimVideo(path, start, end, mute, quality, clip);
        PostToUi([result, ok, clip] {
            if (!ok) {
                result.error(QStringLiteral("export"), QStringLiteral("这段视频处理失败"));
                return;
            }
            embed::Value answer = embed::Value::Map{};
            answer.insert(QStringLiteral("path"), clip.path);
            answer.insert(QStringLiteral("mime"), QStringLiteral("video/mp4"));
            answer.insert(QStringLiteral("name"), QStringLiteral("clip.mp4"));
            answer.insert(QStringLiteral("seconds"), int32_t(clip.seconds));
            result.success(answer);
        });
    };
    // std::thread throws when the system cannot start one. The result captured by work is a copy,
    // so the one here can still give the answer.
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error &) {
        result.error(QStringLiteral("export"), QStringLiteral("这段视频处理失败"));
    }
}

void recordStart(const embed::Value &, const embed::MethodResult &result)
{
    const CodecModule *codecs = Codecs();
    // An empty string means recording has started. "mic_denied" becomes the error code itself, and
    // other texts go out as the message of a "mic" error, including the one used when there is no
    // codec module.
    const QString failure = codecs ? codecs->startRecording() : QStringLiteral("麦克风没有打开");
    if (failure.isEmpty())
        result.success();
    else if (failure == QLatin1String("mic_denied"))
        result.error(failure, failure);
    else
        result.error(QStringLiteral("mic"), failure);
}

void recordStop(const embed::Value &, const embed::MethodResult &result)
{
    const CodecModule *codecs = LoadedCodecs();
    // Without a loaded module the fields of a default StoppedVoice are sent, so the answer is a
    // map in either case.
    const StoppedVoice voice = codecs ? codecs->stopRecording() : StoppedVoice{};
    embed::Value answer = embed::Value::Map{};
    answer.insert(QStringLiteral("path"), voice.path);
    answer.insert(QStringLiteral("seconds"), voice.seconds);
    result.success(answer);
}

void voicePlay(const embed::Value &args, const embed::MethodResult &result)
{
    PlayVoice(ArgString(args, QStringLiteral("url")));
    result.success();
}

void voicePlayBytes(const embed::Value &args, const embed::MethodResult &result)
{
    if (PlayVoiceBytes(ArgBytes(args, QStringLiteral("bytes")), ArgString(args, QStringLiteral("mime"))))
        result.success();
    else
        result.error(QStringLiteral("voice"), QStringLiteral("这段语音打不开"));
}

void voicePause(const embed::Value &, const embed::MethodResult &result)
{
    PauseVoice();
    result.success();
}

void voiceResume(const embed::Value &, const embed::MethodResult &result)
{
    ResumeVoice();
    result.success();
}

void voiceStop(const embed::Value &, const embed::MethodResult &result)
{
    StopVoice();
    result.success();
}

void voiceRate(const embed::Value &args, const embed::MethodResult &result)
{
    SetVoiceRate(ArgDouble(args, QStringLiteral("rate"), 1.0));
    result.success();
}

void voiceState(const embed::Value &, const embed::MethodResult &result) { result.success(VoiceState()); }

void paste(const embed::Value &, const embed::MethodResult &result)
{
    // The answer is given when PasteFiles calls back, and the callback holds its own copy of
    // result for that.
    PasteFiles([result](embed::Value::List files) { result.success(embed::Value(std::move(files))); });
}

// --- The method lists ------------------------------------------------------------

const embed::Value kEmpty = QString();

const std::vector<Method> &mediaMethods()
{
    // Built on the first call and then shared. A new method needs a row here, otherwise dispatch
    // answers "not implemented" and SetMethodWork ignores its name. prepare relies on the argument
    // names of trim, videoThumbs and compressImage.
    static const std::vector<Method> methods = {
        {"trim",
         {{"path", Kind::Text, kEmpty},
          {"startMs", Kind::Int, int64_t(0)},
          {"endMs", Kind::Int, int64_t(0)},
          {"mute", Kind::Bool, false},
          {"quality", Kind::Text, "original"}},
         trim},
        {"videoSeconds", {{"path", Kind::Text, kEmpty}}, videoSeconds},
        {"videoThumbs", {{"path", Kind::Text, kEmpty}, {"count", Kind::Int, int64_t(12)}}, videoThumbs},
        {"videoFrame", {{"url", Kind::Text, kEmpty}, {"bytes", Kind::Bytes, QByteArray()}}, videoFrame},
        {"compressImage",
         {{"path", Kind::Text, kEmpty},
          {"bytes", Kind::Bytes, QByteArray()},
          {"maxEdge", Kind::Int, int64_t(1600)},
          {"quality", Kind::Double, 0.82}},
         compressImage},
        {"recordStart", {}, recordStart},
        {"recordStop", {}, recordStop},
        {"voicePlay", {{"url", Kind::Text, kEmpty}}, voicePlay},
        {"voicePlayBytes", {{"mime", Kind::Text, kEmpty}, {"bytes", Kind::Bytes, QByteArray()}}, voicePlayBytes},
        {"voicePause", {}, voicePause},
        {"voiceResume", {}, voiceResume},
        {"voiceStop", {}, voiceStop},
        {"voiceRate", {{"rate", Kind::Double, 1.0}}, voiceRate},
        {"voiceState", {}, voiceState},
        {"bioKind", {}, bioKind},
        {"bioUnlock", {{"reason", Kind::Text, kEmpty}}, bioUnlock},
        {"lockCover", {}, answerNull},
        {"lockUncover", {}, answerNull},
        {"keepAlive", {}, answerNull},
        {"stopAlive", {}, answerNull},
        {"notify",
         {{"title", Kind::Text, "Zindle"},
          {"body", Kind::Text, kEmpty},
          {"sound", Kind::Text, "default"},
          {"icon", Kind::Text, kEmpty},
          {"faceName", Kind::Text, kEmpty},
          {"thread", Kind::Text, kEmpty}},
         notify},
        {"clearAlerts", {{"thread", Kind::Text, kEmpty}}, clearAlerts},
        {"setBadge", {{"count", Kind::Int, int64_t(0)}}, setBadge},
        {"ping", {{"sound", Kind::Text, "default"}}, ping},
        {"takeAlert", {}, takeAlert},
        {"appDirs", {}, appDirs},
        {"openWith", {{"path", Kind::Text, kEmpty}}, openWith},
        {"saveMedia", {{"name", Kind::Text, kEmpty}, {"kind", Kind::Text, "image"}, {"bytes", Kind::Bytes, QByteArray()}}, saveMedia},
        {"copyFile", {{"kind", Kind::Text, kEmpty}, {"path", Kind::Text, kEmpty}}, copyFile},
        {"readQr", {}, readQr},
        {"netState", {}, netState},
        {"notifyState", {}, notifyState},
        {"requestNotify", {}, notifyState},
        {"openNotifySettings", {}, openNotifySettings},
        {"quitApp", {}, quitApp},
        {"runInstaller", {{"path", Kind::Text, kEmpty}}, runInstaller},
    };
    return methods;
}

const std::vector<Method> &callMethods()
{
    // The empty default of ringStart keeps the current ringtone, while setRingtone without a sound
    // passes on "soft".
    static const std::vector<Method> methods = {
        {"setRingtone", {{"sound", Kind::Text, "soft"}}, setRingtone},
        {"ringStart", {{"sound", Kind::Text, kEmpty}}, ringStart},
        {"ringStop", {}, ringStop},
        {"playCue", {{"name", Kind::Text, kEmpty}}, playCue},
        {"incoming", {}, incoming},
        {"connected", {}, callSettled},
        {"ended", {}, callSettled},
        {"outgoing", {}, answerNull},
        {"setSpeaker", {}, answerNull},
        {"setProximity", {}, answerNull},
        {"requestMedia", {{"video", Kind::Bool, false}}, requestMedia},
        {"mediaStatus", {}, mediaStatus},
        {"openSettings", {{"what", Kind::Text, kEmpty}}, openSettings},
        {"keepAwake", {{"on", Kind::Bool, false}}, keepAwake},
    };
    return methods;
}

const std::vector<Method> &inboxPullMethods()
{
    static const std::vector<Method> methods = {{"paste", {}, paste}};
    return methods;
}

// Reads every argument of the method with its reader and default.
embed::Value readArguments(const Method &method, const embed::Value &args)
{
    // Starts as an empty map, so a method without arguments gets a map too, not null. Only listed
    // names are copied, so extra arguments of the caller do not reach the handler.
    embed::Value read = embed::Value::Map{};
    for (const Arg &arg : method.args) {
        const QString name = QString::fromLatin1(arg.name);
        switch (arg.kind) {
        case Kind::Bool:
            read.insert(name, ArgBool(args, name, arg.fallback.toBool()));
            break;
        case Kind::Int:
            // Stored as a 64-bit integer whatever was sent: a count of 12.9 arrives as a double
            // and is stored as int64 12.
            read.insert(name, ArgInt(args, name, arg.fallback.toInt()));
            break;
        case Kind::Double:
            read.insert(name, ArgDouble(args, name, arg.fallback.toDouble()));
            break;
        case Kind::Text:
            read.insert(name, ArgString(args, name, arg.fallback.toString()));
            break;
        case Kind::Bytes:
            read.insert(name, ArgBytes(args, name));
            break;
        }
    }
    return read;
}

// Preparation that belongs to the dispatch. False when the call was answered here.
bool prepare(const QString &method, embed::Value &read, const embed::MethodResult &result)
{
    // The results of find can be dereferenced in these branches because readArguments has stored
    // the listed arguments. Taking one of these names out of the method list would make find
    // return nullptr here.
    if (method == QLatin1String("compressImage")) {
        // 0 or a negative edge becomes 1, and 5000000000 becomes 2147483647.
        const int32_t maxEdge = std::max<int32_t>(1, ClampToInt32(read.find(QStringLiteral("maxEdge"))->toInt()));
        double quality = read.find(QStringLiteral("quality"))->toDouble();
        // NaN is replaced first because std::clamp has no meaningful result for it. Otherwise 0.2
        // becomes 0.4 and 1.5 becomes 0.95.
        quality = std::isnan(quality) ? 0.82 : std::clamp(quality, 0.4, 0.95);
        read.insert(QStringLiteral("maxEdge"), maxEdge);
        read.insert(QStringLiteral("quality"), quality);
        // With bytes given the path is blanked, so the handler has one source to read.
        if (!read.find(QStringLiteral("bytes"))->toBytes().isEmpty())
            read.insert(QStringLiteral("path"), QString());
    } else if (method == QLatin1String("videoThumbs")) {
        read.insert(QStringLiteral("count"), ClampToInt32(read.find(QStringLiteral("count"))->toInt()));
    } else if (method == QLatin1String("trim")) {
        // The call is answered here, so false must stop dispatch; going on would answer it twice.
        if (read.find(QStringLiteral("path"))->toString().isEmpty()) {
            result.error(QStringLiteral("bad_args"), QStringLiteral("参数不对"));
            return false;
        }
    }
    return true;
}

void dispatch(const QString &channel, const std::vector<Method> &methods, const embed::MethodCall &call,
              const embed::MethodResult &result)
{
    for (const Method &method : methods) {
        if (call.method != QLatin1String(method.name))
            continue;
        embed::Value read = readArguments(method, call.arguments);
        if (!prepare(call.method, read, result))
            return;
        // An installed work takes the place of the built-in handler and gets the same prepared
        // arguments. constFind is used because a lookup with operator[] could add an empty work.
        const auto work = state().works.constFind(workKey(channel, call.method));
        if (work != state().works.constEnd())
            (*work)(read, result);
        else if (method.builtin)
            method.builtin(read, result);
        else
            result.notImplemented();
        return;
    }
    result.notImplemented();
}

bool isListed(const std::vector<Method> &methods, const QString &name)
{
    for (const Method &m : methods) {
        if (name == QLatin1String(m.name))
            return true;
    }
    return false;
}

} // namespace

void RegisterChannels(embed::BinaryMessenger *messenger, QWidget *mainWindow, QWidget *viewWindow)
{
    auto &s = state();
    s.mainWindow = mainWindow;
    s.viewWindow = viewWindow;
    s.media = std::make_unique<embed::MethodChannel>(messenger, kMediaChannel);
    s.media->setMethodCallHandler(HandleMedia);
    s.call = std::make_unique<embed::MethodChannel>(messenger, kCallChannel);
    s.call->setMethodCallHandler(HandleCall);
    s.inboxPull = std::make_unique<embed::MethodChannel>(messenger, kInboxPullChannel);
    s.inboxPull->setMethodCallHandler(HandleInboxPull);
    s.inbox = std::make_unique<embed::EventChannel>(messenger, kInboxChannel);
    // The first handler runs when the application starts to listen and the second when it cancels;
    // in between, EmitInboxEvent has a sink to send to.
    s.inbox->setStreamHandler({
        [](const embed::Value &, std::unique_ptr<embed::EventSink> sink) {
            state().inboxSink = std::move(sink); // the newest listener replaces the last
            return embed::MethodReply::success({});
        },
        [](const embed::Value &) {
            state().inboxSink.reset();
            return embed::MethodReply::success({});
        },
    });
    // The view window is preferred and the main window is the substitute; with neither, nothing is
    // registered. UnregisterChannels chooses in the same order and must stay in step.
    if (QWidget *dropWindow = viewWindow ? viewWindow : mainWindow) {
        // Both callbacks become inbox events, told apart by their key: hover with a bool, or files
        // with the list.
        RegisterDropTarget(
            dropWindow, [](bool hover) { EmitInboxEvent(embed::Value::Map{{QStringLiteral("hover"), hover}}); },
            [](embed::Value::List files) {
                EmitInboxEvent(embed::Value::Map{{QStringLiteral("files"), embed::Value(std::move(files))}});
            });
    }
    StartInboxCleanup();
    platform::UseStoredRingtone();
    platform::RegisterAlertActivation(OpenThread);
    platform::WatchNetwork([](bool online) {
        if (state().media)
            state().media->invokeMethod(QStringLiteral("netChanged"), online);
    });
    const QByteArray link = PendingDeepLink();
    // The link is not sent but waits for takeAlert. The added "link:" tells it from the thread
    // keys that OpenThread stores in the same place.
    if (!link.isEmpty()) {
        s.pendingAlert = QStringLiteral("link:") + QString::fromUtf8(link);
        s.alertWaiting = true;
    }
}

void UnregisterChannels()
{
    // Sources of callbacks go first: the drop target, the network watch and the alert activation
    // are stopped while the channels they use still exist. Then sounds, recordings and voice end,
    // and the sink is dropped before its channel.
    auto &s = state();
    if (QWidget *dropWindow = s.viewWindow ? s.viewWindow.data() : s.mainWindow.data())
        RevokeDropTarget(dropWindow);
    platform::StopNetworkWatch();
    platform::RegisterAlertActivation(nullptr);
    platform::StopAllSounds();
    if (const CodecModule *codecs = LoadedCodecs())
        codecs->shutdownRecordings();
    StopVoice();
    s.inboxSink.reset();
    s.inbox.reset();
    s.inboxPull.reset();
    s.call.reset();
    s.media.reset();
}

// Needs no registered channel: the method lists and the state are created on demand.
void HandleMedia(const embed::MethodCall &call, const embed::MethodResult &result)
{
    dispatch(kMediaChannel, mediaMethods(), call, result);
}

void HandleCall(const embed::MethodCall &call, const embed::MethodResult &result)
{
    dispatch(kCallChannel, callMethods(), call, result);
}

void HandleInboxPull(const embed::MethodCall &call, const embed::MethodResult &result)
{
    dispatch(kInboxPullChannel, inboxPullMethods(), call, result);
}

void SetMethodWork(const QString &channel, const QString &method, MethodWork work)
{
    // An unknown channel gives nullptr and the call is ignored, as is a name that is not listed: a
    // work can take over a listed method, not add one.
    const std::vector<Method> *methods = channel == kMediaChannel       ? &mediaMethods()
                                         : channel == kCallChannel      ? &callMethods()
                                         : channel == kInboxPullChannel ? &inboxPullMethods()
                                                                        : nullptr;
    if (!methods || !isListed(*methods, method))
        return;
    // An empty work removes the entry, so dispatch goes back to the built-in handler.
    if (work)
        state().works.insert(workKey(channel, method), std::move(work));
    else
        state().works.remove(workKey(channel, method));
}

void OpenThread(const QString &key)
{
    ShowMainWindow();
    // An empty key just brings up the window and leaves an alert that is already waiting as it is.
    if (key.isEmpty())
        return;
    auto &s = state();
    // The key is both kept and sent. An application that missed openThread can still ask with
    // takeAlert; the alert stays waiting until then, even when openThread was delivered.
    s.pendingAlert = key;
    s.alertWaiting = true;
    if (s.media)
        s.media->invokeMethod(QStringLiteral("openThread"), key);
}

void EmitInboxEvent(embed::Value map)
{
    auto &s = state();
    // With no listener the event is dropped, not queued.
    if (s.inboxSink)
        s.inboxSink->success(map);
}

void Background(const embed::MethodResult &result, ChannelJob job)
{
    try {
        // mutable lets the thread move its captured result on to PostToUi instead of copying it.
        // The thread is detached, so nothing waits for it and the job must own what it uses.
        std::thread([result, job = std::move(job)]() mutable {
            embed::Value value;
            // An exception leaving a thread function ends the program, so one thrown by the job
            // has to stop here.
            try {
                value = job();
            } catch (...) {
                value = embed::Value(); // null is these methods' "no result", which their callers handle
            }
            PostToUi([result = std::move(result), value = std::move(value)] { result.success(value); });
        }).detach();
    } catch (const std::system_error &) {
        // No thread could be started: answer at once with the same null as a failed job. result is
        // still usable because the thread's capture was a copy.
        result.success();
    }
}

QString TempMediaPath(const QString &prefix, const QString &suffix)
{
    const QString folder = PrivateTempFolder();
    // The folder and prefix are joined without a separator. An empty result tells the caller there
    // is no folder. Only the name is made here; videoFrame creates the file itself.
    return folder.isEmpty() ? QString() : folder + prefix + NewGuidDigits() + suffix;
}

void ResetChannelsForTests()
{
    // Leaves the windows, the channels and the sink in place; clearing the works brings the
    // built-in handlers back.
    auto &s = state();
    s.pendingAlert.clear();
    s.alertWaiting = false;
    s.works.clear();
}

} // namespace mv
