// This device's own values of the services in the settings store: the verification-code
// send log (its limits on virtual time, the texts, how it is written and read back
// leniently) and when this device joined an account.

#include "test_main.h"

#include "core/clock.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "services/login_device.h"
#include "services/verify_code_guard.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

// Brings the times into the form of the test table. The cast matters because int64_t and qint64
// are different C++ types on some platforms, and both sides should hold the same one.
QVariantList timesOf(const QList<int64_t> &times)
{
    QVariantList out;
    for (const int64_t t : times)
        out << QVariant::fromValue(qint64(t));
    return out;
}

// Spelled out here rather than taken from the services, so a change of the stored key makes these
// tests fail.
const QString kLog = QStringLiteral("zindle.code.sends.device");

} // namespace

// Each test starts with an empty store, but the virtual clock is a member that keeps running from
// one test to the next. Expected times are therefore taken relative to m_clock.nowMs().
class TestDeviceValues : public QObject {
    Q_OBJECT
private slots:
    // The expected texts below are Chinese literals. This runs once for the class, so a test that
    // switches the language must switch it back itself.
    void initTestCase() { mvApplyLang(MvLang::zh); }
    void init()
    {
        QVERIFY(m_dir.isValid());
        LocalStore::openAt(m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_count)));
        Clock::install(&m_clock);
    }
    void cleanup()
    {
        Clock::install(nullptr);
        LocalStore::close();
    }

    void theLogIsKeptAsAListOfTimes()
    {
        QCOMPARE(codeSendTimes(), QList<int64_t>());
        // Reading an absent log does not create the key.
        QVERIFY(!LocalStore::contains(kLog));
        rememberCodeSend();
        QCOMPARE(codeSendTimes(), QList<int64_t>{m_clock.nowMs()});
        QCOMPARE(LocalStore::getString(kLog), std::optional<QString>(QStringLiteral("[%1]").arg(m_clock.nowMs())));
        // Another kind of value reads as an empty log.
        LocalStore::setInt(kLog, m_clock.nowMs());
        QCOMPARE(codeSendTimes(), QList<int64_t>());
    }

    void oddLogsReadLeniently_data()
    {
        QTest::addColumn<QString>("stored");
        // Only positive numbers survive: "12" is read as 12 and 3.7 is cut to 3, while -5, 0,
        // null, true, the word and the nested list are skipped without spoiling the rest.
        QTest::addColumn<QVariantList>("times");
        QTest::newRow("texts, reals and junk") << QStringLiteral(R"(["12",3.7,"x",-5,0,null,true,[7]])")
                                               << QVariantList{QVariant::fromValue(qint64(12)), QVariant::fromValue(qint64(3))};
        QTest::newRow("an object") << QStringLiteral(R"({"a":1})") << QVariantList();
        QTest::newRow("not JSON") << QStringLiteral("12,13") << QVariantList();
        QTest::newRow("empty text") << QString() << QVariantList();
    }
    void oddLogsReadLeniently()
    {
        QFETCH(QString, stored);
        QFETCH(QVariantList, times);
        LocalStore::setString(kLog, stored);
        QCOMPARE(timesOf(codeSendTimes()), times);
    }

    // The remaining time is rounded up to whole seconds: 10,500 ms after a send 49,500 ms are
    // left, shown as 50. At 59,999 ms the last millisecond still counts as 1, and at 60,000 ms the
    // wait is over.
    void cooldownCountsWholeSecondsUp_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<int>("cooldown");
        QTest::newRow("just now") << qint64(0) << 60;
        QTest::newRow("10.5 s ago") << qint64(10'500) << 50;
        QTest::newRow("59.2 s ago") << qint64(59'200) << 1;
        QTest::newRow("59.999 s ago") << qint64(59'999) << 1;
        QTest::newRow("60 s ago") << qint64(60'000) << 0;
        QTest::newRow("90 s ago") << qint64(90'000) << 0;
    }
    void cooldownCountsWholeSecondsUp()
    {
        QFETCH(qint64, ageMs);
        QFETCH(int, cooldown);
        rememberCodeSend();
        m_clock.advance(ageMs);
        QCOMPARE(codeCooldownLeft(), cooldown);
        // The hourly count has its own window, so the entry still counts after its cooldown has
        // ended.
        QCOMPARE(codeHourCount(), 1);
        const auto blocked = codeSendBlocked();
        if (cooldown >= 1)
            QCOMPARE(blocked, std::optional<QString>(QStringLiteral("请 %1 秒后再获取验证码").arg(cooldown)));
        else
            QCOMPARE(blocked, std::nullopt);
    }

    void anEmptyLogAllowsARequest()
    {
        QCOMPARE(codeCooldownLeft(), 0);
        QCOMPARE(codeHourCount(), 0);
        QCOMPARE(codeSendBlocked(), std::nullopt);
    }

    void theCooldownFollowsTheNewestEntryWhateverItsPlace()
    {
        const int64_t now = m_clock.nowMs();
        // The newer time is stored first on purpose. Counting from the newest gives 60 - 5 = 55 s,
        // whereas trusting the last position would give 10 s.
        LocalStore::setString(QStringLiteral("zindle.code.sends.device"),
                              QStringLiteral("[%1,%2]").arg(now - 5'000).arg(now - 50'000));
        QCOMPARE(codeCooldownLeft(), 55);
    }

    void tenCodesInAnHourBlockEvenAfterTheCooldown()
    {
        for (int i = 0; i < 10; ++i) {
            rememberCodeSend();
            // Steps of 61 s outlast the 60 s cooldown, so after the loop the hourly limit is the
            // only one left to block.
            m_clock.advance(61'000);
        }
        QCOMPARE(codeCooldownLeft(), 0);
        QCOMPARE(codeHourCount(), 10);
        QCOMPARE(codeSendBlocked(),
                 std::optional<QString>(QStringLiteral("1小时只能获取10次验证码，请稍后再试")));

        // The hour counts from the oldest entry: once it is more than an hour old, one more may go.
        const int64_t oldest = codeSendTimes().first();
        // Moves to exactly one hour after the oldest entry. The loop has used 610,000 ms of it, so
        // this advances by 2,990,000 ms.
        m_clock.advance(oldest + 3'600'000 - m_clock.nowMs());
        QCOMPARE(codeHourCount(), 10); // exactly one hour old still counts
        m_clock.advance(1);
        // Just the oldest entry has left the window; the next one is 61 s younger.
        QCOMPARE(codeHourCount(), 9);
        QCOMPARE(codeSendBlocked(), std::nullopt);
    }

    void theHourlyTextWinsOverTheCooldown()
    {
        // rememberCodeSend() records without checking the limits, which is how ten entries fit
        // into ten seconds. The newest is then 1 s old, so both limits apply and the hourly text
        // has to be chosen.
        for (int i = 0; i < 10; ++i) {
            rememberCodeSend();
            m_clock.advance(1'000);
        }
        QVERIFY(codeCooldownLeft() > 0);
        QCOMPARE(codeSendBlocked(),
                 std::optional<QString>(QStringLiteral("1小时只能获取10次验证码，请稍后再试")));
    }

    void writingTheLogDropsEntriesOlderThanTwoHours()
    {
        const int64_t now = m_clock.nowMs();
        LocalStore::setString(
            QStringLiteral("zindle.code.sends.device"),
            QStringLiteral(R"([%1,"%2",%3])").arg(now - 7'300'000).arg(now - 7'200'000).arg(now - 7'199'999));
        rememberCodeSend();
        QCOMPARE(codeSendTimes(), (QList<int64_t>{now - 7'199'999, now}));
        // The entry written above is now exactly two hours old and goes too, leaving the new one
        // alone.
        m_clock.advance(7'200'000);
        rememberCodeSend();
        QCOMPARE(codeSendTimes(), QList<int64_t>{m_clock.nowMs()});
        QCOMPARE(LocalStore::getString(QStringLiteral("zindle.code.sends.device")),
                 std::optional<QString>(QStringLiteral("[%1]").arg(m_clock.nowMs())));
    }

    void theBlockedTextsFollowTheLanguage()
    {
        rememberCodeSend();
        m_clock.advance(10'500);
        mvApplyLang(MvLang::en);
        const auto blocked = codeSendBlocked();
        const QString english = L("请 %s 秒后再获取验证码", 50);
        // Switched back before the checks, because a failed check returns at once and would leave
        // English on for the tests that follow.
        mvApplyLang(MvLang::zh);
        QCOMPARE(blocked, std::optional<QString>(english));
        QVERIFY(english.contains(QStringLiteral("50")));
    }

    void deviceJoinedIsKeptPerAccount()
    {
        const QString key = QStringLiteral("zindle.device.joined.u1");
        // 0 stands for no recorded time.
        QCOMPARE(deviceJoinedAt(QStringLiteral("u1")), int64_t(0));
        saveDeviceJoinedAt(QStringLiteral("u1"), 1'700'000'000'123);
        QCOMPARE(LocalStore::getInt(key), std::optional<int64_t>(1'700'000'000'123));
        QCOMPARE(deviceJoinedAt(QStringLiteral("u1")), int64_t(1'700'000'000'123));
        QCOMPARE(deviceJoinedAt(QStringLiteral("u2")), int64_t(0));
        // A value of another kind reads as none.
        LocalStore::setString(key, QStringLiteral("5"));
        QCOMPARE(deviceJoinedAt(QStringLiteral("u1")), int64_t(0));
        saveDeviceJoinedAt(QStringLiteral("u1"), 7);
        clearDeviceJoined(QStringLiteral("u1"));
        // Clearing removes the key itself instead of storing 0.
        QVERIFY(!LocalStore::contains(key));
        QCOMPARE(deviceJoinedAt(QStringLiteral("u1")), int64_t(0));
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
    // Shared by all tests and not reset between them.
    VirtualClock m_clock;
};

ZINDLE_TEST(TestDeviceValues)
#include "tst_device_values.moc"
