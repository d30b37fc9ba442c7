// The bridge against the program's own channel handlers: both sides of the contract
// meet over one messenger pair, the way they do in the running program.

#include "test_main.h"
#include "run_task.h"

#include "bridge/bridge.h"
#include "bridge/call_native.h"
#include "bridge/native_bridge.h"

#include "channels.h"
#include "command_line.h"
#include "shell.h"
#include "platform/session_bus.h"
#include "platform/system_services.h"

#include "embed/local_messenger.h"

#include <QCoroTask>
#include <QTest>

using namespace mv;

class TestBridgeRunner : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        ResetChannelsForTests();
        platform::SetUriOpenerForTests([](const QString &) { return true; });
        // No bus of the machine; both devices present.
        platform::UseSessionBusForTests(QStringLiteral("unix:path=/nonexistent/zindle-test-bus"));
        platform::SetDevicePresenceForTests([](const QString &) { return true; });
        m_pair = std::make_unique<embed::LocalMessengerPair>();
    }
    void cleanup()
    {
        bridgeDropHandlersForTests();
        NativeBridge::unbind();
        UnregisterChannels();
        m_pair.reset();
        SetOwnArguments({});
        ResetChannelsForTests();
        platform::SetUriOpenerForTests(nullptr);
        platform::UseSessionBusForTests({});
        platform::SetDevicePresenceForTests(nullptr);
    }

    void startLinkReachesTheApplicationOnce();
    void answersAcrossTheContract();

private:
    void start()
    {
        RegisterChannels(m_pair->host(), nullptr);
        NativeBridge::bind(m_pair->app());
    }
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
};

void TestBridgeRunner::startLinkReachesTheApplicationOnce()
{
    SetOwnArguments({QStringLiteral("zindle-test://u/42")});
    start();
    QStringList opened;
    bridge_test::run(bridgeListenAlert([&](const QString &key) { opened << key; }));
    QCOMPARE(opened, QStringList{QStringLiteral("link:zindle-test://u/42")});
    QCOMPARE(bridge_test::run(bridgeTakeAlert()), QString());

    // A clicked alert while the application runs arrives at once and waits as well.
    OpenThread(QStringLiteral("u:5"));
    QTRY_COMPARE(opened.size(), 2);
    QCOMPARE(opened.last(), QStringLiteral("u:5"));
    QCOMPARE(bridge_test::run(bridgeTakeAlert()), QStringLiteral("u:5"));
}

void TestBridgeRunner::answersAcrossTheContract()
{
    start();
    setPushBadge(-2);
    setPushBadge(31);
    QTRY_COMPARE(UnreadCount(), 31);
    QCOMPARE(bridge_test::run(bridgeNotificationStatus()), QStringLiteral("unsupported")); // no notification server
    QVERIFY(!bridge_test::run(bridgeRunInstaller(QStringLiteral("/tmp/Zindle-Setup-9.exe"))));
    QVERIFY(bridge_test::run(CallNative::requestMedia(true)));
    const MediaConsent consent = bridge_test::run(CallNative::mediaStatus());
    QVERIFY(consent.active);
    QCOMPARE(consent.mic, QStringLiteral("granted"));
    // Work that is not built yet: the bridge's neutral values.
    QCOMPARE(bridge_test::run(bridgeVideoSeconds(QStringLiteral("/v.mp4"))), 0);
    QCOMPARE(bridge_test::run(bridgeBioKind()), QString());
    QVERIFY(bridge_test::run(bridgePaste()).isEmpty());
    QVERIFY(!bridge_test::run(bridgeCompressPhoto(QString(), QByteArray("x"))).has_value());
    // "trim" without a path is refused by the program and reaches the caller.
    try {
        bridge_test::run(bridgeTrim(QString(), 0, 0, false, QStringLiteral("high")));
        QFAIL("no error");
    } catch (const NativeCallException &e) {
        QCOMPARE(e.code(), QStringLiteral("bad_args"));
        QCOMPARE(e.message(), QStringLiteral("参数不对"));
    }
}

ZINDLE_TEST(TestBridgeRunner)
#include "tst_bridge_runner.moc"
