// The program's channel methods: every method of the contract reads its arguments with
// their defaults whatever the application sends, answers exactly once, and the methods
// served here answer as the contract says.

#include "test_main.h"
#include "messenger_round_trip.h"
#include "runner_fixture.h"

#include "channel_args.h"
#include "channels.h"
#include "command_line.h"
#include "shell.h"

#include "platform/keep_awake.h"
#include "platform/notifications.h"
#include "platform/session_bus.h"
#include "platform/sounds.h"
#include "platform/system_services.h"

#include "embed/local_messenger.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using embed::MethodReply;
using embed::Value;
using runner_test::dispatchOnce;

namespace {

// The kinds an argument can have in the contract table; wrongKind() and givenOf() pick their test
// values by it.
enum class K { Bool, Int, Double, Text, Bytes };
// One argument of a method. The fallback is what the work must read when the application sends
// nothing usable, and for Int its type also tells the width, which givenOf() follows.
struct ArgRow {
    const char *name;
    K kind;
    Value fallback;
};
// One method of the contract with the arguments its work reads; an empty list means the work gets
// an empty map, whatever was sent.
struct MethodRow {
    QString channel;
    const char *method;
    std::vector<ArgRow> args;
};

// A text argument with no default of its own reads as an empty text, not as a null value.
const Value kNone = QString();

// The contract, written from the method tables (not from the program's own list).
const std::vector<MethodRow> &contract()
{
    static const QString m = mv::kMediaChannel, c = mv::kCallChannel, p = mv::kInboxPullChannel;
    // Built on the first call and kept for the whole run, so the cases can pass a row's index
    // around and hold references into the table. The integer widths are deliberate: count of
    // videoThumbs and maxEdge are 32-bit, the trim times and the badge count 64-bit.
    static const std::vector<MethodRow> rows = {
        {m, "trim", {{"path", K::Text, kNone}, {"startMs", K::Int, int64_t(0)}, {"endMs", K::Int, int64_t(0)}, {"mute", K::Bool, false}, {"quality", K::Text, "original"}}},
        {m, "videoSeconds", {{"path", K::Text, kNone}}},
        {m, "videoThumbs", {{"path", K::Text, kNone}, {"count", K::Int, int32_t(12)}}},
        {m, "videoFrame", {{"url", K::Text, kNone}, {"bytes", K::Bytes, QByteArray()}}},
        {m, "compressImage", {{"path", K::Text, kNone}, {"bytes", K::Bytes, QByteArray()}, {"maxEdge", K::Int, int32_t(1600)}, {"quality", K::Double, 0.82}}},
        {m, "recordStart", {}},
        {m, "recordStop", {}},
        {m, "voicePlay", {{"url", K::Text, kNone}}},
        {m, "voicePlayBytes", {{"mime", K::Text, kNone}, {"bytes", K::Bytes, QByteArray()}}},
        {m, "voicePause", {}},
        {m, "voiceResume", {}},
        {m, "voiceStop", {}},
        {m, "voiceRate", {{"rate", K::Double, 1.0}}},
        {m, "voiceState", {}},
        {m, "bioKind", {}},
        {m, "bioUnlock", {{"reason", K::Text, kNone}}},
        {m, "lockCover", {}},
        {m, "lockUncover", {}},
        {m, "keepAlive", {}},
        {m, "stopAlive", {}},
        {m, "notify", {{"title", K::Text, "Zindle"}, {"body", K::Text, kNone}, {"sound", K::Text, "default"}, {"icon", K::Text, kNone}, {"faceName", K::Text, kNone}, {"thread", K::Text, kNone}}},
        {m, "clearAlerts", {{"thread", K::Text, kNone}}},
        {m, "setBadge", {{"count", K::Int, int64_t(0)}}},
        {m, "ping", {{"sound", K::Text, "default"}}},
        {m, "takeAlert", {}},
        {m, "appDirs", {}},
        {m, "openWith", {{"path", K::Text, kNone}}},
        {m, "saveMedia", {{"name", K::Text, kNone}, {"kind", K::Text, "image"}, {"bytes", K::Bytes, QByteArray()}}},
        {m, "copyFile", {{"kind", K::Text, kNone}, {"path", K::Text, kNone}}},
        {m, "readQr", {}},
        {m, "netState", {}},
        {m, "notifyState", {}},
        {m, "requestNotify", {}},
        {m, "openNotifySettings", {}},
        {m, "quitApp", {}},
        {m, "runInstaller", {{"path", K::Text, kNone}}},
        {c, "setRingtone", {{"sound", K::Text, "soft"}}},
        {c, "ringStart", {{"sound", K::Text, kNone}}},
        {c, "ringStop", {}},
        {c, "playCue", {{"name", K::Text, kNone}}},
        {c, "incoming", {}},
        {c, "connected", {}},
        {c, "ended", {}},
        {c, "outgoing", {}},
        {c, "setSpeaker", {}},
        {c, "setProximity", {}},
        {c, "requestMedia", {{"video", K::Bool, false}}},
        {c, "mediaStatus", {}},
        {c, "openSettings", {{"what", K::Text, kNone}}},
        {c, "keepAwake", {{"on", K::Bool, false}}},
        {p, "paste", {}},
    };
    return rows;
}

// Any name but the media and call channels falls through to the inbox pull handler, so a wrong
// channel in a table row shows up as that handler's answer.
runner_test::Handler handlerOf(const QString &channel)
{
    if (channel == mv::kMediaChannel)
        return mv::HandleMedia;
    if (channel == mv::kCallChannel)
        return mv::HandleCall;
    return mv::HandleInboxPull;
}

// A value the reader of this kind must turn down in favour of the default. The numbers are sent as
// text on purpose: "12" for an Int must not be parsed into 12.
Value wrongKind(K kind)
{
    switch (kind) {
    case K::Bool: return Value("yes");
    case K::Int: return Value("12");
    case K::Double: return Value("0.5");
    case K::Text: return Value(int32_t(7));
    case K::Bytes: return Value("bytes");
    }
    return {};
}

// The map the work must see for the variants that send nothing usable: each argument of the row is
// present, holding its fallback.
Value defaultsOf(const MethodRow &row)
{
    Value map = Value::Map{};
    for (const ArgRow &a : row.args)
        map.insert(QString::fromLatin1(a.name), a.fallback);
    return map;
}

// Every argument present with a value of the right kind that differs from its default.
Value givenOf(const MethodRow &row)
{
    Value map = Value::Map{};
    for (const ArgRow &a : row.args) {
        Value v;
        switch (a.kind) {
        case K::Bool: v = !a.fallback.toBool(); break;
        // Keeps the width of the fallback: maxEdge (default int32 1600) gets an int32 7, while
        // startMs gets an int64 7. The result is later compared with what the work read.
        case K::Int: v = a.fallback.type() == Value::Type::Int32 ? Value(int32_t(7)) : Value(int64_t(7)); break;
        // Lies inside the range of 0.4 to 0.95 that compressImage holds its quality to, so the
        // dispatch passes it on unchanged. The same goes for 7 as maxEdge, whose lower end is 1.
        case K::Double: v = 0.5; break;
        case K::Text: v = QStringLiteral("/tmp/given"); break;
        case K::Bytes: v = QByteArray("\x01\x02", 2); break;
        }
        map.insert(QString::fromLatin1(a.name), v);
    }
    return map;
}

} // namespace

