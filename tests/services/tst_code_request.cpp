// The mail language and the guarded verification-code request: tries and time-outs of
// the language sync on virtual time, the send limits, refused addresses, and what is
// recorded when; end to end with the local service as well.

#include "test_main.h"

#include "core/tst_http_support.h"

#include "core/chat_api.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/mail_lang.h"
#include "services/account_guard.h"
#include "services/verify_code_guard.h"

#include "dev_server.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using zt::FakeHttpServer;
using zt::FakeReply;
using zt::FakeRequest;

namespace {

// Starts the task and, if it has not finished on the spot, runs the Qt event loop for up to 10 s
// of real time. Running out of time is not reported here: the outcome comes back with done still
// false, so each caller checks its value or error.
template <typename T> std::shared_ptr<zt::Outcome<T>> settle(QCoro::Task<T> &&task)
{
    auto out = zt::launch(std::move(task));
    if (!out->done)
        (void)QTest::qWaitFor([&] { return out->done; }, 10'000);
    return out;
}

// Keeps the order of arrival, so comparing the result checks both which calls were made and their
// sequence.
QStringList pathsOf(const FakeHttpServer &server)
{
    QStringList out;
    for (const FakeRequest &r : server.requests)
        out << r.path();
    return out;
}

} // namespace

// Each test points the API root at its own server and then runs the code under test against it.
// The send log lives in the settings store, which is why the store is opened anew for each test.
class TestCodeRequest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The growing number gives each test its own file: settings-1.sqlite, then
        // settings-2.sqlite. With a shared file, a send recorded by one test would put the next
        // one into the cooldown.
        LocalStore::openAt(m_dir.filePath(QStringLiteral("settings-%1.sqlite").arg(++m_round)));
        // An empty optional means no language was explicitly chosen, and cleanup() hands that
        // state back as it was.
        m_lang = mvLangExplicit() ? std::optional<MvLang>(mvLang()) : std::nullopt;
    }
    // Qt Test calls this after a failed check too, so a test that returns early still leaves no
    // override behind for the next one.
    void cleanup()
    {
        // The virtual clock is a local of the test that installs it, so the global pointer to it
        // must not outlive that test.
        Clock::install(nullptr);
        Endpoints::setApiRootOverride(std::nullopt);
        mvApplyLang(m_lang);
        LocalStore::close();
    }

    void mailLanguageNeedsAnAddress()
    {
        FakeHttpServer server;
        Endpoints::setApiRootOverride(server.origin());
        QCOMPARE(*settle(syncMailLang(QStringLiteral("not-an-address")))->value, false);
        QCOMPARE(*settle(syncMailLang(QStringLiteral("   ")))->value, false);
        // Both inputs yield false without reaching the network: the address is checked before a
        // request is built.
        QCOMPARE(server.requests.size(), 0);
    }

    void mailLanguageIsTheOneShown()
    {
        // A 204 without a body counts as success; the sync does not need JSON in the answer.
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::text("", 204); });
        Endpoints::setApiRootOverride(server.origin());
        mvApplyLang(MvLang::ja);
        QCOMPARE(*settle(syncMailLang(QStringLiteral("  Ann@X.Test ")))->value, true);
        QCOMPARE(server.requests.size(), 1);
        const FakeRequest &r = server.requests.first();
        QCOMPARE(r.path(), QStringLiteral("/svc/user-lang"));
        QCOMPARE(r.body, QByteArray(R"({"email":"ann@x.test","lang":"ja"})"));
        QVERIFY(!r.hasHeader("token"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
    }

    void mailLanguageGivesUpAfterTwoRefusals()
    {
        // The body claims errCode 0 while the status is 500, so a false result shows that the HTTP
        // status decides. No virtual clock is installed here, so the pause between the two tries
        // passes in real time.
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::json(R"({"errCode":0})", 500); });
        Endpoints::setApiRootOverride(server.origin());
        QCOMPARE(*settle(syncMailLang(QStringLiteral("a@x.test")))->value, false);
        QCOMPARE(server.requests.size(), 2);
    }

    // Traces the whole schedule in virtual time: 5,000 ms for the first try, a 200 ms pause and
    // 5,000 ms for the second, 10,200 ms in all. Each limit is approached to within 1 ms and then
    // crossed.
    void mailLanguageTimesOutTwice()
    {
        VirtualClock clock;
        Clock::install(&clock);
        FakeHttpServer server([](const FakeRequest &) { return FakeReply::hanging(); });
        Endpoints::setApiRootOverride(server.origin());
        // Launched without settle(), which would wait for a result while nobody moves the virtual
        // clock.
        auto out = zt::launch(syncMailLang(QStringLiteral("a@x.test")));
        // The first request must have arrived before the clock moves, so that the 5,000 ms are
        // counted against a try that is under way.
        QTRY_COMPARE(server.requests.size(), 1);
        clock.advance(5'000);    // first try times out
        clock.advance(199);      // the pause before the second try
        QCoreApplication::processEvents(); // the server hangs: only the clock moves this on
        QCOMPARE(server.requests.size(), 1);
        clock.advance(1);
        QTRY_COMPARE(server.requests.size(), 2);
        // One millisecond short of the second time-out the task must still be pending; the next
        // advance ends it.
        clock.advance(4'999);
        QCoreApplication::processEvents();
        QVERIFY(!out->done);
        clock.advance(1);
        QTRY_VERIFY(out->done);
        QCOMPARE(*out->value, false);
    }

    void guardRefusesWhileTheSendLogForbids()
    {
        FakeHttpServer server;
        Endpoints::setApiRootOverride(server.origin());
        // One entry in the fresh log is enough to start the cooldown, so the guarded call below
        // has to be refused.
        rememberCodeSend();
        const auto before = codeSendTimes();
        bool sent = false;
        auto out = settle(sendVerifyCodeGuarded(QStringLiteral("a@x.test"), [&]() -> QCoro::Task<void> {
            sent = true;
            co_return;
        }));
        // A refusal by the local limits has its own error type, apart from ChatApiException, and
        // carries the text that codeSendBlocked() gives.
        const auto refused = out->errorAs<CodeSendRefused>();
        QVERIFY(refused);
        QCOMPARE(refused->message, *codeSendBlocked());
        QVERIFY(!out->errorAs<ChatApiException>());
        QVERIFY(!sent);
        QCOMPARE(server.requests.size(), 0);
        // A refused attempt adds no entry, so asking again during the wait does not lengthen it.
        QCOMPARE(codeSendTimes(), before);
    }

    void guardRefusesADeletedAddress()
    {
        FakeHttpServer server([](const FakeRequest &r) {
            if (r.path() == QLatin1String("/svc/account/state"))
                return FakeReply::json(R"({"errCode":0,"data":{"status":"deleted"}})");
            return FakeReply::text("", 200);
        });
        Endpoints::setApiRootOverride(server.origin());
        bool sent = false;
        auto out = settle(sendVerifyCodeGuarded(QStringLiteral("a@x.test"), [&]() -> QCoro::Task<void> {
            sent = true;
            co_return;
        }));
        const auto e = out->errorAs<ChatApiException>();
        QVERIFY(e);
        QCOMPARE(e->message, L(QStringLiteral("这个邮箱已被限制使用。")) + AccountGuard::support());
        QCOMPARE(e->code, 0);
        QVERIFY(!sent);
        // The standing is read first and ends the call: no language sync follows, nothing is sent
        // and, as checked next, nothing is recorded.
        QCOMPARE(pathsOf(server), QStringList{"/svc/account/state"});
        QVERIFY(codeSendTimes().isEmpty());
    }

    void guardGoesOnWhenTheStandingCannotBeRead()
    {
        FakeHttpServer server([](const FakeRequest &r) {
            if (r.path() == QLatin1String("/svc/account/state"))
                return FakeReply::text("<html>", 502);
            return FakeReply::text("", 200);
        });
        Endpoints::setApiRootOverride(server.origin());
        QStringList order;
        auto out = settle(sendVerifyCodeGuarded(QStringLiteral("a@x.test"), [&]() -> QCoro::Task<void> {
            // Takes the log size from inside the send step. Were the entry written after the send,
            // this would give "0" instead of "1".
            order << QStringLiteral("send") << QString::number(codeSendTimes().size());
            co_return;
        }));
        QVERIFY(out->value);
        QCOMPARE(pathsOf(server), (QStringList{"/svc/account/state", "/svc/user-lang"}));
        QCOMPARE(order, (QStringList{"send", "1"})); // recorded before the send
    }

    void failedSendStaysRecorded()
    {
        FakeHttpServer server;
        Endpoints::setApiRootOverride(server.origin());
        auto out = settle(sendVerifyCodeGuarded(QStringLiteral("a@x.test"), []() -> QCoro::Task<void> {
            throw ChatApiException(QStringLiteral("send failed"));
            // Not reached, yet needed: it makes the lambda a coroutine, so the exception is stored
            // in the task and surfaces when it is awaited, not at the call itself.
            co_return;
        }));
        const auto e = out->errorAs<ChatApiException>();
        QVERIFY(e);
        QCOMPARE(e->message, QStringLiteral("send failed"));
        // The entry written before the send is not taken back on failure, so a failed send also
        // starts the cooldown.
        QCOMPARE(codeSendTimes().size(), 1);
        QVERIFY(codeSendBlocked());
    }

    void guardedCodeFromTheLocalService()
    {
        devserver::DevServer server;
        QVERIFY(server.listen(0));
        Endpoints::setApiRootOverride(server.baseUrl());
        const QString email = QStringLiteral("ann@zindle.test");
        const QString uid = server.addUser(email, QStringLiteral("secret-1"), QStringLiteral("Ann"));
        auto out = settle(sendVerifyCodeGuarded(email, [email]() -> QCoro::Task<void> {
            co_await ChatApi::sendVerifyCode(email, CodePurpose::verify);
        }));
        QVERIFY(out->value);
        QVERIFY(!server.lastMailedCode(email).isEmpty());

        const QString gone = QStringLiteral("gone@zindle.test");
        server.setStanding(server.addUser(gone, QStringLiteral("secret-1"), QStringLiteral("Gone")),
                           QStringLiteral("deleted"));
        // The first send has left an entry. Without this removal the second call would end in
        // CodeSendRefused for the cooldown and the standing would not be tested.
        LocalStore::removeWithPrefixes({QString::fromLatin1(keys::codeSends)});
        auto refused = settle(sendVerifyCodeGuarded(gone, [gone]() -> QCoro::Task<void> {
            co_await ChatApi::sendVerifyCode(gone, CodePurpose::verify);
        }));
        QVERIFY(refused->errorAs<ChatApiException>());
        QVERIFY(server.lastMailedCode(gone).isEmpty());
        Q_UNUSED(uid);
    }

private:
    // One directory serves all tests of the class and is deleted together with the object.
    QTemporaryDir m_dir;
    int m_round = 0;
    // The language choice found before the test, or empty if none was made.
    std::optional<MvLang> m_lang;
};

ZINDLE_TEST(TestCodeRequest)
#include "tst_code_request.moc"
