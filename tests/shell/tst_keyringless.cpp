// A system without a keyring: the real keychain store runs in a process of its own
// with no D-Bus session. Saving an account then keeps its entry without the password,
// writes nothing secret to disk, logs the keyring's reason and reports the failure
// once; the next start fills in the address. In process, the sign-in road says so once.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/auth_page.h"
#include "account/sign_in_flow.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "ui/toolkit/dialog_script.h"

#include <QDirIterator>
#include <QProcess>

using namespace mv;
using namespace shelltest;

namespace {

const char kChildFlag[] = "ZINDLE_KEYRINGLESS_CHILD";
const QString kSecret = QStringLiteral("keep-off-disk-7");

template <typename T> T settle(QCoro::Task<T> task)
{
    auto out = uitest::run(std::move(task));
    (void)waitFor([&] { return out->done; });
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
        // The keyring's own reason is in the log; the secret is not.
        QVERIFY2(out.contains("keyring: a password could not be stored"), out.constData());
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
        LocalStore::close();

        // The next start: the entry is there without a password; the address is known.
        resetAccountMemory();
        LocalStore::openAt(path);
        QVERIFY(!settle(LocalStore::readLogin()).has_value());
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::active)), std::optional<QString>(kEmail));
        QVERIFY(LocalStore::getString(QString::fromLatin1(keys::accounts)).value_or(QString()).contains(kEmail));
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
        QVERIFY(page->errorLine().isEmpty());
    }
};

ZINDLE_TEST(TestKeyringless)
#include "tst_keyringless.moc"