// Drives the channel handlers directly, mostly through dispatchOnce(), and checks the reply. The
// handlers work on program-wide state, such as replaced work, the waiting alert and the test
// hooks, so init() and cleanup() set that state afresh around each case.
class TestChannels : public QObject {
    Q_OBJECT
private slots:
    // The shell set up by some cases writes the user's folders: keep them to the test ones.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Qt Test runs this before each data row, not just once per test function, so no row sees the
    // work or hooks set by an earlier one.
    void init()
    {
        mv::ResetChannelsForTests();
        mv::SetOwnArguments({});
        // Records the address instead of opening it and reports success, so openSettings can be
        // checked without a window appearing on the machine.
        mv::platform::SetUriOpenerForTests([this](const QString &uri) {
            m_opened << uri;
            return true;
        });
        m_opened.clear();
        // No desktop services of the machine: no bus, no sound, both devices present.
        mv::platform::UseSessionBusForTests(QStringLiteral("unix:path=/nonexistent/zindle-test-bus"));
        // The starter gives back a null player, so nothing is heard and there is nothing to stop
        // later.
        mv::platform::SetSoundStarterForTests([](const QString &, bool) { return nullptr; });
        mv::platform::SetBeepForTests([] {});
        mv::platform::SetDevicePresenceForTests([](const QString &) { return true; });
    }
    // Also runs after a failed check, since a failing QCOMPARE or QVERIFY returns from the case
    // early. Anything that must not leak into the next row is therefore undone here.
    void cleanup()
    {
        mv::platform::UseSessionBusForTests({});
        mv::platform::SetSoundStarterForTests(nullptr);
        mv::platform::SetBeepForTests(nullptr);
        mv::platform::SetDevicePresenceForTests(nullptr);
        mv::platform::ResetAlertsForTests();
        mv::platform::ResetKeepAwakeForTests();
        // The channels sit on the pair's host messenger, so they must be taken off before the pair
        // is destroyed on the next line.
        mv::UnregisterChannels();
        m_pair.reset();
        mv::ResetChannelsForTests();
        mv::platform::SetUriOpenerForTests(nullptr);
        // The hook set by quitAppAnswersBeforeQuitting() captures that case's locals by reference,
        // and the window below is a Drainer on a case's stack. Neither may stay set for the next
        // case.
        mv::SetEndProgramForTests(nullptr);
        mv::SetUiWindow(nullptr);
    }

