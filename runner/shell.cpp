#include "shell.h"

#include "command_line.h"
#include "drawn_icons.h"
#include "runner_identity.h"
#include "single_instance.h"
#include "ui_task_queue.h"
#include "window_placement.h"

#include "platform/registry_store.h"
#include "platform/tray_icon.h"
#include "platform/url_scheme.h"
#include "platform/window_attention.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace mv {
namespace {

constexpr int kMinWidth = 420;
constexpr int kMinHeight = 560;
const QString kWindowValue = QStringLiteral("Window");
const QString kTipValue = QStringLiteral("TrayTipShown");

struct ShellState {
    QPointer<QWidget> mainWindow;
    platform::TrayIcon *tray = nullptr;
    QMenu *menu = nullptr;
    bool trayAdded = false;
    bool maximized = false;
    bool shownOnce = false;
    bool sessionEnding = false;
    bool afterFirstFrame = false;
    bool trayWaiting = false; // the tray icon is added after the first frame
    unsigned round = 0; // a reset for tests forgets what was queued before it
    int64_t unread = 0;
    std::function<void(const QByteArray &)> deepLink;
    std::function<void()> endProgram;
};

ShellState &shell()
{
    static ShellState s;
    return s;
}

QIcon trayIconFor(int64_t count)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(DrawBadgeIcon(ProgramIcon(size), count, size)));
    return icon;
}

void endProgram()
{
    auto &s = shell();
    if (s.endProgram)
        s.endProgram();
    else
        QCoreApplication::quit();
}

void showInState(QWidget *window, bool maximized)
{
    if (maximized)
        window->showMaximized();
    else
        window->showNormal();
}

void bringToFront(QWidget *window)
{
    window->raise();
    window->activateWindow();
}

// The icon picture written beside the program's data for the desktop entry.
QString desktopIcon()
{
    const QString folder = AppDataFolder();
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(QString::fromUtf8(kUrlScheme) + QStringLiteral(".png"));
    // On the first run the data folder may not exist yet (nor its parents). It lists
    // the names of what the user keeps: private before anything is written into it.
    if (!QFileInfo::exists(path)
        && (!QDir().mkpath(folder)
            || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            || !ProgramIcon(256).save(path, "PNG")))
        return {};
    return path;
}

void retranslateMenu()
{
    auto &s = shell();
    if (!s.menu)
        return;
    const ShellTexts texts = ShellTextsFor(ShellLanguageOf(QLocale::system()));
    const auto actions = s.menu->actions();
    if (actions.size() == 3) {
        actions[0]->setText(texts.open);
        actions[2]->setText(texts.quit);
    }
}

} // namespace

ShellLanguage ShellLanguageOf(const QLocale &locale)
{
    if (locale.language() == QLocale::Chinese) {
        const auto territory = locale.territory();
        if (territory == QLocale::Taiwan || territory == QLocale::HongKong || territory == QLocale::Macao)
            return ShellLanguage::TraditionalChinese;
        if (territory == QLocale::AnyTerritory && locale.script() == QLocale::TraditionalChineseScript)
            return ShellLanguage::TraditionalChinese;
        return ShellLanguage::SimplifiedChinese;
    }
    if (locale.language() == QLocale::Japanese)
        return ShellLanguage::Japanese;
    return ShellLanguage::English;
}

ShellTexts ShellTextsFor(ShellLanguage language)
{
    switch (language) {
    case ShellLanguage::SimplifiedChinese:
        return {QStringLiteral("打开 Zindle"), QStringLiteral("退出 Zindle"), QStringLiteral("Zindle 仍在运行"),
                QStringLiteral("关闭窗口后会继续收消息。点右下角的 Zindle 图标打开，右键可以退出。"),
                QString::fromUtf8(kDisplayName), QStringLiteral("通话中")};
    case ShellLanguage::TraditionalChinese:
        return {QStringLiteral("開啟 Zindle"), QStringLiteral("結束 Zindle"), QStringLiteral("Zindle 仍在執行"),
                QStringLiteral("關閉視窗後會繼續收訊息。點右下角的 Zindle 圖示開啟，按右鍵可以結束。"),
                QStringLiteral("Zindle 測試"), QStringLiteral("通話中")};
    case ShellLanguage::Japanese:
        return {QStringLiteral("Zindle を開く"), QStringLiteral("Zindle を終了"), QStringLiteral("Zindle は実行中です"),
                QStringLiteral("ウィンドウを閉じてもメッセージを受け取ります。右下の Zindle アイコンで開き、右クリックで終了できます。"),
                QStringLiteral("Zindle テスト"), QStringLiteral("通話中")};
    case ShellLanguage::English:
        break;
    }
    return {QStringLiteral("Open Zindle"), QStringLiteral("Quit Zindle"), QStringLiteral("Zindle is still running"),
            QStringLiteral("Messages keep coming with the window closed. Click the Zindle icon at the bottom right to "
                           "open it; right-click to quit."),
            QString::fromUtf8(kApplicationName), QStringLiteral("In a call")};
}

