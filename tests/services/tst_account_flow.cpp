// Sign-in, sign-up, codes, password reset, change of address and resume, end to end
// against the local service started in the test on a loopback port.

#include "test_main.h"

#include "core/tst_http_support.h"

#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/friendly_error.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"

#include "dev_server.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

namespace {

// Plain lower-case address without spaces, because the tests also use it as the key when they look
// up the cached session and the last mailed code.
const QString kEmail = QStringLiteral("ann@zindle.test");
const QString kPassword = QStringLiteral("secret-1");

// Starts the task and runs the event loop until it finishes or ten seconds pass; a task that is
// done at once skips the wait. The wait's own result is dropped, so a timeout comes back as an
// outcome that is not done, which failureOf reports as such.
template <typename T> std::shared_ptr<zt::Outcome<T>> settle(QCoro::Task<T> &&task)
{
    auto out = zt::launch(std::move(task));
    if (!out->done)
        (void)QTest::qWaitFor([&] { return out->done; }, 10'000);
    return out;
}

// Gives the message that tests compare with friendlyError. The done flag is tested first, so a
// timeout cannot pass for a call without an error. The last marker also covers an error of another
// type than ChatApiException, so it does not prove success by itself.
template <typename T> QString failureOf(const std::shared_ptr<zt::Outcome<T>> &out)
{
    if (!out->done)
        return QStringLiteral("<not done>");
    if (auto e = out->template errorAs<ChatApiException>())
        return e->message;
    return QStringLiteral("<no failure>");
}

} // namespace

// Qt Test uses one object for the whole class and calls init and cleanup around each test function
// and each data row, so members outlive a single test and have to be renewed there. The API root,
// the secret store, the clock and the local store are process-wide, which is why the static
// ChatApi calls need no setup of their own. Tests drive those calls, then check both ends:
// m_server for what the service holds, LocalStore for what the client kept.
class TestAccountFlow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The directory lasts as long as the test object, so the rising number gives each run its
        // own database: settings-1.sqlite, then settings-2.sqlite. Reusing a name would bring back
        // sessions cached earlier and break the checks that none is stored.
        LocalStore::openAt(m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_round)));
        // Emptied before it is installed, so no secret of the previous test is visible. The
        // installed pointer refers to this member, and cleanup takes it out again.
        m_secrets = MemorySecretStore();
        installSecretStore(&m_secrets);
        resetAccountMemory();
        m_server = std::make_unique<devserver::DevServer>();
        // Port 0 lets the system choose a free port, and a result of 0 means that listening
        // failed. The base address is read after this, once a port is bound.
        QVERIFY(m_server->listen(0) != 0);
        Endpoints::setApiRootOverride(m_server->baseUrl());
    }
    void cleanup()
    {
        // The virtual clocks are locals of the test functions that install them, so the pointer
        // must not stay in place for the next test.
        Clock::install(nullptr);
        m_server.reset();
        Endpoints::setApiRootOverride(std::nullopt);
        installSecretStore(nullptr);
        resetAccountMemory();
        LocalStore::close();
    }

    // The device is registered beforehand, so the password alone is enough. The test then compares
    // the returned session with the cached one, since resume depends on what was cached here.
    void signInOnAKnownDevice()
    {
        const QString uid = knownUser();
        auto out = settle(ChatApi::login(kEmail, kPassword));
        QVERIFY2(out->value, qPrintable(failureOf(out)));
        const Session &s = *out->value;
        QCOMPARE(s.userID, uid);
        QCOMPARE(s.email, kEmail);
        QVERIFY(!s.token.isEmpty());
        QVERIFY(!s.chatToken.isEmpty());
        QCOMPARE(ChatApi::tokenPlatform(s.token).value_or(5), 5);
        const auto cache = settle(LocalStore::readSession(kEmail));
        // Two levels are checked: the outer value says that the read finished, the inner one that
        // a session is stored for this address. The comparisons below dereference both.
        QVERIFY(cache->value && cache->value->has_value());
        QCOMPARE((*cache->value)->imToken, s.token);
        QVERIFY(!s.mvSession.isEmpty());
        QCOMPARE((*cache->value)->mvSession, s.mvSession);
    }

    void newDeviceSignsInWithTheMailedCode()
    {
        // The user is added without marking this device as known, unlike knownUser; that
        // difference alone makes the correct password insufficient.
        m_server->addUser(kEmail, kPassword, QStringLiteral("Ann"));
        auto refused = settle(ChatApi::login(kEmail, kPassword));
        QVERIFY(refused->error);
        QVERIFY2(isNewDeviceLogin(failureOf(refused)), qPrintable(failureOf(refused)));
        // A refused sign-in must leave no session behind, otherwise a later resume could start
        // from it.
        QVERIFY(!settle(LocalStore::readSession(kEmail))->value->has_value());

        QVERIFY(settle(ChatApi::sendVerifyCode(kEmail, CodePurpose::verify))->value);
        const QString code = m_server->lastMailedCode(kEmail);
        QVERIFY(!code.isEmpty());
        // Picks a code that is certain to be wrong: 000000 normally, but 111111 if the mailed code
        // happens to be 000000. The right code is accepted afterwards, so one wrong attempt does
        // not use it up.
        auto wrong = settle(ChatApi::login(kEmail, kPassword, QStringLiteral("000000") == code ? "111111" : "000000"));
        QCOMPARE(failureOf(wrong), friendlyError(QStringLiteral("ErrVerifyCodeNotMatch")));
        // The code is wrapped in spaces, as after a careless paste, and must still match.
        auto in = settle(ChatApi::login(kEmail, kPassword, QStringLiteral(" %1 ").arg(code)));
        QVERIFY2(in->value, qPrintable(failureOf(in)));
        // The device is known from now on.
        auto again = settle(ChatApi::login(kEmail, kPassword));
        QVERIFY2(again->value, qPrintable(failureOf(again)));
    }

    void signInRefusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("errorName");
        // The last column holds the service's error name, not the text shown. The test passes it
        // through friendlyError, so the rows do not depend on the wording or language of the
        // message.
        QTest::newRow("wrong password") << kEmail << "secret-2" << "ErrPassword";
        QTest::newRow("unknown account") << "nobody@zindle.test" << kPassword << "ErrAccountNotFound";
    }
    void signInRefusals()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, errorName);
        // The device is made known first, so the wrong-password row fails because of the password
        // and not because a mailed code is required.
        knownUser();
        auto out = settle(ChatApi::login(email, password));
        QCOMPARE(failureOf(out), friendlyError(errorName));
        QVERIFY(!settle(LocalStore::readSession(email))->value->has_value());
    }

    void signUpSignsTheNewAccountIn()
    {
        const QString email = QStringLiteral("neo@zindle.test");
        // The signUp purpose needs an address that has no account yet. The same request succeeds
        // here and is refused at the end of the test, once the address is registered.
        QVERIFY(settle(ChatApi::sendVerifyCode(email, CodePurpose::signUp))->value);
        const QString code = m_server->lastMailedCode(email);
        QVERIFY(!code.isEmpty());
        auto out = settle(ChatApi::registerAccount(email, QStringLiteral("Neo"), QStringLiteral("secret-9"), code));
        QVERIFY2(out->value, qPrintable(failureOf(out)));
        QCOMPARE(out->value->userID, m_server->userIdOf(email));
        // Registration itself caches a session, before any separate sign-in has run.
        QVERIFY(settle(LocalStore::readSession(email))->value->has_value());
        // Registered from this device: signing in again needs no code.
        auto in = settle(ChatApi::login(email, QStringLiteral("secret-9")));
        QVERIFY2(in->value, qPrintable(failureOf(in)));
        // The address is taken now.
        auto taken = settle(ChatApi::sendVerifyCode(email, CodePurpose::signUp));
        QCOMPARE(failureOf(taken), friendlyError(QStringLiteral("DuplicateKeyError")));
    }

    void passwordReset()
    {
        knownUser();
        QVERIFY(settle(ChatApi::sendVerifyCode(kEmail, CodePurpose::verify))->value);
        const QString code = m_server->lastMailedCode(kEmail);
        // Checking a code does not consume it: the same code is passed to resetPassword next and
        // must still work. Only the reset uses it up.
        QVERIFY(settle(ChatApi::verifyCode(code, kEmail, CodePurpose::verify))->value);
        auto reset = settle(ChatApi::resetPassword(code, kEmail, QStringLiteral("secret-new")));
        QVERIFY2(reset->value, qPrintable(failureOf(reset)));
        // Both directions matter: the old password must stop working and the new one must start.
        // The known device keeps a request for a mailed code out of the result.
        QCOMPARE(failureOf(settle(ChatApi::login(kEmail, kPassword))), friendlyError(QStringLiteral("ErrPassword")));
        QVERIFY(settle(ChatApi::login(kEmail, QStringLiteral("secret-new")))->value);
        // The code is spent.
        auto reused = settle(ChatApi::resetPassword(code, kEmail, QStringLiteral("secret-3")));
        QVERIFY(reused->error);
    }

    void changeOfAddress()
    {
        const QString uid = knownUser();
        auto in = settle(ChatApi::login(kEmail, kPassword));
        QVERIFY(in->value);
        const QString next = QStringLiteral("ann.new@zindle.test");
        // The change needs two proofs, each with its own purpose: a verify code for the present
        // address and a signUp code for the new one, which must still be free.
        QVERIFY(settle(ChatApi::sendVerifyCode(kEmail, CodePurpose::verify))->value);
        QVERIFY(settle(ChatApi::verifyCode(m_server->lastMailedCode(kEmail), kEmail, CodePurpose::verify))->value);
        QVERIFY(settle(ChatApi::sendVerifyCode(next, CodePurpose::signUp))->value);
        QVERIFY(settle(ChatApi::verifyCode(m_server->lastMailedCode(next), next, CodePurpose::signUp))->value);
        auto changed = settle(ChatApi::updateAccount(*in->value, QStringLiteral(" %1 ").arg(next)));
        QVERIFY2(changed->value, qPrintable(failureOf(changed)));
        // The account moves to the new address under the same user ID; a new ID would mean that a
        // second account had been created.
        QCOMPARE(m_server->userIdOf(next), uid);
        // Without the account-service token the change is refused.
        auto anonymous = settle(ChatApi::updateAccount(Session{uid, {}, {}, {}, in->value->mvSession}, kEmail));
        QVERIFY(anonymous->error);
    }

    void resumeUsesAFreshCacheWithoutThePassword()
    {
        // Installed before the sign-in, so the time stored with the cached session comes from this
        // clock and its age can be set exactly with advance.
        VirtualClock clock(QDateTime::currentMSecsSinceEpoch());
        Clock::install(&clock);
        knownUser();
        auto in = settle(ChatApi::login(kEmail, kPassword));
        QVERIFY(in->value);
        // Six days, 518,400,000 ms, is still inside the seven-day limit that the next test
        // reaches.
        clock.advance(6 * 86'400'000LL);
        // A wrong password proves that no sign-in request was made.
        auto resumed = settle(ChatApi::resume(kEmail, QStringLiteral("not-the-password")));
        QVERIFY2(resumed->value, qPrintable(failureOf(resumed)));
        QCOMPARE(*resumed->value, *in->value); // with the session value of that sign-in
    }

    void resumeSignsInAgainAfterSevenDays()
    {
        VirtualClock clock(QDateTime::currentMSecsSinceEpoch());
        Clock::install(&clock);
        knownUser();
        QVERIFY(settle(ChatApi::login(kEmail, kPassword))->value);
        // Exactly seven days, 604,800,000 ms, already counts as stale, so the limit itself is
        // excluded from the fresh range.
        clock.advance(7 * 86'400'000LL);
        // The wrong password serves as a probe: ErrPassword can only come back if resume gave up
        // the cache and sent a sign-in request.
        auto stale = settle(ChatApi::resume(kEmail, QStringLiteral("not-the-password")));
        QCOMPARE(failureOf(stale), friendlyError(QStringLiteral("ErrPassword")));
        auto resumed = settle(ChatApi::resume(kEmail, kPassword));
        QVERIFY2(resumed->value, qPrintable(failureOf(resumed)));
        const auto cache = settle(LocalStore::readSession(kEmail));
        // The new sign-in must also renew the stored time, or the next resume would find the cache
        // stale again.
        QCOMPARE((*cache->value)->at, clock.nowMs());
    }

    void resumeSignsInAgainWhenTheTokenIsRefused()
    {
        const QString uid = knownUser();
        // Saved just now, so the entry passes the age check and only the service's refusal of the
        // token can force a new sign-in.
        settle(LocalStore::saveSession(kEmail, QStringLiteral("chat"), QStringLiteral("not.a.token"),
                                       QStringLiteral("sess"), uid));
        auto refused = settle(ChatApi::resume(kEmail, QStringLiteral("not-the-password")));
        QCOMPARE(failureOf(refused), friendlyError(QStringLiteral("ErrPassword")));
        auto resumed = settle(ChatApi::resume(kEmail, kPassword));
        QVERIFY2(resumed->value, qPrintable(failureOf(resumed)));
        QVERIFY(resumed->value->token != QLatin1String("not.a.token"));
        // The refused token must be replaced in the cache as well, not just in the returned
        // session.
        QCOMPARE((*settle(LocalStore::readSession(kEmail))->value)->imToken, resumed->value->token);
    }

    void resumeSignsInAgainWhenTheTokenExpired()
    {
        knownUser();
        // The lifetime is in seconds while advanceTime takes milliseconds: 61,000 ms is 61 s, one
        // more than the 60 allowed. It is set before the sign-in so that the token issued there
        // gets the short life. Only the service's time moves, so the cached entry is still young
        // by the client's clock.
        m_server->setTokenLifetime(60);
        QVERIFY(settle(ChatApi::login(kEmail, kPassword))->value);
        m_server->advanceTime(61'000);
        auto refused = settle(ChatApi::resume(kEmail, QStringLiteral("not-the-password")));
        QCOMPARE(failureOf(refused), friendlyError(QStringLiteral("ErrPassword")));
    }

private:
    // The service takes a request's session value only from a sign-in of the token's
    // own account, on the IM side and on the account side alike.
    void sessionValueMustBeTheTokensAccount_data()
    {
        QTest::addColumn<QString>("value"); // "own", "other", "forged", "none"
        QTest::addColumn<bool>("accepted");
        QTest::newRow("own") << "own" << true;
        QTest::newRow("none") << "none" << true;
        QTest::newRow("another account's") << "other" << false;
        QTest::newRow("forged") << "forged" << false;
    }
    void sessionValueMustBeTheTokensAccount()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        knownUser();
        const QString other = QStringLiteral("bo@zindle.test");
        m_server->markDeviceKnown(m_server->addUser(other, kPassword, QStringLiteral("Bo")), LocalStore::deviceID());
        auto ann = settle(ChatApi::login(kEmail, kPassword));
        auto bo = settle(ChatApi::login(other, kPassword));
        QVERIFY(ann->value && bo->value);
        Session session = *ann->value;
        if (value == QLatin1String("other"))
            session.mvSession = bo->value->mvSession;
        else if (value == QLatin1String("forged"))
            session.mvSession = QStringLiteral("0a1b2c.3d4e5f");
        else if (value == QLatin1String("none"))
            session.mvSession.clear();
        json::object desk{{"userID", jstr(session.userID)}, {"active", true}};
        auto imSide = settle(ChatApi::post(Endpoints::call(QStringLiteral("/push/desk")), desk, session));
        QVERIFY(imSide->value);
        QCOMPARE(replyOk(*imSide->value), accepted);
        auto accountSide = settle(ChatApi::updateAccount(session, kEmail));
        QCOMPARE(accountSide->value.has_value(), accepted);
    }

    void oneAccountsRequestsWhileAnothersSignInWaits()
    {
        knownUser();
        const QString other = QStringLiteral("bo@zindle.test");
        m_server->markDeviceKnown(m_server->addUser(other, kPassword, QStringLiteral("Bo")), LocalStore::deviceID());
        auto ann = settle(ChatApi::login(kEmail, kPassword));
        QVERIFY(ann->value);
        m_server->recordRequests(true);
        m_server->holdPath(QStringLiteral("/chat/account/login"));
        auto bo = zt::launch(ChatApi::login(other, kPassword));
        QTRY_COMPARE(m_server->requestCount(QStringLiteral("/chat/account/login")), 1);
        // The service refuses a value of another sign-in, so each acceptance is Ann's own.
        json::object desk{{"userID", jstr(ann->value->userID)}, {"active", true}};
        auto during = settle(ChatApi::post(Endpoints::call(QStringLiteral("/push/desk")), desk, *ann->value));
        QVERIFY(during->value && replyOk(*during->value));
        QVERIFY(!bo->done);
        m_server->releasePath(QStringLiteral("/chat/account/login"));
        QTRY_VERIFY(bo->done);
        QVERIFY2(bo->value, qPrintable(failureOf(bo)));
        QVERIFY(!bo->value->mvSession.isEmpty());
        QVERIFY(bo->value->mvSession != ann->value->mvSession);
        auto after = settle(ChatApi::post(Endpoints::call(QStringLiteral("/push/desk")), desk, *ann->value));
        QVERIFY(after->value && replyOk(*after->value));
        QVERIFY(settle(ChatApi::updateAccount(*bo->value, other))->value);
    }

    // Call it after init has opened the store, because the device ID comes from LocalStore. The ID
    // registered with the service has to be the one the client signs in with, or login would ask
    // for a mailed code.
    QString knownUser()
    {
        const QString uid = m_server->addUser(kEmail, kPassword, QStringLiteral("Ann"));
        m_server->markDeviceKnown(uid, LocalStore::deviceID());
        return uid;
    }

    QTemporaryDir m_dir;
    int m_round = 0;
    MemorySecretStore m_secrets;
    // Built anew by init and destroyed by cleanup, so users, mailed codes and a shifted service
    // time do not carry over.
    std::unique_ptr<devserver::DevServer> m_server;
};

ZINDLE_TEST(TestAccountFlow)
#include "tst_account_flow.moc"