    // Qt Test pairs each function with the one of the same name ending in _data, which fills its
    // rows; renaming one of the two breaks the pair.
    void argumentReaders_data();
    void argumentReaders();
    void everyMethodReadsItsArguments_data();
    void everyMethodReadsItsArguments();
    void dispatchEdgeCases_data();
    void dispatchEdgeCases();
    void trimWithoutPathIsRefusedAtOnce();
    void answersOfMethodsServedHere_data();
    void answersOfMethodsServedHere();
    void consentFollowsDevicePresence_data();
    void consentFollowsDevicePresence();
    void takeAlertHandsTheStartLinkOverOnce();
    void openThreadReachesTheApplicationAndWaits();
    void quitAppAnswersBeforeQuitting();
    void setBadgeKeepsTheCount();
    void inboxEventsOnlyWhileListening();
    void backgroundAnswersOnceOnTheUiThread();
    void tempMediaPathShape();

private:
    // The messenger the channels are registered on; it outlives them.
    embed::LocalMessengerPair &pair()
    {
        // Made on first use: only the cases that register channels need a messenger, and cleanup()
        // drops it so the next such case starts with a new one.
        if (!m_pair)
            m_pair = std::make_unique<embed::LocalMessengerPair>();
        return *m_pair;
    }
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    // Addresses the program asked to open during the current row, in order.
    QStringList m_opened;
};

// Each row holds one arguments value and what all five readers must make of it under the key "a".
// Mostly one reader accepts the value and the others give their defaults; a number is the
// exception, read both as an integer and as a double.
void TestChannels::argumentReaders_data()
{
    QTest::addColumn<Value>("args");
    QTest::addColumn<bool>("boolRead");
    QTest::addColumn<qint64>("intRead");
    QTest::addColumn<double>("doubleRead");
    QTest::addColumn<QString>("textRead");
    QTest::addColumn<QByteArray>("bytesRead");
    auto map = [](Value v) {
        Value m = Value::Map{};
        m.insert(QStringLiteral("a"), std::move(v));
        return m;
    };
    // defaults: bool true, int 5, double 2.5, text "d"
    QTest::newRow("null arguments") << Value() << true << qint64(5) << 2.5 << "d" << QByteArray();
    // Arguments that are not a map at all count as a map without the key.
    QTest::newRow("a list") << Value(Value::List{Value(int32_t(1))}) << true << qint64(5) << 2.5 << "d" << QByteArray();
    QTest::newRow("a number") << Value(int32_t(3)) << true << qint64(5) << 2.5 << "d" << QByteArray();
    QTest::newRow("missing key") << Value(Value::Map{}) << true << qint64(5) << 2.5 << "d" << QByteArray();
    QTest::newRow("null value") << map(Value()) << true << qint64(5) << 2.5 << "d" << QByteArray();
    QTest::newRow("bool") << map(false) << false << qint64(5) << 2.5 << "d" << QByteArray();
    QTest::newRow("int32") << map(int32_t(-7)) << true << qint64(-7) << -7.0 << "d" << QByteArray();
    // One shifted by 40 does not fit in 32 bits but is exact in a double, so both number readers
    // must return it without loss.
    QTest::newRow("int64") << map(int64_t(1) << 40) << true << (qint64(1) << 40) << double(int64_t(1) << 40) << "d" << QByteArray();
    // Tells truncation from rounding down: the integer is -3, where rounding down would give -4.
    QTest::newRow("double truncates toward zero") << map(-3.9) << true << qint64(-3) << -3.9 << "d" << QByteArray();
    // 1e300 is far outside 64 bits, and converting it directly would be undefined in C++, so the
    // integer reader must stop at the largest value.
    QTest::newRow("huge double held at the end") << map(1e300) << true << std::numeric_limits<qint64>::max() << 1e300 << "d" << QByteArray();
    // The two number readers differ here: the integer one falls back to 5, the double one hands
    // NaN on to its caller.
    QTest::newRow("NaN gives the default") << map(std::nan("")) << true << qint64(5) << std::nan("") << "d" << QByteArray();
    QTest::newRow("text") << map("x") << true << qint64(5) << 2.5 << "x" << QByteArray();
    QTest::newRow("bytes") << map(QByteArray("ab")) << true << qint64(5) << 2.5 << "d" << QByteArray("ab");
}

