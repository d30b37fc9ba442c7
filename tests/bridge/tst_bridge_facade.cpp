// The bridge functions against a scripted program: what each sends, the value it reads
// from each kind of reply, and the neutral value on failures, "not implemented" and
// replies of another kind.

#include "test_main.h"
#include "run_task.h"

#include "bridge/bridge.h"
#include "bridge/call_native.h"
#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "core/friendly_error.h"
#include "core/lang.h"

#include "embed/local_messenger.h"

#include <QCoroTask>
#include <QTemporaryFile>
#include <QTest>

using embed::MethodReply;
using embed::Value;
using namespace mv;

namespace {
// Drives the bridge functions and CallNative against a FakeNative on the host end of an in-process
// messenger pair, with NativeBridge bound to the app end. Most cases live in a table: a row
// scripts one reply for a channel and method, runProbe awaits the matching function and renders
// its result as text, and that text is compared with the row. The other tests cover the arguments
// sent, fallbacks from one call to another, and calls or events travelling from the program into
// the application. The pair, the fake and the binding are rebuilt for each test and each row, so
// scripted replies and call counts don't carry over.
const QString kMedia = QStringLiteral("zindle/media");
const QString kCall = QStringLiteral("zindle/call");
const QString kPull = QStringLiteral("zindle/inbox/pull");

// Without an argument the reply succeeds with an empty Value; the rows use that for "no result"
// and null.
MethodReply ok(Value v = {}) { return MethodReply::success(std::move(v)); }
// The message is decoded as UTF-8 because rows pass Chinese text; the code is plain Latin-1.
MethodReply fail(const char *code = "failed", const char *message = "")
{
    return MethodReply::error(QString::fromLatin1(code), QString::fromUtf8(message));
}
MethodReply ni() { return MethodReply::notImplemented(); }

// Lets a row spell a map inline. The C++ type written for an entry picks the kind that is sent, so
// int32_t(3), int64_t(3) and "3" are three different inputs.
Value mapOf(std::initializer_list<std::pair<const char *, Value>> entries)
{
    Value m = Value::Map{};
    for (const auto &[k, v] : entries)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

// The prefix keeps an empty text apart from no text: recordStart gives "text:" while permission is
// being asked and "none" once it has started.
QString opt(const std::optional<QString> &text) { return text ? QStringLiteral("text:") + *text : QStringLiteral("none"); }

// Runs a bridge function to its end and renders what it gave.
using Probe = std::function<QString()>;

// Turns a NativeCallException into text such as "throws:voice", so a row can expect a failure like
// any other value. Other exceptions are not caught here.
QString caught(const std::function<void()> &run)
{
    try {
        run();
        return QStringLiteral("ok");
    } catch (const NativeCallException &e) {
        return QStringLiteral("throws:") + e.code();
    }
}
} // namespace

// addColumn and QFETCH carry MethodReply inside a QVariant, which needs this declaration. It has
// to stand at global scope, so it can't move into the anonymous namespace above.
Q_DECLARE_METATYPE(MethodReply)

class TestBridgeFacade : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row. The fake takes the host end
    // before the bridge is bound, so it is already there when the application subscribes to the
    // inbox.
    void init()
    {
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
        m_exits = 0;
        // A failed quitApp ends the process; with this hook it raises a counter instead, and the
        // test run goes on.
        setBridgeExitForTests([this] { ++m_exits; });
    }
    // Takes things down in the reverse of the order in init: the binding and the fake were both
    // given an end of the pair, so the pair goes after them.
    void cleanup()
    {
        // The callbacks registered by the listen tests capture locals of a finished test by
        // reference, so they must not outlive it.
        bridgeDropHandlersForTests();
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
        setBridgeExitForTests(nullptr);
    }

    void replies_data();
    void replies();
    void argumentsSent();
    void quitAppFailureEndsTheProcess();
    void ringAndCueFallBackToPlainSounds();
    void listenAlertTakesTheWaitingKeyOnce();
    void listenNetworkActsOnlyOnFalse();
    void programCallsIntoTheApplication();
    void inboxEvents();
    void unboundBridgeGivesNeutralValues();

private:
    QString runProbe(const QString &probe);
    // Declared before m_native, so that implicit destruction, which runs in reverse order, also
    // removes the fake before the pair it was built on.
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
    // How often the bridge asked to end the process since init.
    int m_exits = 0;
};

