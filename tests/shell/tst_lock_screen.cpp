// The lock screen over the window content: locking after the away time, unlocking
// with the right code from the keyboard and the pad, a wrong code's line and shake,
// the wait countdown, "forgot passcode", and pictures in both themes.

#include "test_main.h"
#include "shell_fixture.h"
#include "lock_fixture.h"

#include "account/app_lock.h"
#include "account/lock_screen.h"
#include "core/json.h"
#include "ui/toolkit/dialog_script.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

using namespace mv;
using shelltest::World;
using shelltest::waitFor;
using locktest::storeLock;

namespace {

// A window whose content is a text field inside the lock layer.
struct Window {
    // Held by value: when a test's Window goes out of scope, this destructor deletes the layer,
    // which the outer layout has made its child.
    QWidget top;
    QLineEdit *field = new QLineEdit;
    AppLockLayer *layer = nullptr;
    explicit Window(AppLock &lock)
    {
        auto *content = new QWidget;
        auto *l = new QVBoxLayout(content);
        l->addWidget(field);
        layer = new AppLockLayer(lock, content);
        auto *outer = new QVBoxLayout(&top);
        // Without margins the layer fills the whole 480x800 window, so nothing of the window shows
        // around the lock screen.
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(layer);
        top.resize(480, 800);
        top.show();
        settleFrames();
    }
};

} // namespace

