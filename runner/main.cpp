// The zindle program: owns the process and the main window, loads the application
// library from the data folder beside it and serves it over the channels.

#include "command_line.h"
#include "drawn_icons.h"
#include "runner_identity.h"
#include "shell.h"
#include "single_instance.h"
#include "ui_task_queue.h"
#include "view_host_window.h"
#include "window_origin.h"

#include "embed/app_loader.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFontDatabase>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <sys/times.h>
#include <thread>
#include <unistd.h>

namespace {

// The resident memory of the process, in KiB (0 when unknown).
long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Read before Qt consumes its own options from argv.
    const QList<QByteArray> arguments = mv::CommandLineArguments(argc, argv);
    QStringList own;
    for (const QByteArray &arg : arguments)
        own << QString::fromUtf8(arg);
    mv::SetOwnArguments(own);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(mv::kApplicationName));
    QApplication::setApplicationDisplayName(QString());
    // Closing the window hides it into the tray; only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Reading the system's font configuration and font list takes much of the time on the
    // way to the first frame; it runs on a side thread while this one loads the
    // application. The font database is shared and locked, so the first text measured
    // here only waits for what is left of it.
    std::thread fontWarmup([] { QFontDatabase::families(); });
    struct JoinAtExit {
        std::thread &thread;
        ~JoinAtExit() { thread.join(); }
    } joinFontWarmup{fontWarmup};

    // A second start hands its command line to the running instance and leaves.
    if (!mv::ClaimSingleInstance(QStringList{QCoreApplication::applicationFilePath()} + own))
        return 0;
    if (mv::QuitRequested())
        return 0; // no instance was running, so there is nothing to quit

    QApplication::setWindowIcon(mv::ProgramIconSet());

    mv::ViewHostWindow window;
    window.setWindowTitle(mv::DisplayName());
    QRect workArea(0, 0, 1280, 720);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        workArea = screen->availableGeometry();
    // Qt's geometry is already in logical units.
    window.move(mv::CenteredOrigin(workArea, 96, mv::kWindowWidth, mv::kWindowHeight));
    window.resize(mv::kWindowWidth, mv::kWindowHeight);

    const QString library = embed::AppLoader::libraryPath(mv::ExeDirectory());
    if (!window.create(library, arguments)) {
        std::fprintf(stderr, "zindle: %s\n", qPrintable(window.errorString()));
        return 1;
    }
    if (qEnvironmentVariableIsSet("ZINDLE_BENCH_FIRST_FRAME")) {
        // Measurement hook of bench/startup: report the first frame and the first frame of
        // the start screen (the sign-in page after the splash), then leave.
        window.onFirstFrame([] {
            // The processor time of every thread so far: a figure that a busy machine
            // changes far less than the time on the clock.
            struct tms times {};
            ::times(&times);
            const long ticks = ::sysconf(_SC_CLK_TCK);
            const long long cpuMs = ticks > 0 ? (long long)(times.tms_utime + times.tms_stime) * 1000 / ticks : -1;
            // Page faults: on a virtual machine each costs tens of microseconds, and
            // loading the libraries and painting the first window take thousands.
            struct rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            std::fprintf(stderr, "first-frame-epoch-ms=%lld rss-kib=%ld cpu-ms=%lld faults=%ld\n",
                         QDateTime::currentMSecsSinceEpoch(), residentKib(), cpuMs,
                         long(usage.ru_minflt + usage.ru_majflt));
            // A start screen that never comes is reported by its missing line.
            QTimer::singleShot(10000, qApp, [] { QCoreApplication::quit(); });
        });
        window.onStartScreenFrame([] {
            std::fprintf(stderr, "start-screen-epoch-ms=%lld rss-kib=%ld\n", QDateTime::currentMSecsSinceEpoch(),
                         residentKib());
            QCoreApplication::quit();
        });
    }
    // Qt paints the content when the window is first exposed, so the first show comes
    // straight after the content exists (unless the start asked for the tray only).
    mv::ShowOnFirstFrame(&window);
    const int rc = app.exec();
    mv::ReleaseSingleInstance();
    return rc;
}
