// "Forgot passcode" from end to end in the real root view: a remembered account signs
// in under the lock at start; forgetting the passcode signs every account out on the
// service, forgets them on this device, removes the lock and leaves the sign-in page as
// the only page.

#include "test_main.h"
#include "shell_fixture.h"
#include "lock_fixture.h"

#include "account/app_lock.h"
#include "account/auth_page.h"
#include "account/lock_screen.h"
#include "shell/root_view.h"
#include "shell/signed_in_view.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/navigator.h"

using namespace mv;
using namespace shelltest;

class TestForgotPasscode : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
    }
    void cleanup()
    {
        m_window.reset();
        m_world.reset();
    }

    void forgotSignsOutEverywhereToTheSignInPage()
    {
        const QString uid = m_world->knownUser();
        SavedAccount saved;
        saved.email = kEmail;
        saved.password = kPassword;
        ut::settle(LocalStore::saveAccount(saved));
        locktest::storeLock();
        installAppLockSeams(*m_world->seams, *m_world->lock);
        ut::settle(m_world->lock->load());
        QVERIFY(m_world->lock->locked()); // a start with a passcode is locked

        m_window = std::make_unique<QWidget>();
        auto *root = new ZindleApp(m_world->seams, m_window.get());
        m_window->resize(900, 720);
        root->resize(m_window->size());
        m_window->show();
        Navigator *nav = root->navigator();
        // Under the lock the remembered account signs in and its session comes online.
        QVERIFY(waitFor([&] {
            Route *top = nav->current();
            auto *view = top ? qobject_cast<SignedInView *>(top->page()) : nullptr;
            return view && view->linkState() == LinkState::online;
        }));
        QCOMPARE(m_world->server->linkCount(uid), 1);
        auto *layer = root->findChild<AppLockLayer *>();
        QVERIFY(layer && layer->screen());

        DialogScript script;
        script.next().tap(QStringLiteral("全部退出"));
        click(layer->screen()->forgotButton());
        QVERIFY(waitFor([&] { return !m_world->lock->enabled(); }));
        QCOMPARE(script.seen().size(), size_t(1));
        QVERIFY(script.seen().front().body.contains(QStringLiteral("1 个账号")));
        QVERIFY(waitFor([&] { return !layer->screen(); }));
        // The sign-in page is the only page, with nothing remembered to resume.
        QVERIFY(waitFor([&] { return nav->depth() == 1 && qobject_cast<AuthPage *>(nav->current()->page()); }));
        auto *page = qobject_cast<AuthPage *>(nav->current()->page());
        QVERIFY(!page->addAccount());
        QVERIFY(waitFor([&] { return !page->booting(); }));
        QVERIFY(waitFor([&] { return m_world->server->linkCount(uid) == 0; }));
        auto accounts = ut::settle(LocalStore::readAccounts());
        QVERIFY(accounts->value);
        QCOMPARE(accounts->value->size(), qsizetype(0));
        QVERIFY(!LocalStore::contains(QString::fromLatin1(keys::lock)));
    }

private:
    std::unique_ptr<World> m_world;
    std::unique_ptr<QWidget> m_window;
};

ZINDLE_TEST(TestForgotPasscode)
#include "tst_forgot_passcode.moc"
