// A system without a keyring: the real keychain store runs in a process of its own
// with no D-Bus session. Saving accounts then keeps their entries without the
// passwords, writes nothing secret to disk, logs the keyring's reason once and reports
// the failure once; the next start still lists every account and fills in the
// address. In process, with a keyring stand-in that has no keyring: two accounts
// survive a restart, choosing one asks for its password, the user is told once, and
// the keyring is asked once per start.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/auth_page.h"
#include "account/auth_widgets.h"
#include "account/sign_in_flow.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "shell/signed_in_view.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/toolkit/dialog_script.h"

#include <QDirIterator>
#include <QProcess>

using namespace mv;
using namespace shelltest;

namespace {

const char kChildFlag[] = "ZINDLE_KEYRINGLESS_CHILD";
const QString kSecret = QStringLiteral("keep-off-disk-7");
const QString kSecondEmail = QStringLiteral("bea@zindle.test");
const QString kSecondPassword = QStringLiteral("secret-2");
const QString kNotice = QStringLiteral("密码没有保存到系统钥匙串，下次需要重新登录");

template <typename T> T settle(QCoro::Task<T> task)
{
    auto out = uitest::run(std::move(task));
    (void)waitFor([&] { return out->done; });
    if constexpr (!std::is_void_v<T>)
        return out->value ? *out->value : T{};
}

} // namespace

