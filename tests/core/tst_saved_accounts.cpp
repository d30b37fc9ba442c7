// Saved accounts and the sign-in cache over a real settings store and an in-memory
// credential store: the limit of three, replacing in place, the active account,
// migration of the older single sign-in, corrupt lists, a failing keyring, and the
// cache records.

#include "test_main.h"

#include "core/tst_http_support.h"

#include "core/clock.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

SavedAccount account(const QString &email, const QString &password = QStringLiteral("pw-1"))
{
    SavedAccount a;
    a.email = email;
    a.password = password;
    return a;
}

// Takes a temporary task and returns its result, so tests read like plain calls. The
// SlowSecretStore test uses zt::launch instead, since it has to step the clock itself while tasks
// are pending.
template <typename T> T run(QCoro::Task<T> &&task) { return zt::runToEnd(std::move(task), 5000); }

QStringList emailsOf(const QList<SavedAccount> &list)
{
    QStringList out;
    for (const SavedAccount &a : list)
        out << a.email;
    return out;
}

// Whether any plain setting holds the text.
bool settingsHold(const QString &text)
{
    // Looks inside values as well as key names, so a password buried in the stored account list is
    // found too. The secrets searched for are plain letters, digits and hyphens, which JSON does
    // not escape.
    for (const QString &key : LocalStore::allKeys()) {
        if (LocalStore::getString(key).value_or(QString()).contains(text))
            return true;
        if (key.contains(text))
            return true;
    }
    return false;
}

// A credential store whose every call waits on the clock, so that operations interleave.
class SlowSecretStore : public MemorySecretStore {
protected:
    // The name is taken by value because the coroutine is suspended in sleepMs before using it; a
    // reference could outlive the caller's string. Sleeping first lets another task start in the
    // middle of a store operation.
    QCoro::Task<Reply> readEntry(QString name) override
    {
        co_await sleepMs(10);
        co_return co_await MemorySecretStore::readEntry(name);
    }
    QCoro::Task<Reply> writeEntry(QString name, QString secret) override
    {
        co_await sleepMs(10);
        co_return co_await MemorySecretStore::writeEntry(name, secret);
    }
    QCoro::Task<Reply> removeEntry(QString name) override
    {
        co_await sleepMs(10);
        co_return co_await MemorySecretStore::removeEntry(name);
    }
};

const QString kAccounts = QString::fromLatin1(keys::accounts);
const QString kActive = QString::fromLatin1(keys::active);
const QString kLegacyEmail = QString::fromLatin1(keys::legacyEmail);
const QString kLegacyPassword = QString::fromLatin1(keys::legacyPassword);

} // namespace