// Every test keeps the same order: write the stored lock, let load() finish, then build a Window.
// The lock has to know its state before the layer is made, because the tests expect screen() to
// exist as soon as the constructor returns.
class TestLockScreen : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        // Virtual time counts in milliseconds and moves only through advance(). The pointer is
        // taken again for each test because the clock is reached through the new World.
        m_clock = &m_world->useVirtualClock(1'700'000'000'000);
    }
    void cleanup()
    {
        // pictures() ends in the dark theme, so the mode is put back here for whichever test runs
        // next.
        appThemeMode().set(ThemeMode::light);
        m_world.reset();
    }

    void locksAfterAwayAndOpensWithTheRightCode()
    {
        storeLock();
        AppLock &lock = *m_world->lock;
        ut::settle(lock.load());
        Window w(*m_world->lock);
        QVERIFY(w.layer->screen()); // a passcode locks at start
        // The content is disabled while the screen is up, so typed keys can't reach the field
        // underneath.
        QVERIFY(!w.field->isEnabled());
        QTest::keyClicks(w.layer->screen(), QStringLiteral("12a3")); // letters do nothing
        QCOMPARE(w.layer->screen()->entered(), QStringLiteral("123"));
        QCOMPARE(w.layer->screen()->dots()->filled(), 3);
        QTest::keyClick(w.layer->screen(), Qt::Key_Backspace);
        QCOMPARE(w.layer->screen()->entered(), QStringLiteral("12"));
        // The entry was cut back to "12", so these keys make "1234". The fourth digit starts the
        // check by itself; there is no confirm key.
        QTest::keyClicks(w.layer->screen(), QStringLiteral("34"));
        QVERIFY(waitFor([&] { return !lock.locked(); }));
        QVERIFY(waitFor([&] { return !w.layer->screen(); }));
        QVERIFY(w.field->isEnabled());

        lock.lifecycle(AppLock::Life::inactive);
        // The away time is 60 s and its end counts: 59 s away leaves the window open, one more
        // second locks it. The lock falls while the app is still inactive, without waiting for a
        // return.
        m_clock->advance(59'000);
        QVERIFY(!w.layer->screen());
        m_clock->advance(1'000);
        QVERIFY(lock.locked());
        QVERIFY(w.layer->screen());
        // The pad's keys work with the mouse as well.
        for (const QChar c : QStringLiteral("1234"))
            shelltest::click(w.layer->screen()->pad()->digitKey(c));
        QVERIFY(waitFor([&] { return !lock.locked(); }));
    }

    void wrongCodeShowsTriesAndShakes_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("line");
        // Five wrong codes are allowed before a wait, and the one typed in the test counts too.
        // Tries left are 5 - (stored + 1): 0 stored gives 4, 2 gives 2, 3 gives 1.
        QTest::newRow("first wrong code") << 0 << 4 << "密码不对，还可以试 4 次";
        QTest::newRow("two stored failures") << 2 << 4 << "密码不对，还可以试 2 次";
        QTest::newRow("six digits, fourth wrong") << 3 << 6 << "密码不对，还可以试 1 次";
    }
    void wrongCodeShowsTriesAndShakes()
    {
        QFETCH(int, stored);
        QFETCH(int, digits);
        // The right code is all 1s and the typed one all 9s, so it is wrong from the first digit.
        // That makes the check for zero shakes before the last digit meaningful.
        storeLock(stored, 0, 60, digits, QString(digits, QLatin1Char('1')));
        ut::settle(m_world->lock->load());
        Window w(*m_world->lock);
        LockScreen *screen = w.layer->screen();
        const QString wrong(digits, QLatin1Char('9'));
        QTest::keyClicks(screen, wrong.left(digits - 1));
        QCOMPARE(screen->dots()->count(), digits);
        QCOMPARE(screen->shakes(), 0); // not checked before the last digit
        QTest::keyClicks(screen, wrong.right(1));
        QVERIFY(waitFor([&] { return screen->shakes() == 1; }));
        QTEST(screen->line(), "line");
        QVERIFY(screen->entered().isEmpty());
        QVERIFY(m_world->lock->locked());
        // L() looks the text up by its Chinese source and fills in the number. The language is set
        // back to Chinese because other tests compare Chinese lines.
        mvApplyLang(MvLang::en);
        QCOMPARE(L(QStringLiteral("密码不对，还可以试 %s 次"), 3), QStringLiteral("Wrong passcode. Attempts left: 3"));
        mvApplyLang(MvLang::zh);
    }

    void waitCountsDownAndDigitsOnlyShake()
    {
        // With four failures stored, the single wrong code below is the fifth and starts the 30 s
        // wait.
        storeLock(4);
        ut::settle(m_world->lock->load());
        Window w(*m_world->lock);
        LockScreen *screen = w.layer->screen();
        QTest::keyClicks(screen, QStringLiteral("0000"));
        QVERIFY(waitFor([&] { return screen->shakes() == 1; }));
        QCOMPARE(screen->line(), QStringLiteral("输错次数太多，请 0:30 后再试"));
        QTest::keyClicks(screen, QStringLiteral("12"));
        // One shake came from the wrong code and one from each of the two refused digits, 1 + 2 =
        // 3.
        QCOMPARE(screen->shakes(), 3);
        QVERIFY(screen->entered().isEmpty());
        m_clock->advance(1'000);
        QCOMPARE(screen->line(), QStringLiteral("输错次数太多，请 0:29 后再试"));
        // 1 s + 29 s completes the 30 s. The line clears, but the count stays at 5: waiting does
        // not forgive earlier failures.
        m_clock->advance(29'000);
        QCOMPARE(screen->line(), QString());
        QCOMPARE(m_world->lock->failures(), 5);
        // The argument is in seconds and the seconds part keeps two digits: 90 gives 1:30, 900
        // gives 15:00.
        QCOMPARE(lockWaitText(90), QStringLiteral("输错次数太多，请 1:30 后再试"));
        QCOMPARE(lockWaitText(900), QStringLiteral("输错次数太多，请 15:00 后再试"));
    }

    void forgotSignsOutAndRemovesTheLock_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QString>("action");
        // The confirm button's label depends on whether accounts are saved, so the script must tap
        // a different text in each row.
        QTest::newRow("no saved account") << 0 << "继续";
        QTest::newRow("two saved accounts") << 2 << "全部退出";
    }
    void forgotSignsOutAndRemovesTheLock()
    {
        QFETCH(int, accounts);
        QFETCH(QString, action);
        QList<SavedAccount> saved;
        for (int i = 0; i < accounts; ++i) {
            SavedAccount a;
            a.email = QStringLiteral("u%1@zindle.test").arg(i);
            a.password = QStringLiteral("secret-%1").arg(i);
            saved << a;
        }
        ut::settle(LocalStore::writeAccounts(saved, std::nullopt));
        storeLock();
        ut::settle(m_world->lock->load());
        int signedOut = 0;
        // Replaces the real sign-out with a counter, captured by reference, so the test can show
        // that it ran exactly once.
        m_world->lock->forgotAction = [&](QWidget *) -> QCoro::Task<void> {
            ++signedOut;
            co_return;
        };
        Window w(*m_world->lock);
        DialogScript script;
        // The answer is queued before the click, so it is ready when the dialog opens.
        script.next().tap(action);
        shelltest::click(w.layer->screen()->forgotButton());
        QVERIFY(waitFor([&] { return !m_world->lock->enabled(); }));
        QCOMPARE(signedOut, 1);
        QVERIFY(!w.layer->screen());
        QCOMPARE(script.seen().size(), size_t(1));
        QCOMPARE(script.seen().front().title, QStringLiteral("忘记锁屏密码？"));
        // Comparing two booleans checks both rows: the account count must appear with two accounts
        // and must be absent with none.
        QCOMPARE(script.seen().front().body.contains(QStringLiteral("2 个账号")), accounts == 2);
        // The stored entry has to go as well, or the next load() would bring the lock back.
        QVERIFY(!LocalStore::contains(QString::fromLatin1(keys::lock)));
    }

    void forgotCancelledKeepsTheLock()
    {
        storeLock();
        ut::settle(m_world->lock->load());
        Window w(*m_world->lock);
        DialogScript script;
        script.next().tap(QStringLiteral("取消"));
        // Runs forgot() directly instead of clicking, so the test continues once the whole
        // cancelled flow has ended.
        ut::settle(w.layer->screen()->forgot());
        QVERIFY(m_world->lock->locked());
        QVERIFY(!w.layer->screen()->signingOut());
    }

    void pictures()
    {
        // Both themes share one lock, so failures add up: the wrong code is the third in light and
        // the fourth in dark. Starting higher would reach the fifth and show the wait, where "12"
        // could not be typed.
        storeLock(2);
        ut::settle(m_world->lock->load());
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            // A new window for each theme gets a new screen, whose shake count starts at 0 again.
            Window w(*m_world->lock);
            QTest::keyClicks(w.layer->screen(), QStringLiteral("0000"));
            QVERIFY(waitFor([&] { return w.layer->screen()->shakes() == 1; }));
            QTest::keyClicks(w.layer->screen(), QStringLiteral("12"));
            QVERIFY(ut::grabTo(&w.top, QStringLiteral("lock-screen-") + (dark ? "dark" : "light")));
        }
    }

private:
    std::unique_ptr<World> m_world;
    // Borrowed from m_world; not valid between cleanup() and the next init().
    VirtualClock *m_clock = nullptr;
};

ZINDLE_TEST(TestLockScreen)
#include "tst_lock_screen.moc"
