// The network watch on the virtual clock: the first reading is never reported, a
// burst of notices settles into one re-check 600 ms after its first notice, only a
// changed reading is reported, and a failed reading never causes a report.

#include "test_main.h"

#include "app/core/clock.h"
#include "platform/network_watch.h"

#include <QTest>

namespace platform = mv::platform;

class TestNetworkWatch : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_clock = std::make_unique<mv::VirtualClock>();
        mv::Clock::install(m_clock.get());
        m_readings = 0;
        m_reports.clear();
        setReading(QStringLiteral("up|6:17,"), true);
        platform::SetNetworkReaderForTests([this](bool *online) {
            ++m_readings;
            *online = m_online;
            return m_signature;
        });
        platform::WatchNetwork([this](bool online) { m_reports << online; });
        m_clock->advance(1500); // the first reading, a moment after start
        QCOMPARE(m_readings, 1);
    }
    void cleanup()
    {
        platform::StopNetworkWatch();
        platform::SetNetworkReaderForTests(nullptr);
        mv::Clock::install(nullptr);
        m_clock.reset();
    }

    void firstReadingIsNotReported();
    void burstSettlesIntoOneRecheck();
    void onlyChangesAreReported_data();
    void onlyChangesAreReported();
    void failedReadingIsNeverReported();
    void noticeDuringRecheckStartsANewRound();
    void stoppedWatchReportsNothing();

private:
    void setReading(const QString &signature, bool online)
    {
        m_signature = signature;
        m_online = online;
    }
    std::unique_ptr<mv::VirtualClock> m_clock;
    QString m_signature;
    bool m_online = true;
    int m_readings = 0;
    QList<bool> m_reports;
};

void TestNetworkWatch::firstReadingIsNotReported()
{
    QVERIFY(m_reports.isEmpty());
    QVERIFY(platform::IsOnline());
    // A machine that starts without a network reads offline, still without a report.
    platform::StopNetworkWatch();
    platform::SetNetworkReaderForTests([](bool *online) {
        *online = false;
        return QStringLiteral("down|");
    });
    platform::WatchNetwork([this](bool online) { m_reports << online; });
    m_clock->advance(1500);
    QVERIFY(!platform::IsOnline());
    QVERIFY(m_reports.isEmpty());
}

void TestNetworkWatch::burstSettlesIntoOneRecheck()
{
    setReading(QStringLiteral("down|"), false);
    for (int i = 0; i < 10; ++i) { // ten notices within 100 ms
        platform::NoteNetworkChange();
        m_clock->advance(10);
    }
    m_clock->advance(499); // 599 ms after the first notice
    QCOMPARE(m_readings, 1);
    QVERIFY(m_reports.isEmpty());
    m_clock->advance(1);
    QCOMPARE(m_readings, 2);
    QCOMPARE(m_reports, QList<bool>{false});
    QVERIFY(!platform::IsOnline());
    m_clock->advance(5000);
    QCOMPARE(m_readings, 2);
}

void TestNetworkWatch::onlyChangesAreReported_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QList<bool>>("reports");
    QTest::newRow("same networks: nothing") << "up|6:17," << true << QList<bool>{};
    QTest::newRow("a second network: online again") << "up|131:9,6:17," << true << QList<bool>{true};
    QTest::newRow("cable out") << "down|" << false << QList<bool>{false};
}

void TestNetworkWatch::onlyChangesAreReported()
{
    QFETCH(QString, signature);
    QFETCH(bool, online);
    setReading(signature, online);
    platform::NoteNetworkChange();
    m_clock->advance(600);
    QTEST(m_reports, "reports");
    QCOMPARE(platform::IsOnline(), online);
}

void TestNetworkWatch::failedReadingIsNeverReported()
{
    setReading(QString(), true); // the query failed
    platform::NoteNetworkChange();
    m_clock->advance(600);
    QVERIFY(m_reports.isEmpty());
    QVERIFY(platform::IsOnline());
    // The next good reading is stored without a report (the last one was empty).
    setReading(QStringLiteral("down|"), false);
    platform::NoteNetworkChange();
    m_clock->advance(600);
    QVERIFY(m_reports.isEmpty());
    QVERIFY(!platform::IsOnline());
    setReading(QStringLiteral("up|6:17,"), true);
    platform::NoteNetworkChange();
    m_clock->advance(600);
    QCOMPARE(m_reports, QList<bool>{true});
}

void TestNetworkWatch::noticeDuringRecheckStartsANewRound()
{
    platform::SetNetworkReaderForTests(nullptr);
    int reads = 0;
    bool noticed = false;
    platform::SetNetworkReaderForTests([&](bool *online) {
        ++reads;
        if (reads == 2 && !noticed) {
            noticed = true;
            platform::NoteNetworkChange(); // arrives while the re-check reads
        }
        *online = reads < 3;
        return reads < 3 ? QStringLiteral("up|6:17,") : QStringLiteral("down|");
    });
    platform::WatchNetwork([this](bool online) { m_reports << online; });
    m_clock->advance(1500);
    QCOMPARE(reads, 1);
    platform::NoteNetworkChange();
    m_clock->advance(600);
    QCOMPARE(reads, 2);
    m_clock->advance(600);
    QCOMPARE(reads, 3);
    QCOMPARE(m_reports, QList<bool>{false});
}

void TestNetworkWatch::stoppedWatchReportsNothing()
{
    platform::NoteNetworkChange();
    platform::StopNetworkWatch(); // the re-check still runs, but reports nothing
    setReading(QStringLiteral("down|"), false);
    m_clock->advance(600);
    QCOMPARE(m_readings, 2);
    QVERIFY(m_reports.isEmpty());
    QVERIFY(!platform::IsOnline());
}

ZINDLE_TEST(TestNetworkWatch)
#include "tst_network_watch.moc"