// Takes the method name as sent on the channel, so one string both scripts the reply and picks the
// function. It can differ from the C++ name: "openWith" runs bridgeOpenPath. A name without a
// branch gives "unknown probe", which fails the row's comparison. A new method in the table needs
// a branch here.
QString TestBridgeFacade::runProbe(const QString &probe)
{
    if (probe == QLatin1String("takeAlert"))
        return zt::awaitToEnd(bridgeTakeAlert());
    if (probe == QLatin1String("netState"))
        return zt::awaitToEnd(bridgeNetState()) ? QStringLiteral("true") : QStringLiteral("false");
    if (probe == QLatin1String("notifyState"))
        return zt::awaitToEnd(bridgeNotificationStatus());
    if (probe == QLatin1String("requestNotify"))
        return zt::awaitToEnd(bridgeRequestNotifications());
    if (probe == QLatin1String("videoSeconds"))
        return QString::number(zt::awaitToEnd(bridgeVideoSeconds(QStringLiteral("/v.mp4"))));
    if (probe == QLatin1String("openWith"))
        return opt(zt::awaitToEnd(bridgeOpenPath(QStringLiteral("/f.pdf"))));
    if (probe == QLatin1String("copyFile"))
        return opt(zt::awaitToEnd(bridgeCopyFile(QStringLiteral("/f.png"), QStringLiteral("image"))));
    if (probe == QLatin1String("saveMedia")) {
        const SaveMediaReply r = zt::awaitToEnd(bridgeSaveMediaBytes("abc", QStringLiteral("image"), QStringLiteral("a.png")));
        // Indexed by the numeric value of the outcome, so the order must follow the enumerators,
        // and a new outcome needs its name added here.
        static const char *names[] = {"saved", "cancelled", "failed", "not implemented"};
        return QString::fromLatin1(names[int(r.outcome)]) + QLatin1Char('|') + r.text;
    }
    if (probe == QLatin1String("runInstaller"))
        return zt::awaitToEnd(bridgeRunInstaller(QStringLiteral("/u/setup.exe"))) ? QStringLiteral("true") : QStringLiteral("false");
    if (probe == QLatin1String("recordStart"))
        return opt(zt::awaitToEnd(bridgeRecordStart()));
    if (probe == QLatin1String("recordStop")) {
        const auto r = zt::awaitToEnd(bridgeRecordStop());
        return r ? r->path + QLatin1Char(' ') + QString::number(r->seconds) : QStringLiteral("none");
    }
    if (probe == QLatin1String("voicePlay"))
        return caught([] { zt::awaitToEnd(bridgeVoicePlay(QStringLiteral("http://h/v.m4a"))); });
    if (probe == QLatin1String("voiceState")) {
        // caught returns just the outcome of the call, so the rendered value leaves the lambda
        // through this variable and is used when the outcome is "ok".
        QString out;
        const QString result = caught([&] {
            const VoiceState s = zt::awaitToEnd(bridgeVoiceState());
            // The flag is formatted as a number, so true shows as 1 and the rows start with 1 or
            // 0.
            out = QStringLiteral("%1 %2 %3 %4").arg(s.playing).arg(s.position).arg(s.duration).arg(s.error);
        });
        return result == QLatin1String("ok") ? out : result;
    }
    if (probe == QLatin1String("videoFrame")) {
        const auto f = zt::awaitToEnd(bridgeVideoFrame(QStringLiteral("/v.mp4")));
        // Shows the number of bytes and not their content: "jpeg" with width 2 and height 3 gives
        // "4 2x3".
        return f ? QStringLiteral("%1 %2x%3").arg(f->bytes.size()).arg(f->width).arg(f->height) : QStringLiteral("none");
    }
    if (probe == QLatin1String("compressImage")) {
        // An empty path with the picture held in memory; argumentsSent covers the opposite case, a
        // path with no bytes.
        const auto b = zt::awaitToEnd(bridgeCompressPhoto(QString(), "raw"));
        return b ? QString::fromLatin1(*b) : QStringLiteral("none");
    }
    if (probe == QLatin1String("trim")) {
        QString out;
        const QString result = caught([&] {
            const auto clip = zt::awaitToEnd(bridgeTrim(QStringLiteral("/v.mp4"), 0, 0, false, QStringLiteral("high")));
            // "none" here means the call succeeded without a clip, which is a different result
            // from the "throws:" text of an error.
            out = clip ? clip->mime + QLatin1Char(' ') + QString::number(clip->seconds) : QStringLiteral("none");
        });
        return result == QLatin1String("ok") ? out : result;
    }
    if (probe == QLatin1String("videoThumbs")) {
        QStringList items;
        for (const QByteArray &b : zt::awaitToEnd(bridgeVideoThumbs(QStringLiteral("/v.mp4")))) 
            items << QString::fromLatin1(b.toHex());
        // The leading count tells an empty list, "0:", from a list holding one empty item, "1:".
        return QString::number(items.size()) + QLatin1Char(':') + items.join(QLatin1Char(','));
    }
    if (probe == QLatin1String("bioKind"))
        return zt::awaitToEnd(bridgeBioKind());
    if (probe == QLatin1String("bioUnlock"))
        return zt::awaitToEnd(bridgeBioUnlock(QStringLiteral("解锁"), QStringLiteral("密码"))) ? QStringLiteral("true") : QStringLiteral("false");
    if (probe == QLatin1String("requestMedia"))
        return zt::awaitToEnd(CallNative::requestMedia(true)) ? QStringLiteral("true") : QStringLiteral("false");
    if (probe == QLatin1String("mediaStatus")) {
        const MediaConsent c = zt::awaitToEnd(CallNative::mediaStatus());
        // active comes out as 1 or 0, followed by the microphone and camera states.
        return QStringLiteral("%1 %2 %3").arg(c.active).arg(c.mic, c.cam);
    }
    if (probe == QLatin1String("paste")) {
        QStringList items;
        for (const NativeFile &f : zt::awaitToEnd(bridgePaste()))
            items << f.name + QLatin1Char('@') + f.path + QLatin1Char(' ') + f.type + QLatin1Char(' ') + QString::number(f.size);
        return QString::number(items.size()) + QLatin1Char(':') + items.join(QLatin1Char(','));
    }
    return QStringLiteral("unknown probe");
}

