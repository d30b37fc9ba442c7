// The sign-in and sign-up page against the local service: a typed sign-in, its
// refusals and their texts, every check of the form (no request leaves the page when
// one fails), sign-up with the mailed code, a new device with the code sheet, deleted
// accounts, the limit of three saved accounts, the remembered sign-in (never put into
// the password field), add-account mode and the language button.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/auth_page.h"
#include "account/lang_button.h"
#include "account/new_device_sheet.h"
#include "core/chat_api.h"
#include "core/friendly_error.h"
#include "services/account_guard.h"
#include "services/verify_code_guard.h"
#include "ui/kit/page_bar.h"
#include "shell/signed_in_view.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/toolkit/dialog_script.h"

using namespace mv;
using namespace shelltest;

namespace {
const QString kLogin = QStringLiteral("/chat/account/login");
const QString kRegister = QStringLiteral("/chat/account/register");
const QString kCodeSend = QStringLiteral("/chat/account/code/send");
} // namespace

class TestAuthPage : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        m_accepted = 0;
        m_world->seams->acceptCurrentTerms = [this] { ++m_accepted; };
    }
    void cleanup()
    {
        m_world.reset();
        mvApplyLang(MvLang::zh);
    }

    void typedSignInOpensTheSignedInView()
    {
        const QString uid = m_world->knownUser();
        AuthPage *page = openSignIn();
        fill(page, QStringLiteral("  %1 ").arg(kEmail), kPassword);
        click(page->mainButton());
        QVERIFY(page->busy());
        SignedInView *home = waitForHome();
        QVERIFY(home);
        QCOMPARE(m_world->stage->nav->depth(), 1);
        QCOMPARE(home->session().userID, uid);
        QCOMPARE(home->session().email, kEmail);
        QVERIFY(home->fresh());
        QCOMPARE(m_accepted, 1);
        const QList<SavedAccount> saved = accounts();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].email, kEmail);
        QCOMPARE(saved[0].password, kPassword);
        QCOMPARE(saved[0].userID, uid);
        // The gateway of the session comes online, and the view names the account.
        QVERIFY(waitFor([&] { return home->linkState() == LinkState::online; }));
        QCOMPARE(home->linkText(), L(QStringLiteral("在线")));
        QVERIFY(waitFor([&] { return home->shownName() == QLatin1String("Ann"); }));
    }

    void enterInThePasswordFieldSubmits()
    {
        m_world->knownUser();
        AuthPage *page = openSignIn();
        fill(page, kEmail, kPassword);
        QTest::keyClick(page->passwordField()->edit(), Qt::Key_Return);
        QVERIFY(waitForHome());
    }

    // The agreement row of the sign-up form: Space ticks it, Enter submits the form
    // (here the missing mailed code is what the submit finds).
    void enterOnTheAgreementRowSubmitsTheForm()
    {
        AuthPage *page = openSignIn();
        click(page->modeButton());
        QVERIFY(page->signUpMode());
        fill(page, kEmail, kPassword, false);
        type(page->nicknameField(), QStringLiteral("Ann"));
        page->agreeRow()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->agreeRow(), Qt::Key_Space);
        QVERIFY(page->agreed());
        QVERIFY(page->errorLine().isEmpty());
        QTest::keyClick(page->agreeRow(), Qt::Key_Return);
        QVERIFY(page->agreed());
        QCOMPARE(page->errorLine(), L(QStringLiteral("请先获取邮箱里的验证码")));
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("line");
        QTest::newRow("wrong password") << kEmail << "secret-2" << "邮箱或密码不对，请再试一次";
        QTest::newRow("unknown account") << "nobody@zindle.test" << kPassword << "没有这个账号，要先注册";
        // In sign-in mode the length is the service's business.
        QTest::newRow("short password") << kEmail << "abc" << "邮箱或密码不对，请再试一次";
    }
    void refusedSignIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, line);
        m_world->knownUser();
        AuthPage *page = openSignIn();
        fill(page, email, password);
        click(page->mainButton());
        QVERIFY(waitFor([&] { return !page->busy(); }));
        QCOMPARE(page->errorLine(), L(line));
        QCOMPARE(page->infoLine(), QString());
        QVERIFY(isMounted(page));
        QVERIFY(accounts().isEmpty());
        // The typed texts stay for another try.
        QCOMPARE(page->passwordField()->text(), password);
    }

    void formChecks_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        const QString agreement = QStringLiteral("请先阅读并勾选同意用户协议和隐私政策");
        QTest::newRow("sign-in without the tick") << false << false << kEmail << kPassword << "" << agreement;
        QTest::newRow("sign-in without e-mail") << false << true << "" << kPassword << "" << "请填写邮箱和密码";
        QTest::newRow("sign-in without password") << false << true << kEmail << "" << "" << "请填写邮箱和密码";
        QTest::newRow("sign-in, blank e-mail") << false << true << "   " << kPassword << "" << "请填写邮箱和密码";
        QTest::newRow("sign-in, no @") << false << true << "ann.zindle.test" << kPassword << "" << "请填写正确的邮箱";
        QTest::newRow("sign-up without the tick") << true << false << kEmail << kPassword << "123456" << agreement;
        QTest::newRow("sign-up without e-mail") << true << true << "" << kPassword << "123456" << "请填写邮箱和密码";
        QTest::newRow("sign-up, no @") << true << true << "neo" << kPassword << "123456" << "请填写正确的邮箱";
        QTest::newRow("sign-up, 5 characters") << true << true << kEmail << "abcde" << "123456" << "密码需要 6 到 32 位";
        QTest::newRow("sign-up without code") << true << true << kEmail << kPassword << "" << "请先获取邮箱里的验证码";
    }
    void formChecks()
    {
        QFETCH(bool, signUp);
        QFETCH(bool, agree);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, line);
        AuthPage *page = openSignIn();
        if (signUp)
            click(page->modeButton());
        QCOMPARE(page->signUpMode(), signUp);
        fill(page, email, password, agree);
        if (!code.isEmpty())
            type(page->codeRow()->field(), code);
        m_world->server->recordRequests(true);
        click(page->mainButton());
        QCOMPARE(page->errorLine(), line == QLatin1String("密码需要 6 到 32 位") ? L(QStringLiteral("密码需要 %s 到 %s 位"), 6, 32)
                                                                                : L(line));
        QVERIFY(!page->busy()); // refused here, before anything is sent
        QCoreApplication::processEvents();
        QCOMPARE(m_world->server->requestCount(kLogin) + m_world->server->requestCount(kRegister), 0);
        QCOMPARE(m_accepted, 0);
    }

    void signUpWithTheMailedCode()
    {
        const QString email = QStringLiteral("neo@zindle.test");
        AuthPage *page = openSignIn();
        click(page->modeButton());
        fill(page, email, QStringLiteral(" pass-9 "));
        // The nickname stays empty: the service gets the e-mail as the nickname.
        click(page->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->codeRow()->isSending(); }));
        QCOMPARE(page->errorLine(), QString());
        QCOMPARE(page->infoLine(), L(QStringLiteral("验证码已发到 %s"), email));
        QCOMPARE(page->codeRow()->secondsLeft(), 60);
        const QString code = m_world->server->lastMailedCode(email);
        QVERIFY(!code.isEmpty());
        type(page->codeRow()->field(), code);
        click(page->mainButton());
        SignedInView *home = waitForHome();
        QVERIFY(home);
        QCOMPARE(home->session().userID, m_world->server->userIdOf(email));
        QVERIFY(waitFor([&] { return home->shownName() == email; }));
        const QList<SavedAccount> saved = accounts();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].nickname, QString());
        // The password is used exactly as typed.
        QCOMPARE(saved[0].password, QStringLiteral(" pass-9 "));
    }

    void signUpCodeSendChecks_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("line");
        QTest::newRow("without the tick") << false << "neo@zindle.test" << "请先阅读并勾选同意用户协议和隐私政策";
        QTest::newRow("no @") << true << "neo" << "请填写正确的邮箱";
    }
    void signUpCodeSendChecks()
    {
        QFETCH(bool, agree);
        QFETCH(QString, email);
        QFETCH(QString, line);
        AuthPage *page = openSignIn();
        click(page->modeButton());
        fill(page, email, kPassword, agree);
        click(page->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->codeRow()->isSending(); }));
        QCOMPARE(page->errorLine(), L(line));
        // Nothing was sent or counted.
        QVERIFY(codeSendTimes().isEmpty());
        QCOMPARE(page->codeRow()->secondsLeft(), 0);
    }

    void signUpWithATakenAddress()
    {
        m_world->knownUser();
        AuthPage *page = openSignIn();
        click(page->modeButton());
        fill(page, kEmail, kPassword);
        click(page->codeRow()->sendButton());
        QVERIFY(waitFor([&] { return !page->codeRow()->isSending(); }));
        QCOMPARE(page->errorLine(), friendlyError(QStringLiteral("DuplicateKeyError")));
        // The refused request still started the device's countdown.
        QCOMPARE(page->codeRow()->secondsLeft(), 60);
    }

    void tickingTheAgreementClearsOnlyItsOwnError()
    {
        AuthPage *page = openSignIn();
        click(page->mainButton());
        QCOMPARE(page->errorLine(), L(QStringLiteral("请先阅读并勾选同意用户协议和隐私政策")));
        page->agreeRow()->tapBox();
        QVERIFY(page->agreed());
        QCOMPARE(page->errorLine(), QString());
        click(page->mainButton());
        QCOMPARE(page->errorLine(), L(QStringLiteral("请填写邮箱和密码")));
        page->agreeRow()->tapBox();
        page->agreeRow()->tapBox();
        QCOMPARE(page->errorLine(), L(QStringLiteral("请填写邮箱和密码")));
        // The links open the two legal pages.
        QStringList opened;
        m_world->seams->openLegalPage = [&opened](const QString &name) { opened << name; };
        page->agreeRow()->tapLink(QStringLiteral("terms"));
        page->agreeRow()->tapLink(QStringLiteral("privacy"));
        QCOMPARE(opened, (QStringList{QStringLiteral("terms"), QStringLiteral("privacy")}));
    }

    void modeSwitchEmptiesTheNotices()
    {
        AuthPage *page = openSignIn();
        click(page->mainButton());
        QVERIFY(!page->errorLine().isEmpty());
        type(page->emailField(), kEmail);
        click(page->modeButton());
        QVERIFY(page->signUpMode());
        QCOMPARE(page->errorLine(), QString());
        QCOMPARE(page->emailField()->text(), kEmail);
        QCOMPARE(page->mainButton()->label(), L(QStringLiteral("创建账号")));
        QVERIFY(page->codeRow()->isVisible());
        QVERIFY(!page->forgotButton()->isVisible());
    }

    void newDeviceSignsInWithTheMailedCode()
    {
        m_world->server->addUser(kEmail, kPassword, QStringLiteral("Ann"));
        AuthPage *page = openSignIn();
        fill(page, kEmail, kPassword);
        click(page->mainButton());
        NewDeviceSheetBody *sheet = waitForSheet();
        QVERIFY(sheet);
        // The busy veil is off while the sheet is up.
        QVERIFY(!page->busy());
        JbDialog *dialog = qobject_cast<JbDialog *>(sheet->parentWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), L(QStringLiteral("新设备登录")));
        // A code of 3 digits is not taken; the sheet stays.
        type(sheet->codeRow()->field(), QStringLiteral("123"));
        tapDialog(dialog, L(QStringLiteral("确认")));
        QCOMPARE(sheet->errorLine(), L(QStringLiteral("请先获取邮箱里的验证码")));
        QVERIFY(isMounted(dialog));
        // The sheet's own send mails the code; Tab reaches it from the code field.
        sheet->codeRow()->field()->edit()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet->codeRow()->sendButton());
        QTest::keyClick(sheet->codeRow()->sendButton(), Qt::Key_Space);
        QVERIFY(waitFor([&] { return !sheet->codeRow()->isSending(); }));
        QCOMPARE(sheet->errorLine(), QString());
        QCOMPARE(sheet->infoLine(), L(QStringLiteral("验证码已发到 %s"), kEmail));
        const QString code = m_world->server->lastMailedCode(kEmail);
        QVERIFY(!code.isEmpty());
        type(sheet->codeRow()->field(), code);
        tapDialog(dialog, L(QStringLiteral("确认")));
        SignedInView *home = waitForHome();
        QVERIFY(home);
        QCOMPARE(home->session().email, kEmail);
    }

    void newDeviceSheetCancelled_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("typed sign-in") << false;
        QTest::newRow("remembered sign-in") << true;
    }
    void newDeviceSheetCancelled()
    {
        QFETCH(bool, remembered);
        m_world->server->addUser(kEmail, kPassword, QStringLiteral("Ann"));
        if (remembered)
            remember(kEmail, kPassword);
        AuthPage *page = remembered ? openSignIn(false) : openSignIn();
        if (!remembered) {
            fill(page, kEmail, kPassword);
            click(page->mainButton());
        }
        NewDeviceSheetBody *sheet = waitForSheet();
        QVERIFY(sheet);
        tapDialog(qobject_cast<JbDialog *>(sheet->parentWidget()), L(QStringLiteral("取消")));
        QVERIFY(waitFor([&] { return !page->busy() && !page->booting() && !page->errorLine().isEmpty(); }));
        QCOMPARE(page->errorLine(), remembered ? L(QStringLiteral("登录已过期，请重新输入邮箱和密码"))
                                               : L(QStringLiteral("这台设备第一次登录这个账号，需要邮箱验证码。")));
        QVERIFY(isMounted(page));
    }

    void deletedAccount_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::newRow("deleted") << "deleted" << "账号已注销";
        QTest::newRow("banned") << "banned" << "账号异常";
    }
    void deletedAccount()
    {
        QFETCH(QString, status);
        QFETCH(QString, title);
        const QString uid = m_world->knownUser();
        m_world->server->setStanding(uid, status);
        DialogScript script;
        script.next().tap(L(QStringLiteral("知道了")));
        AuthPage *page = openSignIn();
        fill(page, kEmail, kPassword);
        click(page->mainButton());
        QVERIFY(waitFor([&] { return script.stepsLeft() == 0; }));
        AccountStanding standing;
        standing.status = status;
        const GoneNotice notice = AccountGuard::goneNotice(standing);
        QCOMPARE(script.seen().at(0).title, L(title));
        QCOMPARE(script.seen().at(0).body, notice.text);
        QCOMPARE(page->errorLine(), notice.text);
        QVERIFY(!page->busy());
        QVERIFY(accounts().isEmpty());
    }

    void rememberedDeletedAccountIsForgotten()
    {
        const QString uid = m_world->knownUser();
        remember(QStringLiteral("bob@zindle.test"), QStringLiteral("bob-pass"));
        remember(kEmail, kPassword); // active
        m_world->server->setStanding(uid, QStringLiteral("deleted"));
        DialogScript script;
        script.next().tap(L(QStringLiteral("知道了")));
        AuthPage *page = openSignIn(false);
        QVERIFY(waitFor([&] { return script.stepsLeft() == 0 && !page->booting(); }));
        QCOMPARE(script.seen().at(0).title, L(QStringLiteral("账号已注销")));
        QCOMPARE(page->emailField()->text(), kEmail);
        QCOMPARE(page->passwordField()->text(), QString());
        const QList<SavedAccount> saved = accounts();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].email, QStringLiteral("bob@zindle.test"));
        QCOMPARE(runToEnd(LocalStore::readActive())->email, QStringLiteral("bob@zindle.test"));
    }

    void aFourthAccountIsRefused()
    {
        for (const char *e : {"a@zindle.test", "b@zindle.test", "c@zindle.test"})
            remember(QString::fromLatin1(e), QStringLiteral("whatever-1"));
        const QString uid = m_world->knownUser();
        AuthPage *page = openSignIn(true);
        fill(page, kEmail, kPassword);
        click(page->mainButton());
        QVERIFY(waitFor([&] { return !page->busy(); }));
        QCOMPARE(page->errorLine(), L(QStringLiteral("最多同时登录 %s 个账号"), 3));
        QVERIFY(isMounted(page));
        QVERIFY(!m_world->stage->top.findChild<SignedInView *>());
        QCOMPARE(accounts().size(), 3);
        // Signing in again with a saved address replaces it: no limit applies.
        type(page->emailField(), QStringLiteral("b@zindle.test"));
        m_world->server->markDeviceKnown(m_world->server->addUser(QStringLiteral("b@zindle.test"), QStringLiteral("b-pass-1"),
                                                                  QStringLiteral("B")),
                                         LocalStore::deviceID());
        type(page->passwordField(), QStringLiteral("b-pass-1"));
        click(page->mainButton());
        QVERIFY(waitForHome());
        QCOMPARE(accounts().size(), 3);
        Q_UNUSED(uid);
    }

    void rememberedSignInResumes()
    {
        const QString uid = m_world->knownUser();
        // A sign-in of this device from an earlier run: a fresh sign-in cache.
        QVERIFY(runToEnd(ChatApi::login(kEmail, kPassword)).userID == uid);
        remember(kEmail, kPassword);
        m_world->server->recordRequests(true);
        AuthPage *page = openSignIn(false);
        QVERIFY(page->booting());
        QVERIFY(page->passwordField()->text().isEmpty());
        SignedInView *home = waitForHome();
        QVERIFY(home);
        QCOMPARE(home->session().userID, uid);
        QVERIFY(!home->fresh());
        // Resumed from the cache: no new sign-in, and the terms are not accepted again.
        QCOMPARE(m_world->server->requestCount(kLogin), 0);
        QCOMPARE(m_accepted, 0);
    }

    void rememberedSignInWithAChangedPassword()
    {
        m_world->knownUser();
        remember(kEmail, QStringLiteral("the-old-one"));
        AuthPage *page = openSignIn(false);
        QVERIFY(waitFor([&] { return !page->booting(); }));
        QCOMPARE(page->errorLine(), L(QStringLiteral("登录已过期，请重新输入邮箱和密码")));
        QCOMPARE(page->emailField()->text(), kEmail);
        // The remembered password never reaches a field that could show or copy it.
        QCOMPARE(page->passwordField()->text(), QString());
        QVERIFY(!page->signUpMode());
        // Typed again, it signs in.
        fill(page, kEmail, kPassword);
        click(page->mainButton());
        QVERIFY(waitForHome());
        QCOMPARE(accounts().at(0).password, kPassword);
    }

    void addAccountModeClosesWithTheSession()
    {
        const QString uid = m_world->knownUser();
        auto &stage = m_world->show(new QWidget);
        auto result = uitest::run(openAddAccount(m_world->seams, stage.root));
        settleFrames();
        auto *page = qobject_cast<AuthPage *>(stage.nav->current()->page());
        QVERIFY(page);
        QVERIFY(page->addAccount());
        QVERIFY(!page->booting());
        QCOMPARE(page->pageBar()->title(), L(QStringLiteral("添加账号")));
        QCOMPARE(page->mainButton()->label(), L(QStringLiteral("添加")));
        fill(page, kEmail, kPassword);
        click(page->mainButton());
        QVERIFY(waitFor([&] { return result->done; }));
        QVERIFY(result->value && result->value->has_value());
        QCOMPARE((*result->value)->userID, uid);
        QCOMPARE(stage.nav->depth(), 1);

        // The back button closes it without a session.
        auto none = uitest::run(openAddAccount(m_world->seams, stage.root));
        settleFrames();
        page = qobject_cast<AuthPage *>(stage.nav->current()->page());
        QVERIFY(page);
        page->pageBar()->tapBack();
        QVERIFY(waitFor([&] { return none->done; }));
        QVERIFY(!none->value->has_value());
    }

    void languageButtonAppliesAndStoresTheChoice()
    {
        AuthPage *page = openSignIn();
        click(page->mainButton());
        const QString shownBefore = page->errorLine();
        DialogScript script;
        script.next().tap(QStringLiteral("日本語"));
        click(page->langButton());
        QVERIFY(waitFor([&] { return mvLang() == MvLang::ja; }));
        QCOMPARE(script.seen().at(0).labels,
                 (QStringList{QStringLiteral("English"), QStringLiteral("简体中文"), QStringLiteral("繁體中文"),
                              QStringLiteral("日本語")}));
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::lang)).value_or(QString()), QStringLiteral("ja"));
        QCOMPARE(page->mainButton()->label(), L(QStringLiteral("登录")));
        QVERIFY(page->mainButton()->label() != QStringLiteral("登录"));
        // A notice already shown keeps the language it was made in.
        QCOMPARE(page->errorLine(), shownBefore);
    }

    void failureTexts_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("line");
        const auto k = [](ErrorKind kind) { return int(kind); };
        QTest::newRow("wrong password") << false << k(ErrorKind::Password) << friendlyError("ErrPassword")
                                        << "邮箱或密码不对，请再试一次";
        QTest::newRow("not registered, sign-in")
            << false << k(ErrorKind::AccountNotFound) << friendlyError("ErrAccountNotFound") << "没有这个账号，要先注册";
        QTest::newRow("not registered, sign-up")
            << true << k(ErrorKind::AccountNotFound) << friendlyError("ErrAccountNotFound") << "这个邮箱已经注册过了";
        QTest::newRow("another server text") << false << k(ErrorKind::Other) << "账号已冻结" << "账号已冻结";
        QTest::newRow("incomplete") << false << k(ErrorKind::Other) << "操作没有完成" << "操作没有完成";
        QTest::newRow("taken, with its text") << true << k(ErrorKind::DuplicateKey) << friendlyError("DuplicateKeyError")
                                              << "已经存在了";
        QTest::newRow("nothing to tell") << false << k(ErrorKind::Other) << "request cancelled" << "现在登录不了，过一会再试";
        QTest::newRow("password, nothing to tell") << false << k(ErrorKind::Password) << "request cancelled"
                                                   << "邮箱或密码不对，请再试一次";
        QTest::newRow("taken, nothing to tell") << true << k(ErrorKind::DuplicateKey) << "request cancelled"
                                                << "这个邮箱已经注册过了";
        QTest::newRow("unreachable, nothing to tell") << false << k(ErrorKind::Network) << "request cancelled"
                                                      << "现在连不上服务器，过一会再试";
        // The kind decides, whatever the text says.
        QTest::newRow("password words, other kind") << false << k(ErrorKind::Other) << "cancelled: password mismatch"
                                                    << "现在登录不了，过一会再试";
    }
    void failureTexts()
    {
        QFETCH(bool, signUp);
        QFETCH(int, kind);
        QFETCH(QString, raw);
        QFETCH(QString, line);
        AuthPage *page = openSignIn();
        if (signUp)
            page->flipMode();
        QCOMPARE(page->authFail(ChatApiException(ErrorKind(kind), raw)), L(line));
    }

