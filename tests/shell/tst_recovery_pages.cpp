// The mailed-code row and the pages built on it, against the local service: the
// device-wide countdown on the virtual clock, the local send limits, resetting and
// changing the password (and what happens to the saved account), the change of
// address in its two steps (bound on the service to both verified codes), and the
// account and security page around them.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/account_security_page.h"
#include "account/change_email_page.h"
#include "account/password_page.h"
#include "core/chat_api.h"
#include "core/friendly_error.h"
#include "services/account_guard.h"
#include "services/verify_code_guard.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/jb_row.h"

#include <QDateTime>

using namespace mv;
using namespace shelltest;

class TestRecoveryPages : public QObject {
    Q_OBJECT
private slots:
    void init() { m_world = std::make_unique<World>(); }
    void cleanup() { m_world.reset(); }

    void countdownIsSharedByEveryRowOnTheVirtualClock()
    {
        VirtualClock &clock = m_world->useVirtualClock(QDateTime::currentMSecsSinceEpoch());
        m_world->knownUser();
        auto &stage = m_world->show(new QWidget);
        auto *first = new PasswordPage;
        stage.nav->pushRoute(first);
        type(first->emailField(), kEmail);
        VerifyCodeRow *row = first->codeRow();
        QCOMPARE(row->buttonLabel(), L(QStringLiteral("发送验证码")));
        // Two quick presses send one code: the button is off from the first press.
        click(row->sendButton());
        QVERIFY(row->isSending());
        click(row->sendButton());
        QVERIFY(waitFor([&] { return !row->isSending(); }));
        QCOMPARE(codeSendTimes().size(), 1);
        QCOMPARE(first->infoLine(), L(QStringLiteral("验证码已发到 %s"), kEmail));
        QCOMPARE(row->buttonLabel(), QStringLiteral("60s"));

        // A row on another page shows the same countdown at once.
        auto *second = new PasswordPage(kEmail);
        stage.nav->pushRoute(second);
        QCOMPARE(second->codeRow()->secondsLeft(), 60);
        clock.advance(1000);
        QCOMPARE(row->buttonLabel(), QStringLiteral("59s"));
        QCOMPARE(second->codeRow()->buttonLabel(), QStringLiteral("59s"));
        QVERIFY(!second->codeRow()->canSend());
        clock.advance(17'500);
        QCOMPARE(second->codeRow()->buttonLabel(), QStringLiteral("42s"));
        clock.advance(41'500);
        QCOMPARE(row->secondsLeft(), 0);
        QCOMPARE(second->codeRow()->buttonLabel(), L(QStringLiteral("发送验证码")));
        QVERIFY(second->codeRow()->canSend());

        // The countdown lives in the store: a new page shows what is left of it.
        click(second->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !second->codeRow()->isSending(); }));
        clock.advance(20'000);
        auto *third = new PasswordPage;
        stage.nav->pushRoute(third);
        QCOMPARE(third->codeRow()->secondsLeft(), 40);
    }

    void sendRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("refused by the service") << "service";
        QTest::newRow("ten an hour") << "hourly";
        QTest::newRow("deleted address") << "deleted";
        QTest::newRow("no address") << "empty";
    }
    void sendRefusals()
    {
        QFETCH(QString, kind);
        VirtualClock &clock = m_world->useVirtualClock(QDateTime::currentMSecsSinceEpoch());
        QString email = QStringLiteral("nobody@zindle.test");
        QString line;
        int logged = 1;
        if (kind == QLatin1String("hourly")) {
            m_world->knownUser();
            email = kEmail;
            for (int i = 0; i < 10; ++i) {
                rememberCodeSend();
                clock.advance(61'000);
            }
            line = L(QStringLiteral("1小时只能获取10次验证码，请稍后再试"));
            logged = 10;
        } else if (kind == QLatin1String("deleted")) {
            email = kEmail;
            m_world->server->setStanding(m_world->knownUser(), QStringLiteral("deleted"));
            line = L(QStringLiteral("这个邮箱已被限制使用。")) + AccountGuard::support();
            logged = 0;
        } else if (kind == QLatin1String("empty")) {
            email = QString();
            line = L(QStringLiteral("请填写邮箱"));
            logged = 0;
        } else {
            line = friendlyError(QStringLiteral("ErrAccountNotFound"));
        }
        auto &stage = m_world->show(new QWidget);
        auto *page = new PasswordPage;
        stage.nav->pushRoute(page);
        type(page->emailField(), email);
        click(page->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->codeRow()->isSending(); }));
        QCOMPARE(page->errorLine(), line);
        QCOMPARE(page->infoLine(), QString());
        QCOMPARE(codeSendTimes().size(), logged);
        if (kind == QLatin1String("service")) {
            // The refused request still counts: the countdown runs.
            QCOMPARE(page->codeRow()->buttonLabel(), QStringLiteral("60s"));
            QVERIFY(m_world->server->lastMailedCode(email).isEmpty());
        } else {
            QCOMPARE(page->codeRow()->secondsLeft(), 0);
        }
    }

    void resetPassword()
    {
        m_world->knownUser();
        remember(kEmail, kPassword, 4);
        auto &stage = m_world->show(new QWidget);
        auto *page = new PasswordPage;
        stage.nav->pushRoute(page);
        QCOMPARE(page->pageBar()->title(), L(QStringLiteral("找回密码")));
        type(page->emailField(), QStringLiteral(" %1").arg(kEmail));
        click(page->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->codeRow()->isSending(); }));
        type(page->codeRow()->field(), m_world->server->lastMailedCode(kEmail));
        // Five characters are refused before any request; six are taken.
        type(page->passwordField(), QStringLiteral("12345"));
        click(page->saveButton());
        QCOMPARE(page->errorLine(), L(QStringLiteral("新密码至少 6 位")));
        QVERIFY(!page->busy());
        type(page->passwordField(), QStringLiteral("new-pw"));
        click(page->saveButton());
        QVERIFY(page->busy());
        QVERIFY(waitFor([&] { return stage.nav->depth() == 1; }));
        QCOMPARE(toastText(), L(QStringLiteral("密码已重置，请用新密码登录")));
        QVERIFY(runToEnd(signsIn(kEmail, QStringLiteral("new-pw"))));
        QVERIFY(!runToEnd(signsIn(kEmail, kPassword)));
        // The saved account keeps the old password and its unread count.
        const QList<SavedAccount> saved = accounts();
        QCOMPARE(saved.at(0).password, kPassword);
        QCOMPARE(saved.at(0).unread, 4);
    }

    void resetPasswordWithAWrongCode()
    {
        m_world->knownUser();
        auto &stage = m_world->show(new QWidget);
        auto *page = new PasswordPage;
        stage.nav->pushRoute(page);
        type(page->emailField(), kEmail);
        click(page->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->codeRow()->isSending(); }));
        const QString code = m_world->server->lastMailedCode(kEmail);
        type(page->codeRow()->field(), code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
        type(page->passwordField(), QStringLiteral("new-pw"));
        click(page->saveButton());
        QVERIFY(waitFor([&] { return !page->busy(); }));
        QCOMPARE(page->errorLine(), friendlyError(QStringLiteral("ErrVerifyCodeNotMatch")));
        QCOMPARE(stage.nav->depth(), 2);
        QVERIFY(runToEnd(signsIn(kEmail, kPassword)));
    }

    void changePassword()
    {
        m_world->knownUser();
        remember(QStringLiteral("other@zindle.test"), QStringLiteral("other-pw"), 2);
        remember(kEmail, kPassword, 5);
        auto &stage = m_world->show(new QWidget);
        auto *page = new PasswordPage(kEmail);
        stage.nav->pushRoute(page);
        click(page->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->codeRow()->isSending(); }));
        QCOMPARE(page->infoLine(), L(QStringLiteral("验证码已发到 %s"), kEmail));
        type(page->codeRow()->field(), m_world->server->lastMailedCode(kEmail));
        type(page->passwordField(), QStringLiteral("changed-1"));
        click(page->saveButton());
        QVERIFY(waitFor([&] { return stage.nav->depth() == 1; }));
        QCOMPARE(toastText(), L(QStringLiteral("密码已修改")));
        QVERIFY(runToEnd(signsIn(kEmail, QStringLiteral("changed-1"))));
        const QList<SavedAccount> saved = accounts();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(1).email, kEmail);
        QCOMPARE(saved.at(1).password, QStringLiteral("changed-1"));
        QCOMPARE(saved.at(1).unread, 0);
        QCOMPARE(saved.at(0).password, QStringLiteral("other-pw"));
        QCOMPARE(saved.at(0).unread, 2);
    }

    void changeOfAddressThroughTheSecurityPage()
    {
        const QString uid = m_world->knownUser();
        const Session session = runToEnd(ChatApi::login(kEmail, kPassword));
        QCOMPARE(session.userID, uid);
        remember(kEmail, kPassword, 3);
        remember(QStringLiteral("other@zindle.test"), QStringLiteral("other-pw"), 0);
        remember(kEmail, kPassword, 3); // active again, first in the list
        auto &stage = m_world->show(new QWidget);
        const RouteOptions options = RouteOptions::page();
        auto result = uitest::run(awaitSecurity(m_world->seams, stage.nav, session));
        settleFrames();
        auto *security = qobject_cast<AccountSecurityPage *>(stage.nav->current()->page());
        QVERIFY(security);
        QCOMPARE(security->emailRow()->options().subtitle, kEmail);

        // Leaving the e-mail page with the back button keeps the security page.
        click(security->emailRow());
        settleFrames();
        auto *page = qobject_cast<ChangeEmailPage *>(stage.nav->current()->page());
        QVERIFY(page);
        page->pageBar()->tapBack();
        settleFrames();
        QCOMPARE(stage.nav->current()->page(), security);

        click(security->emailRow());
        settleFrames();
        page = qobject_cast<ChangeEmailPage *>(stage.nav->current()->page());
        QVERIFY(page);
        QVERIFY(!page->currentVerified());
        QVERIFY(!page->newEmailField()->isVisible());
        // Binding before the current address is verified is refused on the page.
        startDetached(page->save());
        QCOMPARE(page->errorLine(), L(QStringLiteral("请先完成当前邮箱验证")));

        click(page->currentCodeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->currentCodeRow()->isSending(); }));
        type(page->currentCodeRow()->field(), m_world->server->lastMailedCode(kEmail));
        click(page->verifyButton());
        QVERIFY(waitFor([&] { return page->currentVerified() && !page->busy(); }));
        QCOMPARE(page->infoLine(), L(QStringLiteral("当前邮箱已验证，请验证新邮箱")));
        QVERIFY(page->newEmailField()->isVisible());
        QVERIFY(!page->currentCodeRow()->isVisible());

        // The new address is checked before any code goes out.
        LocalStore::remove(QString::fromLatin1(keys::codeSends));
        type(page->newEmailField(), kEmail);
        click(page->newCodeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->newCodeRow()->isSending(); }));
        QCOMPARE(page->errorLine(), L(QStringLiteral("新邮箱不能和当前邮箱相同")));
        type(page->newEmailField(), QStringLiteral("ann-new"));
        click(page->newCodeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->newCodeRow()->isSending(); }));
        QCOMPARE(page->errorLine(), L(QStringLiteral("请填写新邮箱")));
        QVERIFY(codeSendTimes().isEmpty());

        const QString next = QStringLiteral("ann.new@zindle.test");
        type(page->newEmailField(), next);
        click(page->newCodeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->newCodeRow()->isSending(); }));
        QCOMPARE(page->infoLine(), L(QStringLiteral("验证码已发到 %s"), next));
        type(page->newCodeRow()->field(), m_world->server->lastMailedCode(next));
        click(page->bindButton());

        // Both pages close; the security page gives the new address.
        QVERIFY(waitFor([&] { return result->done; }));
        QCOMPARE(result->value->value_or(QString()), next);
        QCOMPARE(stage.nav->depth(), 1);
        QCOMPARE(m_world->server->userIdOf(next), uid);
        QVERIFY(m_world->server->userIdOf(kEmail).isEmpty());
        // The saved account moved to the new address: still active, now last.
        const QList<SavedAccount> saved = accounts();
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(0).email, QStringLiteral("other@zindle.test"));
        QCOMPARE(saved.at(1).email, next);
        QCOMPARE(saved.at(1).password, kPassword);
        QCOMPARE(saved.at(1).unread, 3);
        QCOMPARE(runToEnd(LocalStore::readActive())->email, next);
    }

    void theServiceBindsTheChangeToFreshVerifications()
    {
        const QString uid = m_world->knownUser();
        const Session session = runToEnd(ChatApi::login(kEmail, kPassword));
        remember(kEmail, kPassword, 0);
        auto &stage = m_world->show(new QWidget);
        auto *page = new ChangeEmailPage(session);
        stage.nav->pushRoute(page);
        click(page->currentCodeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->currentCodeRow()->isSending(); }));
        type(page->currentCodeRow()->field(), m_world->server->lastMailedCode(kEmail));
        click(page->verifyButton());
        QVERIFY(waitFor([&] { return page->currentVerified(); }));
        const QString next = QStringLiteral("ann.new@zindle.test");
        LocalStore::remove(QString::fromLatin1(keys::codeSends));
        type(page->newEmailField(), next);
        click(page->newCodeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->newCodeRow()->isSending(); }));
        type(page->newCodeRow()->field(), m_world->server->lastMailedCode(next));
        // The verification of the current address is too old by now.
        m_world->server->advanceTime(11 * 60 * 1000);
        click(page->bindButton());
        QVERIFY(waitFor([&] { return !page->busy(); }));
        QVERIFY(!page->errorLine().isEmpty());
        QCOMPARE(stage.nav->current()->page(), page);
        QCOMPARE(m_world->server->userIdOf(kEmail), uid);
        QCOMPARE(accounts().at(0).email, kEmail);
    }

    void lockRowFollowsTheAppLock()
    {
        std::optional<QString> away;
        std::function<void()> changed;
        m_world->seams->appLockAwayLabel = [&away] { return away; };
        m_world->seams->watchAppLock = [&changed](QObject *, std::function<void()> onChange) { changed = onChange; };
        Session session{QStringLiteral("u1"), QStringLiteral("t"), QStringLiteral("c"), kEmail};
        auto *page = new AccountSecurityPage(m_world->seams, session);
        m_world->show(page);
        QCOMPARE(page->lockRow()->options().subtitle, L(QStringLiteral("打开 Zindle 时需要输入密码")));
        away = QStringLiteral("离开 5 分钟后");
        QVERIFY(changed);
        changed();
        QCOMPARE(page->lockRow()->options().subtitle, L(QStringLiteral("已开启 · %s"), *away));
        QCOMPARE(page->passwordRow()->options().subtitle, L(QStringLiteral("向当前邮箱发送验证码")));
    }

