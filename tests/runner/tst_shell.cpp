// The shell of the main window: closing to the tray with its one-time balloon, the
// saved placement restored onto a visible screen, the first and later shows, raising
// for a call, the tray texts, the unread badge and command lines from second starts.

#include "test_main.h"
#include "runner_fixture.h"

#include "command_line.h"
#include "shell.h"
#include "window_placement.h"

#include "platform/registry_store.h"
#include "platform/tray_icon.h"
#include "platform/url_scheme.h"
#include "platform/window_attention.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <QWidget>

using mv::WindowPlacement;
namespace reg = mv::platform;

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QVERIFY(m_dir.isValid());
        reg::RegistryStore::setFileForTests(m_dir.filePath(QStringLiteral("values-%1.conf").arg(++m_round)));
        mv::SetOwnArguments({});
        mv::SetUiWindow(&m_drainer);
        mv::SetEndProgramForTests([this] { ++m_ended; });
        m_ended = 0;
    }
    void cleanup()
    {
        mv::ResetShellForTests();
        reg::SetDefaultHandlerStarterForTests(nullptr);
        mv::SetEndProgramForTests(nullptr);
        mv::SetUiWindow(nullptr);
        reg::TrayIcon::setAvailableForTests(-1);
        reg::RegistryStore::setFileForTests(QString());
    }

    void shellTexts_data();
    void shellTexts();
    void tooltip_data();
    void tooltip();
    void placementRecord_data();
    void placementRecord();
    void placementOnVisibleScreen_data();
    void placementOnVisibleScreen();
    void closeHidesIntoTheTrayWithOneBalloon();
    void noBalloonWithoutATray();
    void closedMaximizedComesBackMaximized();
    void placementOffEveryScreenIsIgnored();
    void autostartStaysInTheTray();
    void trayAndUrlSchemeWaitForTheFirstFrame_data();
    void trayAndUrlSchemeWaitForTheFirstFrame();
    void minimumSize();
    void raiseForCallShowsWithoutFocusAndFlashes();
    void forwardedCommandLines_data();
    void forwardedCommandLines();
    void badgeCount();

private:
    QTemporaryDir m_dir;
    int m_round = 0;
    int m_ended = 0;
    runner_test::Drainer m_drainer;
};

void TestShell::shellTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("quit");
    QTest::addColumn<QString>("name");
    QTest::newRow("English") << "en_US" << "Open Zindle" << "Quit Zindle" << "Zindle Test";
    QTest::newRow("Hong Kong Chinese") << "zh_HK" << "開啟 Zindle" << "結束 Zindle" << "Zindle 測試";
    QTest::newRow("Taiwan Chinese") << "zh_TW" << "開啟 Zindle" << "結束 Zindle" << "Zindle 測試";
    QTest::newRow("Macao Chinese") << "zh_MO" << "開啟 Zindle" << "結束 Zindle" << "Zindle 測試";
    QTest::newRow("Singapore Chinese") << "zh_SG" << "打开 Zindle" << "退出 Zindle" << "Zindle 测试";
    QTest::newRow("mainland Chinese") << "zh_CN" << "打开 Zindle" << "退出 Zindle" << "Zindle 测试";
    QTest::newRow("Japanese") << "ja_JP" << "Zindle を開く" << "Zindle を終了" << "Zindle テスト";
    QTest::newRow("French falls back to English") << "fr_FR" << "Open Zindle" << "Quit Zindle" << "Zindle Test";
}

void TestShell::shellTexts()
{
    QFETCH(QString, locale);
    const mv::ShellTexts texts = mv::ShellTextsFor(mv::ShellLanguageOf(QLocale(locale)));
    QTEST(texts.open, "open");
    QTEST(texts.quit, "quit");
    QTEST(texts.displayName, "name");
    QVERIFY(!texts.inCall.isEmpty());
    QVERIFY(texts.tipTitle.size() <= 63);
    QVERIFY(texts.tipText.size() <= 255);
}

void TestShell::tooltip_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("tip"); // after the program's name in the desktop's language
    QTest::newRow("none") << qint64(0) << "";
    QTest::newRow("twelve") << qint64(12) << " (12)";
    QTest::newRow("full number") << qint64(12345) << " (12345)";
}

void TestShell::tooltip()
{
    QFETCH(qint64, count);
    QFETCH(QString, tip);
    QCOMPARE(mv::TrayTooltip(count), mv::DisplayName() + tip);
}

