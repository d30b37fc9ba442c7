// Every error and toast of the sign-in, recovery and account roads, in each language:
// the text shown is the current language's translation of its source text, made once
// (an English text is never turned into the generic "action not completed" line by a
// second pass through the error filter). The flows run headless against the local
// service; the toasts come from the pages themselves.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/account_change_flow.h"
#include "account/auth_page.h"
#include "account/password_page.h"
#include "account/sign_in_flow.h"
#include "core/chat_api.h"
#include "core/friendly_error.h"

#include <functional>

using namespace mv;
using namespace shelltest;

namespace {

// Typed in place of the mailed code in the "wrong code" scenarios and the wrong current code one.
// Each of them has the service send a code first, so the refusal is about a code that doesn't
// match, not about one that was never requested.
const QString kWrongCode = QStringLiteral("000001");

struct Shown {
    QString text;
};

} // namespace

class TestErrorTexts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row as well as each test function, so every scenario
    // plays in a World of its own and accounts added by one row are not there for the next.
    void init() { m_world = std::make_unique<World>(); }
    void cleanup()
    {
        m_world.reset();
        // The language is state of the whole process, so a row that ran in English or Japanese
        // would otherwise leave it set for whatever test runs next.
        mvApplyLang(MvLang::zh);
    }

    // Builds 42 rows: 20 scenarios in English and Chinese, plus two of them in Japanese. A
    // scenario's name is also the key play() compares against, so renaming one here without the
    // other ends the run in qFatal.
    void shownOnceTranslated_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("source");
        // What fills the %s of the source text, such as "3" for the account limit. Empty means the
        // text has no placeholder.
        QTest::addColumn<QString>("value");
        const QList<std::tuple<const char *, const char *, QString>> cases{
            {"form: empty fields", "请填写邮箱和密码", {}},
            {"form: no @", "请填写正确的邮箱", {}},
            {"form: agreement", "请先阅读并勾选同意用户协议和隐私政策", {}},
            {"form: sign-up without code", "请先获取邮箱里的验证码", {}},
            {"sign-in: wrong password", "邮箱或密码不对，请再试一次", {}},
            {"sign-in: unknown address", "没有这个账号，要先注册", {}},
            {"sign-in: fourth account", "最多同时登录 %s 个账号", QStringLiteral("3")},
            {"sign-in: new device cancelled", "这台设备第一次登录这个账号，需要邮箱验证码。", {}},
            {"sign-in: remembered password changed", "登录已过期，请重新输入邮箱和密码", {}},
            {"sign-up: wrong code", "验证码不对", {}},
            {"sign-up: taken address", "已经存在了", {}},
            {"code sent", "验证码已发到 %s", kEmail},
            {"reset: wrong code", "验证码不对", {}},
            {"reset: short password", "新密码至少 6 位", {}},
            {"reset: done toast", "密码已重置，请用新密码登录", {}},
            {"change password: wrong code", "验证码不对", {}},
            {"change password: done toast", "密码已修改", {}},
            {"change e-mail: wrong current code", "验证码不对", {}},
            {"change e-mail: no @", "请填写新邮箱", {}},
            {"change e-mail: same address", "新邮箱不能和当前邮箱相同", {}},
        };
        for (const auto &[scenario, source, value] : cases) {
            for (const MvLang lang : {MvLang::en, MvLang::zh}) {
                // The language travels as an int and is cast back to MvLang in the test. Its name
                // goes into the row's name, which keeps the rows of one scenario apart.
                QTest::addRow("%s, %s", qPrintable(mvLangName(lang)), scenario)
                    << int(lang) << QString::fromUtf8(scenario) << QString::fromUtf8(source) << value;
            }
        }
        // Japanese, on the roads the English fault hit hardest.
        for (const char *scenario : {"sign-in: wrong password", "change password: done toast"}) {
            // Looks the scenario up in the table above so that its source text is written only
            // once. A name that matches no entry adds no row.
            for (const auto &[name, source, value] : cases) {
                if (QLatin1String(name) == QLatin1String(scenario))
                    QTest::addRow("ja, %s", scenario)
                        << int(MvLang::ja) << QString::fromUtf8(name) << QString::fromUtf8(source) << value;
            }
        }
    }
    void shownOnceTranslated()
    {
        QFETCH(int, lang);
        QFETCH(QString, scenario);
        QFETCH(QString, source);
        QFETCH(QString, value);
        // Must come before both L() and play(): the expected text and the shown one are each made
        // in the language current at that moment.
        mvApplyLang(MvLang(lang));
        const QString expected = value.isEmpty() ? L(source) : L(source, value);
        // Chinese is the language of the source texts, so there the expected text may equal the
        // source. Elsewhere an equal text would let the comparison below pass with nothing
        // translated.
        if (MvLang(lang) != MvLang::zh)
            QVERIFY2(expected != source, "the text has a translation");
        const QString shown = play(scenario);
        QCOMPARE(shown, expected);
        // Reached only when shown equals expected, so this rules out that the scenario's own
        // translation is the generic line.
        QVERIFY(shown != L(QStringLiteral("操作没有完成")));
    }

    // The filter leaves a text that already is the current language's translation as it
    // stands (placeholders filled or not), and still maps raw errors.
    void filterTranslatesOnce_data()
    {
        QTest::addColumn<int>("lang");
        for (const MvLang lang : {MvLang::en, MvLang::zhHant, MvLang::ja, MvLang::zh})
            QTest::newRow(qPrintable(mvLangName(lang))) << int(lang);
    }
    void filterTranslatesOnce()
    {
        QFETCH(int, lang);
        mvApplyLang(MvLang(lang));
        for (const char *source : {"密码已修改", "验证码不对", "邮箱或密码不对", "这个邮箱还没注册", "已经存在了"}) {
            const QString once = L(QString::fromUtf8(source));
            QCOMPARE(friendlyError(once), once);
        }
        // With the 3 filled in, the text no longer equals the stored translation character by
        // character, so the filter has to recognise it with its placeholder replaced.
        const QString filled = L(QStringLiteral("最多同时登录 %s 个账号"), 3);
        QCOMPARE(friendlyError(filled), filled);
        // The other half of the rule: a filter that passed everything through would satisfy the
        // checks above but fail these. A known code, a network error and an unknown text each get
        // their own line.
        QCOMPARE(friendlyError(QStringLiteral("ErrPassword")), L(QStringLiteral("邮箱或密码不对")));
        QCOMPARE(friendlyError(QStringLiteral("connection refused")), L(QStringLiteral("网络异常，请检查")));
        QCOMPARE(friendlyError(QStringLiteral("Some unknown failure")), L(QStringLiteral("操作没有完成")));
    }

