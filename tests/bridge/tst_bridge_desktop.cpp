// The application's side of the desktop services: the sound catalogues and the files
// shipped for them, this device's label, and notifications end to end through the
// program's own channels to a notification server on a private bus and back.

#include "test_main.h"
#include "run_task.h"
#include "runner/desktop_bus.h"
#include "runner/desktop_side.h"

#include "bridge/bridge.h"
#include "bridge/native_bridge.h"
#include "bridge/sound_catalog.h"
#include "services/this_device.h"
#include "core/lang.h"

#include "channels.h"
#include "platform/notifications.h"
#include "platform/session_bus.h"
#include "platform/sounds.h"

#include "embed/local_messenger.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

class TestBridgeDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup()
    {
        bridgeDropHandlersForTests();
        NativeBridge::unbind();
        UnregisterChannels();
        m_pair.reset();
        ResetChannelsForTests();
        m_side.reset();
        platform::SetSoundFolderForTests({});
        mvApplyLang(std::nullopt);
    }

    void soundCatalogues_data();
    void soundCatalogues();
    void everyCatalogueSoundShips();
    void deviceLabel_data();
    void deviceLabel();
    void genericNamesAndCountries();
    void notificationsEndToEnd();

private:
    void start(const QString &busAddress)
    {
        QVERIFY(m_dir.isValid());
        m_side = std::make_unique<desktop_test::DesktopSide>(busAddress, m_dir.filePath(QStringLiteral("faces")),
                                                             m_dir.filePath(QStringLiteral("no-sounds")));
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        RegisterChannels(m_pair->host(), nullptr);
        NativeBridge::bind(m_pair->app());
    }
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<desktop_test::DesktopSide> m_side;
    QTemporaryDir m_dir;
};

void TestBridgeDesktop::soundCatalogues_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("ring");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("name");
    QTest::newRow("ring tone") << "ring_titania" << "ring_titania" << "msg_ceres" << "Titania";
    QTest::newRow("message sound") << "msg_io" << "ring_atria" << "msg_io" << "Io";
    QTest::newRow("last of each") << "ring_zeta" << "ring_zeta" << "msg_ceres" << "Zeta";
    QTest::newRow("capitals are not folded") << "Ring_Atria" << "ring_atria" << "msg_ceres" << "Atria";
    QTest::newRow("stored default") << "default" << "ring_atria" << "msg_ceres" << "Default";
    QTest::newRow("empty") << "" << "ring_atria" << "msg_ceres" << "";
    QTest::newRow("prefix alone") << "ring_" << "ring_atria" << "msg_ceres" << "ring_";
    QTest::newRow("path characters") << "ring_/../../etc" << "ring_atria" << "msg_ceres" << "/../../etc";
}

void TestBridgeDesktop::soundCatalogues()
{
    QFETCH(QString, id);
    QTEST(mvRingSound(id), "ring");
    QTEST(mvMessageSound(id), "message");
    QTEST(mvSoundName(id), "name");
    QCOMPARE(mvRingSounds().size(), 20);
    QCOMPARE(mvMessageSounds().size(), 20);
    QCOMPARE(mvRingSounds().first(), QStringLiteral("ring_atria"));
    QCOMPARE(mvMessageSounds().first(), QStringLiteral("msg_ceres"));
}

void TestBridgeDesktop::everyCatalogueSoundShips()
{
    // The program finds a file for every ID the application can send, and the cues.
    platform::SetSoundFolderForTests(QStringLiteral(ZINDLE_SOUNDS_DIR));
    QStringList ids = mvRingSounds() + mvMessageSounds();
    ids << QStringLiteral("connect") << QStringLiteral("hangup");
    for (const QString &id : ids) {
        const QString path = platform::SoundFile(id);
        QVERIFY2(!path.isEmpty(), qPrintable(id));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(44);
        QVERIFY2(head.startsWith("RIFF") && head.mid(8, 4) == "WAVE", qPrintable(id));
        QVERIFY2(file.size() > 44 && file.size() < 128 * 1024, qPrintable(id)); // short sounds
    }
    QCOMPARE(platform::RingtoneOrDefault(QStringLiteral("ring_luna")), QStringLiteral("ring_luna"));
}

void TestBridgeDesktop::deviceLabel_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("system");
    QTest::newRow("both") << " studio-pc " << "Debian GNU/Linux 12 (bookworm)" << "studio-pc" << "Debian GNU/Linux 12 (bookworm)";
    QTest::newRow("blank host: the product twice") << "  " << "Fedora Linux 40" << "Fedora Linux 40" << "Fedora Linux 40";
    QTest::newRow("nothing known") << "" << " " << "Linux" << "Linux";
}