// Columns are the channel, the method, the scripted reply and the text runProbe must give for it.
// "NI" in a row name stands for a notImplemented reply. Where the result is a translated sentence,
// the expected text is built with L or friendlyError too, so the row holds in whatever language is
// active.
void TestBridgeFacade::replies_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<MethodReply>("reply");
    QTest::addColumn<QString>("gives");

    auto row = [](const char *name, const QString &channel, const char *method, MethodReply reply, const QString &gives) {
        QTest::newRow(name) << channel << QString::fromLatin1(method) << reply << gives;
    };
    row("takeAlert key", kMedia, "takeAlert", ok("g:9"), "g:9");
    // A reply of the wrong kind counts as no answer and gives the same neutral value as an error.
    row("takeAlert number", kMedia, "takeAlert", ok(int32_t(5)), "");
    row("takeAlert error", kMedia, "takeAlert", fail(), "");
    row("takeAlert NI", kMedia, "takeAlert", ni(), "");
    row("netState false", kMedia, "netState", ok(false), "false");
    row("netState true", kMedia, "netState", ok(true), "true");
    // Offline is reported for a real bool false and for none of the other replies here: no result,
    // not implemented and the text "false" all read as online.
    row("netState no result", kMedia, "netState", ok(), "true");
    row("netState NI", kMedia, "netState", ni(), "true");
    row("netState text false", kMedia, "netState", ok("false"), "true");
    row("notifyState denied", kMedia, "notifyState", ok("denied"), "denied");
    row("notifyState NI", kMedia, "notifyState", ni(), "unsupported");
    row("notifyState number", kMedia, "notifyState", ok(int32_t(1)), "unsupported");
    row("requestNotify error", kMedia, "requestNotify", fail(), "unsupported");
    row("videoSeconds", kMedia, "videoSeconds", ok(int64_t(75)), "75");
    // A double is not rounded or cut to a whole number: 7.5 gives the neutral 0, while the 64-bit
    // 75 above is accepted.
    row("videoSeconds double", kMedia, "videoSeconds", ok(7.5), "0");
    row("videoSeconds NI", kMedia, "videoSeconds", ni(), "0");
    row("openWith ok", kMedia, "openWith", ok(), "none");
    // The program's own message is shown here, after friendlyError; the two rows below end in a
    // fixed sentence instead.
    row("openWith Chinese error", kMedia, "openWith", fail("open", "文件没有下载好"),
        QStringLiteral("text:") + friendlyError(QStringLiteral("文件没有下载好")));
    row("openWith cancelled error", kMedia, "openWith", fail("open", "The operation was cancelled"),
        QStringLiteral("text:") + L(QStringLiteral("没有可以打开这个文件的应用")));
    row("openWith empty error", kMedia, "openWith", fail("open", ""), QStringLiteral("text:") + L(QStringLiteral("没有可以打开这个文件的应用")));
    // Not implemented has its own sentence, different from the one for a failed open with no
    // usable message.
    row("openWith NI", kMedia, "openWith", ni(), QStringLiteral("text:") + L(QStringLiteral("打不开这个文件")));
    row("copyFile ok", kMedia, "copyFile", ok(), "none");
    row("copyFile error", kMedia, "copyFile", fail("missing", "复制失败"), QStringLiteral("text:") + L(QStringLiteral("复制失败")));
    row("copyFile NI", kMedia, "copyFile", ni(), QStringLiteral("text:") + L(QStringLiteral("复制失败")));
    row("saveMedia ok", kMedia, "saveMedia", ok(), "saved|");
    // Cancelling is an outcome of its own and carries no text, so a caller can stay silent instead
    // of showing a failure.
    row("saveMedia cancelled", kMedia, "saveMedia", fail("cancelled", "cancelled"), "cancelled|");
    // A failure always has something to show here: the empty message is replaced by the fixed
    // sentence.
    row("saveMedia empty error", kMedia, "saveMedia", fail("save", ""), QStringLiteral("failed|") + L(QStringLiteral("保存失败")));
    row("saveMedia NI", kMedia, "saveMedia", ni(), "not implemented|");
    row("runInstaller started", kMedia, "runInstaller", ok(true), "true");
    row("runInstaller NI", kMedia, "runInstaller", ni(), "false");
    row("runInstaller text", kMedia, "runInstaller", ok("yes"), "false");
    row("recordStart ok", kMedia, "recordStart", ok(), "none");
    // While permission is being asked the result is an empty text, not "none". Recording has not
    // started, but there is nothing to show; the message "x" is dropped.
    row("recordStart asking", kMedia, "recordStart", fail("mic_asking", "x"), "text:");
    // "mic_denied" comes back untranslated, so a caller can compare against it.
    row("recordStart denied", kMedia, "recordStart", fail("mic_denied", "mic_denied"), "text:mic_denied");
    row("recordStart other empty", kMedia, "recordStart", fail("mic", ""), QStringLiteral("text:") + L(QStringLiteral("麦克风没有打开")));
    row("recordStart NI", kMedia, "recordStart", ni(), QStringLiteral("text:") + L(QStringLiteral("麦克风没有打开")));
    row("recordStop", kMedia, "recordStop", ok(mapOf({{"path", "/t/v.m4a"}, {"seconds", int32_t(3)}})), "/t/v.m4a 3");
    row("recordStop NI", kMedia, "recordStop", ni(), "none");
    // A successful reply that isn't a map is treated as no recording.
    row("recordStop list", kMedia, "recordStop", ok(Value::List{}), "none");
    row("voicePlay ok", kMedia, "voicePlay", ok(), "ok");
    // Voice playback does not swallow failures: error and not implemented reach the caller as
    // NativeCallException with the code kept, unlike the neutral values above.
    row("voicePlay NI passes", kMedia, "voicePlay", ni(), "throws:not_implemented");
    row("voicePlay error passes", kMedia, "voicePlay", fail("voice", "这段语音打不开"), "throws:voice");
    // Entries are converted where possible: the text "1.5" becomes 1.5 and the int32 4 becomes 4.
    row("voiceState read leniently", kMedia, "voiceState",
        ok(mapOf({{"playing", true}, {"position", "1.5"}, {"duration", int32_t(4)}, {"error", "x"}})), "1 1.5 4 x");
    // Unparsable text and missing entries become 0, false or an empty string; the empty error
    // leaves the trailing space in the expected text.
    row("voiceState missing entries", kMedia, "voiceState", ok(mapOf({{"position", "abc"}})), "0 0 0 ");
    // The leniency covers entries inside a map. A reply that isn't a map at all throws with the
    // code wrong_kind.
    row("voiceState wrong kind passes", kMedia, "voiceState", ok("playing"), "throws:wrong_kind");
    // Width and height may arrive as 32-bit or 64-bit integers; the row mixes both.
    row("videoFrame", kMedia, "videoFrame",
        ok(mapOf({{"bytes", QByteArray("jpeg")}, {"width", int32_t(2)}, {"height", int64_t(3)}})), "4 2x3");
    // A frame needs bytes and a non-zero width. This row breaks the width and the next one the
    // bytes, and both give no frame at all rather than a partial one.
    row("videoFrame width 0", kMedia, "videoFrame",
        ok(mapOf({{"bytes", QByteArray("jpeg")}, {"width", int32_t(0)}, {"height", int32_t(3)}})), "none");
    row("videoFrame empty bytes", kMedia, "videoFrame",
        ok(mapOf({{"bytes", QByteArray()}, {"width", int32_t(2)}, {"height", int32_t(3)}})), "none");
    row("videoFrame null", kMedia, "videoFrame", ok(), "none");
    row("compressImage", kMedia, "compressImage", ok(QByteArray("jpg")), "jpg");
    // Empty bytes from a successful call count as no picture, so a caller never gets an empty one
    // to send.
    row("compressImage empty", kMedia, "compressImage", ok(QByteArray()), "none");
    row("compressImage NI", kMedia, "compressImage", ni(), "none");
    row("trim null is no clip", kMedia, "trim", ok(), "none");
    // The description is complete, but nothing exists at its path, so it is not accepted as a
    // clip.
    row("trim missing file is no clip", kMedia, "trim",
        ok(mapOf({{"path", "/nowhere/x.mp4"}, {"seconds", int32_t(3)}, {"mime", "video/mp4"}, {"name", "x.mp4"}})), "none");
    row("trim error passes", kMedia, "trim", fail("export", "导出失败"), "throws:export");
    row("trim NI passes", kMedia, "trim", ni(), "throws:not_implemented");
    // An item may be bytes or a list of integers, and the others are dropped. The single byte
    // gives "01", the number 3 is skipped, 2, 255 and 256 keep their low eight bits as 02 ff 00,
    // and the list holding text is skipped, which leaves two items.
    row("videoThumbs mixed items", kMedia, "videoThumbs",
        ok(Value::List{QByteArray("\x01", 1), int32_t(3), Value::List{int32_t(2), int32_t(255), int32_t(256)}, Value::List{"x"}}),
        "2:01,02ff00");
    row("videoThumbs NI", kMedia, "videoThumbs", ni(), "0:");
    row("bioKind", kMedia, "bioKind", ok("hello"), "hello");
    row("bioKind NI", kMedia, "bioKind", ni(), "");
    row("bioUnlock", kMedia, "bioUnlock", ok(true), "true");
    row("bioUnlock NI", kMedia, "bioUnlock", ni(), "false");
    row("requestMedia", kCall, "requestMedia", ok(true), "true");
    row("requestMedia error", kCall, "requestMedia", fail(), "false");
    // The entry for the camera is missing and reads as "undetermined"; a real false for active is
    // kept as 0.
    row("mediaStatus", kCall, "mediaStatus", ok(mapOf({{"mic", "granted"}, {"active", false}})), "0 granted undetermined");
    // An integer 0 is not a bool, so active falls back to true. The text and not implemented
    // replies below give the same fallback.
    row("mediaStatus active not a bool", kCall, "mediaStatus", ok(mapOf({{"active", int32_t(0)}})), "1 undetermined undetermined");
    row("mediaStatus text", kCall, "mediaStatus", ok("granted"), "1 undetermined undetermined");
    row("mediaStatus NI", kCall, "mediaStatus", ni(), "1 undetermined undetermined");
    // The list entry that isn't a map is skipped without spoiling the others, so the count is 1.
    row("paste", kPull, "paste",
        ok(Value::List{mapOf({{"name", "a.png"}, {"path", "/i/a.png"}, {"type", "image/png"}, {"size", int32_t(12)}}), "junk"}),
        "1:a.png@/i/a.png image/png 12");
    row("paste NI", kPull, "paste", ni(), "0:");
}

