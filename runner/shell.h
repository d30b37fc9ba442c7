#pragma once
// The shell of the main window: the tray icon with its menu and one-time balloon,
// closing to the tray, the first and later shows of the window, raising it for a call,
// the saved placement, the minimum size, the unread badge, and quitting. Everything
// here runs on the UI thread.

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>

class QEvent;
class QObject;
class QLocale;
class QWidget;

namespace mv {

// The language of the tray menu and balloon, from the desktop's locale (they do not
// pass through the application).
enum class ShellLanguage { SimplifiedChinese, TraditionalChinese, Japanese, English };
ShellLanguage ShellLanguageOf(const QLocale &locale);
struct ShellTexts {
    QString open;
    QString quit;
    QString tipTitle;
    QString tipText;
    QString displayName; // window title, tray tooltip, the sender of desktop alerts
    QString inCall;      // why the machine is kept awake
};
ShellTexts ShellTextsFor(ShellLanguage language);
// The program's name in the desktop's language.
QString DisplayName();
// The display name, with " (count)" when there are unread messages; at most 127
// characters.
QString TrayTooltip(int64_t count);

// When the tray icon is added: at once, or with the work after the first frame.
enum class TrayStart { Now, AfterFirstFrame };
// Called once by the main window when it is created: keeps the window and the
// deep-link callback, sets the minimum size, adds the tray icon (now or after the first
// frame) and starts taking command lines handed over by second starts.
void InitShell(QWidget *mainWindow, std::function<void(const QByteArray &link)> deepLinkCallback,
               TrayStart tray = TrayStart::Now);
// The work that waits until the window's first frame is on screen (or until the program
// is up, for a start into the tray): the tray icon if it waited, at once; registering the
// URL scheme where that is missing, from the event loop after the caller returns.
// It runs once per process, from the event loop after the caller returns.
void AfterFirstFrame();
// Called when the main window goes away; harmless when called again.
void ShutdownShell();
// Sees the main window's events before anything else; true when it handled one
// (a close hides the window into the tray).
bool ShellEvent(QWidget *window, QEvent *event);
// A command line handed over by a second start (program path first).
void HandleForwardedCommandLine(const QStringList &commandLine);

void UpdateTrayIcon(bool add);
void RemoveTrayIcon();
bool TrayIconAdded();
void ShowTrayTip();

void SavePlacement();
void RestorePlacement(QWidget *window);
bool PlacementMaximized();

void ShowOnFirstFrame(QWidget *window);
void ShowMainWindow();
void RaiseForCall();
void StopFlash();
// Saves the placement, removes the tray icon and ends the program.
void QuitApp();

// The unread count shown on the tray icon, its tooltip and the window icon.
void SetBadge(int64_t count);
int64_t UnreadCount();
void UpdateTaskbarOverlay();

// Test seams: what ends the program (default: leave the event loop), and a way to
// forget the process-wide shell state between tests.
void SetEndProgramForTests(std::function<void()> endProgram);
// The tray icon of the shell (nullptr before InitShell), for tests.
QObject *ShellTrayForTests();
void ResetShellForTests();

} // namespace mv