void TestShell::placementRecord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("usable");
    WindowPlacement p;
    p.showState = WindowPlacement::Maximized;
    p.flags = WindowPlacement::kRestoreToMaximized;
    p.normal = QRect(100, 50, 900, 700);
    const QByteArray good = p.encode();
    QTest::newRow("a saved record") << good << true;
    QTest::newRow("one byte short") << good.left(43) << false;
    QTest::newRow("one byte long") << good + '\0' << false;
    QByteArray wrongLength = good;
    wrongLength[0] = 40;
    QTest::newRow("record length not 44") << wrongLength << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestShell::placementRecord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, usable);
    const auto p = WindowPlacement::decode(bytes);
    QCOMPARE(p.has_value(), usable);
    if (usable) {
        QCOMPARE(bytes.size(), 44);
        QCOMPARE(p->normal, QRect(100, 50, 900, 700));
        QVERIFY(p->maximized());
        QCOMPARE(p->encode(), bytes);
        // Right and bottom are stored exclusive: 100 + 900 and 50 + 700.
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 36), 1000);
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 40), 750);
    }
}

void TestShell::placementOnVisibleScreen_data()
{
    QTest::addColumn<QRect>("normal");
    QTest::addColumn<bool>("onScreen");
    QTest::newRow("inside the first screen") << QRect(100, 100, 800, 600) << true;
    QTest::newRow("on the second screen") << QRect(2000, 100, 800, 600) << true;
    QTest::newRow("overlapping an edge") << QRect(-700, -500, 800, 600) << true;
    QTest::newRow("on a screen since removed") << QRect(5000, 100, 800, 600) << false;
    QTest::newRow("between the screens vertically") << QRect(100, 1300, 800, 600) << false;
    QTest::newRow("turned inside out") << QRect() << false;
}

void TestShell::placementOnVisibleScreen()
{
    QFETCH(QRect, normal);
    WindowPlacement p;
    p.normal = normal;
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    QTEST(mv::PlacementOnScreen(p, screens), "onScreen");
}

void TestShell::closeHidesIntoTheTrayWithOneBalloon()
{
    reg::TrayIcon::setAvailableForTests(1);
    QWidget window;
    window.resize(600, 700);
    mv::InitShell(&window, {});
    QSignalSpy balloons(mv::ShellTrayForTests(), SIGNAL(balloonShown(QString, QString)));
    QVERIFY(mv::TrayIconAdded());
    mv::ShowMainWindow();
    QVERIFY(window.isVisible());
    auto closeVia = [&window] {
        // What the desktop sends when the user closes the window.
        QCloseEvent close;
        QVERIFY(mv::ShellEvent(&window, &close));
        QVERIFY(!close.isAccepted());
    };
    closeVia();
    QVERIFY(!window.isVisible());
    QCOMPARE(balloons.size(), 1);
    QCOMPARE(reg::RegistryStore::readDword(QStringLiteral("TrayTipShown")), std::optional<uint32_t>(1));
    QVERIFY(reg::RegistryStore::readBinary(QStringLiteral("Window")).has_value());

    mv::ShowMainWindow();
    QVERIFY(window.isVisible());
    closeVia();
    QCOMPARE(balloons.size(), 1); // once per user
    QCOMPARE(m_ended, 0);          // closing never ends the program

    // Quitting from the tray (as "quitApp" does) removes the icon and ends the program.
    mv::ShowMainWindow();
    mv::QuitApp();
    QCOMPARE(m_ended, 1);
    QVERIFY(!mv::TrayIconAdded());
}

void TestShell::noBalloonWithoutATray()
{
    reg::TrayIcon::setAvailableForTests(0);
    QWidget window;
    mv::InitShell(&window, {});
    QSignalSpy balloons(mv::ShellTrayForTests(), SIGNAL(balloonShown(QString, QString)));
    mv::ShowMainWindow();
    QCloseEvent close;
    QVERIFY(mv::ShellEvent(&window, &close));
    QVERIFY(!window.isVisible());
    QCOMPARE(balloons.size(), 0);
    // Not remembered as shown: the balloon may still come once a tray exists.
    QVERIFY(!reg::RegistryStore::readDword(QStringLiteral("TrayTipShown")).has_value());
}