void TestChannels::argumentReaders()
{
    QFETCH(Value, args);
    const QString a = QStringLiteral("a");
    QTEST(mv::ArgBool(args, a, true), "boolRead");
    // The cast makes the type match the column's qint64 exactly, as QTEST compares two values of
    // one type; int64_t can be a different type of the same size.
    QTEST(qint64(mv::ArgInt(args, a, 5)), "intRead");
    QFETCH(double, doubleRead);
    const double d = mv::ArgDouble(args, a, 2.5);
    // NaN is not equal to itself, so it is checked by kind. Other values must match exactly, since
    // reading does no arithmetic on them.
    QVERIFY(std::isnan(doubleRead) ? std::isnan(d) : d == doubleRead);
    QTEST(mv::ArgString(args, a, QStringLiteral("d")), "textRead");
    QTEST(mv::ArgBytes(args, a), "bytesRead");
}

void TestChannels::everyMethodReadsItsArguments_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("variant");
    // Crosses each contract row with five ways of sending arguments. The row is passed as an index
    // into contract(), and the name, such as "trim wrong kinds", tells which pair failed.
    for (int i = 0; i < int(contract().size()); ++i) {
        for (const char *variant : {"none", "list", "wrong kinds", "extra keys", "given"})
            QTest::addRow("%s %s", contract()[size_t(i)].method, variant) << i << QString::fromLatin1(variant);
    }
}

// Replaces the method's work with one that records its arguments, sends the call through the real
// handler and compares what arrived. This tests the reading and preparing of arguments without
// doing the work itself.
void TestChannels::everyMethodReadsItsArguments()
{
    QFETCH(int, row);
    QFETCH(QString, variant);
    const MethodRow &m = contract()[size_t(row)];
    const QString method = QString::fromLatin1(m.method);

    Value sent;
    // Right for all variants but "given", which replaces it below. For "none", `sent` simply stays
    // a null value.
    Value expected = defaultsOf(m);
    if (variant == QLatin1String("list")) {
        sent = Value::List{Value("x"), Value(int32_t(1))};
    } else if (variant == QLatin1String("wrong kinds")) {
        sent = Value::Map{};
        for (const ArgRow &a : m.args)
            sent.insert(QString::fromLatin1(a.name), wrongKind(a.kind));
    } else if (variant == QLatin1String("extra keys")) {
        sent = Value::Map{};
        sent.insert(QStringLiteral("unexpected"), QStringLiteral("x"));
        // Keys the method does not know must not reach the work; they are absent from `expected`,
        // so a leak fails the comparison at the end.
        sent.insert(QStringLiteral("replyAs"), int32_t(3));
    } else if (variant == QLatin1String("given")) {
        sent = givenOf(m);
        // Copied before the unknown key is added further down, so `expected` stays without it.
        // Moving that insert up would make the test demand the stray key.
        expected = sent;
        // Preparation of the dispatch: bytes win over a path.
        if (method == QLatin1String("compressImage"))
            expected.insert(QStringLiteral("path"), QString());
        sent.insert(QStringLiteral("unexpected"), true);
    }

    int worked = 0;
    Value read;
    // Captures locals by reference, which holds because the dispatch below runs the work before it
    // returns. cleanup() removes the replacement afterwards.
    mv::SetMethodWork(m.channel, method, [&](const Value &args, const embed::MethodResult &result) {
        ++worked;
        read = args;
        result.success();
    });
    const auto out = dispatchOnce(handlerOf(m.channel), method, sent);
    QCOMPARE(out.replies, 1);
    QVERIFY(out.answeredAtOnce);
    // The one method of the table with a required argument: in all variants but "given" its path
    // ends up empty.
    if (method == QLatin1String("trim") && variant != QLatin1String("given")) {
        // No path: refused by the dispatch before any work starts.
        QCOMPARE(worked, 0);
        QVERIFY(out.reply.isError());
        return;
    }
    QCOMPARE(worked, 1);
    QVERIFY(out.reply.isSuccess());
    // Compares the text form of the whole map, so missing, additional and changed arguments all
    // fail, and the message shows both maps.
    QCOMPARE(read.debugString(), expected.debugString());
}

