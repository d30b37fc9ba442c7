// Start-up: time from process start to the first painted frame of the main window,
// and the resident memory right after it; then the same at the first frame of the
// start screen (the sign-in page of a fresh profile, after the splash if one showed).
// Runs the real program of the build this bench belongs to (bin/zindle beside bench/)
// a few times, on the display it is given (xcb when DISPLAY is set, e.g. under Xvfb),
// else offscreen. Each run starts in a profile of its own (home and XDG folders in a
// temporary folder): once as on a first start, then once more in the same profile. The
// machine's load average is printed before and after, as the figures depend on it.
// The processor time the program used up to its first frame is printed where it
// reports it: a figure that a busy machine changes far less than the clock time.
//
//   bench_startup [runs] [program]      (or ZINDLE_PROGRAM=path)

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Sample {
    double ms = 0;
    long rssKib = 0;
    double cpuMs = -1; // processor time of the program up to its first frame; -1: not reported
    double faults = -1; // page faults of the program up to its first frame; -1: not reported
    double startScreenMs = -1; // up to the first frame of the sign-in screen; -1: not reported
    long startScreenRssKib = -1;
};

// The goals of a start on a quiet desktop.
constexpr double kFirstFrameGoalMs = 150;
constexpr double kSignInGoalMiB = 45;

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> parts = file.readAll().split(' ');
    return QString::fromLatin1(parts.mid(0, 3).join(' '));
}

// One start of the program in the profile folder, up to its first frame.
std::optional<Sample> startOnce(const QString &program, const QString &profile, QString &platform)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZINDLE_BENCH_FIRST_FRAME"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), profile);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), profile + QStringLiteral("/.local/state"));
    // A program of another session running on this machine must not take the start over.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile + QStringLiteral("/run"));
    p.setProcessEnvironment(env);
    platform = env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const qint64 launched = QDateTime::currentMSecsSinceEpoch();
    p.start(program, {});
    if (!p.waitForFinished(30000)) {
        std::fprintf(stderr, "the program did not finish\n");
        p.kill();
        p.waitForFinished(5000);
        return std::nullopt;
    }
    const QString out = QString::fromUtf8(p.readAllStandardError());
    const auto m = QRegularExpression(QStringLiteral("first-frame-epoch-ms=(\\d+) rss-kib=(\\d+)(?: cpu-ms=(\\d+))?(?: faults=(\\d+))?")).match(out);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "no first-frame report:\n%s\n", qPrintable(out));
        return std::nullopt;
    }
    Sample sample{double(m.captured(1).toLongLong() - launched), m.captured(2).toLong(),
                  m.captured(3).isEmpty() ? -1.0 : m.captured(3).toDouble(),
                  m.captured(4).isEmpty() ? -1.0 : m.captured(4).toDouble()};
    const auto start = QRegularExpression(QStringLiteral("start-screen-epoch-ms=(\\d+) rss-kib=(\\d+)")).match(out);
    if (start.hasMatch()) {
        sample.startScreenMs = double(start.captured(1).toLongLong() - launched);
        sample.startScreenRssKib = start.captured(2).toLong();
    } else {
        std::fprintf(stderr, "no start-screen report:\n%s\n", qPrintable(out));
    }
    return sample;
}

void report(const char *what, std::vector<Sample> samples)
{
    std::vector<double> ms;
    std::vector<double> mib;
    std::vector<double> cpu;
    std::vector<double> faults;
    std::vector<double> startMs;
    std::vector<double> startMiB;
    for (const Sample &s : samples) {
        if (s.startScreenMs >= 0) {
            startMs.push_back(s.startScreenMs);
            startMiB.push_back(s.startScreenRssKib / 1024.0);
        }
        if (s.faults >= 0)
            faults.push_back(s.faults);
        ms.push_back(s.ms);
        mib.push_back(s.rssKib / 1024.0);
        if (s.cpuMs >= 0)
            cpu.push_back(s.cpuMs);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(mib.begin(), mib.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(faults.begin(), faults.end());
    std::sort(startMs.begin(), startMs.end());
    std::sort(startMiB.begin(), startMiB.end());
    std::printf("startup: %s: first frame median %.0f ms (min %.0f, max %.0f; goal %.0f ms); resident memory after it "
                "median %.1f MiB (min %.1f, max %.1f) over %zu runs\n",
                what, ms[ms.size() / 2], ms.front(), ms.back(), kFirstFrameGoalMs, mib[mib.size() / 2], mib.front(),
                mib.back(), ms.size());
    if (!startMs.empty())
        std::printf("startup: %s: sign-in screen painted median %.0f ms (min %.0f, max %.0f); resident memory there "
                    "median %.1f MiB (min %.1f, max %.1f; goal %.0f MiB) over %zu runs\n",
                    what, startMs[startMs.size() / 2], startMs.front(), startMs.back(), startMiB[startMiB.size() / 2],
                    startMiB.front(), startMiB.back(), kSignInGoalMiB, startMs.size());
    if (!cpu.empty())
        std::printf("startup: %s: processor time up to the first frame median %.0f ms (min %.0f, max %.0f)\n", what,
                    cpu[cpu.size() / 2], cpu.front(), cpu.back());
    if (!faults.empty())
        std::printf("startup: %s: page faults up to the first frame median %.0f (min %.0f, max %.0f)\n", what,
                    faults[faults.size() / 2], faults.front(), faults.back());
}

} // namespace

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
    const QString loadBefore = loadAverage();
    QString platform;
    std::vector<Sample> fresh;
    std::vector<Sample> again;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir profile;
        if (!profile.isValid() || !QDir().mkdir(profile.filePath(QStringLiteral("run"))) ||
            !QFile::setPermissions(profile.filePath(QStringLiteral("run")),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            std::fprintf(stderr, "no temporary folder for the profile\n");
            return 1;
        }
        for (auto *series : {&fresh, &again}) {
            const auto sample = startOnce(program, profile.path(), platform);
            if (!sample) {
                std::fprintf(stderr, "run %d failed\n", i);
                return 1;
            }
            series->push_back(*sample);
        }
    }
    std::printf("startup (%s, %s), load average before %s, after %s\n", qPrintable(platform), qPrintable(program),
                qPrintable(loadBefore), qPrintable(loadAverage()));
    report("fresh profile", fresh);
    report("same profile again", again);
    return 0;
}