void TestBridgeFacade::replies()
{
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(MethodReply, reply);
    m_native->reply(channel, method, reply);
    QTEST(runProbe(method), "gives");
    // The function must send its call exactly once; a silent retry or a second query would fail
    // here.
    QCOMPARE(m_native->count(channel, method), 1);
}

// Checks the outgoing maps through debugString, which shows the kind of a number as well as its
// value, so an i32 turning into an i64 fails the comparison. Nothing is scripted, and the results
// of the calls are ignored.
void TestBridgeFacade::argumentsSent()
{
    // Looks at the latest call of a method. The placeholder keeps last() off an empty list and
    // makes a call that was never sent readable in the failure output.
    auto sent = [this](const QString &channel, const char *method) {
        const auto calls = m_native->callsOf(channel, QString::fromLatin1(method));
        return calls.isEmpty() ? QStringLiteral("<not sent>") : calls.last().arguments.debugString();
    };
    // Two arguments are the short form: the expected map has the sound "default" and no entries
    // for icon, face name, thread or reply name.
    bridgeNotify(QStringLiteral("张三"), QStringLiteral("你好"));
    bridgeNotify(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("http://f/a.png"), QStringLiteral("u:1"),
                 QStringLiteral("none"), QStringLiteral("张"), QStringLiteral("me"));
    // A negative count is raised to 0 before it is sent.
    setPushBadge(-3);
    bridgeLockCover(true);
    // Unlike the optional entries of notify, an empty thread is still sent, as "".
    bridgeClearAlerts(QString());
    // The empty second argument is left out of the map, which holds just the call, the name and
    // the video flag.
    zt::awaitToEnd(CallNative::showIncoming(QStringLiteral("c1"), QString(), QStringLiteral("李四"), true));
    zt::awaitToEnd(bridgeVideoFrame(QStringLiteral("/v.mp4")));
    zt::awaitToEnd(bridgeVideoThumbs(QStringLiteral("/v.mp4")));
    zt::awaitToEnd(bridgeCompressPhoto(QStringLiteral("/p.jpg"), QByteArray()));
    // setPushBadge and bridgeNotify are not awaited above, so the test waits for their calls to
    // reach the fake before reading them.
    QTRY_COMPARE(m_native->count(kMedia, "setBadge"), 1);
    QTRY_COMPARE(m_native->count(kMedia, "notify"), 2);

    const auto notes = m_native->callsOf(kMedia, QStringLiteral("notify"));
    QCOMPARE(notes[0].arguments.debugString(), QStringLiteral("{title:\"张三\",body:\"你好\",sound:\"default\"}"));
    QCOMPARE(notes[1].arguments.debugString(),
             QStringLiteral("{title:\"t\",body:\"b\",sound:\"none\",icon:\"http://f/a.png\",faceName:\"张\",thread:\"u:1\",replyAs:\"me\"}"));
    QCOMPARE(sent(kMedia, "setBadge"), QStringLiteral("{count:i64:0}"));
    QCOMPARE(sent(kMedia, "lockCover"), QStringLiteral("{on:true}"));
    QCOMPARE(sent(kMedia, "clearAlerts"), QStringLiteral("{thread:\"\"}"));
    QCOMPARE(sent(kCall, "incoming"), QStringLiteral("{callID:\"c1\",name:\"李四\",video:true}"));
    QCOMPARE(sent(kMedia, "videoFrame"), QStringLiteral("{url:\"/v.mp4\"}"));
    // The count here and the edge and quality below are filled in by the bridge; the test passes
    // none of them.
    QCOMPARE(sent(kMedia, "videoThumbs"), QStringLiteral("{path:\"/v.mp4\",count:i32:14}"));
    QCOMPARE(sent(kMedia, "compressImage"), QStringLiteral("{path:\"/p.jpg\",bytes:bytes[0],maxEdge:i32:1600,quality:f64:0.82}"));
}

