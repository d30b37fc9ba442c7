// The app lock's state: the key derivation against outside vectors, the stored record
// and how it is read back, the growing waits after wrong codes on the virtual clock,
// codes offered during a wait, the away timer and the return to the application.

#include "test_main.h"
#include "shell_fixture.h"
#include "lock_fixture.h"

#include "account/app_lock.h"
#include "core/json.h"

#include <QCoroTask>

#include <memory>

using namespace mv;
using shelltest::World;

using locktest::kSalt;
using locktest::run;
using locktest::storeLock;

// Drives AppLock through its public calls and checks the state it reports and the record it keeps
// in LocalStore. Tests that need a known passcode write a record with storeLock, load it, then
// offer codes through tryPasscode. Tasks are run to their end by run, so the next line sees the
// result. Time comes from a virtual clock wherever a wait or an absence is measured, and that
// clock has to be installed before the lock takes its first time from it.
class TestAppLock : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row, so one row's stored
    // record or failure count cannot reach the next.
    void init()
    {
        m_world = std::make_unique<World>();
    }
    void cleanup()
    {
        // Destroying the world closes the store and takes the installed clock away, so nothing may
        // use the lock after this.
        m_world.reset();
    }

    // Vectors from an independent PBKDF2-HMAC-SHA-256 (the common "password"/"salt"
    // vectors and values computed with another library for the app's own shape).
    void derivation_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QString>("key");
        // Salts are passed as base64 text, the same form the record holds, so the well-known
        // vector's salt has to be given encoded.
        const QString salt = QStringLiteral("c2FsdA=="); // "salt"
        QTest::newRow("1 round") << "password" << salt << 1 << "Eg+7w/d0qohA1zVHCaA6C8dbOVdahIHJIAVUqDjR5Yl=";
        QTest::newRow("2 rounds") << "password" << salt << 2 << "rk4Gms5tFyEsCb/7JQQx3WjoS80xiyOq4hZCEoPLEKA=";
        QTest::newRow("4096 rounds") << "password" << salt << 4096 << "xeZ48MZIeMNxIi55fReUpKYnf3IDyr3DgTC3o0nTS4s=";
        QTest::newRow("app's count, 16-byte salt")
            << "1234" << kSalt << 60000 << "Q3f635sxuHPSfhNMlZxyerUBXfhRN6/dVSunF+CSzPQ=";
        // These digits lie outside ASCII and take two bytes each in UTF-8, so the four characters
        // feed eight bytes to the derivation. An encoding with one byte per character would give
        // another key.
        QTest::newRow("code as UTF-8") << QString::fromUtf8("٣٤٥٦") << "/////////////////////w==" << 3
                                       << "PclB6NHP8aNWma5LvgDU5UAd/bgSxSbasZtI0hVMJlo=";
    }
    void derivation()
    {
        QFETCH(QString, code);
        QFETCH(QString, salt);
        QFETCH(int, iterations);
        QFETCH(QString, key);
        QCOMPARE(AppLock::pbkdf2Sha256(code, salt, iterations), key);
        // The worker gives the same text back on this thread.
        QCOMPARE(run(AppLock::derive(code, salt, iterations)), key);
    }

    // Checks the answers, not the timing: equal texts, a difference in the last character, a text
    // that is a prefix of the other, and two empty texts, which count as equal.
    void constantTimeComparison()
    {
        QVERIFY(AppLock::sameInConstantTime(QStringLiteral("abc="), QStringLiteral("abc=")));
        QVERIFY(!AppLock::sameInConstantTime(QStringLiteral("abc="), QStringLiteral("abd=")));
        QVERIFY(!AppLock::sameInConstantTime(QStringLiteral("abc"), QStringLiteral("abc=")));
        QVERIFY(AppLock::sameInConstantTime(QString(), QString()));
    }

    void setPasscodeWritesTheRecordInOrder()
    {
        AppLock &lock = *m_world->lock;
        int refreshed = 0;
        // Counts the refresh calls. The count should go up when the lock is turned on or off, but
        // not when an existing code is changed: 1 after the first setPasscode, still 1 after the
        // second, 2 after turnOff.
        lock.pushRefresh = [&] { ++refreshed; };
        run(lock.setPasscode(QStringLiteral("123456")));
        QVERIFY(lock.enabled());
        QVERIFY(!lock.locked()); // setting a passcode does not lock
        QCOMPARE(lock.digits(), 6);
        QCOMPARE(QByteArray::fromBase64(lock.salt().toLatin1()).size(), 16);
        // A SHA-256 sized key is 32 bytes, and base64 writes 4 characters for each started group
        // of 3 bytes: 11 groups, 44 characters.
        QCOMPARE(lock.hash().size(), 44);
        QCOMPARE(refreshed, 1);
        const QString stored = LocalStore::getString(QString::fromLatin1(keys::lock)).value_or(QString());
        QVERIFY(!stored.contains(QStringLiteral("123456"))); // the code itself is never stored
        const QStringList order{"digits", "salt", "hash", "iter", "after", "bio", "failures", "waitUntil"};
        // Starting at -1 makes a missing key fail as well, even the first one: indexOf then
        // returns -1, which is not greater than -1. The quotes around the key keep it from
        // matching inside a longer word.
        qsizetype at = -1;
        for (const QString &key : order) {
            const qsizetype next = stored.indexOf(QLatin1Char('"') + key + QLatin1Char('"'));
            QVERIFY2(next > at, qPrintable(key));
            at = next;
        }
        QVERIFY(run(lock.matches(QStringLiteral("123456"))));
        QVERIFY(!run(lock.matches(QStringLiteral("123457"))));

        // A second salt differs; a changed code keeps the period and refreshes nothing.
        const QString firstSalt = lock.salt();
        // 300 differs from the default of 60, so the check below can tell a kept period from one
        // that was reset by the new code.
        lock.setAfter(300);
        run(lock.setPasscode(QStringLiteral("9876")));
        QVERIFY(lock.salt() != firstSalt);
        QCOMPARE(lock.after(), 300);
        QCOMPARE(lock.digits(), 4);
        QCOMPARE(refreshed, 1);

        lock.turnOff();
        QVERIFY(!LocalStore::contains(QString::fromLatin1(keys::lock)));
        QCOMPARE(refreshed, 2);
        // Even the last valid code no longer matches, because turning off drops the salt and hash
        // it would be compared with.
        QVERIFY(!run(lock.matches(QStringLiteral("9876"))));
    }

    void readRules_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("iter");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("failures");
        // The rows below change this text by replacing a number, which works because 300 and 100
        // occur once each in it. The hash need not be a real key, since reading does not check a
        // code.
        const QString base = QStringLiteral(R"({"digits":6,"salt":"c2FsdA==","hash":"h","iter":100,"after":300,)"
                                            R"("bio":true,"failures":3,"waitUntil":0})");
        QTest::newRow("whole record") << base << true << 6 << 100 << 300 << 3;
        QTest::newRow("after 120 reads as 60")
            << QString(base).replace(QStringLiteral("300"), QStringLiteral("120")) << true << 6 << 100 << 60 << 3;
        QTest::newRow("digits 5 reads as 4")
            << QString(base).replace(QStringLiteral("\"digits\":6"), QStringLiteral("\"digits\":5")) << true << 4
            << 100 << 300 << 3;
        // Without a salt no code could be checked, so the whole record counts as absent and the
        // defaults show: 4 digits, 60000 rounds, 60 s, no failures.
        QTest::newRow("no salt: off") << QStringLiteral(R"({"digits":4,"hash":"h"})") << false << 4 << 60000 << 60 << 0;
        // A field of the wrong type falls back by itself; the lock stays on and the other fields
        // keep their stored values.
        QTest::newRow("iter as text: default")
            << QString(base).replace(QStringLiteral("100"), QStringLiteral("\"100\"")) << true << 6 << 60000 << 300 << 3;
        // The number is -4294967296 + 60 and does not fit in 32 bits. The period expected back is
        // 60.
        QTest::newRow("negative after far away") << QString(base).replace(QStringLiteral("300"),
                                                                          QStringLiteral("-4294967236"))
                                                 << true << 6 << 100 << 60 << 3;
        QTest::newRow("not JSON: off") << QStringLiteral("{digits") << false << 4 << 60000 << 60 << 0;
        QTest::newRow("a list: off") << QStringLiteral("[1,2]") << false << 4 << 60000 << 60 << 0;
        QTest::newRow("absent: off") << QString() << false << 4 << 60000 << 60 << 0;
    }
    void readRules()
    {
        QFETCH(QString, record);
        // A null string means that no record is written at all, which is how the last row differs
        // from those with unreadable text.
        if (!record.isNull())
            LocalStore::setString(QString::fromLatin1(keys::lock), record);
        AppLock &lock = *m_world->lock;
        lock.read();
        QTEST(lock.enabled(), "enabled");
        QTEST(lock.digits(), "digits");
        QTEST(lock.iter(), "iter");
        QTEST(lock.after(), "after");
        QTEST(lock.failures(), "failures");
    }

    // A start with a stored passcode begins locked. While locked, the back action is taken by the
    // lock and message alerts show a general text in place of their content; the right code ends
    // the first of these, and turning the lock off restores the alert text.
    void loadLocksAtStart()
    {
        storeLock();
        AppLock &lock = *m_world->lock;
        run(lock.load());
        QVERIFY(lock.enabled());
        QVERIFY(lock.locked());
        QVERIFY(lock.handleBack());
        QCOMPARE(lock.alertText(QStringLiteral("hi Ann")), QStringLiteral("有新消息"));
        QVERIFY(run(lock.tryPasscode(QStringLiteral("1234"))));
        QVERIFY(!lock.locked());
        QVERIFY(!lock.handleBack());
        lock.turnOff();
        QCOMPARE(lock.alertText(QStringLiteral("hi Ann")), QStringLiteral("hi Ann"));
    }

    void waitTable_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("wait");
        // A wait falls on multiples of five and doubles from 30 s: 5 gives 30, 10 gives 60, 25
        // gives 480. At 30 failures doubling would give 960, so the limit of 900 applies from
        // there on. Counts in between, such as 6, give no wait.
        const QList<std::pair<int, int>> rows{{1, 0},   {4, 0},   {5, 30},  {6, 0},   {10, 60}, {15, 120},
                                              {20, 240}, {25, 480}, {30, 900}, {35, 900}, {40, 900}};
        for (const auto &[failures, wait] : rows)
            QTest::addRow("%d wrong", failures) << failures << wait;
    }
    void waitTable()
    {
        QFETCH(int, failures);
        QTEST(AppLock::waitSecondsAfter(failures), "wait");
    }

    void wrongCodesWaitAndAreNotCountedDuringTheWait()
    {
        VirtualClock &clock = m_world->useVirtualClock(1'700'000'000'000);
        storeLock();
        AppLock &lock = *m_world->lock;
        run(lock.load());
        // Four wrong codes are free of any wait; the fifth, offered below, starts the first one.
        for (int i = 1; i <= 4; ++i)
            QVERIFY(!run(lock.tryPasscode(QStringLiteral("0000"))));
        QCOMPARE(lock.waitLeft(), 0);
        QVERIFY(!run(lock.tryPasscode(QStringLiteral("0000"))));
        QCOMPARE(lock.failures(), 5);
        QCOMPARE(lock.waitLeft(), 30);
        // During the wait even the right code is refused, and nothing is counted.
        QVERIFY(!run(lock.tryPasscode(QStringLiteral("1234"))));
        QVERIFY(!run(lock.tryPasscode(QStringLiteral("0000"))));
        QCOMPARE(lock.failures(), 5);
        // The wait is 30,000 ms, so 999 ms are left here. Rounding down would show 0 while codes
        // are still refused.
        clock.advance(29'001);
        QCOMPARE(lock.waitLeft(), 1); // rounded up
        clock.advance(999);
        QCOMPARE(lock.waitLeft(), 0);
        // The stored count survives a restart, so the tenth wrong code waits 60 s.
        AppLock restarted;
        restarted.read();
        QCOMPARE(restarted.failures(), 5);
        // Codes 6 to 9 bring no new wait, so all five are counted one after the other and the
        // tenth starts the 60 s. If one of them had started a wait, the next would be refused
        // uncounted and the total would stay below 10.
        for (int i = 6; i <= 10; ++i)
            QVERIFY(!run(restarted.tryPasscode(QStringLiteral("0000"))));
        QCOMPARE(restarted.waitLeft(), 60);
        clock.advance(60'000);
        // This lock was filled by read() and not by load(), so it is locked explicitly before the
        // right code is tried.
        restarted.lockNow();
        QVERIFY(run(restarted.tryPasscode(QStringLiteral("1234"))));
        QCOMPARE(restarted.failures(), 0);
        // The reset count must reach the store too; otherwise a restart would bring the old
        // failures back.
        QVERIFY(LocalStore::getString(QString::fromLatin1(keys::lock))->contains(QStringLiteral("\"failures\":0")));
    }

    void away_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("awayMs");
        QTest::addColumn<bool>("timerRuns");  // the away timer fires while away
        QTest::addColumn<bool>("lockedBack"); // locked once back
        QTest::addRow("59 s of 60: open") << 60 << 59'000 << true << false;
        QTest::addRow("60 s of 60: locked by the timer") << 60 << 60'000 << true << true;
        // 61 s have passed on the clock but no timer ran, so the lock must follow from comparing
        // times on return.
        QTest::addRow("60 s of 60, timer never fired: locked on return") << 60 << 61'000 << false << true;
        QTest::addRow("0: locked at once") << 0 << 1 << true << true;
        // 1,200,000 ms is 20 minutes, short of the 30 minutes that 1800 s allow.
        QTest::addRow("1800: 20 minutes stay open") << 1800 << 1'200'000 << true << false;
    }
    void away()
    {
        QFETCH(int, after);
        QFETCH(int, awayMs);
        QFETCH(bool, timerRuns);
        VirtualClock &clock = m_world->useVirtualClock(1'700'000'000'000);
        storeLock(0, 0, after);
        AppLock &lock = *m_world->lock;
        run(lock.load());
        // Loading leaves the lock on, so it has to be opened first; otherwise the rows that expect
        // it locked would pass without any absence.
        QVERIFY(run(lock.tryPasscode(QStringLiteral("1234"))));
        const int generation = lock.generation();
        lock.lifecycle(AppLock::Life::inactive);
        lock.lifecycle(AppLock::Life::hidden); // a second leave keeps the first time
        if (timerRuns) {
            clock.advance(awayMs);
        } else {
            // The machine slept: time moved on but no timer ran.
            const int64_t start = clock.nowMs();
            // The away timer was started on the first clock, so a second clock set ahead shows the
            // later time without firing it.
            VirtualClock later(start + awayMs);
            Clock::install(&later);
            lock.lifecycle(AppLock::Life::resumed);
            // The second clock is a local of this block, so the first one is put back before it is
            // destroyed.
            Clock::install(&clock);
            QTEST(lock.locked(), "lockedBack");
            return;
        }
        lock.lifecycle(AppLock::Life::resumed);
        QTEST(lock.locked(), "lockedBack");
        // Holds in both cases: the timer has fired, or the return stopped it.
        QVERIFY(!lock.awayTimerRunning());
        if (lock.locked())
            QVERIFY(lock.generation() > generation);
    }

    void pickersDoNotCountAsAway()
    {
        VirtualClock &clock = m_world->useVirtualClock(1'700'000'000'000);
        // With a period of 0 a counted absence would lock at once, so staying open shows that the
        // absence was ignored.
        storeLock(0, 0, 0);
        AppLock &lock = *m_world->lock;
        run(lock.load());
        QVERIFY(run(lock.tryPasscode(QStringLiteral("1234"))));
        // Leaves and returns inside the task given to outside, which passes the task's value
        // through. The depth must be back at 0 afterwards, or later real absences would be ignored
        // too.
        const int picked = run(lock.outside<int>([&]() -> QCoro::Task<int> {
            lock.lifecycle(AppLock::Life::inactive); // the picker's window takes the foreground
            clock.advance(5000);
            lock.lifecycle(AppLock::Life::resumed);
            co_return 7;
        }));
        QCOMPARE(picked, 7);
        QVERIFY(!lock.locked());
        QCOMPARE(lock.outsideDepth(), 0);
    }

    void withoutPasscodeNothingLocks()
    {
        m_world->useVirtualClock(1'700'000'000'000);
        AppLock &lock = *m_world->lock;
        run(lock.load());
        QVERIFY(!lock.locked());
        lock.lifecycle(AppLock::Life::inactive);
        // Even a direct request to lock does nothing here, since no code exists that could open it
        // again.
        lock.lockNow();
        QVERIFY(!lock.locked());
        lock.setAfter(0); // ignored without a passcode
        QCOMPARE(lock.after(), 60);
        QVERIFY(!run(lock.tryBio())); // the device offers no method here
        QVERIFY(lock.bioName().isEmpty());
    }

    void awayLabels()
    {
        QCOMPARE(awayLabel(0), QStringLiteral("立即"));
        QCOMPARE(awayLabel(60), QStringLiteral("离开 1 分钟后"));
        QCOMPARE(awayLabel(300), QStringLiteral("离开 5 分钟后"));
        QCOMPARE(awayLabel(1800), QStringLiteral("离开 30 分钟后"));
        mvApplyLang(MvLang::en);
        QCOMPARE(awayLabel(0), QStringLiteral("Immediately"));
        QCOMPARE(m_world->lock->alertText(QStringLiteral("x")), QStringLiteral("x"));
        // The language outlives this test's lock, so the source language is put back for the tests
        // that compare Chinese texts.
        mvApplyLang(MvLang::zh);
    }

private:
    std::unique_ptr<World> m_world;
};

ZINDLE_TEST(TestAppLock)
#include "tst_app_lock.moc"