void TestBridgeDesktop::deviceLabel()
{
    QFETCH(QString, host);
    QFETCH(QString, product);
    const DeviceSnapshot device = describeDevice(QStringLiteral("1718000000123456-8421"), {host, product});
    QTEST(device.name, "name");
    QTEST(device.system, "system");
    QCOMPARE(device.code, QStringLiteral("8421"));
    const DeviceSnapshot here = describeThisDevice(QStringLiteral("a-b"));
    QVERIFY(!here.name.isEmpty() && !here.system.isEmpty());
    QCOMPARE(here.code, QStringLiteral("00AB"));
}

void TestBridgeDesktop::genericNamesAndCountries()
{
    mvApplyLang(MvLang::zh);
    QVERIFY(isGenericDeviceName(QStringLiteral(" Windows ")));
    QVERIFY(isGenericDeviceName(QStringLiteral("Linux")));
    QVERIFY(isGenericDeviceName(QStringLiteral("  ")));
    QVERIFY(isGenericDeviceName(QStringLiteral("电脑")));
    QVERIFY(!isGenericDeviceName(QStringLiteral("windows")));
    QVERIFY(!isGenericDeviceName(QStringLiteral("Desktop")));
    QCOMPARE(countryLabel(QStringLiteral("Korea")), QStringLiteral("韩国"));
    QCOMPARE(countryLabel(QStringLiteral(" South Korea ")), QStringLiteral("韩国"));
    QCOMPARE(countryLabel(QStringLiteral(" Brazil ")), QStringLiteral("Brazil"));
    QCOMPARE(countryLabel(QString()), QString());

    mvApplyLang(MvLang::en);
    QVERIFY(isGenericDeviceName(QStringLiteral("Desktop"))); // "电脑" in English
    QVERIFY(isGenericDeviceName(QStringLiteral("电脑")));
    QCOMPARE(countryLabel(QStringLiteral("Korea")), QStringLiteral("South Korea"));
}

void TestBridgeDesktop::notificationsEndToEnd()
{
    desktop_test::PrivateBus bus;
    if (!desktop_test::PrivateBus::available())
        QSKIP("dbus-daemon is missing (scripts/install-deps.sh installs it)");
    QVERIFY(bus.isUp());
    start(bus.address());

    // No notification server yet: the application reads "unsupported" and goes on.
    QCOMPARE(zt::awaitToEnd(bridgeNotificationStatus()), QStringLiteral("unsupported"));
    QCOMPARE(zt::awaitToEnd(bridgeRequestNotifications()), QStringLiteral("unsupported"));
    showAlert(QStringLiteral("lost"), QStringLiteral("nobody listens"), QStringLiteral("none"), QStringLiteral("u:1"));
    QCOMPARE(zt::awaitToEnd(bridgeNotificationStatus()), QStringLiteral("unsupported")); // the alert was handled
    desktop_test::busRoundTrip(platform::SessionBus()); // the bus has answered that nobody serves notifications

    desktop_test::FakeNotificationServer server(bus.address(), {QStringLiteral("body"), QStringLiteral("body-markup")});
    QVERIFY(server.isUp());
    QCOMPARE(zt::awaitToEnd(bridgeNotificationStatus()), QStringLiteral("granted"));

    QStringList opened;
    zt::awaitToEnd(bridgeListenAlert([&opened](const QString &key) { opened << key; }));
    showAlert(QStringLiteral("韩梅梅"), QStringLiteral("晚上 <8 点> 见"), QStringLiteral("none"), QStringLiteral("u:42"), {},
              QStringLiteral("韩梅梅"), QStringLiteral("me"));
    QTRY_COMPARE(server.shown.size(), 1);
    QCOMPARE(server.shown[0].summary, QStringLiteral("韩梅梅"));
    QCOMPARE(server.shown[0].body, QStringLiteral("晚上 &lt;8 点&gt; 见"));
    QVERIFY(server.shown[0].hints.contains(QStringLiteral("image-path")));

    showAlert(QStringLiteral("韩梅梅"), QStringLiteral("到了"), QStringLiteral("none"), QStringLiteral("u:42"));
    QTRY_COMPARE(server.shown.size(), 2);
    QCOMPARE(server.open.size(), 1);

    server.click(server.shown[1].id);
    QTRY_COMPARE(opened, QStringList{QStringLiteral("u:42")});

    bridgeClearAlerts(QStringLiteral("u:42"));
    QTRY_VERIFY(server.open.isEmpty());
}

ZINDLE_TEST(TestBridgeDesktop)
#include "tst_bridge_desktop.moc"