QString DisplayName() { return ShellTextsFor(ShellLanguageOf(QLocale::system())).displayName; }

QString TrayTooltip(int64_t count)
{
    QString tip = DisplayName();
    if (count > 0)
        tip += QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
    return tip.left(127);
}

// The tray icon with its menu, made once. Making it costs a session-bus round (Qt asks
// the desktop for its tray host), so the program does it after its first frame.
static void addShellTray()
{
    auto &s = shell();
    if (!s.tray) {
        s.tray = new platform::TrayIcon(qApp);
        s.menu = new QMenu();
        QAction *open = s.menu->addAction(QString());
        s.menu->addSeparator();
        QAction *quit = s.menu->addAction(QString());
        s.menu->setDefaultAction(open);
        QObject::connect(s.menu, &QMenu::aboutToShow, s.menu, retranslateMenu);
        QObject::connect(open, &QAction::triggered, s.menu, [] { ShowMainWindow(); });
        QObject::connect(quit, &QAction::triggered, s.menu, [] {
            // Runs after the menu has closed.
            if (!shell().mainWindow)
                return;
            SavePlacement();
            RemoveTrayIcon();
            shell().mainWindow->hide();
            endProgram();
        });
        retranslateMenu();
        s.tray->setMenu(s.menu);
        QObject::connect(s.tray, &platform::TrayIcon::selected, s.tray, [] { ShowMainWindow(); });
        // The end of the desktop session: keep the placement, take the icon away, and let
        // the window close this time.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, s.tray, [](QSessionManager &) {
            SavePlacement();
            RemoveTrayIcon();
            shell().sessionEnding = true;
        });
    }

    UpdateTrayIcon(true);
}

void InitShell(QWidget *mainWindow, std::function<void(const QByteArray &)> deepLinkCallback, TrayStart tray)
{
    auto &s = shell();
    s.mainWindow = mainWindow;
    s.deepLink = std::move(deepLinkCallback);
    mainWindow->setMinimumSize(kMinWidth, kMinHeight);

    s.trayWaiting = tray == TrayStart::AfterFirstFrame;
    if (!s.trayWaiting)
        addShellTray();
    UpdateTaskbarOverlay();
    SetForwardedCommandLineHandler(HandleForwardedCommandLine);
}

void AfterFirstFrame()
{
    auto &s = shell();
    if (s.afterFirstFrame)
        return;
    s.afterFirstFrame = true;
    if (std::exchange(s.trayWaiting, false) && s.mainWindow)
        addShellTray();
    // The registration writes files and may start the desktop's handler tool (a script
    // with several processes of its own); none of that belongs on the way to the first
    // frame.
    QTimer::singleShot(0, qApp, [round = s.round] {
        if (round == shell().round)
            platform::RegisterUrlScheme(QCoreApplication::applicationFilePath(), desktopIcon());
    });
}

void ShutdownShell()
{
    auto &s = shell();
    SetForwardedCommandLineHandler(nullptr);
    RemoveTrayIcon();
    s.mainWindow = nullptr;
}

bool ShellEvent(QWidget *window, QEvent *event)
{
    auto &s = shell();
    if (window != s.mainWindow || event->type() != QEvent::Close || s.sessionEnding)
        return false;
    SavePlacement();
    window->hide();
    ShowTrayTip();
    event->ignore();
    return true;
}

void HandleForwardedCommandLine(const QStringList &commandLine)
{
    const QStringList args = commandLine.mid(1); // after the program name
    if (HasArg(args, u"--quit")) {
        PostToUi(QuitApp); // after the hand-over has been answered
        return;
    }
    if (!HasArg(args, u"--autostart"))
        ShowMainWindow();
    const QString link = DeepLinkFromArgs(args);
    if (!link.isEmpty() && shell().deepLink)
        shell().deepLink(link.toUtf8());
}

void UpdateTrayIcon(bool add)
{
    auto &s = shell();
    if (!s.mainWindow || !s.tray)
        return;
    const QIcon icon = trayIconFor(s.unread);
    const QString tip = TrayTooltip(s.unread);
    if (add) {
        // Without a tray on the desktop yet, Qt keeps the icon and docks it as soon as
        // one appears, so it counts as added either way.
        s.tray->add(icon, tip);
        s.trayAdded = true;
    } else if (s.trayAdded) {
        s.tray->modify(icon, tip);
    }
}

void RemoveTrayIcon()
{
    auto &s = shell();
    if (!s.trayAdded || !s.tray)
        return;
    s.tray->remove();
    s.trayAdded = false;
}

bool TrayIconAdded() { return shell().trayAdded; }