private:
    // Plays one scenario and returns the text the user would see. The form starts out complete and
    // agreed, and each scenario spoils just what it needs. When no refusal comes, the result is an
    // empty string, which fails the caller's comparison.
    QString play(const QString &scenario)
    {
        World &w = *m_world;
        SignInRequest form;
        form.agreed = true;
        form.email = kEmail;
        form.password = kPassword;
        if (scenario == QLatin1String("form: empty fields")) {
            form.password.clear();
            return SignInFlow::refusal(form).value_or(QString());
        }
        if (scenario == QLatin1String("form: no @")) {
            form.email = QStringLiteral("ann.zindle.test");
            return SignInFlow::refusal(form).value_or(QString());
        }
        if (scenario == QLatin1String("form: agreement")) {
            form.agreed = false;
            return SignInFlow::refusal(form).value_or(QString());
        }
        if (scenario == QLatin1String("form: sign-up without code")) {
            form.signUp = true;
            return SignInFlow::refusal(form).value_or(QString());
        }
        if (scenario == QLatin1String("sign-in: wrong password")) {
            w.knownUser();
            form.password = QStringLiteral("wrong-pw-1");
            return runFlow(form).error;
        }
        if (scenario == QLatin1String("sign-in: unknown address"))
            return runFlow(form).error;
        if (scenario == QLatin1String("sign-in: fourth account")) {
            // Three other addresses are remembered on the device first, so signing in with kEmail
            // would make a fourth against the limit of 3.
            for (const char *e : {"a@zindle.test", "b@zindle.test", "c@zindle.test"})
                remember(QString::fromLatin1(e));
            w.knownUser();
            return runFlow(form).error;
        }
        if (scenario == QLatin1String("sign-in: new device cancelled")) {
            // The account is put on the server directly instead of through knownUser(), so the
            // flow asks for a mailed code. noCode() answers with nothing, like a user who closes
            // the prompt.
            w.server->addUser(kEmail, kPassword, QStringLiteral("Ann"));
            return runFlow(form, [] { return noCode(); }).error;
        }
        if (scenario == QLatin1String("sign-in: remembered password changed")) {
            w.knownUser();
            // A wrong password again, but marked as coming from memory: the expected text is then
            // that the sign-in has expired, not that the password is wrong.
            form.fromMemory = true;
            form.password = QStringLiteral("old-pw-1");
            return runFlow(form).error;
        }
        if (scenario == QLatin1String("sign-up: wrong code")) {
            form.signUp = true;
            form.code = kWrongCode;
            sendCode(CodePurpose::signUp);
            return runFlow(form).error;
        }
        if (scenario == QLatin1String("sign-up: taken address")) {
            w.knownUser();
            AuthPage *page = signUpPage();
            // A taken address is already refused when the code is requested, so the text is read
            // from the page's error line and no sign-up is submitted.
            click(page->codeRow()->sendButton());
            waitFor([&] { return !page->codeRow()->isSending(); });
            return page->errorLine();
        }
        if (scenario == QLatin1String("code sent")) {
            AuthPage *page = signUpPage();
            click(page->codeRow()->sendButton());
            waitFor([&] { return !page->codeRow()->isSending(); });
            return page->infoLine();
        }
        if (scenario == QLatin1String("reset: wrong code")) {
            w.knownUser();
            sendCode(CodePurpose::verify);
            return settle(AccountChangeFlow::resetPassword(kEmail, kWrongCode, QStringLiteral("new-pw-1"))).value_or(QString());
        }
        // Five characters, one below the minimum of 6.
        if (scenario == QLatin1String("reset: short password"))
            return AccountChangeFlow::newPasswordRefusal(QStringLiteral("12345")).value_or(QString());
        if (scenario == QLatin1String("reset: done toast")) {
            w.knownUser();
            auto &stage = w.show(new QWidget);
            // Built without an address, the page is the reset road and its e-mail field has to be
            // typed into. The change-password scenario passes kEmail instead and types none.
            auto *page = new PasswordPage;
            stage.nav->pushRoute(page);
            type(page->emailField(), kEmail);
            return saveWithMailedCode(page, page->codeRow(), page->passwordField(), page->saveButton());
        }
        if (scenario == QLatin1String("change password: wrong code")) {
            w.knownUser();
            sendCode(CodePurpose::verify);
            return settle(AccountChangeFlow::changePassword(kEmail, kWrongCode, QStringLiteral("new-pw-1"))).value_or(QString());
        }
        if (scenario == QLatin1String("change password: done toast")) {
            w.knownUser();
            auto &stage = w.show(new QWidget);
            auto *page = new PasswordPage(kEmail);
            stage.nav->pushRoute(page);
            return saveWithMailedCode(page, page->codeRow(), page->passwordField(), page->saveButton());
        }
        if (scenario == QLatin1String("change e-mail: wrong current code")) {
            w.knownUser();
            sendCode(CodePurpose::verify);
            return settle(AccountChangeFlow::verifyCurrentEmail(kEmail, kWrongCode)).value_or(QString());
        }
        if (scenario == QLatin1String("change e-mail: no @"))
            return AccountChangeFlow::newEmailRefusal(QStringLiteral("new.zindle.test"), kEmail).value_or(QString());
        if (scenario == QLatin1String("change e-mail: same address"))
            return AccountChangeFlow::newEmailRefusal(kEmail, kEmail).value_or(QString());
        qFatal("unknown scenario");
    }

    static QCoro::Task<std::optional<QString>> noCode() { co_return std::nullopt; }

    SignInOutcome runFlow(const SignInRequest &form, SignInFlow::AskCode ask = {})
    {
        return settle(SignInFlow::run(form, std::move(ask)));
    }
    void sendCode(CodePurpose purpose) { settle(ChatApi::sendVerifyCode(kEmail, purpose)); }
    // Waits until the page has finished booting before switching it to sign-up. The agreement is
    // ticked so that its refusal can't be the text a scenario reads.
    AuthPage *signUpPage()
    {
        auto *page = new AuthPage(m_world->seams, false);
        m_world->show(page);
        waitFor([&] { return !page->booting(); });
        page->flipMode();
        page->setAgreed(true);
        type(page->emailField(), kEmail);
        return page;
    }
    QString saveWithMailedCode(RecoveryPage *page, VerifyCodeRow *row, AuthField *password, QWidget *save)
    {
        click(row->sendButton());
        waitFor([&] { return !row->isSending(); });
        type(row->field(), m_world->server->lastMailedCode(kEmail));
        type(password, QStringLiteral("changed-1"));
        // Cleared right before the click, so the wait below can end only on a toast raised by
        // saving, not on one left from sending the code.
        toastNotice().set(std::nullopt);
        click(save);
        waitFor([&] { return toastNotice().value().has_value(); });
        Q_UNUSED(page);
        const auto notice = toastNotice().value();
        return notice ? notice->text : QString();
    }
    void remember(const QString &email)
    {
        SavedAccount a;
        a.email = email;
        a.password = QStringLiteral("whatever-1");
        QVERIFY(!settle(LocalStore::saveAccount(a)).has_value());
    }
    // Runs the event loop until the task is done, which lets the tests call coroutines like plain
    // functions. A task that leaves no value yields T{}, so an optional error comes back empty.
    template <typename T> T settle(QCoro::Task<T> task)
    {
        auto out = uitest::run(std::move(task));
        waitFor([&] { return out->done; });
        return out->value ? *out->value : T{};
    }
    void settle(QCoro::Task<void> task)
    {
        auto out = uitest::run(std::move(task));
        waitFor([&] { return out->done; });
    }

    std::unique_ptr<World> m_world;
};

ZINDLE_TEST(TestErrorTexts)
#include "tst_error_texts.moc"