void TestShell::closedMaximizedComesBackMaximized()
{
    QRect normal;
    {
        QWidget window;
        mv::InitShell(&window, {});
        window.setGeometry(QRect(40, 30, 640, 600));
        mv::ShowMainWindow();
        normal = window.geometry();
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        QCloseEvent close;
        mv::ShellEvent(&window, &close);
        mv::ShowMainWindow();
        mv::QuitApp();
        mv::ResetShellForTests();
    }
    // The next start.
    QWidget window;
    mv::InitShell(&window, {});
    mv::RestorePlacement(&window);
    QVERIFY(!window.isVisible());
    QVERIFY(mv::PlacementMaximized());
    QCOMPARE(window.geometry(), normal);
    mv::ShowOnFirstFrame(&window);
    QVERIFY(window.isVisible());
    QTRY_VERIFY(window.isMaximized());
}

void TestShell::placementOffEveryScreenIsIgnored()
{
    QRect far;
    for (QScreen *screen : QGuiApplication::screens())
        far = far.united(screen->geometry());
    WindowPlacement p;
    p.showState = WindowPlacement::Maximized;
    p.normal = QRect(far.right() + 5000, far.bottom() + 5000, 800, 600);
    reg::RegistryStore::writeBinary(QStringLiteral("Window"), p.encode());
    QWidget window;
    window.setGeometry(QRect(10, 20, 700, 650));
    mv::InitShell(&window, {});
    mv::RestorePlacement(&window);
    QCOMPARE(window.geometry(), QRect(10, 20, 700, 650));
    QVERIFY(!mv::PlacementMaximized());

    // A value of another type is ignored as well.
    reg::RegistryStore::writeString(QStringLiteral("Window"), QStringLiteral("100,100,800,600"));
    mv::RestorePlacement(&window);
    QCOMPARE(window.geometry(), QRect(10, 20, 700, 650));
}

void TestShell::autostartStaysInTheTray()
{
    WindowPlacement p;
    p.flags = WindowPlacement::kRestoreToMaximized;
    p.showState = WindowPlacement::Normal;
    p.normal = QRect(20, 20, 700, 600);
    reg::RegistryStore::writeBinary(QStringLiteral("Window"), p.encode());
    mv::SetOwnArguments({QStringLiteral("--AUTOSTART")});
    QWidget window;
    mv::InitShell(&window, {});
    mv::RestorePlacement(&window);
    mv::ShowOnFirstFrame(&window);
    QVERIFY(!window.isVisible());
    QVERIFY(mv::TrayIconAdded());
    // A click on the tray icon shows it, maximised as it was saved.
    mv::ShowMainWindow();
    QVERIFY(window.isVisible());
    QTRY_VERIFY(window.isMaximized());
}

void TestShell::trayAndUrlSchemeWaitForTheFirstFrame_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("shown at start") << QStringList{};
    QTest::newRow("started into the tray") << QStringList{QStringLiteral("--autostart")};
}

void TestShell::trayAndUrlSchemeWaitForTheFirstFrame()
{
    QFETCH(QStringList, arguments);
    const QString entry = reg::DesktopEntryPath();
    QFile::remove(entry);
    const auto removeEntry = qScopeGuard([&] { QFile::remove(entry); });
    QStringList handlerAsked;
    reg::SetDefaultHandlerStarterForTests([&](const QString &name) { handlerAsked << name; });
    // One turn of the event loop: whatever was queued before it has run.
    auto turn = [] {
        bool turned = false;
        QTimer::singleShot(0, qApp, [&turned] { turned = true; });
        return QTest::qWaitFor([&turned] { return turned; }, 10000);
    };

    mv::SetOwnArguments(arguments);
    QWidget window;
    mv::InitShell(&window, {}, mv::TrayStart::AfterFirstFrame);
    QVERIFY(turn());
    QVERIFY2(!QFile::exists(entry), "registered on the way to the first frame");
    QVERIFY2(!mv::TrayIconAdded(), "the tray icon came before the first frame");
    mv::ShowOnFirstFrame(&window);
    const bool intoTheTray = !arguments.isEmpty();
    QCOMPARE(window.isVisible(), !intoTheTray);
    // A start into the tray has no frame to wait for: its icon is there at once.
    QCOMPARE(mv::TrayIconAdded(), intoTheTray);
    if (!intoTheTray) {
        QVERIFY(turn());
        QVERIFY(!QFile::exists(entry));
        // The main window's first frame is on screen.
        mv::AfterFirstFrame();
        QVERIFY(mv::TrayIconAdded());
        QVERIFY(!QFile::exists(entry)); // not inside the frame's own event either
    }
    QTRY_VERIFY(QFile::exists(entry));
    QCOMPARE(handlerAsked, QStringList{QStringLiteral("zindle-test.desktop")});

    // The next start finds the entry in place: nothing is written, the handler is left alone.
    const QDateTime written = QFileInfo(entry).lastModified();
    mv::ResetShellForTests();
    handlerAsked.clear();
    QWidget again;
    mv::InitShell(&again, {});
    mv::AfterFirstFrame();
    QVERIFY(turn());
    QVERIFY(handlerAsked.isEmpty());
    QCOMPARE(QFileInfo(entry).lastModified(), written);

    // Once per process: later frames and shows register nothing again.
    QVERIFY(QFile::remove(entry));
    mv::AfterFirstFrame();
    mv::ShowOnFirstFrame(&again);
    QVERIFY(turn());
    QVERIFY(!QFile::exists(entry));
    QVERIFY(handlerAsked.isEmpty());
}