// On success the program does the quitting, so the bridge must not end the process too. When the
// call fails it ends the process itself, once, and because the test hook returns, the function
// still gives false.
void TestBridgeFacade::quitAppFailureEndsTheProcess()
{
    m_native->reply(kMedia, QStringLiteral("quitApp"), ok());
    QVERIFY(zt::awaitToEnd(bridgeQuitApp()));
    QCOMPARE(m_exits, 0);
    m_native->reply(kMedia, QStringLiteral("quitApp"), ni());
    QVERIFY(!zt::awaitToEnd(bridgeQuitApp()));
    QCOMPARE(m_exits, 1);
}

// One ring that works and three calls that fail. The working ring must cause no ping, the failed
// ring pings with its own sound, and the failed cues map to plain ones: "hangup" to "drop" and
// "connect" to "soft".
void TestBridgeFacade::ringAndCueFallBackToPlainSounds()
{
    m_native->reply(kCall, QStringLiteral("ringStart"), ok());
    zt::awaitToEnd(CallNative::ringStart(true, QStringLiteral("ring_atria")));
    m_native->reply(kCall, QStringLiteral("ringStart"), ni());
    zt::awaitToEnd(CallNative::ringStart(false, QStringLiteral("ring_atria")));
    m_native->reply(kCall, QStringLiteral("playCue"), fail());
    zt::awaitToEnd(CallNative::playCue(QStringLiteral("hangup")));
    zt::awaitToEnd(CallNative::playCue(QStringLiteral("connect")));
    // Three pings for four calls shows that the successful ring did not fall back.
    QTRY_COMPARE(m_native->count(kMedia, "ping"), 3);
    QStringList sounds;
    for (const auto &c : m_native->callsOf(kMedia, QStringLiteral("ping")))
        sounds << c.arguments.find(QStringLiteral("sound"))->toString();
    QCOMPARE(sounds, (QStringList{QStringLiteral("ring_atria"), QStringLiteral("drop"), QStringLiteral("soft")}));
    QCOMPARE(m_native->callsOf(kCall, QStringLiteral("ringStart"))[0].arguments.debugString(),
             QStringLiteral("{outgoing:true,sound:\"ring_atria\"}"));
}

