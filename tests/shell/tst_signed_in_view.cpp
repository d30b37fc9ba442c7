// The signed-in view that stands in for the home screen: it keeps the session's
// gateway online, refuses a fourth account, and signing out forgets the account and
// leads to the next saved account or to the sign-in page; it also leads to the version
// page and carries the update bar.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/auth_page.h"
#include "core/chat_api.h"
#include "shell/signed_in_view.h"
#include "ui/kit/jb_row.h"
#include "ui/toolkit/dialog_script.h"
#include "update/app_update.h"
#include "update/terms_gate.h"
#include "update/update_bar.h"
#include "update/version_page.h"

using namespace mv;
using namespace shelltest;

// Each test builds a fresh World, puts a SignedInView on its stage through signedIn(), then clicks
// the view's rows and checks the navigation stack, the saved accounts and the local server.
// Sign-in, storage and the gateway link finish later than the call that starts them, so results
// are awaited with waitFor before they are read.
class TestSignedInView : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        m_updates = std::make_unique<AppUpdate>();
        m_terms = std::make_unique<TermsGate>();
    }
    void cleanup()
    {
        // The world goes first: versionPageAndUpdateBarAreReachable() hands the update service and
        // the terms gate to its seams, so both have to outlive it.
        m_world.reset();
        m_updates.reset();
        m_terms.reset();
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("another");
        QTest::newRow("last account: the sign-in page") << false;
        QTest::newRow("another saved account: signed in again") << true;
    }
    void signOut()
    {
        QFETCH(bool, another);
        const QString bob = QStringLiteral("bob@zindle.test");
        // Bob is registered and saved before signedIn() saves the main account, so signing out
        // starts from two saved accounts and must leave one. Without him the list must end empty.
        if (another) {
            m_world->knownUser(bob, QStringLiteral("bob-pass-1"), QStringLiteral("Bob"));
            remember(bob, QStringLiteral("bob-pass-1"));
        }
        SignedInView *view = signedIn();
        QVERIFY(waitFor([&] { return view->linkState() == LinkState::online; }));
        QCOMPARE(m_world->server->linkCount(view->session().userID), 1);
        // Copied before the click, because the view may be gone by the time the server's link
        // count is checked.
        const QString uid = view->session().userID;
        DialogScript script;
        // The answer is queued before the click that brings up the question.
        script.next().tap(L(QStringLiteral("退出登录")));
        click(view->signOutRow());
        // From here on view is only compared as an address, not used. The stack may also be empty
        // for a moment between the two pages.
        QVERIFY(waitFor([&] { return !m_world->stage->nav->current() || m_world->stage->nav->current()->page() != view; }));
        QVERIFY(waitFor([&] { return m_world->server->linkCount(uid) == 0; }));
        const QList<SavedAccount> saved = accounts();
        QCOMPARE(saved.size(), another ? 1 : 0);
        Route *top = m_world->stage->nav->current();
        // A depth of 1 shows that the new page replaced the view instead of being stacked on it.
        QCOMPARE(m_world->stage->nav->depth(), 1);
        if (!another) {
            auto *page = qobject_cast<AuthPage *>(top->page());
            QVERIFY(page);
            QVERIFY(waitFor([&] { return !page->booting(); }));
            QCOMPARE(page->errorLine(), QString());
        } else {
            // The current page is looked up again at each poll, since the page for Bob may come
            // later than the one held in top.
            QVERIFY(waitFor([&] {
                auto *next = qobject_cast<SignedInView *>(m_world->stage->nav->current()->page());
                return next && next->session().email == bob;
            }));
        }
    }

    // Until the home screen takes its place, the view leads to the version page and
    // carries the update bar.
    void versionPageAndUpdateBarAreReachable()
    {
        installUpdateAndTermsSeams(*m_world->seams, *m_updates, *m_terms);
        // The offer is set before the view is built, so the bar has to be visible at once, without
        // a wait.
        m_updates->info().set(AppUpdateInfo{QStringLiteral("9.9"), false, QStringLiteral("https://zindle.example/get")});
        SignedInView *view = signedIn();
        auto *bar = view->findChild<AppUpdateBar *>();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QVERIFY(view->versionRow());
        click(view->versionRow());
        QVERIFY(waitFor([&] {
            Route *top = m_world->stage->nav->current();
            return top && qobject_cast<VersionPage *>(top->page());
        }));
    }

    void aFourthAccountIsNotOffered()
    {
        SignedInView *view = signedIn();
        // With the account saved by signedIn() these two make three, which is the limit. They are
        // only stored and never signed in, so the server need not know them.
        remember(QStringLiteral("b@zindle.test"), QStringLiteral("whatever-1"));
        remember(QStringLiteral("c@zindle.test"), QStringLiteral("whatever-1"));
        click(view->addAccountRow());
        QVERIFY(waitFor([&] { return toastNotice().value().has_value(); }));
        QCOMPARE(toastNotice().value()->text, L(QStringLiteral("最多同时登录 %s 个账号"), 3));
        QCOMPARE(m_world->stage->nav->depth(), 1);
    }

private:
    // Logs in through ChatApi directly, without the sign-in page, and saves the account as that
    // page's user would have it. The login must succeed, because its value is dereferenced to
    // build the view.
    SignedInView *signedIn()
    {
        m_world->knownUser();
        auto out = uitest::run(ChatApi::login(kEmail, kPassword));
        waitFor([&] { return out->done; });
        remember(kEmail, kPassword);
        auto *view = new SignedInView(m_world->seams, *out->value, true);
        m_world->show(view);
        return view;
    }
    void remember(const QString &email, const QString &password)
    {
        SavedAccount a;
        a.email = email;
        a.password = password;
        auto out = uitest::run(LocalStore::saveAccount(a));
        waitFor([&] { return out->done; });
    }
    QList<SavedAccount> accounts()
    {
        auto out = uitest::run(LocalStore::readAccounts());
        waitFor([&] { return out->done; });
        return *out->value;
    }

    std::unique_ptr<World> m_world;
    std::unique_ptr<AppUpdate> m_updates; // this test's update service
    std::unique_ptr<TermsGate> m_terms;    // and terms gate
};

ZINDLE_TEST(TestSignedInView)
#include "tst_signed_in_view.moc"
