// Start-up: time from process start to the first painted frame of the main window,
// and the resident memory right after it. Runs the real program of the build this
// bench belongs to (bin/zindle beside bench/) a few times, on the display it is given
// (xcb when DISPLAY is set, e.g. under Xvfb), else offscreen.
//
//   bench_startup [runs] [program]      (or ZINDLE_PROGRAM=path)

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : qEnvironmentVariable("ZINDLE_PROGRAM");
    if (program.isEmpty())
        program = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../bin/zindle"));
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "no program at %s\n", qPrintable(program));
        return 1;
    }
    program = QFileInfo(program).canonicalFilePath();
    QString platform;
    std::vector<double> ms;
    std::vector<long> rss;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZINDLE_BENCH_FIRST_FRAME"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        platform = env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const qint64 launched = QDateTime::currentMSecsSinceEpoch();
        p.start(program, {});
        if (!p.waitForFinished(30000)) {
            std::fprintf(stderr, "run %d: the program did not finish\n", i);
            p.kill();
            return 1;
        }
        const QString out = QString::fromUtf8(p.readAllStandardError());
        const auto m = QRegularExpression(QStringLiteral("first-frame-epoch-ms=(\\d+) rss-kib=(\\d+)")).match(out);
        if (!m.hasMatch()) {
            std::fprintf(stderr, "run %d: no first-frame report:\n%s\n", i, qPrintable(out));
            return 1;
        }
        ms.push_back(double(m.captured(1).toLongLong() - launched));
        rss.push_back(m.captured(2).toLong());
    }
    std::sort(ms.begin(), ms.end());
    std::sort(rss.begin(), rss.end());
    std::printf("startup (%s, %s): first frame median %.0f ms (min %.0f, max %.0f) over %d runs\n",
                qPrintable(platform), qPrintable(program), ms[ms.size() / 2], ms.front(), ms.back(), runs);
    std::printf("startup: resident memory after first frame median %.1f MiB\n", rss[rss.size() / 2] / 1024.0);
    return 0;
}
