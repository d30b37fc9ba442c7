// Pictures of the shell's screens in light and dark and in several languages, written
// to build/screens (or $ZINDLE_SCREENS_DIR) for looking at them; each picture is also
// checked for being drawn at all.

#include "test_main.h"

#include "shell_fixture.h"

#include "core/tst_http_support.h"

#include "account/account_security_page.h"
#include "account/auth_page.h"
#include "account/change_email_page.h"
#include "account/new_device_sheet.h"
#include "account/password_page.h"
#include "core/chat_api.h"
#include "core/detached.h"
#include "ui/kit/form_column.h"
#include "ui/kit/mv_logo.h"
#include "shell/signed_in_view.h"
#include "update/app_update.h"
#include "update/update_bar.h"

#include <QDir>
#include <QImage>

using namespace mv;
using namespace shelltest;

class TestShellScreens : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        m_updates = std::make_unique<AppUpdate>();
    }
    void cleanup()
    {
        appThemeMode().set(ThemeMode::light);
        mvApplyLang(MvLang::zh);
        m_world.reset();
    }

    void signInPage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        for (bool dark : {false, true})
            for (MvLang lang : {MvLang::zh, MvLang::en, MvLang::ja})
                QTest::newRow(qPrintable(name(dark, lang))) << dark << int(lang);
    }
    void signInPage()
    {
        QFETCH(bool, dark);
        QFETCH(int, lang);
        setLook(dark, MvLang(lang));
        auto *page = new AuthPage(m_world->seams, false);
        m_world->show(page, QSize(1000, 760));
        QVERIFY(waitFor([&] { return !page->booting(); }));
        save(QStringLiteral("signin-%1").arg(name(dark, MvLang(lang))));
    }

    void signUpWithNotice_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("light-zh") << false << int(MvLang::zh) << QSize(1000, 860) << QString();
        QTest::newRow("dark-en") << true << int(MvLang::en) << QSize(1000, 860) << QString();
        // The program window's default and minimum sizes, with the update bar offered.
        QTest::newRow("light-en default") << false << int(MvLang::en) << QSize(1100, 760) << QStringLiteral("-default");
        QTest::newRow("light-en minimum") << false << int(MvLang::en) << QSize(420, 560) << QStringLiteral("-minimum");
    }
    void signUpWithNotice()
    {
        QFETCH(bool, dark);
        QFETCH(int, lang);
        QFETCH(QSize, size);
        QFETCH(QString, suffix);
        setLook(dark, MvLang(lang));
        if (!suffix.isEmpty()) {
            m_updates->info().set(AppUpdateInfo{QStringLiteral("9.9"), false, QStringLiteral("https://zindle.example/get")});
            m_world->seams->updateBar = [this](QMarginsF margin) -> QWidget * { return new AppUpdateBar(*m_updates, margin); };
        }
        auto *page = new AuthPage(m_world->seams, false);
        m_world->show(page, size);
        QVERIFY(waitFor([&] { return !page->booting(); }));
        click(page->modeButton());
        type(page->emailField(), QStringLiteral("neo@zindle.test"));
        type(page->passwordField(), QStringLiteral("abc"));
        click(page->mainButton());
        QVERIFY(!page->errorLine().isEmpty());
        save(QStringLiteral("signup-%1%2").arg(name(dark, MvLang(lang)), suffix));
        if (!suffix.isEmpty()) {
            // Scrolled to the end: the last link shows in full above the bar.
            auto *scroll = page->findChild<FormScroll *>();
            QVERIFY(scroll);
            scroll->ensureWidgetVisible(page->modeButton(), 0, 0);
            save(QStringLiteral("signup-%1%2-end").arg(name(dark, MvLang(lang)), suffix));
            m_world->stage.reset();
            m_updates = std::make_unique<AppUpdate>();
        }
    }

    void addAccountAndBusy()
    {
        auto *page = new AuthPage(m_world->seams, true);
        auto &stage = m_world->show(new QWidget, QSize(1000, 760));
        stage.nav->pushRoute(page);
        type(page->emailField(), kEmail);
        save(QStringLiteral("add-account-light-zh"));
        setLook(true, MvLang::zh);
        save(QStringLiteral("add-account-dark-zh"));
        // The busy veil, while the service does not answer.
        zt::FakeHttpServer silent([](const zt::FakeRequest &) { return zt::FakeReply::hanging(); });
        Endpoints::setApiRootOverride(silent.origin());
        type(page->passwordField(), kPassword);
        page->agreeRow()->tapBox();
        click(page->mainButton());
        QVERIFY(page->busy());
        save(QStringLiteral("busy-dark-zh"));
        setLook(false, MvLang::en);
        save(QStringLiteral("busy-light-en"));
        m_world->stage.reset();
    }

    void newDeviceSheet_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("lang");
        QTest::newRow("light-zh") << false << int(MvLang::zh);
        QTest::newRow("dark-ja") << true << int(MvLang::ja);
        QTest::newRow("light-en") << false << int(MvLang::en);
    }
    void newDeviceSheet()
    {
        QFETCH(bool, dark);
        QFETCH(int, lang);
        setLook(dark, MvLang(lang));
        auto *page = new AuthPage(m_world->seams, true);
        auto &stage = m_world->show(new QWidget, QSize(1000, 760));
        stage.nav->pushRoute(page);
        auto sheet = uitest::run(showNewDeviceCodeSheet(page, kEmail));
        settleFrames();
        auto *body = stage.top.findChild<NewDeviceSheetBody *>();
        QVERIFY(body);
        body->setLines(L(QStringLiteral("请先获取邮箱里的验证码")), QString());
        save(QStringLiteral("new-device-%1").arg(name(dark, MvLang(lang))));
        stage.nav->current()->close();
        QVERIFY(waitFor([&] { return sheet->done; }));
    }

    void recoveryPages_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void recoveryPages()
    {
        QFETCH(bool, dark);
        setLook(dark, MvLang::zh);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        auto &stage = m_world->show(new QWidget, QSize(900, 680));
        stage.nav->pushRoute(new PasswordPage);
        save(QStringLiteral("reset-password-%1-zh").arg(theme));
        Session session{QStringLiteral("u1"), QStringLiteral("t"), QStringLiteral("c"), kEmail};
        stage.nav->pushRoute(new ChangeEmailPage(session));
        save(QStringLiteral("change-email-%1-zh").arg(theme));
        stage.nav->pushRoute(new AccountSecurityPage(m_world->seams, session));
        save(QStringLiteral("account-security-%1-zh").arg(theme));
    }

    void signedInView_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void signedInView()
    {
        QFETCH(bool, dark);
        setLook(dark, MvLang::zh);
        m_world->knownUser();
        auto in = uitest::run(ChatApi::login(kEmail, kPassword));
        QVERIFY(waitFor([&] { return in->done; }));
        QVERIFY(in->value);
        auto *view = new SignedInView(m_world->seams, *in->value, true);
        m_world->show(view, QSize(900, 680));
        QVERIFY(waitFor([&] { return view->linkState() == LinkState::online && view->shownName() == "Ann"; }));
        save(QStringLiteral("signed-in-%1-zh").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }

    void splash()
    {
        m_world->show(new MvSplash, QSize(900, 600));
        save(QStringLiteral("splash"));
    }

private:
    static QString name(bool dark, MvLang lang)
    {
        return (dark ? QStringLiteral("dark-") : QStringLiteral("light-")) + mvLangName(lang);
    }
    static void setLook(bool dark, MvLang lang)
    {
        appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light);
        mvApplyLang(lang);
    }
    void save(const QString &file)
    {
        settleFrames();
        QCoreApplication::processEvents();
        settleFrames();
        const QString dir = qEnvironmentVariable("ZINDLE_SCREENS_DIR",
                                                 QCoreApplication::applicationDirPath() + QStringLiteral("/../screens"));
        QDir().mkpath(dir);
        const QImage picture = m_world->stage->top.grab().toImage();
        QVERIFY(!picture.isNull());
        // Something was drawn: the picture is not one flat colour.
        bool varied = false;
        const QRgb first = picture.pixel(0, 0);
        for (int y = 0; y < picture.height() && !varied; y += 7)
            for (int x = 0; x < picture.width() && !varied; x += 7)
                varied = picture.pixel(x, y) != first;
        QVERIFY2(varied, qPrintable(file));
        QVERIFY(picture.save(QDir(dir).filePath(file + QStringLiteral(".png"))));
    }

    std::unique_ptr<World> m_world;
    std::unique_ptr<AppUpdate> m_updates; // this test's update service
};

ZINDLE_TEST(TestShellScreens)
#include "tst_shell_screens.moc"