// Each row sends a call with at most one argument and names the key to look at and the value the
// work must find there. These are the defaults and limits the dispatch applies, beyond plain
// reading.
void TestChannels::dispatchEdgeCases_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("sent");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Value>("read");
    auto map = [](const char *k, Value v) {
        Value m = Value::Map{};
        m.insert(QString::fromLatin1(k), std::move(v));
        return m;
    };
    const QString media = mv::kMediaChannel, call = mv::kCallChannel;
    // A key that is present but null counts as missing.
    QTest::newRow("ping with a null sound plays the default") << media << "ping" << map("sound", Value()) << "sound" << Value("default");
    QTest::newRow("maxEdge 0 works with 1") << media << "compressImage" << map("maxEdge", int32_t(0)) << "maxEdge" << Value(int32_t(1));
    QTest::newRow("negative maxEdge works with 1") << media << "compressImage" << map("maxEdge", int64_t(-40)) << "maxEdge" << Value(int32_t(1));
    // One shifted by 33 is 8589934592; it must stop at 2147483647 rather than lose its upper bits,
    // which would leave 0.
    QTest::newRow("maxEdge beyond 32 bits is held") << media << "compressImage" << map("maxEdge", int64_t(1) << 33) << "maxEdge" << Value(int32_t(2147483647));
    QTest::newRow("maxEdge as a double truncates") << media << "compressImage" << map("maxEdge", 800.7) << "maxEdge" << Value(int32_t(800));
    QTest::newRow("quality 2 becomes 0.95") << media << "compressImage" << map("quality", 2.0) << "quality" << Value(0.95);
    // An integer is accepted as a double first and then limited: 1 becomes 1.0, then 0.95.
    QTest::newRow("quality as the integer 1 becomes 0.95") << media << "compressImage" << map("quality", int32_t(1)) << "quality" << Value(0.95);
    QTest::newRow("quality 0.1 becomes 0.4") << media << "compressImage" << map("quality", 0.1) << "quality" << Value(0.4);
    QTest::newRow("quality as a text is the default") << media << "compressImage" << map("quality", "high") << "quality" << Value(0.82);
    // ArgDouble hands NaN through, as argumentReaders() shows, so reading alone would not give
    // 0.82; nor would a plain comparison with the limits catch it.
    QTest::newRow("quality NaN is the default") << media << "compressImage" << map("quality", std::nan("")) << "quality" << Value(0.82);
    QTest::newRow("videoThumbs count 3.9 asks for 3") << media << "videoThumbs" << map("count", 3.9) << "count" << Value(int32_t(3));
    QTest::newRow("setRingtone without arguments") << call << "setRingtone" << Value() << "sound" << Value("soft");
    // Unlike setRingtone, which falls back to "soft", ringStart passes an empty name on.
    QTest::newRow("ringStart without arguments keeps the tone") << call << "ringStart" << Value() << "sound" << Value(QString());
    QTest::newRow("notify title default") << media << "notify" << map("replyAs", "x") << "title" << Value("Zindle");
    QTest::newRow("saveMedia kind default") << media << "saveMedia" << Value() << "kind" << Value("image");
}

void TestChannels::dispatchEdgeCases()
{
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(Value, sent);
    QFETCH(QString, key);
    QFETCH(Value, read);
    Value seen;
    mv::SetMethodWork(channel, method, [&](const Value &args, const embed::MethodResult &result) {
        seen = args;
        result.success();
    });
    const auto out = dispatchOnce(handlerOf(channel), method, sent);
    QCOMPARE(out.replies, 1);
    // If the work never ran, `seen` is still null and the key is not found; checking this first
    // keeps the next line from following a null pointer.
    QVERIFY(seen.find(key));
    QCOMPARE(seen.find(key)->debugString(), read.debugString());
}

// Uses the real trim work, not a replacement, and sends another valid argument, so the missing
// path is what causes the refusal.
void TestChannels::trimWithoutPathIsRefusedAtOnce()
{
    Value args = Value::Map{};
    args.insert(QStringLiteral("startMs"), int32_t(10));
    const auto out = dispatchOnce(mv::HandleMedia, QStringLiteral("trim"), args);
    QCOMPARE(out.replies, 1);
    QVERIFY(out.answeredAtOnce);
    QVERIFY(out.reply.isError());
    // Code and text are compared literally, so changing either in the program must be done here
    // too.
    QCOMPARE(out.reply.code, QStringLiteral("bad_args"));
    QCOMPARE(out.reply.message, QStringLiteral("参数不对"));
}