void ShowTrayTip()
{
    auto &s = shell();
    const auto shown = platform::RegistryStore::readDword(kTipValue);
    if (shown && *shown != 0)
        return;
    if (!s.trayAdded || !platform::TrayIcon::isAvailable())
        return;
    platform::RegistryStore::writeDword(kTipValue, 1);
    const ShellTexts texts = ShellTextsFor(ShellLanguageOf(QLocale::system()));
    s.tray->showBalloon(texts.tipTitle.left(63), texts.tipText.left(255), trayIconFor(s.unread));
}

void SavePlacement()
{
    auto &s = shell();
    QWidget *window = s.mainWindow;
    if (!window || !window->isVisible())
        return; // a window hidden in the tray keeps what was saved before
    WindowPlacement p;
    const Qt::WindowStates state = window->windowState();
    s.maximized = state.testFlag(Qt::WindowMaximized) || state.testFlag(Qt::WindowFullScreen);
    p.showState = state.testFlag(Qt::WindowMinimized) ? WindowPlacement::Minimized
                  : s.maximized                       ? WindowPlacement::Maximized
                                                      : WindowPlacement::Normal;
    p.flags = s.maximized ? WindowPlacement::kRestoreToMaximized : 0;
    p.normal = (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) ? window->normalGeometry()
                                                                                            : window->geometry();
    if (p.normal.isEmpty())
        p.normal = window->geometry();
    platform::RegistryStore::writeBinary(kWindowValue, p.encode());
}

void RestorePlacement(QWidget *window)
{
    const auto bytes = platform::RegistryStore::readBinary(kWindowValue);
    if (!bytes)
        return;
    const auto placement = WindowPlacement::decode(*bytes);
    if (!placement)
        return;
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens << screen->geometry();
    if (!PlacementOnScreen(*placement, screens))
        return;
    shell().maximized = placement->maximized();
    // The window stays hidden; it takes the saved rectangle (within its minimum size).
    const QSize size = placement->normal.size().expandedTo(window->minimumSize());
    window->setGeometry(QRect(placement->normal.topLeft(), size));
}

bool PlacementMaximized() { return shell().maximized; }

void ShowOnFirstFrame(QWidget *window)
{
    auto &s = shell();
    if (s.shownOnce)
        return;
    if (HasArg(OwnArguments(), u"--autostart")) {
        AfterFirstFrame(); // no frame comes while the program stays in the tray
        return;
    }
    s.shownOnce = true;
    showInState(window, s.maximized);
    bringToFront(window);
}

void ShowMainWindow()
{
    auto &s = shell();
    QWidget *window = s.mainWindow;
    if (!window)
        return;
    if (!s.shownOnce) {
        s.shownOnce = true;
        showInState(window, s.maximized);
    } else if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
    } else if (window->isHidden()) {
        if (s.maximized)
            window->showMaximized();
        else
            window->show();
    }
    bringToFront(window);
}

void RaiseForCall()
{
    auto &s = shell();
    QWidget *window = s.mainWindow;
    if (!window)
        return;
    if (!s.shownOnce) {
        s.shownOnce = true;
        if (s.maximized)
            window->showMaximized();
        else
            platform::ShowWithoutActivating(window);
    } else if (window->isMinimized() || window->isHidden()) {
        platform::ShowWithoutActivating(window);
    }
    if (!window->isActiveWindow()) {
        platform::RaiseWithoutActivating(window);
        platform::Flash(window);
    }
}

void StopFlash()
{
    if (QWidget *window = shell().mainWindow)
        platform::StopFlash(window);
}

void QuitApp()
{
    auto &s = shell();
    if (!s.mainWindow)
        return;
    SavePlacement();
    RemoveTrayIcon();
    s.mainWindow->hide();
    endProgram();
}

void SetBadge(int64_t count)
{
    auto &s = shell();
    if (count < 0)
        count = 0;
    if (count == s.unread)
        return;
    s.unread = count;
    UpdateTrayIcon(false);
    UpdateTaskbarOverlay();
}

int64_t UnreadCount() { return shell().unread; }

void UpdateTaskbarOverlay()
{
    // The window's own icon carries the badge: the taskbar of the desktop shows it.
    auto &s = shell();
    if (!s.mainWindow)
        return;
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(DrawBadgeIcon(ProgramIcon(size), s.unread, size)));
    s.mainWindow->setWindowIcon(icon);
    s.mainWindow->setAccessibleDescription(s.unread > 0 ? QString::number(s.unread) : QString());
}

void SetEndProgramForTests(std::function<void()> end) { shell().endProgram = std::move(end); }

QObject *ShellTrayForTests() { return shell().tray; }

void ResetShellForTests()
{
    auto &s = shell();
    ShutdownShell();
    s.maximized = false;
    s.shownOnce = false;
    s.sessionEnding = false;
    s.afterFirstFrame = false;
    s.trayWaiting = false;
    ++s.round;
    s.unread = 0;
    s.deepLink = nullptr;
}

} // namespace mv