// Three places matter here: plain settings in LocalStore, secrets in m_secrets, and what the
// account code holds in memory for the current run. resetAccountMemory clears the third alone and
// so stands in for a program restart; what is read afterwards must come from the other two.
class TestSavedAccounts : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The growing round number
    // gives settings-1.sqlite, settings-2.sqlite and so on, so rows of one test do not share
    // settings either.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_round));
        LocalStore::openAt(m_path);
        // Assigning a new value resets the entries, the failure switches and the asked counter but
        // keeps the address, so an installed pointer stays valid. Some tests do the same midway to
        // begin with a fresh store.
        m_secrets = MemorySecretStore();
        installSecretStore(&m_secrets);
        resetAccountMemory();
    }
    // Runs after a failed test as well. Tests that install a VirtualClock from their own stack
    // leave its removal to this step, so it must stay even where a test seems to tidy up itself.
    void cleanup()
    {
        Clock::install(nullptr);
        installSecretStore(nullptr);
        resetAccountMemory();
        LocalStore::close();
    }

    void limitOfThreeAndReplacingInPlace()
    {
        // A null result means saved; otherwise the value is the message for the user. Each save
        // also makes its account the active one, which is why c is active after the refusal.
        for (const char *e : {"a@x.test", "b@x.test", "c@x.test"})
            QCOMPARE(run(LocalStore::saveAccount(account(QString::fromLatin1(e)))), std::nullopt);
        // The raw stored text is kept to show that the refused fourth save rewrote nothing, not
        // even the order.
        const QString listBefore = *LocalStore::getString(kAccounts);

        const auto refused = run(LocalStore::saveAccount(account(QStringLiteral("d@x.test"))));
        QCOMPARE(refused, std::optional<QString>(L(QStringLiteral("最多同时登录 %s 个账号"), 3)));
        QCOMPARE(*LocalStore::getString(kAccounts), listBefore);
        QCOMPARE(*LocalStore::getString(kActive), QStringLiteral("c@x.test"));

        // Saving one of the three again, with a new password, keeps its place and makes it active.
        SavedAccount b = account(QStringLiteral("b@x.test"), QStringLiteral("new-pw"));
        b.nickname = QStringLiteral("Bee");
        QCOMPARE(run(LocalStore::saveAccount(b)), std::nullopt);
        const QList<SavedAccount> list = run(LocalStore::readAccounts());
        QCOMPARE(emailsOf(list), (QStringList{"a@x.test", "b@x.test", "c@x.test"}));
        QCOMPARE(list.at(1).password, QStringLiteral("new-pw"));
        QCOMPARE(list.at(1).title(), QStringLiteral("Bee"));
        QCOMPARE(run(LocalStore::readActive())->email, QStringLiteral("b@x.test"));
        // The older e-mail key follows the active account, while the password goes to the
        // protected entry named by prefix and e-mail. Neither the new password nor the one it
        // replaced may turn up in plain settings.
        QCOMPARE(*LocalStore::getString(kLegacyEmail), QStringLiteral("b@x.test"));
        QCOMPARE(m_secrets.entries.value(QStringLiteral("zindle.account.b@x.test")), QStringLiteral("new-pw"));
        QVERIFY(!settingsHold(QStringLiteral("new-pw")));
        QVERIFY(!settingsHold(QStringLiteral("pw-1")));
    }

    void saveNeedsEmailAndPassword_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("blank e-mail") << "   " << "pw";
        QTest::newRow("empty password") << "a@x.test" << "";
    }
    void saveNeedsEmailAndPassword()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QCOMPARE(run(LocalStore::saveAccount(account(email, password))),
                 std::optional<QString>(L(QStringLiteral("请填写邮箱和密码"))));
        // The refusal must come before the first write: the settings are fresh, so the key could
        // exist only if this save had made it.
        QVERIFY(!LocalStore::contains(kAccounts));
    }

    void emailIsTrimmedAndCaseKeepsEntriesApart()
    {
        QCOMPARE(run(LocalStore::saveAccount(account(QStringLiteral("  Mia@X.test  ")))), std::nullopt);
        QCOMPARE(run(LocalStore::saveAccount(account(QStringLiteral("mia@x.test")))), std::nullopt);
        const auto list = run(LocalStore::readAccounts());
        QCOMPARE(emailsOf(list), (QStringList{"Mia@X.test", "mia@x.test"}));
        QCOMPARE(LocalStore::sessionKey(QStringLiteral(" Mia@X.test ")), LocalStore::sessionKey(QStringLiteral("mia@x.test")));
        QCOMPARE(LocalStore::sessionKey(QStringLiteral("Mia@X.test")), QStringLiteral("zindle.session.mia@x.test"));
    }

    void unreadAndProfileKeepTheRest()
    {
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"))));
        run(LocalStore::saveAccount(account(QStringLiteral("b@x.test"))));
        // An unread count of -5 is held at 0, a nickname of two spaces counts as blank, so title
        // falls back to the e-mail, and a count for an unknown address adds no entry. None of
        // these calls may touch the password or the active account.
        run(LocalStore::setUnread(QStringLiteral("a@x.test"), -5));
        run(LocalStore::rememberProfile(QStringLiteral("a@x.test"), QStringLiteral("https://f/1.png"),
                                        QStringLiteral("  "), QStringLiteral("u-a")));
        run(LocalStore::setUnread(QStringLiteral("nobody@x.test"), 9));
        auto list = run(LocalStore::readAccounts());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).unread, 0);
        QCOMPARE(list.at(0).userID, QStringLiteral("u-a"));
        QCOMPARE(list.at(0).faceURL, QStringLiteral("https://f/1.png"));
        QCOMPARE(list.at(0).title(), QStringLiteral("a@x.test")); // blank nickname
        QCOMPARE(list.at(0).password, QStringLiteral("pw-1"));
        run(LocalStore::setUnread(QStringLiteral("a@x.test"), 7));
        QCOMPARE(run(LocalStore::readAccounts()).at(0).unread, 7);
        QCOMPARE(run(LocalStore::readActive())->email, QStringLiteral("b@x.test")); // unchanged
    }

    void removingAccounts()
    {
        for (const char *e : {"a@x.test", "b@x.test", "c@x.test"})
            run(LocalStore::saveAccount(account(QString::fromLatin1(e))));
        // c was saved last and so is active. Its session is stored to show that removeAccount
        // deletes the cache along with the password, whereas forgetAccount in the next test leaves
        // it.
        run(LocalStore::saveSession(QStringLiteral("c@x.test"), QStringLiteral("ct"), QStringLiteral("it"),
                                    QStringLiteral("s"), QStringLiteral("u-c")));

        // The active one of three: the first of the remaining two becomes active.
        auto next = run(LocalStore::removeAccount(QStringLiteral("c@x.test")));
        QCOMPARE(next->email, QStringLiteral("a@x.test"));
        QCOMPARE(*LocalStore::getString(kActive), QStringLiteral("a@x.test"));
        QCOMPARE(run(LocalStore::readSession(QStringLiteral("c@x.test"))), std::nullopt);
        QVERIFY(!m_secrets.entries.contains(QStringLiteral("zindle.account.c@x.test")));

        // One that is not active also hands the active role to the first remaining one.
        run(LocalStore::saveAccount(account(QStringLiteral("b@x.test"))));
        next = run(LocalStore::removeAccount(QStringLiteral("a@x.test")));
        QCOMPARE(next->email, QStringLiteral("b@x.test"));
        QCOMPARE(*LocalStore::getString(kActive), QStringLiteral("b@x.test"));

        // The last one: no active account remains.
        next = run(LocalStore::removeAccount(QStringLiteral("b@x.test")));
        QCOMPARE(next, std::nullopt);
        QVERIFY(!LocalStore::contains(kActive));
        // The older e-mail key has to go as well, since readLogin must find nothing. The empty
        // secret store below shows that no password or session of the three stayed behind.
        QVERIFY(!LocalStore::contains(kLegacyEmail));
        QCOMPARE(run(LocalStore::readActive()), std::nullopt);
        QCOMPARE(run(LocalStore::readLogin()), std::nullopt);
        QVERIFY(m_secrets.entries.isEmpty());
    }

    void forgettingAnAccount()
    {
        for (const char *e : {"a@x.test", "b@x.test", "c@x.test"})
            run(LocalStore::saveAccount(account(QString::fromLatin1(e))));
        run(LocalStore::saveSession(QStringLiteral("a@x.test"), {}, QStringLiteral("it"), {}, QStringLiteral("u")));
        run(LocalStore::forgetAccount(QStringLiteral("a@x.test")));
        // Forgetting an inactive account leaves the active one alone, so c stays; forgetting c
        // itself then passes the role to the first one left, b.
        QCOMPARE(run(LocalStore::readActive())->email, QStringLiteral("c@x.test"));
        QVERIFY(run(LocalStore::readSession(QStringLiteral("a@x.test")))); // the cache stays
        run(LocalStore::forgetAccount(QStringLiteral("c@x.test")));
        QCOMPARE(run(LocalStore::readActive())->email, QStringLiteral("b@x.test"));
        QCOMPARE(emailsOf(run(LocalStore::readAccounts())), QStringList{"b@x.test"});
    }

    void activeNamingAMissingAccountGivesTheFirst()
    {
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"), QStringLiteral("pa"))));
        run(LocalStore::saveAccount(account(QStringLiteral("b@x.test"), QStringLiteral("pb"))));
        // Writes the key directly to name an address that was not saved. readLogin must follow the
        // same fallback as readActive, so the pair below carries the password of a, not of b.
        LocalStore::setString(kActive, QStringLiteral("gone@x.test"));
        QCOMPARE(run(LocalStore::readActive())->email, QStringLiteral("a@x.test"));
        QCOMPARE(run(LocalStore::readLogin()), std::make_optional(std::make_pair(QStringLiteral("a@x.test"), QStringLiteral("pa"))));
    }

    void legacySingleSignInMovesIntoTheList()
    {
        // Reading the list is enough to trigger the move: the address is trimmed and made active,
        // the password goes to the protected store, and its plain key is removed.
        LocalStore::setString(kLegacyEmail, QStringLiteral(" old@x.test "));
        LocalStore::setString(kLegacyPassword, QStringLiteral("old-pw"));
        const auto list = run(LocalStore::readAccounts());
        QCOMPARE(emailsOf(list), QStringList{"old@x.test"});
        QCOMPARE(list.first().password, QStringLiteral("old-pw"));
        QCOMPARE(list.first().unread, 0);
        QVERIFY(!LocalStore::contains(kLegacyPassword));
        QCOMPARE(*LocalStore::getString(kActive), QStringLiteral("old@x.test"));
        QCOMPARE(m_secrets.entries.value(QStringLiteral("zindle.account.old@x.test")), QStringLiteral("old-pw"));
        QVERIFY(!settingsHold(QStringLiteral("old-pw")));
        // A later run reads it from the list.
        resetAccountMemory();
        QCOMPARE(run(LocalStore::readActive())->password, QStringLiteral("old-pw"));
    }

    void plainPasswordFieldMovesToProtectedStorage()
    {
        // Two of the four elements survive. An unread count given as the text "4" reads as 4, and
        // the bare number 7 is skipped without ending the read of those after it.
        LocalStore::setString(kAccounts, QStringLiteral(
            R"([{"email":"a@x.test","password":"plain-pw","unread":"4"},7,{"email":"b@x.test"},{"email":"","password":"x"}])"));
        LocalStore::setString(kActive, QStringLiteral("a@x.test"));
        const auto list = run(LocalStore::readAccounts());
        // b has neither a field nor a protected password: listed, its password to be
        // asked for; the empty e-mail is left out.
        QCOMPARE(emailsOf(list), (QStringList{"a@x.test", "b@x.test"}));
        QVERIFY(list.at(1).needsPassword());
        QCOMPARE(list.first().password, QStringLiteral("plain-pw"));
        QCOMPARE(list.first().unread, 4);
        // The stored list must have been rewritten without the password field; copying the value
        // to the protected store alone would leave a plain copy behind.
        QVERIFY(!settingsHold(QStringLiteral("plain-pw")));
        QCOMPARE(m_secrets.entries.value(QStringLiteral("zindle.account.a@x.test")), QStringLiteral("plain-pw"));
        QCOMPARE(*LocalStore::getString(kActive), QStringLiteral("a@x.test"));
    }

    void corruptListReadsEmptyAndSignInCanStillBeSaved_data()
    {
        QTest::addColumn<QString>("stored");
        // One row is cut off in the middle, the other is valid JSON of the wrong kind: a single
        // object that looks like an account. Both read as no accounts.
        QTest::newRow("not json") << "[{\"email\":";
        QTest::newRow("not a list") << "{\"email\":\"a@x.test\"}";
    }
    void corruptListReadsEmptyAndSignInCanStillBeSaved()
    {
        QFETCH(QString, stored);
        LocalStore::setString(kAccounts, stored);
        QCOMPARE(run(LocalStore::readAccounts()).size(), 0);
        // The save must replace the unreadable text instead of failing on it, or a corrupt list
        // would block signing in for good.
        QCOMPARE(run(LocalStore::saveAccount(account(QStringLiteral("new@x.test")))), std::nullopt);
        QCOMPARE(emailsOf(run(LocalStore::readAccounts())), QStringList{"new@x.test"});
    }

    void corruptListStillLetsTheLegacySignInMigrate()
    {
        LocalStore::setString(kAccounts, QStringLiteral("not json at all"));
        LocalStore::setString(kLegacyEmail, QStringLiteral("old@x.test"));
        LocalStore::setString(kLegacyPassword, QStringLiteral("old-pw"));
        QCOMPARE(emailsOf(run(LocalStore::readAccounts())), QStringList{"old@x.test"});
    }

    void failingKeyringNeverLeaksThePassword()
    {
        m_secrets.failWrites = true;
        // A failing keyring does not fail the save: the password is held in memory for this run,
        // and the settings list the account without it.
        QCOMPARE(run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"), QStringLiteral("secret-1")))),
                 std::nullopt);
        run(LocalStore::saveSession(QStringLiteral("a@x.test"), QStringLiteral("chat-tok"), QStringLiteral("im-tok"),
                                    QStringLiteral("sess"), QStringLiteral("u-a")));
        QVERIFY(!settingsHold(QStringLiteral("secret-1")));
        QVERIFY(!settingsHold(QStringLiteral("im-tok")));
        QVERIFY(m_secrets.entries.isEmpty());
        // Kept for this run: switching accounts and resuming still work.
        QCOMPARE(run(LocalStore::readActive())->password, QStringLiteral("secret-1"));
        QCOMPARE(run(LocalStore::readSession(QStringLiteral("a@x.test")))->imToken, QStringLiteral("im-tok"));
        // A new run has no password: the entry stays, and its password is asked for.
        resetAccountMemory();
        const QList<SavedAccount> later = run(LocalStore::readAccounts());
        QCOMPARE(emailsOf(later), QStringList{"a@x.test"});
        QVERIFY(later.at(0).needsPassword());
        QCOMPARE(run(LocalStore::readSession(QStringLiteral("a@x.test"))), std::nullopt);
        // Once the keyring works again, the next save stores it.
        m_secrets.failWrites = false;
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"), QStringLiteral("secret-1"))));
        // Memory is cleared again so that the password below can only come from the protected
        // store, not from the save just made.
        resetAccountMemory();
        QCOMPARE(run(LocalStore::readActive())->password, QStringLiteral("secret-1"));
    }

    void unreadableKeyringEntryCountsAsNoPassword()
    {
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"))));
        resetAccountMemory();
        // The password was stored properly; only the reads fail. The account must still be listed,
        // as if no password had been stored for it.
        m_secrets.failReads = true;
        const QList<SavedAccount> list = run(LocalStore::readAccounts());
        QCOMPARE(emailsOf(list), QStringList{"a@x.test"});
        QVERIFY(list.at(0).needsPassword());
    }

    // Without a keyring the list keeps every account across runs, the keyring is asked
    // once per run however often the list is written, and nothing secret is stored.
    void noKeyringKeepsEveryAccountAndIsAskedOncePerRun()
    {
        m_secrets.unusable = true;
        for (const char *e : {"a@x.test", "b@x.test"})
            QCOMPARE(run(LocalStore::saveAccount(account(QString::fromLatin1(e), QStringLiteral("secret-1")))),
                     std::nullopt);
        run(LocalStore::setUnread(QStringLiteral("a@x.test"), 4));
        run(LocalStore::saveSession(QStringLiteral("b@x.test"), QStringLiteral("chat-tok"), QStringLiteral("im-tok"),
                                    QStringLiteral("sess"), QStringLiteral("u-b")));
        // Two saves, an unread change and a session write add up to one question: the first
        // failure is remembered for the run, and later calls skip the keyring.
        QCOMPARE(m_secrets.asked, 1);
        QVERIFY(!settingsHold(QStringLiteral("secret-1")));
        QVERIFY(!settingsHold(QStringLiteral("im-tok")));
        // This run still has the passwords.
        QCOMPARE(run(LocalStore::readActive())->password, QStringLiteral("secret-1"));

        resetAccountMemory();
        // The fresh object sets asked back to 0, so the check at the end counts this second run
        // alone. resetAccountMemory has dropped the remembered failure, so the keyring is asked
        // once more.
        m_secrets = MemorySecretStore();
        m_secrets.unusable = true;
        const QList<SavedAccount> later = run(LocalStore::readAccounts());
        QCOMPARE(emailsOf(later), (QStringList{"a@x.test", "b@x.test"}));
        QVERIFY(later.at(0).needsPassword() && later.at(1).needsPassword());
        QCOMPARE(later.at(0).unread, 4);
        QCOMPARE(run(LocalStore::readActive())->email, QStringLiteral("b@x.test"));
        // Signing one in again keeps the other.
        QCOMPARE(run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"), QStringLiteral("secret-1")))),
                 std::nullopt);
        QCOMPARE(emailsOf(run(LocalStore::readAccounts())), (QStringList{"a@x.test", "b@x.test"}));
        QCOMPARE(m_secrets.asked, 1);
    }

    // The user is told once on this device that passwords are not remembered; after a
    // password was stored again, a later loss is told again.
    void keyringFailureIsToldOncePerDevice()
    {
        m_secrets.unusable = true;
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"))));
        // Taking the notice also marks it as told, so the second call gives false.
        QVERIFY(takeUntoldKeyringFailure());
        QVERIFY(!takeUntoldKeyringFailure());
        m_secrets = MemorySecretStore();
        m_secrets.unusable = true;
        // Memory and secret store are both new here, yet the failure is not told again: the mark
        // has to live in the settings, the one place that carries over.
        resetAccountMemory();
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"))));
        QVERIFY(!takeUntoldKeyringFailure());
        // A keyring again: the password is stored; losing it later is told anew.
        m_secrets = MemorySecretStore();
        resetAccountMemory();
        // A save that reaches the keyring clears the mark and leaves no failure to report, so the
        // next loss counts as new.
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"))));
        QVERIFY(!takeUntoldKeyringFailure());
        m_secrets = MemorySecretStore();
        m_secrets.unusable = true;
        resetAccountMemory();
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"), QStringLiteral("pw-2"))));
        QVERIFY(takeUntoldKeyringFailure());
    }

    void signInCacheRecords_data()
    {
        // A record is usable when it is an object with a userID and a non-empty imToken. chatToken
        // and mvSession may be missing, and an at given as text reads as 0 without rejecting the
        // record.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("at");
        QTest::newRow("complete") << R"({"userID":"u","imToken":"i","chatToken":"c","mvSession":"s","at":123})" << true
                                  << qint64(123);
        QTest::newRow("at as text") << R"({"userID":"u","imToken":"i","at":"123"})" << true << qint64(0);
        QTest::newRow("empty imToken") << R"({"userID":"u","imToken":"","at":1})" << false << qint64(0);
        QTest::newRow("missing userID") << R"({"imToken":"i"})" << false << qint64(0);
        QTest::newRow("not an object") << R"(["u","i"])" << false << qint64(0);
        QTest::newRow("not json") << "u|i" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
    }
    void signInCacheRecords()
    {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        QFETCH(qint64, at);
        m_secrets.entries.insert(QStringLiteral("zindle.session.a@x.test"), stored);
        const auto cache = run(LocalStore::readSession(QStringLiteral("A@x.test ")));
        QCOMPARE(cache.has_value(), present);
        if (cache)
            QCOMPARE(cache->at, at);
    }

    void savingAndDroppingTheCache()
    {
        VirtualClock clock(1'700'000'000'000);
        Clock::install(&clock);
        run(LocalStore::saveSession(QStringLiteral("A@x.test"), QStringLiteral("ct"), QStringLiteral("it"),
                                    QString(), QStringLiteral("u")));
        const auto cache = run(LocalStore::readSession(QStringLiteral("a@x.test")));
        QCOMPARE(*cache, (SignInCache{1'700'000'000'000, QStringLiteral("ct"), QStringLiteral("it"), QString(),
                                      QStringLiteral("u")}));
        run(LocalStore::dropSession(QStringLiteral("a@x.test")));
        QCOMPARE(run(LocalStore::readSession(QStringLiteral("a@x.test"))), std::nullopt);
        QVERIFY(m_secrets.entries.isEmpty());
    }

    void forgetEverythingDeletesProtectedEntries()
    {
        installAccountForgetter();
        run(LocalStore::saveAccount(account(QStringLiteral("a@x.test"))));
        run(LocalStore::saveAccount(account(QStringLiteral("b@x.test"))));
        run(LocalStore::saveSession(QStringLiteral("a@x.test"), {}, QStringLiteral("it"), QStringLiteral("s"),
                                    QStringLiteral("u")));
        run(LocalStore::saveSession(QStringLiteral("gone@x.test"), {}, QStringLiteral("it"), {}, QStringLiteral("g")));
        QCOMPARE(m_secrets.entries.size(), 4);
        LocalStore::forgetEverything();
        // forgetEverything is not awaited and the protected entries may go later, so the check is
        // retried until they are gone.
        QTRY_VERIFY(m_secrets.entries.isEmpty());
        QCOMPARE(run(LocalStore::readAccounts()).size(), 0);
        QVERIFY(!LocalStore::contains(kActive));
    }

    void concurrentChangesDoNotLoseEachOther()
    {
        VirtualClock clock;
        Clock::install(&clock);
        SlowSecretStore slow;
        installSecretStore(&slow);
        // All three start before the first has finished, since store calls sleep on the clock.
        // Each change rewrites the shared list, so they have to take effect one after another:
        // otherwise one save could overwrite the other, or the unread count would find no a to
        // attach to.
        auto first = zt::launch(LocalStore::saveAccount(account(QStringLiteral("a@x.test"))));
        auto second = zt::launch(LocalStore::saveAccount(account(QStringLiteral("b@x.test"))));
        auto third = zt::launch(LocalStore::setUnread(QStringLiteral("a@x.test"), 3));
        // Time moves only when stepped, so each pass releases the sleeps that are due. The bound
        // of 100 steps, 1000 in clock time, turns a stuck task into a failed check instead of an
        // endless loop.
        for (int i = 0; i < 100 && !(first->done && second->done && third->done); ++i)
            clock.advance(10);
        QVERIFY(first->done && second->done && third->done);
        auto list = zt::launch(LocalStore::readAccounts());
        for (int i = 0; i < 100 && !list->done; ++i)
            clock.advance(10);
        QCOMPARE(emailsOf(*list->value), (QStringList{"a@x.test", "b@x.test"}));
        QCOMPARE(list->value->at(0).unread, 3);
        QCOMPARE(*LocalStore::getString(kActive), QStringLiteral("b@x.test"));
        // slow is about to go out of scope, so the installed pointer is turned back to m_secrets
        // first.
        installSecretStore(&m_secrets);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_round = 0;
    // Installed by address in init, so it is a member that outlives the single tests rather than a
    // local in each.
    MemorySecretStore m_secrets;
};

ZINDLE_TEST(TestSavedAccounts)
#include "tst_saved_accounts.moc"