// These rows replace no work, so they go through the program's own implementations, with the bus,
// sound and devices set by init().
void TestChannels::answersOfMethodsServedHere_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<Value>("sent");
    QTest::addColumn<QString>("answer"); // "NI", or the debug form of the success value
    const QString media = mv::kMediaChannel, call = mv::kCallChannel, pull = mv::kInboxPullChannel;
    auto map = [](const char *k, Value v) {
        Value m = Value::Map{};
        m.insert(QString::fromLatin1(k), std::move(v));
        return m;
    };
    for (const char *m : {"lockCover", "lockUncover", "keepAlive", "stopAlive", "openNotifySettings"})
        QTest::newRow(m) << media << m << Value() << "null";
    QTest::newRow("setBadge") << media << "setBadge" << map("count", int32_t(3)) << "null";
    QTest::newRow("readQr") << media << "readQr" << Value() << "[]";
    // The connection state depends on the machine running the test, so only the kind of the answer
    // is checked.
    QTest::newRow("netState") << media << "netState" << Value() << "bool";
    // Without a notification server both fail, which the application reads as "unsupported".
    QTest::newRow("notifyState") << media << "notifyState" << Value() << "error";
    QTest::newRow("requestNotify") << media << "requestNotify" << Value() << "error";
    // With no server to show it, a notification still answers success with null, unlike the two
    // state queries above.
    QTest::newRow("notify") << media << "notify" << map("thread", "u:1") << "null";
    QTest::newRow("clearAlerts") << media << "clearAlerts" << Value() << "null";
    QTest::newRow("ping") << media << "ping" << Value() << "null";
    QTest::newRow("bioKind: no Windows Hello") << media << "bioKind" << Value() << "\"\"";
    QTest::newRow("bioUnlock: never verified") << media << "bioUnlock" << map("reason", "x") << "false";
    for (const char *m : {"setRingtone", "ringStart", "ringStop", "playCue", "keepAwake"})
        QTest::newRow(m) << call << m << Value() << "null";
    // The refusal is a successful reply holding false, not an error.
    QTest::newRow("runInstaller never starts an unchecked file") << media << "runInstaller" << map("path", "/tmp/setup.exe") << "false";
    QTest::newRow("requestMedia video") << call << "requestMedia" << map("video", true) << "true";
    QTest::newRow("mediaStatus") << call << "mediaStatus" << Value() << "{mic:\"granted\",cam:\"granted\",active:true}";
    for (const char *m : {"incoming", "connected", "ended", "outgoing", "setSpeaker", "setProximity", "openSettings"})
        QTest::newRow(m) << call << m << Value() << "null";
    // Media work answered at once: a state before any play, refusals without a path.
    QTest::newRow("voiceState before any play") << media << "voiceState" << Value() << "{playing:false,position:f64:0,duration:f64:0,error:\"\"}";
    QTest::newRow("openWith without a path") << media << "openWith" << Value() << "error";
    QTest::newRow("copyFile without a path") << media << "copyFile" << Value() << "error";
    // Names outside the tables.
    QTest::newRow("paste on media") << media << "paste" << Value() << "NI";
    QTest::newRow("empty name") << media << "" << Value() << "NI";
    // Method names are matched with their case: takeAlert exists, TakeAlert does not.
    QTest::newRow("name in other case") << media << "TakeAlert" << Value() << "NI";
    // A method belongs to its own channel; the call handler must not serve one from the media
    // table.
    QTest::newRow("media method on call") << call << "takeAlert" << Value() << "NI";
    QTest::newRow("unknown on pull") << pull << "drop" << Value() << "NI";
}

void TestChannels::answersOfMethodsServedHere()
{
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(Value, sent);
    QFETCH(QString, answer);
    mv::SetEndProgramForTests([] {});
    const auto out = dispatchOnce(handlerOf(channel), method, sent);
    QCOMPARE(out.replies, 1);
    // The reply must be there before the handler returns, so none of these rows needs an event
    // loop.
    QVERIFY(out.answeredAtOnce);
    if (answer == QLatin1String("bool")) {
        QVERIFY(out.reply.isSuccess() && out.reply.value.isBool());
    } else if (answer == QLatin1String("NI")) {
        // Compared as numbers so that a failure prints both kinds.
        QCOMPARE(int(out.reply.kind), int(MethodReply::Kind::NotImplemented));
    } else if (answer == QLatin1String("error")) {
        QVERIFY(out.reply.isError());
    } else {
        // On failure this prints the error's code and text, which tell more than a false
        // condition.
        QVERIFY2(out.reply.isSuccess(), qPrintable(out.reply.code + out.reply.message));
        QCOMPARE(out.reply.value.debugString(), answer);
    }
    // The row sends no arguments, so this is the page opened when "what" is empty. init() cleared
    // the list, so exactly one address may be in it.
    if (method == QLatin1String("openSettings"))
        QCOMPARE(m_opened, QStringList{QStringLiteral("ms-settings:privacy-microphone")});
}

// The first two columns say which devices exist, the rest what must follow: voice depends on the
// microphone alone, video needs both devices, and the status reports each one separately.
void TestChannels::consentFollowsDevicePresence_data()
{
    QTest::addColumn<bool>("mic");
    QTest::addColumn<bool>("cam");
    QTest::addColumn<bool>("voiceAllowed");
    QTest::addColumn<bool>("videoAllowed");
    QTest::addColumn<QString>("status");
    QTest::newRow("both present") << true << true << true << true << "{mic:\"granted\",cam:\"granted\",active:true}";
    QTest::newRow("no camera: voice only") << true << false << true << false << "{mic:\"granted\",cam:\"denied\",active:true}";
    QTest::newRow("no microphone: no call at all") << false << true << false << false << "{mic:\"denied\",cam:\"granted\",active:true}";
    QTest::newRow("nothing") << false << false << false << false << "{mic:\"denied\",cam:\"denied\",active:true}";
}

