// The app lock's settings from the account page: the intro page without a passcode,
// setting one there replaces the intro by the settings, the away period and turning
// the lock off, the check before the settings, the away labels, and pictures.

#include "test_main.h"
#include "shell_fixture.h"
#include "tst_update_support.h"

#include "account/app_lock.h"
#include "account/app_lock_settings.h"
#include "account/passcode_pages.h"
#include "ui/kit/jb_row.h"
#include "core/detached.h"
#include "ui/toolkit/dialog_script.h"

#include <memory>

using namespace mv;
using shelltest::World;
using shelltest::waitFor;

namespace {

// Gives the page on top of the navigator if it is a T, and null if the stack is empty or another
// page is on top. Null is a normal answer, so tests can poll with it until a page appears.
template <typename T> T *topPage(Navigator *nav)
{
    const QList<Route *> routes = nav->routes();
    return routes.isEmpty() ? nullptr : qobject_cast<T *>(routes.last()->page());
}

// Returns the first row with this title, or null. Rows that wait for deferred deletion are still
// children of the page and can be found too.
JbRow *rowTitled(QWidget *page, const QString &title)
{
    for (JbRow *row : page->findChildren<JbRow *>())
        if (row->options().title == title)
            return row;
    return nullptr;
}

// A row counts as chosen when its trailing widget has an accessible name. A row that does not
// exist gives false as well.
bool chosen(QWidget *page, const QString &title)
{
    JbRow *row = rowTitled(page, title);
    return row && row->options().trailing && !row->options().trailing->accessibleName().isEmpty();
}

} // namespace

// Opens the lock settings from a plain home page and follows the navigator as pages replace each
// other. Without a passcode the intro comes first, with one the check does. The page flows are
// started detached because they stay open while the test plays the person, and their progress is
// read from the page on top. Time on the pages moves by hand on the world's virtual clock, while
// key derivation needs the real event loop.
class TestAppLockSettings : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        m_clock = &m_world->useVirtualClock(1'700'000'000'000);
    }
    void cleanup()
    {
        // The theme is shared by the whole program and one test turns it dark, so it is put back
        // for the next.
        appThemeMode().set(ThemeMode::light);
        m_world.reset();
    }

    void introSetsThenSettingsTurnOff()
    {
        QWidget *home = new QWidget;
        uitest::Stage &stage = m_world->show(home, QSize(480, 800));
        startDetached(openAppLockSettings(*m_world->lock, home));
        settleFrames();
        auto *intro = topPage<AppLockIntroPage>(stage.nav);
        QVERIFY(intro);
        startDetached(intro->setPasscode());
        settleFrames();
        auto *set = topPage<PasscodeSetPage>(stage.nav);
        QVERIFY(set);
        QTest::keyClicks(set, QStringLiteral("2580"));
        // The first entry is complete after four digits, and the page's own short delay passes
        // only when the clock is moved. Without this the second entry would come too early.
        m_clock->advance(120);
        QTest::keyClicks(set, QStringLiteral("2580"));
        m_clock->advance(120);
        // The key is derived on a worker, so moving the virtual clock is not enough; the event
        // loop must run until the settings appear.
        QVERIFY(waitFor([&] { return topPage<AppLockSettingsPage>(stage.nav) != nullptr; }));
        QCOMPARE(stage.nav->routes().size(), 2); // the intro was replaced: back leads home
        auto *settings = topPage<AppLockSettingsPage>(stage.nav);
        QVERIFY(chosen(settings, QStringLiteral("离开 1 分钟后")));
        QVERIFY(!rowTitled(settings, QStringLiteral("用%s解锁"))); // no biometric method here
        // Calls the row's action directly. The page then redraws its rows, so a row pointer
        // fetched before must not be used again.
        rowTitled(settings, QStringLiteral("离开 5 分钟后"))->options().onTap();
        QCOMPARE(m_world->lock->after(), 300);
        // Without this, rowTitled could still find the old row for one minute, with its mark, and
        // the last check would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows drawn before
        QVERIFY(chosen(settings, QStringLiteral("离开 5 分钟后")));
        QVERIFY(!chosen(settings, QStringLiteral("离开 1 分钟后")));

        DialogScript script;
        // The answer is queued before turnOff runs, because settle does not return until the
        // dialog has been answered.
        script.next().tap(QStringLiteral("关闭"));
        ut::settle(settings->turnOff());
        QVERIFY(!m_world->lock->enabled());
        QVERIFY(waitFor([&] { return stage.nav->routes().size() == 1; }));
    }

    void checkComesFirstAndCancelStops()
    {
        // A stored passcode is what makes the same opening call show the check in place of the
        // intro.
        ut::settle(m_world->lock->setPasscode(QStringLiteral("1357")));
        QWidget *home = new QWidget;
        uitest::Stage &stage = m_world->show(home, QSize(480, 800));
        startDetached(openAppLockSettings(*m_world->lock, home));
        settleFrames();
        auto *check = topPage<PasscodeCheckPage>(stage.nav);
        QVERIFY(check);
        // Closing the check counts as a refusal: the flow ends and home is the one page left.
        check->close();
        settleFrames();
        QCOMPARE(stage.nav->routes().size(), 1); // no settings without the check
        startDetached(openAppLockSettings(*m_world->lock, home));
        settleFrames();
        QTest::keyClicks(topPage<PasscodeCheckPage>(stage.nav), QStringLiteral("1357"));
        QVERIFY(waitFor([&] { return topPage<AppLockSettingsPage>(stage.nav) != nullptr; }));
        QVERIFY(ut::grabTo(&stage.top, QStringLiteral("lock-settings-light")));
        // The same open page is pictured again, so it must take the new colours without being
        // rebuilt by the test.
        appThemeMode().set(ThemeMode::dark);
        QVERIFY(ut::grabTo(&stage.top, QStringLiteral("lock-settings-dark")));
    }

    void introPicture()
    {
        QWidget *home = new QWidget;
        uitest::Stage &stage = m_world->show(home, QSize(480, 800));
        startDetached(openAppLockSettings(*m_world->lock, home));
        settleFrames();
        QVERIFY(ut::grabTo(&stage.top, QStringLiteral("lock-intro-light")));
    }

    void accountPageLine()
    {
        ShellSeams &seams = *m_world->seams;
        // Installed once, before a passcode exists. The later answers change with the lock, so the
        // seam must read its state at each call and not keep a label: no value at first, then the
        // default 60 s, then 0.
        installAppLockSeams(seams, *m_world->lock);
        QCOMPARE(seams.appLockAwayLabel(), std::nullopt);
        ut::settle(m_world->lock->setPasscode(QStringLiteral("1357")));
        QCOMPARE(seams.appLockAwayLabel(), std::optional<QString>(QStringLiteral("离开 1 分钟后")));
        m_world->lock->setAfter(0);
        QCOMPARE(seams.appLockAwayLabel(), std::optional<QString>(QStringLiteral("立即")));
    }

private:
    std::unique_ptr<World> m_world;
    // Owned by the world and valid until cleanup resets it; init points it at the new clock.
    VirtualClock *m_clock = nullptr;
};

ZINDLE_TEST(TestAppLockSettings)
#include "tst_app_lock_settings.moc"