void TestBridgeFacade::listenAlertTakesTheWaitingKeyOnce()
{
    QStringList opened;
    m_native->replyOnce(kMedia, QStringLiteral("takeAlert"), ok("g:77"));
    // The waiting key is handed over before the awaited call ends, which is why the next line can
    // compare without waiting.
    zt::awaitToEnd(bridgeListenAlert([&](const QString &key) { opened << key; }));
    QCOMPARE(opened, QStringList{QStringLiteral("g:77")});
    // An empty answer opens nothing; a replaced callback no longer hears "openThread".
    QStringList second;
    m_native->replyOnce(kMedia, QStringLiteral("takeAlert"), ok(QString()));
    zt::awaitToEnd(bridgeListenAlert([&](const QString &key) { second << key; }));
    QVERIFY(second.isEmpty());
    m_native->invokeOnApp(kMedia, QStringLiteral("openThread"), "link:zindle-test://join/abc");
    QTRY_COMPARE(second, QStringList{QStringLiteral("link:zindle-test://join/abc")});
    // Still the one key from the start: the first callback did not hear the link.
    QCOMPARE(opened.size(), 1);
}

// A true answer leaves the callback silent, so whoever listens has to start out as online.
void TestBridgeFacade::listenNetworkActsOnlyOnFalse()
{
    QList<bool> reports;
    m_native->replyOnce(kMedia, QStringLiteral("netState"), ok(true));
    zt::awaitToEnd(bridgeListenNetwork([&](bool online) { reports << online; }));
    QVERIFY(reports.isEmpty());
    m_native->replyOnce(kMedia, QStringLiteral("netState"), ok(false));
    zt::awaitToEnd(bridgeListenNetwork([&](bool online) { reports << online; }));
    QCOMPARE(reports, QList<bool>{false});
}