void TestChannels::consentFollowsDevicePresence()
{
    QFETCH(bool, mic);
    QFETCH(bool, cam);
    QStringList asked;
    // Takes the place of the answer from init() that has both devices present. It also notes each
    // question, so the order and number of device checks can be compared.
    mv::platform::SetDevicePresenceForTests([&](const QString &capability) {
        asked << capability;
        return capability == QLatin1String("microphone") ? mic : capability == QLatin1String("webcam") ? cam : true;
    });
    Value video = Value::Map{};
    video.insert(QStringLiteral("video"), false);
    // QTEST compares the expression with the column of that name in the current row.
    QTEST(dispatchOnce(mv::HandleCall, QStringLiteral("requestMedia"), video).reply.value.toBool(), "voiceAllowed");
    QCOMPARE(asked, QStringList{QStringLiteral("microphone")}); // the camera is not asked for a voice call
    video.insert(QStringLiteral("video"), true);
    QTEST(dispatchOnce(mv::HandleCall, QStringLiteral("requestMedia"), video).reply.value.toBool(), "videoAllowed");
    QTEST(dispatchOnce(mv::HandleCall, QStringLiteral("mediaStatus"), {}).reply.value.debugString(), "status");
}

void TestChannels::takeAlertHandsTheStartLinkOverOnce()
{
    // The link is not the first argument, so it has to be found among the others. Its capitals
    // must come back unchanged, with "link:" put in front.
    mv::SetOwnArguments({QStringLiteral("--autostart"), QStringLiteral("ZINDLE-TEST:open?x=1")});
    mv::RegisterChannels(pair().host(), nullptr);
    auto take = [] { return dispatchOnce(mv::HandleMedia, QStringLiteral("takeAlert"), {}).reply.value; };
    QCOMPARE(take(), Value("link:ZINDLE-TEST:open?x=1"));
    // Taking empties the slot: a second call gets an empty text, so the application does not open
    // the same link twice.
    QCOMPARE(take(), Value(QString()));
}

// A thread key travels two ways: as an openThread call to a listening application, and as a
// waiting alert that takeAlert hands out. The case checks both, then the second alone.
void TestChannels::openThreadReachesTheApplicationAndWaits()
{
    mv::RegisterChannels(pair().host(), nullptr);
    // The application's end of the messenger pair, standing opposite the host end on which the
    // program registered its channels.
    embed::MethodChannel appSide(pair().app(), mv::kMediaChannel);
    QStringList received;
    appSide.setMethodCallHandler([&](const embed::MethodCall &call, embed::MethodResult result) {
        received << call.method + QLatin1Char('=') + call.arguments.toString();
        result.success();
    });
    mv::OpenThread(QString()); // shows the window only
    mv::OpenThread(QStringLiteral("g:42"));
    // Runs the event loop until the call has arrived. The list must hold this one entry, which
    // also shows that the empty key before it sent nothing.
    QTRY_COMPARE(received, QStringList{QStringLiteral("openThread=g:42")});
    // The key stays waiting until the application takes it, once.
    QCOMPARE(dispatchOnce(mv::HandleMedia, QStringLiteral("takeAlert"), {}).reply.value, Value("g:42"));
    QCOMPARE(dispatchOnce(mv::HandleMedia, QStringLiteral("takeAlert"), {}).reply.value, Value(QString()));

    // Without the channel the key still waits.
    mv::UnregisterChannels();
    mv::OpenThread(QStringLiteral("u:7"));
    // The earlier key was already taken, so this one can only come from the second OpenThread.
    QCOMPARE(dispatchOnce(mv::HandleMedia, QStringLiteral("takeAlert"), {}).reply.value, Value("u:7"));
}

void TestChannels::quitAppAnswersBeforeQuitting()
{
    runner_test::Drainer drainer;
    // Gives queued UI tasks a receiver: without a window to wake, nothing would drain the queue
    // while the test waits.
    mv::SetUiWindow(&drainer);
    QWidget window;
    mv::InitShell(&window, {});
    QStringList order;
    // Notes the quit instead of ending the test program.
    mv::SetEndProgramForTests([&] { order << QStringLiteral("quit"); });
    const auto out = dispatchOnce(mv::HandleMedia, QStringLiteral("quitApp"), {});
    // Added straight after the handler returns. A quit carried out inside the handler would stand
    // before it, and the comparison below would fail.
    order << QStringLiteral("replied");
    QCOMPARE(out.replies, 1);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QTRY_COMPARE(order, (QStringList{QStringLiteral("replied"), QStringLiteral("quit")}));
    // The shell was given the address of the local window, so it is reset while that window still
    // exists.
    mv::ResetShellForTests();
}

// Counts in several number forms go in, and the program's stored count is read back. The steps
// alternate large counts with zero, so a call that was ignored would leave the earlier count and
// fail.
void TestChannels::setBadgeKeepsTheCount()
{
    auto badge = [](Value count) {
        Value args = Value::Map{};
        args.insert(QStringLiteral("count"), std::move(count));
        return dispatchOnce(mv::HandleMedia, QStringLiteral("setBadge"), args);
    };
    badge(int32_t(12));
    QCOMPARE(mv::UnreadCount(), 12);
    // A negative count is held at 0 rather than stored.
    badge(int64_t(-3));
    QCOMPARE(mv::UnreadCount(), 0);
    // A double is accepted and cut to its whole part, not rounded up to 12346.
    badge(12345.9);
    QCOMPARE(mv::UnreadCount(), 12345);
    badge("7"); // not a number: the default 0
    QCOMPARE(mv::UnreadCount(), 0);
}