void TestShell::minimumSize()
{
    QWidget window;
    mv::InitShell(&window, {});
    QCOMPARE(window.minimumSize(), QSize(420, 560));
    window.resize(100, 100);
    QCOMPARE(window.size(), QSize(420, 560));
}

void TestShell::raiseForCallShowsWithoutFocusAndFlashes()
{
    QWidget window;
    mv::InitShell(&window, {});
    mv::RaiseForCall();
    QVERIFY(window.isVisible());
    QVERIFY(!window.testAttribute(Qt::WA_ShowWithoutActivating)); // restored after the show
    if (!window.isActiveWindow()) {
        QVERIFY(reg::IsFlashing(&window));
        mv::StopFlash();
        QVERIFY(!reg::IsFlashing(&window));
    }
}

void TestShell::forwardedCommandLines_data()
{
    QTest::addColumn<QStringList>("commandLine");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("quits");
    const QString prog = QStringLiteral("/opt/zindle/zindle");
    QTest::newRow("plain second start shows the window") << QStringList{prog} << true << "" << false;
    QTest::newRow("--QUIT ends the running instance") << QStringList{prog, "--QUIT"} << false << "" << true;
    QTest::newRow("--quit=1 is no quit") << QStringList{prog, "--quit=1"} << true << "" << false;
    QTest::newRow("autostart with a link: link delivered, not shown by the hand-over")
        << QStringList{prog, "--autostart", "ZINDLE-TEST:x"} << false << "ZINDLE-TEST:x" << false;
    QTest::newRow("first link wins") << QStringList{prog, "zindle-test:a", "zindle-test:b"} << true << "zindle-test:a" << false;
    QTest::newRow("zindle-testing is no link") << QStringList{prog, "zindle-testing:x"} << true << "" << false;
    QTest::newRow("scheme and colon alone") << QStringList{prog, "zindle-test:"} << true << "zindle-test:" << false;
    QTest::newRow("program path is not an argument") << QStringList{"zindle-test:x"} << true << "" << false;
}

void TestShell::forwardedCommandLines()
{
    QFETCH(QStringList, commandLine);
    QWidget window;
    QStringList links;
    mv::InitShell(&window, [&](const QByteArray &link) { links << QString::fromUtf8(link); });
    // The first show happened at start.
    mv::ShowMainWindow();
    window.hide();
    mv::HandleForwardedCommandLine(commandLine);
    QTEST(window.isVisible(), "shown");
    QFETCH(QString, link);
    QCOMPARE(links, link.isEmpty() ? QStringList() : QStringList{link});
    QFETCH(bool, quits);
    QCOMPARE(m_ended, 0); // a quit runs after the hand-over was answered
    QTRY_COMPARE(m_ended, quits ? 1 : 0);
}

void TestShell::badgeCount()
{
    QWidget window;
    mv::InitShell(&window, {});
    const qint64 before = window.windowIcon().cacheKey();
    mv::SetBadge(12345);
    QCOMPARE(mv::UnreadCount(), 12345);
    QCOMPARE(window.accessibleDescription(), QStringLiteral("12345"));
    QVERIFY(window.windowIcon().cacheKey() != before);
    mv::SetBadge(-3);
    QCOMPARE(mv::UnreadCount(), 0);
    QCOMPARE(window.accessibleDescription(), QString());
}

ZINDLE_TEST(TestShell)
#include "tst_shell.moc"