// Covers how loosely typed arguments from the program are read before the signals go out. Calls
// arrive in the order sent, so once the last one is seen, the lists of the earlier ones can be
// compared directly.
void TestBridgeFacade::programCallsIntoTheApplication()
{
    QStringList keys;
    QList<bool> net;
    QStringList reads;
    QStringList actions;
    auto *b = NativeBridge::instance();
    // Receiver of the connections. Declared after the lists, it is destroyed before them, which
    // cuts the lambdas off while the lists they refer to still exist.
    QObject context;
    connect(b, &NativeBridge::openThread, &context, [&](const QString &k) { keys << k; });
    connect(b, &NativeBridge::netChanged, &context, [&](bool o) { net << o; });
    connect(b, &NativeBridge::pushRead, &context, [&](const QString &t, const QString &to) { reads << t + QLatin1Char('>') + to; });
    connect(b, &NativeBridge::callAction, &context, [&](const QString &m, const Value &) { actions << m; });
    // No argument still emits the signal, with an empty key.
    m_native->invokeOnApp(kMedia, QStringLiteral("openThread"));
    m_native->invokeOnApp(kMedia, QStringLiteral("openThread"), "link:zindle-test:x");
    // The same rule as for netState: a missing argument and the integer 0 both mean online, and a
    // real false means offline, giving true, false, true.
    m_native->invokeOnApp(kMedia, QStringLiteral("netChanged"));
    m_native->invokeOnApp(kMedia, QStringLiteral("netChanged"), false);
    m_native->invokeOnApp(kMedia, QStringLiteral("netChanged"), int32_t(0));
    // Plain text is not accepted for pushRead and emits nothing. The map on the next line does,
    // and its missing second value arrives as an empty string, hence "u:1>".
    m_native->invokeOnApp(kMedia, QStringLiteral("pushRead"), "u:1");
    m_native->invokeOnApp(kMedia, QStringLiteral("pushRead"), mapOf({{"thread", "u:1"}}));
    // An unknown method on this channel must not emit one of the connected signals.
    m_native->invokeOnApp(kMedia, QStringLiteral("somethingElse"), true);
    // On the call channel the method name itself is passed on through callAction.
    m_native->invokeOnApp(kCall, QStringLiteral("answer"), "c1");
    QTRY_COMPARE(actions.size(), 1);
    QCOMPARE(keys, (QStringList{QString(), QStringLiteral("link:zindle-test:x")}));
    QCOMPARE(net, (QList<bool>{true, false, true}));
    QCOMPARE(reads, QStringList{QStringLiteral("u:1>")});
    QCOMPARE(actions, QStringList{QStringLiteral("answer")});
}

