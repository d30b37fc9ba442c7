// Start-up of the application: the order of its steps with the neighbouring areas
// played by fakes, what each step leaves behind (environment adoption before anything
// reads the accounts, appearance and language restored, the channels bound with the
// "zindle/call" handler), the root view shown only after the app lock is loaded, and
// the start view's choice between the sign-in and the forced-update page.

#include "test_main.h"

#include "shell_fixture.h"

#include "account/auth_page.h"
#include "core/json.h"
#include "shell/app_start.h"
#include "ui/kit/mv_logo.h"
#include "shell/mv_start.h"
#include "shell/root_view.h"
#include "ui/kit/center_toast.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/overlay_host.h"

#include "embed/app_entry.h"

#include <QSignalSpy>

using namespace mv;
using namespace shelltest;

namespace {

class FakeHost : public embed::HostView {
public:
    FakeHost() { win.resize(900, 640); }
    QWidget *window() override { return &win; }
    void setContent(QWidget *c) override
    {
        content = c;
        c->setParent(&win);
        c->setGeometry(win.rect());
        c->show();
        win.show();
    }
    void startScreenShown() override { ++startScreens; }
    QWidget win;
    QWidget *content = nullptr;
    int startScreens = 0;
};

// A wait that a test ends by hand.
struct Gate {
    bool open = false;
    QCoro::Task<void> wait()
    {
        while (!open)
            co_await mv::sleepMs(5);
    }
};

} // namespace

