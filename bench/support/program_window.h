#pragma once
// The program as a user meets it, inside the bench's process: the main window with the
// program's desktop side (shell and channels) and the application started in it the
// way the program starts it, so the sign-in page, the home screen and every layer
// around them are the real ones. Only where the program reads its build settings does
// the bench step in: the service address (the bench's local service) and the protected
// storage (kept in memory: a virtual display has no keyring, and without one no second
// account could stay signed in).
//
// Also: the bench's clock, the machine's load average, the process's resident memory
// and processor time, and a watch of the events that mark what a user sees (paints of a
// widget and the frame that carries them, data arriving on a websocket).

#include "embed/local_messenger.h"
#include "view_host_window.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace mv {
class AuthPage;
class HomePage;
class MemorySecretStore;
class ZindleApp;
struct ShellSeams;
} // namespace mv

namespace bench {

// Nanoseconds on the monotonic clock.
int64_t nowNs();
// "1.23 0.98 0.80" (the 1, 5 and 15 minute load averages).
QString loadAverage();
// Paint times (nowNs) of the widgets it is installed on as an event filter.
struct PaintWatch : QObject {
    QList<int64_t> at;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
// Prints the gaps between paint times: count, p50, p99 and worst, against the 8 ms goal,
// with the load average.
void printGaps(const char *name, QList<int64_t> at);
// Prints durations (ms): count, p50, p99 and worst, against the 8 ms goal, with the load
// average.
void printTimes(const char *name, QList<double> ms);
// VmRSS of /proc/self/status, MiB.
double residentMiB();
// The memory the allocator has handed out and not yet had back (every arena), MiB: what
// the program keeps, without the freed memory the allocator holds for reuse.
double heapInUseMiB();
// Processor time of the process so far (every thread), ms.
double cpuMs();
// Points HOME and the XDG folders into the folder, so that nothing of the user's
// profile is read or written. Call before the QApplication exists.
void useProfileIn(const QString &folder);
// Runs the event loop until the condition holds; false after timeoutMs.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
// Runs the event loop for ms.
void runFor(int ms);
// Runs the event loop until the process used at most `busyMs` of processor time in a
// window of `windowMs` (its background work has settled), at most `timeoutMs`. False
// when it never settled.
bool settle(int windowMs = 1000, double busyMs = 30, int timeoutMs = 90'000);
// With BENCH_GRAB_DIR set: saves a picture of the window there as <name>.png, to see
// what was measured.
void grabIfAsked(QWidget *window, const QString &name);
// One line of a figure: name, value, goal, load average.
void printFigure(const char *name, double value, const char *unit, const QString &goal);

// The program's main window, its desktop side set up as the program does; the
// application is started in it from this binary (not loaded from the data folder), so
// that the bench sees the screens it makes.
class ProgramWindow : public mv::ViewHostWindow {
    Q_OBJECT
public:
    // apiRoot: the address of the local service.
    explicit ProgramWindow(const QString &apiRoot);
    ~ProgramWindow() override;

    // Starts the application in the window and shows it; false when it refused.
    bool start();

    // The page on top of the window's navigator, as a sign-in page, or none.
    mv::AuthPage *signInPage() const;
    // The home screen made last (after a sign-in, a switch or an added account).
    mv::HomePage *home() const;
    // When the shell last handed a confirmed sign-in to the home screen (nowNs).
    int64_t homeOpenedNs() const { return m_homeOpenedNs; }
    // The process's processor time at that moment (cpuMs).
    double homeOpenedCpuMs() const { return m_homeOpenedCpuMs; }
    int homesOpened() const { return m_homesOpened; }

    // Types the address and the password into the sign-in page on top, ticks the
    // agreement and presses the button, as a person does. False when no form showed.
    bool signIn(const QString &email, const QString &password, int timeoutMs = 60'000);

private:
    QString m_apiRoot;
    std::unique_ptr<mv::MemorySecretStore> m_secrets;
    std::shared_ptr<mv::ShellSeams> m_seams;
    // The channels between the application and the program's side.
    embed::LocalMessengerPair m_channels;
    QPointer<mv::HomePage> m_home;
    int64_t m_homeOpenedNs = 0;
    double m_homeOpenedCpuMs = 0;
    int m_homesOpened = 0;
    bool m_registered = false;
};

// Watches, application-wide, the paints of widgets and the data that arrives on
// websockets. A paint is reported with the widget painted; once the frame that holds
// it is painted and flushed, `onFrame` runs (once per frame).
class EventWatch : public QObject {
    Q_OBJECT
public:
    EventWatch();
    ~EventWatch() override;

    std::function<void(QWidget *painted)> onPaint;
    std::function<void()> onFrame;
    std::function<void()> onWebSocketData;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_framePosted = false;
};

// Runs the change and gives the time to the first frame flushed after a paint, ms; -1
// when no frame came within 10 s.
double timeToFlushedFrame(EventWatch &watch, const std::function<void()> &change);

// True when the widget is `inside` or one of its children.
bool within(const QWidget *widget, const QWidget *inside);

// Runs `action` (a sign-in, an added account), then waits for the home screen it opens:
// when that screen's chat list was first painted (and flushed) holding at least one
// row, and holding at least `rows` rows; 0 for what did not happen within timeoutMs.
struct ListPainted {
    int64_t anyRowsNs = 0;
    int64_t allRowsNs = 0;
    double allRowsCpuMs = 0; // cpuMs then
};
ListPainted waitChatListPainted(ProgramWindow &window, EventWatch &watch, int rows, const std::function<void()> &action,
                                int timeoutMs = 180'000);

} // namespace bench
