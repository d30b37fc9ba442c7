// The zindle program: owns the process and the main window, loads the application
// library from the data folder beside it and serves it over the channels.

#include "command_line.h"
#include "runner_identity.h"
#include "ui_task_queue.h"
#include "view_host_window.h"
#include "window_origin.h"

#include "embed/app_loader.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    // Read before Qt consumes its own options from argv.
    const QList<QByteArray> arguments = mv::CommandLineArguments(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(mv::kApplicationName));
    QApplication::setApplicationDisplayName(QString());
    QApplication::setQuitOnLastWindowClosed(true);

    if (arguments.contains("--quit"))
        return 0; // no instance was running, so there is nothing to quit

    mv::ViewHostWindow window;
    window.setWindowTitle(QString::fromUtf8(mv::kDisplayName));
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
        // Measurement hook of bench/startup: report the first frame and leave.
        window.onFirstFrame([] {
            long rssKib = 0;
            QFile status(QStringLiteral("/proc/self/status"));
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : status.readAll().split('\n')) {
                    if (line.startsWith("VmRSS:"))
                        rssKib = line.mid(6).trimmed().split(' ').value(0).toLong();
                }
            }
            std::fprintf(stderr, "first-frame-epoch-ms=%lld rss-kib=%ld\n", QDateTime::currentMSecsSinceEpoch(), rssKib);
            QCoreApplication::quit();
        });
    }
    window.show();
    return app.exec();
}
