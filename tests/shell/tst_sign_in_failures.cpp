// The sign-in road decides what went wrong on the failure's kind, never on its text:
// each refusal of the local service gives the same line in Chinese, English and
// Japanese, and also when the language changes after the refusal came and before the
// road decides (it asks for the account's standing in between).

#include "test_main.h"

#include "shell_fixture.h"

#include "account/sign_in_flow.h"
#include "core/lang.h"

#include <QDateTime>

using namespace mv;
using namespace shelltest;

namespace {

const QString kStanding = QStringLiteral("/svc/account/state");

QCoro::Task<std::optional<QString>> noCode() { co_return std::nullopt; }

} // namespace

class TestSignInFailures : public QObject {
    Q_OBJECT
private slots:
    void init() { m_world = std::make_unique<World>(); }
    void cleanup()
    {
        m_world.reset();
        mvApplyLang(MvLang::zh);
    }

    void decidedOnTheKind_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("failedIn");
        QTest::addColumn<int>("decidedIn");
        QTest::addColumn<QString>("line");
        const QList<std::pair<const char *, const char *>> scenarios{
            {"wrong password", "邮箱或密码不对，请再试一次"},
            {"unknown address", "没有这个账号，要先注册"},
            {"new device, code not given", "这台设备第一次登录这个账号，需要邮箱验证码。"},
            {"new device, nobody to ask", "这台设备第一次登录这个账号，需要邮箱验证码。"},
            {"remembered, new device, code not given", "登录已过期，请重新输入邮箱和密码"},
        };
        const QList<std::pair<MvLang, MvLang>> langs{
            {MvLang::zh, MvLang::zh}, {MvLang::en, MvLang::en}, {MvLang::ja, MvLang::ja},
            {MvLang::zh, MvLang::en}, {MvLang::en, MvLang::ja}, {MvLang::ja, MvLang::zh},
        };
        for (const auto &[scenario, line] : scenarios) {
            for (const auto &[failedIn, decidedIn] : langs) {
                QTest::addRow("%s, %s then %s", scenario, qPrintable(mvLangName(failedIn)),
                              qPrintable(mvLangName(decidedIn)))
                    << QString::fromUtf8(scenario) << int(failedIn) << int(decidedIn) << QString::fromUtf8(line);
            }
        }
    }
    void decidedOnTheKind()
    {
        QFETCH(QString, scenario);
        QFETCH(int, failedIn);
        QFETCH(int, decidedIn);
        QFETCH(QString, line);
        World &w = *m_world;
        VirtualClock &clock = w.useVirtualClock(QDateTime::currentMSecsSinceEpoch());
        SignInRequest form;
        form.agreed = true;
        form.email = kEmail;
        form.password = kPassword;
        SignInFlow::AskCode ask;
        bool asked = false;
        if (scenario == QLatin1String("wrong password")) {
            w.knownUser();
            form.password = QStringLiteral("wrong-pw-1");
        } else if (scenario == QLatin1String("unknown address")) {
            w.knownUser(QStringLiteral("someone@zindle.test"));
        } else {
            w.server->addUser(kEmail, kPassword, QStringLiteral("Ann"));
            form.fromMemory = scenario.startsWith(QLatin1String("remembered"));
            if (scenario.endsWith(QLatin1String("code not given")))
                ask = [&asked] {
                    asked = true;
                    return noCode();
                };
        }
        // The standing lookup after the refusal gets no answer: the language changes
        // while the road waits for it, then the lookup gives up.
        w.server->recordRequests(true);
        w.server->holdPath(kStanding);
        mvApplyLang(MvLang(failedIn));
        auto out = uitest::run(SignInFlow::run(form, ask));
        QVERIFY(waitFor([&] { return w.server->requestCount(kStanding) > 0; }));
        QVERIFY(!out->done);
        mvApplyLang(MvLang(decidedIn));
        clock.advance(10'000);
        QVERIFY(waitFor([&] { return out->done; }));
        QVERIFY(out->value);
        QVERIFY(!out->value->session);
        QVERIFY(!out->value->gone);
        QCOMPARE(out->value->error, L(line));
        QCOMPARE(asked, scenario.endsWith(QLatin1String("code not given")));
    }

private:
    std::unique_ptr<World> m_world;
};

ZINDLE_TEST(TestSignInFailures)
#include "tst_sign_in_failures.moc"