void TestBridgeFacade::inboxEvents()
{
    // The subscription made while binding arrives later through the event loop; an event emitted
    // before it would have no listener.
    QTRY_VERIFY(m_native->appListensOnInbox());
    QList<bool> hovers;
    int drops = 0;
    QObject context;
    connect(NativeBridge::instance(), &NativeBridge::inboxHover, &context, [&](bool h) { hovers << h; });
    connect(NativeBridge::instance(), &NativeBridge::inboxFiles, &context, [&](const Value &) { ++drops; });
    QVERIFY(m_native->emitInbox(mapOf({{"hover", true}})));
    // An empty list is still announced: inboxFiles carries the raw value and leaves it to the
    // receiver to read it.
    QVERIFY(m_native->emitInbox(mapOf({{"files", Value::List{}}})));
    QTRY_COMPARE(drops, 1);
    QCOMPARE(hovers, QList<bool>{true});
}

// The fake is still alive on the host end, so the last check proves that nothing is sent once the
// bridge is unbound. cleanup unbinds a second time after this test.
void TestBridgeFacade::unboundBridgeGivesNeutralValues()
{
    NativeBridge::unbind();
    QCOMPARE(zt::awaitToEnd(bridgeTakeAlert()), QString());
    QCOMPARE(zt::awaitToEnd(bridgeNotificationStatus()), QStringLiteral("unsupported"));
    QVERIFY(!zt::awaitToEnd(CallNative::requestMedia(false)));
    setPushBadge(4); // sends nothing, breaks nothing
    // Voice functions keep throwing here, with the same code as a not implemented reply, so
    // callers need one handler for both cases.
    QCOMPARE(caught([] { zt::awaitToEnd(bridgeVoiceStop()); }), QStringLiteral("throws:not_implemented"));
    QVERIFY(m_native->calls().isEmpty());
}

ZINDLE_TEST(TestBridgeFacade)
#include "tst_bridge_facade.moc"