private:
    static QCoro::Task<std::optional<QString>> awaitSecurity(Seams seams, Navigator *nav, Session session)
    {
        const RouteOptions options = RouteOptions::page(QStringLiteral("/security"));
        RouteResult<QString> result = nav->push<QString>(new AccountSecurityPage(std::move(seams), session), options);
        const std::optional<QString> address = co_await result;
        co_return address;
    }
    static QCoro::Task<bool> signsIn(QString email, QString password)
    {
        try {
            co_await ChatApi::login(email, password);
        } catch (...) {
            co_return false;
        }
        co_return true;
    }
    QString toastText()
    {
        const auto notice = toastNotice().value();
        return notice ? notice->text : QString();
    }
    void remember(const QString &email, const QString &password, int64_t unread)
    {
        SavedAccount a;
        a.email = email;
        a.password = password;
        a.unread = unread;
        QVERIFY(!runToEnd(LocalStore::saveAccount(a)).has_value());
    }
    QList<SavedAccount> accounts() { return runToEnd(LocalStore::readAccounts()); }
    template <typename T> T runToEnd(QCoro::Task<T> task)
    {
        auto out = uitest::run(std::move(task));
        waitFor([&] { return out->done; });
        return out->value ? *out->value : T{};
    }

    std::unique_ptr<World> m_world;
};

ZINDLE_TEST(TestRecoveryPages)
#include "tst_recovery_pages.moc"