class TestKeyringless : public QObject {
    Q_OBJECT
private slots:
    void realKeychainWithoutASession()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFlag), home.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("-class"), QStringLiteral("TestKeyringless"), QStringLiteral("keyringlessChild")});
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray out = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestKeyringless::keyringlessChild"), out.constData());
        // The keyring's own reason is in the log, once for the whole run however often
        // the list is written; the secret is not.
        QVERIFY2(out.count("keyring: not usable") == 1, out.constData());
        QVERIFY(!out.contains(kSecret.toUtf8()));
        // Nothing secret anywhere under the child's home.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(kSecret.toUtf8()), qPrintable(f.fileName()));
        }
    }

    // Runs only as the child of realKeychainWithoutASession.
    void keyringlessChild()
    {
        const QString home = qEnvironmentVariable(kChildFlag);
        if (home.isEmpty())
            QSKIP("runs in a process of its own, started by realKeychainWithoutASession");
        const QString path = QDir(home).filePath(QStringLiteral("settings.sqlite"));
        LocalStore::openAt(path);
        installSecretStore(nullptr); // the real keychain store
        resetAccountMemory();
        SavedAccount account;
        account.email = kEmail;
        account.password = kSecret;
        account.userID = QStringLiteral("u1");
        QVERIFY(!settle(LocalStore::saveAccount(account)).has_value());
        const std::optional<QString> failure = secretStore().takeWriteFailure();
        QVERIFY(failure.has_value());
        QVERIFY(!failure->isEmpty());
        QVERIFY(!secretStore().takeWriteFailure().has_value()); // told once
        QVERIFY(!secretStore().usable());
        SavedAccount second = account;
        second.email = kSecondEmail;
        second.userID = QStringLiteral("u2");
        QVERIFY(!settle(LocalStore::saveAccount(second)).has_value());
        settle(LocalStore::setUnread(kEmail, 3));
        LocalStore::close();

        // The next start: both entries are there without a password; the active
        // address is known.
        resetAccountMemory();
        LocalStore::openAt(path);
        const QList<SavedAccount> accounts = settle(LocalStore::readAccounts());
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts.at(0).email, kEmail);
        QCOMPARE(accounts.at(1).email, kSecondEmail);
        QVERIFY(accounts.at(0).needsPassword() && accounts.at(1).needsPassword());
        const auto login = settle(LocalStore::readLogin());
        QVERIFY(login.has_value());
        QCOMPARE(login->first, kSecondEmail);
        QVERIFY(login->second.isEmpty());
        LocalStore::close();
    }

    // The sign-in road with a keyring that refuses: signed in, and the notice once.
    void signInSaysOnceThatThePasswordWasNotKept()
    {
        World world;
        world.secrets.failWrites = true;
        world.knownUser();
        SignInRequest form;
        form.agreed = true;
        form.email = kEmail;
        form.password = kPassword;
        const SignInOutcome first = settle(SignInFlow::run(form, {}));
        QVERIFY(first.session.has_value());
        QCOMPARE(first.keyringNotice, std::optional<QString>(L(QStringLiteral("密码没有保存到系统钥匙串，下次需要重新登录"))));
        const SignInOutcome second = settle(SignInFlow::run(form, {}));
        QVERIFY(second.session.has_value());
        QVERIFY(!second.keyringNotice.has_value());

        // The next start of the page fills in the address and asks for the password.
        resetAccountMemory();
        auto *page = new AuthPage(world.seams, false);
        world.show(page);
        QVERIFY(waitFor([&] { return !page->booting(); }));
        QCOMPARE(page->emailField()->text(), kEmail);
        QVERIFY(page->passwordField()->text().isEmpty());
        QVERIFY(page->passwordField()->edit()->hasFocus());
        QVERIFY(page->errorLine().isEmpty());
    }

    // No keyring at all: two saved accounts survive a restart, both asking for their
    // password; the user is told once on this device; the keyring is asked once in
    // each run, however often the list is read and written.
    void twoAccountsSurviveARestartWithoutAKeyring()
    {
        World world;
        world.secrets.unusable = true;
        world.knownUser();
        world.knownUser(kSecondEmail, kSecondPassword, QStringLiteral("Bea"));
        const SignInOutcome first = settle(SignInFlow::run(typed(kEmail, kPassword), {}));
        QVERIFY(first.session.has_value());
        QCOMPARE(first.keyringNotice, std::optional<QString>(L(kNotice)));
        const SignInOutcome second = settle(SignInFlow::run(typed(kSecondEmail, kSecondPassword), {}));
        QVERIFY(second.session.has_value());
        QVERIFY(!second.keyringNotice.has_value());
        settle(LocalStore::setUnread(kEmail, 2));
        settle(LocalStore::rememberProfile(kEmail, QString(), QStringLiteral("Ann"), first.session->userID));
        QCOMPARE(world.secrets.asked, 1);
        QVERIFY(world.secrets.entries.isEmpty());

        // A new run: nothing of the last one in memory, and a keyring not yet asked.
        restart(world);
        const QList<SavedAccount> accounts = settle(LocalStore::readAccounts());
        QCOMPARE(accounts.size(), 2);
        QCOMPARE(accounts.at(0).email, kEmail);
        QCOMPARE(accounts.at(0).nickname, QStringLiteral("Ann"));
        QCOMPARE(accounts.at(0).unread, 2);
        QCOMPARE(accounts.at(1).email, kSecondEmail);
        QVERIFY(accounts.at(0).needsPassword());
        QVERIFY(accounts.at(1).needsPassword());

        // The sign-in page asks for the active account's password; signing in keeps the
        // other account in the list and says nothing again.
        auto *page = new AuthPage(world.seams, false);
        world.show(page);
        QVERIFY(waitFor([&] { return !page->booting(); }));
        QCOMPARE(page->emailField()->text(), kSecondEmail);
        QVERIFY(page->passwordField()->text().isEmpty());
        type(page->passwordField(), kSecondPassword);
        page->agreeRow()->tapBox();
        click(page->mainButton());
        QVERIFY(waitFor([&] { return signedInAs(world, kSecondEmail); }));
        QVERIFY(!openNotice(world));
        QCOMPARE(emailsOf(settle(LocalStore::readAccounts())), (QStringList{kEmail, kSecondEmail}));

        // Choosing the other account asks for its password, and signs it in with it.
        auto chosen = uitest::run(openAccountPassword(world.seams, world.stage->nav->current()->page(), kEmail));
        AuthPage *ask = nullptr;
        QVERIFY(waitFor([&] {
            Route *r = world.stage->nav->current();
            ask = r ? qobject_cast<AuthPage *>(r->page()) : nullptr;
            return ask && ask->isVisible();
        }));
        QVERIFY(ask->addAccount());
        QCOMPARE(ask->emailField()->text(), kEmail);
        QVERIFY(ask->passwordField()->text().isEmpty());
        QVERIFY(waitFor([&] { return ask->passwordField()->edit()->hasFocus(); }));
        type(ask->passwordField(), kPassword);
        ask->agreeRow()->tapBox();
        click(ask->mainButton());
        QVERIFY(waitFor([&] { return chosen->done; }));
        QVERIFY(chosen->value && chosen->value->has_value());
        QCOMPARE((*chosen->value)->email, kEmail);
        QCOMPARE(settle(LocalStore::readActive())->email, kEmail);
        QCOMPARE(emailsOf(settle(LocalStore::readAccounts())), (QStringList{kEmail, kSecondEmail}));
        QVERIFY(!openNotice(world));
        QCOMPARE(world.secrets.asked, 1);
    }

    // The notice opens over the home screen with the keyboard on it: Return closes it.
    void returnClosesTheNotice()
    {
        World world;
        world.secrets.unusable = true;
        world.knownUser();
        auto *page = new AuthPage(world.seams, false);
        world.show(page);
        QVERIFY(waitFor([&] { return !page->booting(); }));
        type(page->emailField(), kEmail);
        type(page->passwordField(), kPassword);
        page->agreeRow()->tapBox();
        click(page->mainButton());
        JbDialog *notice = nullptr;
        QVERIFY(waitFor([&] { return (notice = openNotice(world)) != nullptr; }));
        QCOMPARE(notice->title(), L(QStringLiteral("没有记住密码")));
        QCOMPARE(notice->body(), L(kNotice));
        QVERIFY(waitFor([&] { return notice->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return !openNotice(world); }));
        QVERIFY(signedInAs(world, kEmail));
    }

private:
    static SignInRequest typed(const QString &email, const QString &password)
    {
        SignInRequest form;
        form.agreed = true;
        form.email = email;
        form.password = password;
        return form;
    }
    // What a new start of the program has: the same settings file, nothing in memory,
    // a keyring store that has not been asked yet (still without a keyring).
    static void restart(World &world)
    {
        world.stage.reset();
        settleFrames();
        resetAccountMemory();
        world.secrets = MemorySecretStore();
        world.secrets.unusable = true;
    }
    static QStringList emailsOf(const QList<SavedAccount> &list)
    {
        QStringList out;
        for (const SavedAccount &a : list)
            out << a.email;
        return out;
    }
    static bool signedInAs(World &world, const QString &email)
    {
        for (Route *r : world.stage->nav->routes())
            if (auto *home = qobject_cast<SignedInView *>(r->page()); home && home->session().email == email)
                return true;
        return false;
    }
    static JbDialog *openNotice(World &world)
    {
        for (JbDialog *d : world.stage->top.findChildren<JbDialog *>())
            if (d->scriptKind() == QLatin1String("notice") && d->isVisible())
                return d;
        return nullptr;
    }
};

ZINDLE_TEST(TestKeyringless)
#include "tst_keyringless.moc"
