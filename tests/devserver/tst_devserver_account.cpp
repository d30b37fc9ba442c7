// The account service: sign-in with the new-device check, mailed codes, sign-up, password
// reset and the change of e-mail address, which needs both codes of its flow.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QTest>

using namespace dstest;

// Each test function starts with a new service that holds only alice, so clock changes, used codes
// and known devices don't carry over to the next one.
class TestDevServerAccount : public ServiceTest {
    Q_OBJECT
private slots:
    void init() { QVERIFY(fresh(1)); }
    void cleanup() { h.reset(); }

    void newDeviceNeedsMailedCode()
    {
        // The password is right, yet the call is refused because this device hasn't signed in
        // before and no code was sent along.
        Reply r = login(alice.email, alice.password, QStringLiteral("device-A"));
        QCOMPARE(r.errMsg(), QStringLiteral("mvnewdevice"));
        QVERIFY(r.errCode() != 0);

        // In these tests a code with usedFor 2 goes to an address that has an account, for
        // sign-in, password reset or leaving the address; usedFor 1 goes to a free address.
        QCOMPARE(sendCode(alice.email, 2).errCode(), 0);
        // The test controls hand over the code directly, so no mail has to be read.
        const QString code = h->server.lastMailedCode(alice.email);
        QCOMPARE(code.size(), 6);
        // The blanks around the code check that the service ignores them, as when a user pastes
        // it.
        r = login(alice.email, alice.password, QStringLiteral("device-A"), QStringLiteral("  ") + code + QStringLiteral(" "));
        QCOMPARE(r.errCode(), 0);
        QCOMPARE(text(r.data(), "userID"), alice.userID);
        // Both tokens are needed because the two APIs don't share one: the IM calls take imToken,
        // while the account update takes chatToken and refuses the other.
        QVERIFY(!text(r.data(), "imToken").isEmpty());
        QVERIFY(!text(r.data(), "chatToken").isEmpty());
        QVERIFY(r.data().contains("mvSession"));

        // The device is known from now on; another device still is not.
        QCOMPARE(login(alice.email, alice.password, QStringLiteral("device-A")).errCode(), 0);
        QCOMPARE(login(alice.email, alice.password, QStringLiteral("device-B")).errMsg(), QStringLiteral("mvnewdevice"));
        // A code works once.
        QCOMPARE(login(alice.email, alice.password, QStringLiteral("device-B"), code).errMsg(),
                 QStringLiteral("ErrVerifyCodeUsed"));
        // The new token works on the IM API.
        const QString token = text(login(alice.email, alice.password, QStringLiteral("device-A")).data(), "imToken");
        // Uses the token from the sign-in reply rather than alice.token, which came from
        // issueToken().
        QCOMPARE(h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(alice.userID)}}, token).errCode(), 0);
    }

    void loginRefusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        QTest::newRow("wrong password") << QStringLiteral("alice@test.example") << QStringLiteral("nope-nope") << QStringLiteral("ErrPassword");
        QTest::newRow("unknown address") << QStringLiteral("nobody@test.example") << QStringLiteral("whatever") << QStringLiteral("ErrAccountNotFound");
        // An empty name means that no error is expected: the address must match whatever its case,
        // so this row signs in.
        QTest::newRow("address in capitals") << QStringLiteral("ALICE@test.example") << QStringLiteral("Pass-alice") << QString();
    }
    void loginRefusals()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, name);
        // Without this the row that should succeed would stop at the new-device check.
        h->server.markDeviceKnown(alice.userID, QStringLiteral("dev"));
        const Reply r = login(email, password, QStringLiteral("dev"));
        QCOMPARE(r.errMsg(), name);
        // A wrong password never reveals the device check.
        QVERIFY(r.errMsg() != QLatin1String("mvnewdevice"));
    }

    void wrongCodesUseUpTheCode()
    {
        QCOMPARE(sendCode(alice.email, 2).errCode(), 0);
        const QString code = h->server.lastMailedCode(alice.email);
        // Picks a code that can't be the right one by chance: if the mailed code happens to be
        // 000000, 111111 is tried instead.
        const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        // All five tries, the fifth included, answer with a mismatch; only the sixth call, with
        // the right code, finds it expired.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login(alice.email, alice.password, QStringLiteral("d"), wrong).errMsg(), QStringLiteral("ErrVerifyCodeNotMatch"));
        // After five wrong tries even the right code is dead.
        QCOMPARE(login(alice.email, alice.password, QStringLiteral("d"), code).errMsg(), QStringLiteral("ErrVerifyCodeExpired"));
    }

    void codeSendRules()
    {
        QCOMPARE(sendCode(alice.email, 2).errCode(), 0);
        // The second request comes with no time passed on the service's clock, so it falls inside
        // the resend interval.
        QCOMPARE(sendCode(alice.email, 2).errMsg(), QStringLiteral("ErrVerifyCodeSendFrequently"));
        // Moves the service's clock instead of waiting; 61 seconds is just past the interval.
        h->server.advanceTime(61'000);
        QCOMPARE(sendCode(alice.email, 2).errCode(), 0);
        // Sign-up codes only for free addresses, other codes only for accounts.
        QCOMPARE(sendCode(alice.email, 1).errMsg(), QStringLiteral("DuplicateKeyError"));
        QCOMPARE(sendCode(QStringLiteral("new@test.example"), 2).errMsg(), QStringLiteral("ErrAccountNotFound"));
        // The value 3 is refused as an argument, although the address is the same as in the line
        // before.
        QCOMPARE(sendCode(QStringLiteral("new@test.example"), 3).errMsg(), QStringLiteral("ArgsError"));
        // Codes run out after ten minutes.
        QCOMPARE(sendCode(QStringLiteral("new@test.example"), 1).errCode(), 0);
        // The refused requests above didn't start the resend interval for this address, or the
        // sign-up code could not have been sent at once.
        const QString code = h->server.lastMailedCode(QStringLiteral("new@test.example"));
        // Eleven minutes is 660,000 ms, one minute past the lifetime of the code.
        h->server.advanceTime(11 * 60'000);
        QCOMPARE(verify(QStringLiteral("new@test.example"), 1, code).errMsg(), QStringLiteral("ErrVerifyCodeExpired"));
    }

    void registerThenSignIn()
    {
        // The capitals are deliberate: sign-in and lookup at the end use the lower-case form and
        // must reach the same account.
        const QString email = QStringLiteral("Dora@Test.example");
        QCOMPARE(sendCode(email, 1).errCode(), 0);
        const QString code = h->server.lastMailedCode(email);
        const json::object body{{"verifyCode", jstr(code)}, {"platform", 5}, {"autoLogin", true},
                                {"user", json::object{{"nickname", "Dora"}, {"email", jstr(email)}, {"password", "secret-1"}}}};
        // The device header on this call is what makes dev-D known for the sign-in below. The same
        // body, with its used code, is sent again later and must fail on the address, not on the
        // code.
        Reply r = h->call(QStringLiteral("/chat/account/register"), body, {}, {{"X-Mv-Device", "dev-D"}});
        QCOMPARE(r.errCode(), 0);
        const QString userID = text(r.data(), "userID");
        QVERIFY(!userID.isEmpty());
        QVERIFY(!text(r.data(), "imToken").isEmpty());
        // Registering again with the same address is refused; the device that registered is known.
        QCOMPARE(h->call(QStringLiteral("/chat/account/register"), body).errMsg(), QStringLiteral("DuplicateKeyError"));
        QCOMPARE(login(QStringLiteral("dora@test.example"), QStringLiteral("secret-1"), QStringLiteral("dev-D")).errCode(), 0);
        QCOMPARE(h->server.userIdOf(QStringLiteral("dora@test.example")), userID);
    }

    void passwordReset()
    {
        h->server.markDeviceKnown(alice.userID, QStringLiteral("dev"));
        QCOMPARE(sendCode(alice.email, 2).errCode(), 0);
        const QString code = h->server.lastMailedCode(alice.email);
        // Every call sends the same mailed code and only the password changes, so the results show
        // when the code is used up.
        const auto reset = [&](const QString &password) {
            return h->call(QStringLiteral("/chat/account/password/reset"),
                           {{"email", jstr(alice.email)}, {"password", jstr(password)}, {"verifyCode", jstr(code)}, {"platform", 5}});
        };
        // The refusal for a short password must leave the code unused, because the next line
        // succeeds with it.
        QCOMPARE(reset(QStringLiteral("short")).errMsg(), QStringLiteral("ArgsError"));
        QCOMPARE(reset(QStringLiteral("brand-new-1")).errCode(), 0);
        QCOMPARE(login(alice.email, alice.password, QStringLiteral("dev")).errMsg(), QStringLiteral("ErrPassword"));
        // The device stays known after the reset, so the new password is enough and no further
        // code is asked for.
        QCOMPARE(login(alice.email, QStringLiteral("brand-new-1"), QStringLiteral("dev")).errCode(), 0);
        // num() reads the value as a number or a string; its fallback of -999 fails the
        // comparison, so a wrong kind isn't accepted.
        QVERIFY(num(h->get(QStringLiteral("/svc/account/state?userID=") + alice.userID).data().at("reset")) > 0);
        // This password is long enough, so the used code is the only reason left to refuse.
        QCOMPARE(reset(QStringLiteral("another-1")).errMsg(), QStringLiteral("ErrVerifyCodeUsed"));
    }

    // The change of address is accepted only when both codes of its flow were verified
    // for this account moments before.
    void emailChangeNeedsBothCodes_data()
    {
        QTest::addColumn<bool>("verifyCurrent");
        QTest::addColumn<bool>("verifyNew");
        QTest::addColumn<qint64>("waitMs");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("neither") << false << false << qint64(0) << false;
        QTest::newRow("only current") << true << false << qint64(0) << false;
        QTest::newRow("only new") << false << true << qint64(0) << false;
        QTest::newRow("both") << true << true << qint64(0) << true;
        // Both codes are verified in time here; what has aged by eleven minutes is the
        // verification itself.
        QTest::newRow("both, long ago") << true << true << qint64(11 * 60'000) << false;
    }
    void emailChangeNeedsBothCodes()
    {
        QFETCH(bool, verifyCurrent);
        QFETCH(bool, verifyNew);
        QFETCH(qint64, waitMs);
        QFETCH(bool, accepted);
        h->server.markDeviceKnown(alice.userID, QStringLiteral("dev"));
        // The update call below needs the chat token, which only a sign-in gives; the account's
        // own token is of the other kind.
        const QString chatToken = text(login(alice.email, alice.password, QStringLiteral("dev")).data(), "chatToken");
        const QString newEmail = QStringLiteral("alice2@test.example");
        QCOMPARE(sendCode(alice.email, 2).errCode(), 0);
        const QString currentCode = h->server.lastMailedCode(alice.email);
        // Goes to another address than the code before it, so the resend interval doesn't get in
        // the way. Both codes are sent in every row, and only the verified ones differ.
        QCOMPARE(sendCode(newEmail, 1).errCode(), 0);
        const QString newCode = h->server.lastMailedCode(newEmail);
        if (verifyCurrent)
            QCOMPARE(verify(alice.email, 2, currentCode).errCode(), 0);
        if (verifyNew)
            QCOMPARE(verify(newEmail, 1, newCode).errCode(), 0);
        // Comes after the verifications, so the wait ages them and not the unused codes; rows with
        // 0 leave the clock alone.
        h->server.advanceTime(waitMs);
        // The request carries no codes, so the service has to rely on the verifications it
        // remembers.
        const Reply r = h->call(QStringLiteral("/chat/user/update"), {{"userID", jstr(alice.userID)}, {"email", jstr(newEmail)}}, chatToken);
        QCOMPARE(r.errCode() == 0, accepted);
        // Together with the next line this shows that the address moved completely or not at all;
        // userIdOf() gives an empty string for a free address.
        QCOMPARE(h->server.userIdOf(newEmail), accepted ? alice.userID : QString());
        QCOMPARE(h->server.userIdOf(alice.email), accepted ? QString() : alice.userID);
    }

    void emailChangeOnlyForOwnAccount()
    {
        // A local account that hides the fixture's bob, which init() leaves empty because it makes
        // only alice.
        const Account bob = h->account(QStringLiteral("bob"));
        h->server.markDeviceKnown(alice.userID, QStringLiteral("dev"));
        const QString chatToken = text(login(alice.email, alice.password, QStringLiteral("dev")).data(), "chatToken");
        // Naming another user, or using the IM token, is refused.
        QCOMPARE(h->call(QStringLiteral("/chat/user/update"), {{"userID", jstr(bob.userID)}, {"email", "x@test.example"}}, chatToken).errCode(), 1002);
        // Here the user is alice herself, so the kind of token is the reason for the refusal, with
        // a code different from the one for naming another user.
        QCOMPARE(h->call(QStringLiteral("/chat/user/update"), {{"userID", jstr(alice.userID)}, {"email", "x@test.example"}}, alice.token).errCode(), 1502);
    }

private:
    Reply login(const QString &email, const QString &password, const QString &device, const QString &code = {})
    {
        json::object body{{"email", jstr(email)}, {"password", jstr(password)}, {"platform", 5}, {"deviceCheck", true}};
        // The field is left out when there is no code, so the request is a plain sign-in and not
        // one with an empty code.
        if (!code.isEmpty())
            body["verifyCode"] = jstr(code);
        return h->call(QStringLiteral("/chat/account/login"), body, {}, {{"X-Mv-Device", device.toLatin1()}});
    }
    Reply sendCode(const QString &email, int usedFor)
    {
        return h->call(QStringLiteral("/chat/account/code/send"), {{"usedFor", usedFor}, {"email", jstr(email)}, {"platform", 5}});
    }
    Reply verify(const QString &email, int usedFor, const QString &code)
    {
        return h->call(QStringLiteral("/chat/account/code/verify"),
                       {{"usedFor", usedFor}, {"email", jstr(email)}, {"verifyCode", jstr(code)}, {"platform", 5}});
    }

};

ZINDLE_TEST(TestDevServerAccount)
#include "tst_devserver_account.moc"