private:
    AuthPage *openSignIn(bool waitForForm = true)
    {
        auto *page = new AuthPage(m_world->seams, false);
        m_world->show(page);
        if (waitForForm)
            waitFor([&] { return !page->booting(); });
        return page;
    }
    void fill(AuthPage *page, const QString &email, const QString &password, bool agree = true)
    {
        type(page->emailField(), email);
        type(page->passwordField(), password);
        if (agree != page->agreed())
            page->agreeRow()->tapBox();
    }
    SignedInView *waitForHome()
    {
        SignedInView *home = nullptr;
        waitFor([&] {
            Route *r = m_world->stage->nav->current();
            home = r ? qobject_cast<SignedInView *>(r->page()) : nullptr;
            return home != nullptr;
        });
        return home;
    }
    NewDeviceSheetBody *waitForSheet()
    {
        NewDeviceSheetBody *sheet = nullptr;
        waitFor([&] { return (sheet = m_world->stage->top.findChild<NewDeviceSheetBody *>()) != nullptr; });
        settleFrames();
        return sheet;
    }
    static void tapDialog(JbDialog *dialog, const QString &label)
    {
        QVERIFY(dialog);
        for (JbDialogButton *b : dialog->buttons())
            if (b->label() == label) {
                click(b);
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no button ") + label));
    }
    void remember(const QString &email, const QString &password)
    {
        SavedAccount a;
        a.email = email;
        a.password = password;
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
    int m_accepted = 0;
};

ZINDLE_TEST(TestAuthPage)
#include "tst_auth_page.moc"