void TestChannels::inboxEventsOnlyWhileListening()
{
    mv::RegisterChannels(pair().host(), nullptr);
    auto event = [](bool hover) {
        Value map = Value::Map{};
        map.insert(QStringLiteral("hover"), hover);
        return map;
    };
    QList<Value> events;
    embed::EventChannel inbox(pair().app(), mv::kInboxChannel);
    mv::EmitInboxEvent(event(true)); // nobody listens: dropped
    bool listening = false;
    inbox.listen({[&](const Value &e) { events << e; }, {}, {}}, {}, [&](const MethodReply &r) { listening = r.isSuccess(); });
    // Events sent before the listen call has been answered may be dropped, so the next one waits
    // for that answer.
    QTRY_VERIFY(listening);
    mv::EmitInboxEvent(event(false));
    QTRY_COMPARE(events.size(), 1);
    // The dropped event carried true and this one false, so the value shows that the early one was
    // not kept and delivered late.
    QCOMPARE(events[0], event(false));
    inbox.cancel();
    int stray = 0; // what reaches the inbox after the cancel
    // Takes the place of the event channel's own handler and counts raw messages. Otherwise an
    // event sent after the cancel could be swallowed on this side and go unnoticed.
    pair().app()->setMessageHandler(mv::kInboxChannel, [&stray](const QByteArray &, embed::BinaryReply reply) {
        ++stray;
        if (reply)
            reply(QByteArray());
    });
    QVERIFY(zt::roundTrip(pair().app())); // the cancel has been taken
    mv::EmitInboxEvent(event(true));
    QVERIFY(zt::roundTrip(pair().app())); // an event sent now would have arrived
    // Both counts matter: nothing reached the messenger after the cancel, and the listener got
    // nothing more either.
    QCOMPARE(stray, 0);
    QCOMPARE(events.size(), 1);
}

void TestChannels::backgroundAnswersOnceOnTheUiThread()
{
    runner_test::Drainer drainer;
    mv::SetUiWindow(&drainer);
    QThread *ui = QThread::currentThread();
    // Written on the worker thread and read on this one, hence atomic. The other variables are
    // touched only by the reply, which the case requires to run on this thread.
    std::atomic<QThread *> jobThread{nullptr};
    QThread *replyThread = nullptr;
    int replies = 0;
    Value value;
    {
        // This handle goes out of scope at the end of the block, possibly before the job is done,
        // so the answer must not depend on it staying alive here.
        embed::MethodResult result([&](const QByteArray &bytes) {
            ++replies;
            replyThread = QThread::currentThread();
            value = embed::decodeReply(bytes).value;
        });
        mv::Background(result, [&] {
            jobThread = QThread::currentThread();
            return Value(int32_t(42));
        });
    }
    // Waiting runs the event loop, which lets the Drainer take the wake-up and run the queued
    // reply.
    QTRY_COMPARE(replies, 1);
    QCOMPARE(value, Value(int32_t(42)));
    QVERIFY(jobThread.load() != ui);
    QCOMPARE(replyThread, ui);

    // A job that fails still answers, with null.
    int failedReplies = 0;
    {
        embed::MethodResult result([&](const QByteArray &bytes) {
            ++failedReplies;
            value = embed::decodeReply(bytes).value;
        });
        // The exception must not leave the worker thread, where it would end the program. `value`
        // still holds 42 from the first job, so a null afterwards comes from this reply.
        mv::Background(result, []() -> Value { throw std::runtime_error("broken file"); });
    }
    QTRY_COMPARE(failedReplies, 1);
    QVERIFY(value.isNull());
}

// Two calls with the same prefix and ending must give different names, and the path is only a
// proposal: no file is made for it.
void TestChannels::tempMediaPathShape()
{
    const QString a = mv::TempMediaPath(QStringLiteral("mv-"), QStringLiteral(".mp4"));
    const QString b = mv::TempMediaPath(QStringLiteral("mv-"), QStringLiteral(".mp4"));
    QVERIFY(a != b);
    // A folder, the prefix, exactly 20 upper-case hexadecimal digits and the ending; the anchors
    // refuse anything before or after.
    const QRegularExpression shape(QStringLiteral("^.+/mv-[0-9A-F]{20}\\.mp4$"));
    QVERIFY2(shape.match(a).hasMatch(), qPrintable(a));
    QVERIFY(!QFileInfo::exists(a));
}

ZINDLE_TEST(TestChannels)
#include "tst_channels.moc"
