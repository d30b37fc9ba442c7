// The passcode pages: setting a code entered twice (the mismatch starts over, the 4/6
// choice clears what was typed), checking the current code without counting wrong
// ones, keyboard and pad keys, and pictures in both themes.

#include "test_main.h"
#include "shell_fixture.h"
#include "tst_update_support.h"

#include "account/app_lock.h"
#include "account/lock_screen.h"
#include "account/passcode_pages.h"

#include <any>
#include <memory>

using namespace mv;
using shelltest::World;
using shelltest::waitFor;

namespace {

// Pushes the page on a fresh stage and records how it closed.
struct Pushed {
    // Stays empty when the route closes without a bool, so a page left without an answer can be
    // told from one that answered false.
    std::optional<bool> result;
    bool closed = false;
    // The callback keeps a pointer to this object, so it must stay alive until the route has
    // closed.
    void follow(Route *route)
    {
        route->onDone([this](const std::optional<std::any> &v) {
            closed = true;
            // The type is checked first because any_cast to a type the value doesn't hold throws.
            if (v && v->type() == typeid(bool))
                result = std::any_cast<bool>(*v);
        });
    }
};

} // namespace

class TestPasscodePages : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        // The clock must be virtual from the start, since the set page's steps are driven below
        // with advance().
        m_clock = &m_world->useVirtualClock(1'700'000'000'000);
    }
    void cleanup()
    {
        appThemeMode().set(ThemeMode::light);
        m_world.reset();
    }

    void setTwiceThenChangeKeepsSettings()
    {
        auto *page = new PasscodeSetPage(*m_world->lock);
        uitest::Stage &stage = m_world->show(new QWidget);
        Pushed pushed;
        pushed.follow(stage.nav->pushRoute(page));
        settleFrames();
        QCOMPARE(page->prompt(), QStringLiteral("输入新的 4 位数字密码"));
        QTest::keyClicks(page, QStringLiteral("123"));
        page->chooseDigits(6); // what was typed is cleared
        QVERIFY(page->entered().isEmpty());
        QCOMPARE(page->prompt(), QStringLiteral("输入新的 6 位数字密码"));
        // The sixth digit completes the entry without a confirm key. After each full entry the
        // test moves virtual time on by 120 ms before it reads the page's next state.
        QTest::keyClicks(page, QStringLiteral("135790"));
        m_clock->advance(120);
        QVERIFY(page->secondEntry());
        QCOMPARE(page->prompt(), QStringLiteral("再输入一次"));
        // Differs from 135790 in the last digit only, so the mismatch can't show before the entry
        // is complete.
        QTest::keyClicks(page, QStringLiteral("135799")); // a different second entry
        m_clock->advance(120);
        QCOMPARE(page->error(), QStringLiteral("两次输入的密码不一致，请重新设置"));
        QVERIFY(!page->secondEntry());
        QCOMPARE(page->shakes(), 1);
        // Starting over returns to the first entry but keeps the chosen length; it does not fall
        // back to 4 digits.
        QCOMPARE(page->digits(), 6);
        // The first entry comes from the keyboard and the second from the pad. Both feed the same
        // entry, so the two must match.
        QTest::keyClicks(page, QStringLiteral("246801"));
        m_clock->advance(120);
        for (const QChar c : QStringLiteral("246801"))
            shelltest::click(page->pad()->digitKey(c));
        m_clock->advance(120);
        QVERIFY(waitFor([&] { return pushed.closed; }));
        QCOMPARE(pushed.result, std::optional<bool>(true));
        AppLock &lock = *m_world->lock;
        QVERIFY(lock.enabled());
        QCOMPARE(lock.digits(), 6);
        // No lock existed before, so 60 s is the away time a first passcode gets. Setting a code
        // also leaves the app open rather than locking it at once.
        QCOMPARE(lock.after(), 60);
        QVERIFY(!lock.locked());
    }

    void checkPage()
    {
        ut::settle(m_world->lock->setPasscode(QStringLiteral("4321")));
        auto *page = new PasscodeCheckPage(*m_world->lock);
        uitest::Stage &stage = m_world->show(new QWidget);
        Pushed pushed;
        pushed.follow(stage.nav->pushRoute(page));
        settleFrames();
        QTest::keyClicks(page, QStringLiteral("43"));
        QTest::keyClick(page, Qt::Key_Backspace);
        QTest::keyClick(page, Qt::Key_A); // letters do nothing
        QCOMPARE(page->entered(), QStringLiteral("4"));
        // The "4" left after the backspace and the ignored letter becomes "4000", a full but wrong
        // code.
        QTest::keyClicks(page, QStringLiteral("000"));
        QVERIFY(waitFor([&] { return page->shakes() == 1; }));
        QCOMPARE(page->error(), QStringLiteral("密码不对"));
        QCOMPARE(m_world->lock->failures(), 0); // not counted here
        // All four digits are typed again, which works only because the wrong entry was cleared.
        QTest::keyClicks(page, QStringLiteral("4321"));
        QVERIFY(waitFor([&] { return pushed.closed; }));
        QCOMPARE(pushed.result, std::optional<bool>(true));
    }

    void pictures()
    {
        // Each round sets the theme before it builds the page and shows a new stage. Two of the
        // four digits are typed, so the picture has both filled and empty dots.
        for (const bool dark : {false, true}) {
            appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
            auto *page = new PasscodeSetPage(*m_world->lock);
            uitest::Stage &stage = m_world->show(new QWidget, QSize(480, 800));
            stage.nav->pushRoute(page);
            settleFrames();
            QTest::keyClicks(page, QStringLiteral("12"));
            QVERIFY(ut::grabTo(&stage.top, QStringLiteral("passcode-set-") + (dark ? "dark" : "light")));
        }
    }

private:
    std::unique_ptr<World> m_world;
    // Points into m_world, so it must not be used after cleanup() has reset the world.
    VirtualClock *m_clock = nullptr;
};

ZINDLE_TEST(TestPasscodePages)
#include "tst_passcode_pages.moc"