class TestAppStart : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_world = std::make_unique<World>();
        m_trace.clear();
        setStartupObserver([this](const QString &step) { m_trace << step; });
    }
    void cleanup()
    {
        setStartupObserver({});
        m_host.reset();
        m_world.reset();
        appThemeMode().set(ThemeMode::light);
        appDeskScale().set(1.0);
        mvApplyLang(MvLang::zh);
    }

    void stepsRunInOrderAndLeaveTheirState()
    {
        // A store of another environment, with a remembered sign-in and settings.
        LocalStore::setString(QString::fromLatin1(keys::env), QStringLiteral("production"));
        SavedAccount old;
        old.email = kEmail;
        old.password = kPassword;
        QVERIFY(!runToEnd(LocalStore::saveAccount(old)).has_value());
        LocalStore::setString(QString::fromLatin1(keys::theme), QStringLiteral("dark"));
        LocalStore::setDouble(QString::fromLatin1(keys::deskScale), 1.3);
        LocalStore::setString(QString::fromLatin1(keys::lang), QStringLiteral("ja"));

        ShellSeams &seams = *m_world->seams;
        seams.limitImageCache = [this] { m_trace << QStringLiteral("fake:imageCache"); };
        seams.loadChatStyle = [this]() -> QCoro::Task<void> {
            m_trace << QStringLiteral("fake:chatStyle");
            co_return;
        };
        seams.loadAppLock = [this]() -> QCoro::Task<void> {
            // The settings are restored before the lock loads.
            m_trace << QStringLiteral("fake:appLock theme=%1 lang=%2")
                           .arg(appThemeMode().value() == ThemeMode::dark ? "dark" : "other", mvLangName(mvLang()));
            co_return;
        };
        seams.wrapLayers = [this](const Seams &, QWidget *navigator) {
            m_trace << QStringLiteral("fake:layers");
            return navigator;
        };
        seams.startUpdates = [this] { m_trace << QStringLiteral("fake:updates"); };
        seams.startTermsGate = [this] { m_trace << QStringLiteral("fake:terms"); };

        m_host = std::make_unique<FakeHost>();
        QCOMPARE(startApplication(m_world->pair.app(), m_host.get(), m_world->seams), 0);
        QVERIFY(waitFor([&] { return m_trace.contains(QStringLiteral("done")); }));
        const QStringList expected{QStringLiteral("bind"),
                                   QStringLiteral("imageCache"),
                                   QStringLiteral("fake:imageCache"),
                                   QStringLiteral("environment"),
                                   QStringLiteral("saveForNative"),
                                   QStringLiteral("theme"),
                                   QStringLiteral("deskScale"),
                                   QStringLiteral("chatStyle"),
                                   QStringLiteral("fake:chatStyle"),
                                   QStringLiteral("lang"),
                                   QStringLiteral("appLock"),
                                   QStringLiteral("fake:appLock theme=dark lang=ja"),
                                   QStringLiteral("root"),
                                   QStringLiteral("fake:layers"),
                                   QStringLiteral("updates"),
                                   QStringLiteral("fake:updates"),
                                   QStringLiteral("terms"),
                                   QStringLiteral("fake:terms"),
                                   QStringLiteral("done")};
        QCOMPARE(m_trace, expected);

        // The other environment's accounts were forgotten before anything read them.
        QCOMPARE(LocalStore::getString(QString::fromLatin1(keys::env)).value_or(QString()), QStringLiteral("test"));
        QVERIFY(runToEnd(LocalStore::readAccounts()).isEmpty());
        QVERIFY(LocalStore::getString(QString::fromLatin1(keys::svc)).has_value());
        QCOMPARE(appThemeMode().value(), ThemeMode::dark);
        QCOMPARE(appDeskScale().value(), 1.3);
        QCOMPARE(mvLang(), MvLang::ja);
        QVERIFY(mvLangExplicit());

        // The root view with the start view as the navigator's first page.
        auto *root = qobject_cast<ZindleApp *>(m_host->content);
        QVERIFY(root);
        QCOMPARE(root->navigator()->depth(), 1);
        QVERIFY(qobject_cast<MvStart *>(root->navigator()->current()->page()));
        QVERIFY(ZindleApp::lastDarkTheme().has_value());
        QCOMPARE(root->palette().color(QPalette::Window), QColor(0x0F1623));

        // The "zindle/call" handler is installed: a call from the program arrives.
        QSignalSpy calls(NativeBridge::instance(), &NativeBridge::callAction);
        m_world->native->invokeOnApp(QStringLiteral("zindle/call"), QStringLiteral("hangup"));
        QVERIFY(calls.wait(2000));
        QCOMPARE(calls.first().first().toString(), QStringLiteral("hangup"));
    }

    // A store that cannot keep changes says so once at start, in the program's
    // language; a store that keeps them says nothing.
    void aStoreThatCannotKeepChangesSaysSoOnce_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << false << QStringLiteral("zh")
                                 << QStringLiteral("设置无法保存，这次的更改在退出后不会保留");
        QTest::newRow("English") << false << QStringLiteral("en")
                                 << QStringLiteral("Settings can't be saved, so the changes you make now will be lost "
                                                   "when you quit.");
        QTest::newRow("kept: nothing said") << true << QStringLiteral("en") << QString();
    }
    void aStoreThatCannotKeepChangesSaysSoOnce()
    {
        QFETCH(bool, kept);
        QFETCH(QString, lang);
        QFETCH(QString, text);
        // A folder that cannot be made: the store runs in memory from the start.
        if (!kept)
            LocalStore::openAt(QStringLiteral("/proc/zindle-no-such-folder/settings.sqlite"));
        QCOMPARE(LocalStore::isUsable(), kept);
        LocalStore::setString(QString::fromLatin1(keys::lang), lang);
        toastNotice().set(std::nullopt);
        m_host = std::make_unique<FakeHost>();
        QCOMPARE(startApplication(m_world->pair.app(), m_host.get(), m_world->seams), 0);
        QVERIFY(waitFor([&] { return m_trace.contains(QStringLiteral("done")); }));
        QCOMPARE(toastNotice().value() ? toastNotice().value()->text : QString(), text);
        // Once: later changes say nothing more.
        toastNotice().set(std::nullopt);
        LocalStore::setString(QString::fromLatin1(keys::theme), QStringLiteral("dark"));
        QVERIFY(!toastNotice().value().has_value());
        LocalStore::setUnkeptNotice({});
    }

    void theRootViewWaitsForTheAppLock()
    {
        Gate gate;
        m_world->seams->loadAppLock = [&gate]() { return gate.wait(); };
        m_host = std::make_unique<FakeHost>();
        QCOMPARE(startApplication(m_world->pair.app(), m_host.get(), m_world->seams), 0);
        QVERIFY(waitFor([&] { return m_trace.contains(QStringLiteral("appLock")); }));
        QCoreApplication::processEvents(); // the start waits at the gate: nothing else is due
        QVERIFY(!m_trace.contains(QStringLiteral("root")));
        QVERIFY(!m_host->content);
        gate.open = true;
        QVERIFY(waitFor([&] { return m_trace.contains(QStringLiteral("done")); }));
        QVERIFY(m_host->content);
    }

    void theStartViewChoosesAfterTheForcedCheck_data()
    {
        QTest::addColumn<bool>("must");
        QTest::newRow("no update: sign-in page") << false;
        QTest::newRow("must update: forced-update page") << true;
    }
    void theStartViewChoosesAfterTheForcedCheck()
    {
        QFETCH(bool, must);
        Gate gate;
        m_world->seams->forcedUpdateCheck = [&gate, must]() -> QCoro::Task<bool> {
            co_await gate.wait();
            co_return must;
        };
        QWidget *forced = new QWidget;
        forced->setObjectName(QStringLiteral("forced"));
        QPointer<QWidget> forcedGuard = forced;
        m_world->seams->forceUpdatePage = [forced]() { return forced; };
        auto *start = new MvStart(m_world->seams);
        m_world->show(start);
        // The splash stays while the check runs.
        QCoreApplication::processEvents();
        QVERIFY(!start->checkDone());
        QVERIFY(qobject_cast<MvSplash *>(start->content()));
        gate.open = true;
        QVERIFY(waitFor([&] { return start->checkDone(); }));
        if (must) {
            QCOMPARE(start->content(), forced);
        } else {
            auto *auth = qobject_cast<AuthPage *>(start->content());
            QVERIFY(auth);
            QVERIFY(!auth->addAccount());
            delete forcedGuard.data();
        }
    }

    // The program measures the start up to the sign-in page, so it must hear of that page
    // exactly once, and not while the splash still shows.
    void theHostHearsOfTheStartScreenOnce_data()
    {
        QTest::addColumn<bool>("checkWaits");
        QTest::newRow("after the forced check") << true;
        QTest::newRow("no forced check: at once") << false;
    }
    void theHostHearsOfTheStartScreenOnce()
    {
        QFETCH(bool, checkWaits);
        Gate gate;
        if (checkWaits) {
            m_world->seams->forcedUpdateCheck = [&gate]() -> QCoro::Task<bool> {
                co_await gate.wait();
                co_return false;
            };
        } else {
            m_world->seams->forcedUpdateCheck = nullptr;
        }
        m_host = std::make_unique<FakeHost>();
        QCOMPARE(startApplication(m_world->pair.app(), m_host.get(), m_world->seams), 0);
        QVERIFY(waitFor([&] { return m_trace.contains(QStringLiteral("done")); }));
        auto *start = m_host->content ? m_host->content->findChild<MvStart *>() : nullptr;
        QVERIFY(start);
        if (checkWaits) {
            QCoreApplication::processEvents();
            QVERIFY(qobject_cast<MvSplash *>(start->content()));
            QCOMPARE(m_host->startScreens, 0);
            gate.open = true;
            QVERIFY(waitFor([&] { return m_host->startScreens > 0; }));
        }
        QVERIFY(qobject_cast<AuthPage *>(start->content()));
        QCoreApplication::processEvents();
        QCOMPARE(m_host->startScreens, 1);
    }

    void aThemeChangeCrossFades()
    {
        auto *root = new ZindleApp(m_world->seams);
        QWidget window;
        root->setParent(&window);
        window.resize(800, 600);
        root->resize(window.size());
        window.show();
        settleFrames();
        QCOMPARE(root->palette().color(QPalette::Window), QColor(0xFFFFFF));
        setMotionEnabled(true);
        appThemeMode().set(ThemeMode::dark);
        // The new theme at once, under a picture of the old one that fades out.
        QCOMPARE(root->palette().color(QPalette::Window), QColor(0x0F1623));
        auto *fade = root->findChild<QWidget *>(QStringLiteral("themeFade"));
        QVERIFY(fade);
        QVERIFY(fade->isVisible());
        QVERIFY(waitFor([&] { return !root->findChild<QWidget *>(QStringLiteral("themeFade")); }, 2000));
        setMotionEnabled(false);
        // Without motion the change is immediate.
        appThemeMode().set(ThemeMode::light);
        QVERIFY(!root->findChild<QWidget *>(QStringLiteral("themeFade")));
        QCOMPARE(root->palette().color(QPalette::Window), QColor(0xFFFFFF));
    }

private:
    template <typename T> T runToEnd(QCoro::Task<T> task)
    {
        auto out = uitest::run(std::move(task));
        waitFor([&] { return out->done; });
        return *out->value;
    }

    std::unique_ptr<World> m_world;
    std::unique_ptr<FakeHost> m_host;
    QStringList m_trace;
};

ZINDLE_TEST(TestAppStart)
#include "tst_app_start.moc"
