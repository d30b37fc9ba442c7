// The send road as a user meets it, in the program's window (run it on xcb under Xvfb):
//
//  - a 20 MB video sent by path through the chat's send flow (prepared, added, uploaded
//    from its file and sent) until the gateway acknowledged it;
//  - an album picked from 10 twelve-megapixel JPEGs (the first nine are taken, as the
//    picker does), each shrunk by the program's side, uploaded and sent, until every
//    item was acknowledged.
//
// Each prints its time, the growth of the process's peak memory (resident set) and the
// longest stall of the UI thread meanwhile, with the load average. The local service
// runs in a child process of its own.
//
//   bench_upload send

#include "local_service.h"
#include "program_window.h"

#include "core/detached.h"
#include "core/local_store.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/send_queue.h"
#include "services/pickers.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

qint64 statusKiB(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The longest gap between two turns of a 5 ms timer on the UI thread.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const int64_t now = bench::nowNs();
            if (m_last)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    int64_t m_last = 0;
    int64_t m_longest = 0;
};

bool acknowledged(const mv::ThreadPtr &thread, const QStringList &ids)
{
    int done = 0;
    for (const mv::TextMessage &m : thread->messages)
        done += ids.contains(m.clientMsgID()) && m.localStatus().isEmpty() ? 1 : 0;
    return done == ids.size();
}

bool anyFailed(const mv::ThreadPtr &thread, const QStringList &ids)
{
    for (const mv::TextMessage &m : thread->messages) {
        if (ids.contains(m.clientMsgID()) && m.localStatus() == QLatin1String("failed"))
            return true;
    }
    return false;
}

QStringList newMedia(const mv::ThreadPtr &thread, const QSet<QString> &before)
{
    QStringList ids;
    for (const mv::TextMessage &m : thread->messages) {
        if (m.isMedia() && !before.contains(m.clientMsgID()))
            ids << m.clientMsgID();
    }
    return ids;
}

QSet<QString> idsOf(const mv::ThreadPtr &thread)
{
    QSet<QString> out;
    for (const mv::TextMessage &m : thread->messages)
        out.insert(m.clientMsgID());
    return out;
}

// A twelve-megapixel JPEG with detail enough to weigh what a camera's does.
bool writePhoto(const QString &path, int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(quint32(seed + 1));
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 3 + seed * 40) & 0xFF, (y * 2) & 0xFF, int(random.bounded(256)));
    }
    return image.save(path, "JPEG", 92);
}

struct SendFigures {
    bool ok = false;
    double ms = 0;
    double growthMiB = 0;
    double stallMs = 0;
};

// Runs the send (it answers once its items were added) and waits until `items` new
// media messages of the thread were acknowledged, or one failed.
SendFigures measureSend(const mv::ThreadPtr &thread, int items, int timeoutMs, StallWatch &stalls,
                        const std::function<QCoro::Task<>()> &send)
{
    SendFigures f;
    const QSet<QString> before = idsOf(thread);
    const qint64 rss = statusKiB("VmRSS");
    resetPeak();
    stalls.start();
    const int64_t t0 = bench::nowNs();
    bool answered = false;
    mv::startDetached([](std::function<QCoro::Task<>()> run, bool *done) -> QCoro::Task<> {
        co_await run();
        *done = true;
    }(send, &answered));
    f.ok = bench::waitUntil([&] {
        const QStringList ids = newMedia(thread, before);
        return answered && ids.size() == items && (acknowledged(thread, ids) || anyFailed(thread, ids));
    }, timeoutMs) && acknowledged(thread, newMedia(thread, before));
    f.ms = double(bench::nowNs() - t0) / 1e6;
    f.stallMs = stalls.stop();
    f.growthMiB = double(statusKiB("VmHWM") - rss) / 1024.0;
    return f;
}

} // namespace

int benchSend(int argc, char **argv)
{
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    bench::useProfileIn(profile.path());
    bench::LocalService service;
    if (!service.start(1, 1, 1))
        return 0;
    const bench::ServiceAccount me = service.accounts().value(0);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!service.markDeviceKnown(me.userID, mv::LocalStore::deviceID()))
        return 0;
    bench::ProgramWindow window(service.baseUrl());
    if (!window.start() || !window.signIn(me.email, me.password)) {
        std::fprintf(stderr, "bench_upload: no sign-in\n");
        return 0;
    }
    if (!bench::waitUntil([&] { return window.home() && window.home()->home() && window.home()->home()->start().booted(); },
                          120'000)) {
        std::fprintf(stderr, "bench_upload: the home screen did not start\n");
        return 0;
    }
    mv::HomePageState &home = *window.home()->home();
    mv::ThreadPtr thread;
    for (const auto &[key, t] : home.threads()) {
        if (t && t->isGroup)
            thread = t;
    }
    if (!thread) {
        std::fprintf(stderr, "bench_upload: the account has no chat\n");
        return 0;
    }
    bench::settle(1000, 30, 60'000);

    QTemporaryDir files;
    StallWatch stalls;

    // --- A 20 MB video by path ---
    {
        const QString path = files.filePath(QStringLiteral("clip.mp4"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return 0;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 20; ++i) {
            for (qsizetype j = 0; j < chunk.size(); ++j)
                chunk[j] = char((i * 131 + j * 7) & 0xFF);
            out.write(chunk);
        }
        out.close();
        mv::PickedFile clip;
        clip.name = QStringLiteral("clip.mp4");
        clip.type = QStringLiteral("video/mp4");
        clip.path = path;
        clip.size = 20LL << 20;
        clip.seconds = 20;
        const SendFigures f = measureSend(thread, 1, 120'000, stalls, [&]() -> QCoro::Task<> {
            (void)co_await home.sendQueue().sendPicked(thread, QStringLiteral("video"), clip, {});
        });
        std::printf("video 20 MB by path, sent until acknowledged: %s %.0f ms (goal 2000 ms), peak memory growth "
                    "%.1f MiB (goal 40 MiB), longest UI stall %.1f ms  load %s\n",
                    f.ok ? "" : "FAILED", f.ms, f.growthMiB, f.stallMs, qPrintable(bench::loadAverage()));
    }

    // --- An album picked from 10 twelve-megapixel JPEGs ---
    {
        QList<mv::PickedFile> picked;
        for (int i = 0; i < 10; ++i) {
            const QString path = files.filePath(QStringLiteral("IMG_%1.JPG").arg(i));
            if (!writePhoto(path, i))
                return 0;
            bool done = false;
            std::optional<mv::PickedFile> file;
            mv::startDetached([](QString p, std::optional<mv::PickedFile> *out, bool *flag) -> QCoro::Task<> {
                *out = co_await mv::pickedFromPath(p);
                *flag = true;
            }(path, &file, &done));
            bench::waitUntil([&] { return done; }, 30'000);
            if (file)
                picked << *file;
        }
        bench::settle(1000, 30, 60'000);
        const SendFigures f = measureSend(thread, 9, 300'000, stalls, [&]() -> QCoro::Task<> {
            (void)co_await home.sendQueue().sendAlbum(thread, picked, QStringLiteral("album"));
        });
        std::printf("album of 9 from 10 twelve-megapixel JPEGs, sent until all acknowledged: %s %.0f ms (goal 6000 ms), "
                    "peak memory growth %.1f MiB (goal 150 MiB), longest UI stall %.1f ms (goal 50 ms)  load %s\n",
                    f.ok ? "" : "FAILED", f.ms, f.growthMiB, f.stallMs, qPrintable(bench::loadAverage()));
    }
    return 0;
}
