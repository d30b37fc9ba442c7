// Moments as a user feels them, on the real window system (xcb under Xvfb):
//  Reading: a friend's feed of 1,000 posts with pictures (the pictures in the disk
//  cache): opening the feed to its first painted frame of cards, p50 and p99 (goal p99
//  150 ms; the first open has no feed cache, the later ones show it first); a fling
//  through all 1,000 with pages loading on the way: frame times, worst (goal 8 ms), a
//  frame being a scroll of 120 px and the window's update that follows it painted at
//  once, as the event loop paints it (pixels the scroll moved are not painted again);
//  the resident set and the heap in use before and after, with the pictures kept for
//  the viewer (at most 300). The frames run in a running event loop, so rows that
//  leave the list are deleted between frames as in the app.
//  1. the compose page opened with nine 4000 × 3000 photos: time until the grid is
//     painted, and the growth of the resident set (cells are decoded at twice their side);
//  2. a nine-picture post published to the local service: the longest stall of the UI
//     thread while it uploads and creates. The service runs in this process here, so its
//     own work counts in the stalls: the figure is an upper bound.
//
//   QT_QPA_PLATFORM=xcb xvfb-run -n <display> bench/bench_moments

#include "core/disk_images.h"
#include "core/endpoints.h"
#include "core/session.h"
#include "moments/moment_list.h"
#include "moments/moments_hub.h"
#include "moments/pages/moment_compose_page.h"
#include "moments/pages/moment_views.h"
#include "moments/pages/moments_feed.h"
#include "services/social_api.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/overlay_host.h"

#include "dev_server.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <QMap>
#include <QMutex>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace mv;

namespace {

qint64 rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The heap's bytes in use (what the program holds), against the resident set (which
// also counts freed memory the allocator keeps, and code and mapped files).
double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

PickedFile photo(int i, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 40) % 360, 120, 210));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    PickedFile f;
    f.name = QStringLiteral("photo%1.jpg").arg(i);
    f.type = QStringLiteral("image/jpeg");
    f.bytes = bytes;
    return f;
}

// CPU time the calling thread has used, in microseconds.
qint64 threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// Time the calling thread has waited for a processor, in microseconds (-1: unknown).
qint64 threadWaitUs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().trimmed().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000 : -1;
}

// Measures the longest gap between timer ticks of the UI thread, and how much of that
// gap the thread itself was running (the rest it waited for a processor: on a loaded
// machine the gap is longer than the work in it).
struct StallMeter : QObject {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastCpu = threadCpuUs();
    qint64 lastWait = threadWaitUs();
    qint64 worst = 0;
    qint64 worstCpuUs = 0;
    qint64 worstWaitUs = 0;
    qint64 mostCpuUs = 0; // the most CPU time between two ticks
    std::atomic<qint64> lastSeen{0}; // the last tick, for the watching thread
    QTimer timer;
    StallMeter()
    {
        clock.start();
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.elapsed();
            const qint64 cpu = threadCpuUs();
            const qint64 wait = threadWaitUs();
            if (now - last > worst) {
                worst = now - last;
                worstCpuUs = cpu - lastCpu;
                worstWaitUs = wait - lastWait;
            }
            lastWait = wait;
            mostCpuUs = std::max(mostCpuUs, cpu - lastCpu);
            last = now;
            lastSeen = now;
            lastCpu = cpu;
        });
        timer.start();
    }
};

// What the UI thread is doing while it has not ticked for 8 ms, looked at from another
// thread every millisecond: its scheduler state, the system call it sits in (with the
// number of descriptors and the timeout of a poll) and the kernel's wait channel. A
// stall in which the thread hardly runs is a wait: this tells for what.
struct StallWatch {
    explicit StallWatch(const StallMeter &meter) : m_meter(meter), m_tid(pid_t(::syscall(SYS_gettid)))
    {
        m_thread = std::thread([this] { watch(); });
    }
    ~StallWatch() { finish(); }
    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void print() const
    {
        std::printf("UI thread seen stalled (samples of 1 ms, over 8 ms without a tick):\n");
        QList<std::pair<int, QString>> rows;
        for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it)
            rows.append({it.value(), it.key()});
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[count, what] : rows)
            std::printf("  %4d  %s\n", count, qPrintable(what));
    }

private:
    QString read(const char *what) const
    {
        QFile f(QStringLiteral("/proc/self/task/%1/%2").arg(m_tid).arg(QLatin1String(what)));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
    }
    QString sample()
    {
        const QString stat = read("stat");
        const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
        const QString state = close > 0 ? stat.mid(close + 2, 1) : QStringLiteral("?");
        // Time on a processor since the previous look tells running from waiting for one.
        const qint64 ranNs = read("schedstat").split(QLatin1Char(' ')).value(0).toLongLong();
        const qint64 ran = ranNs - m_ranNs;
        m_ranNs = ranNs;
        if (state == QLatin1String("R")) {
            if (ran > 500'000)
                return QStringLiteral("running");
            // Which threads of this process hold a processor meanwhile: its own workers
            // compete with the UI thread, other processes show as none.
            QStringList others;
            for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (task.toInt() == m_tid)
                    continue;
                QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(task));
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QString line = QString::fromLatin1(f.readAll());
                const qsizetype open = line.indexOf(QLatin1Char('(')), shut = line.lastIndexOf(QLatin1Char(')'));
                if (open > 0 && shut > open && line.mid(shut + 2, 1) == QLatin1String("R"))
                    others.append(line.mid(open + 1, shut - open - 1));
            }
            others.removeAll(QStringLiteral("bench_moments")); // the watching thread itself
            others.sort();
            return QStringLiteral("ready, waiting for a processor; running here: %1")
                .arg(others.isEmpty() ? QStringLiteral("none") : others.join(QStringLiteral(", ")));
        }
        const QStringList call = read("syscall").split(QLatin1Char(' '));
        QString what = QStringLiteral("state %1, wchan %2").arg(state, read("wchan"));
        if (call.isEmpty() || call[0] == QLatin1String("running"))
            return what;
        bool ok = false;
        const long nr = call[0].toLong(&ok);
        if (!ok)
            return what + QStringLiteral(", ") + call[0];
        what += QStringLiteral(", syscall %1").arg(nr);
        if ((nr == SYS_poll || nr == SYS_ppoll) && call.size() > 3) {
            // poll(fds, nfds, timeout): the event loop waits with a short timeout on several
            // descriptors; a single descriptor without a timeout is a blocking round trip.
            const long nfds = call[2].toLong(nullptr, 16);
            const int timeout = int(call[3].toULong(nullptr, 16));
            what += QStringLiteral(" (poll of %1 descriptors, %2)")
                        .arg(nfds)
                        .arg(nr == SYS_ppoll ? QStringLiteral("ppoll")
                                             : timeout < 0 ? QStringLiteral("no timeout")
                                                           : QStringLiteral("timeout %1 ms").arg(timeout));
        }
        return what;
    }
    void watch()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const bool stalled = m_meter.clock.elapsed() - m_meter.lastSeen.load() > 8;
            const QString what = sample();
            if (stalled)
                ++m_seen[what];
        }
    }

    const StallMeter &m_meter;
    const pid_t m_tid;
    std::atomic<bool> m_stop{false};
    QMap<QString, int> m_seen; // written by the watching thread only, read after it ends
    qint64 m_ranNs = 0;
    std::thread m_thread;
};


// ---------------------------------------------------------------- reading

// Runs an event loop until the condition holds (false after timeoutMs). A running
// loop, as in the app, and not processEvents() from here: the objects given to
// deleteLater (rows leaving the list, closed pages) are deleted only by a loop.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    bool met = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = condition();
        if (met || t.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return met;
}

// One turn of a running loop: what is pending, deferred deletions included.
void turnLoop()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// The time of the first paint of the list once it holds cards (a row past the cover).
struct FirstCards : QObject {
    LazyList *list = nullptr;
    qint64 at = -1;
    QElapsedTimer *clock = nullptr;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (at < 0 && event->type() == QEvent::Paint && list && list->builtCount() > 1)
            at = clock->nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }
};

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

void readingBench(devserver::DevServer &server, OverlayHost *host)
{
    const QString readerID =
        server.addUser(QStringLiteral("reader@zindle.test"), QStringLiteral("Pass-1234"), QStringLiteral("Reader"));
    const QString friendID =
        server.addUser(QStringLiteral("friend@zindle.test"), QStringLiteral("Pass-1234"), QStringLiteral("Friend"));
    server.makeFriends(readerID, friendID);
    {
        // The friend's 1,000 posts with a picture each, through the service's control.
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/_test/moments-feed")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QByteArray body = QStringLiteral("{\"userID\":\"%1\",\"count\":1000,\"pictures\":true}").arg(friendID).toUtf8();
        QNetworkReply *reply = net.post(request, body);
        waitFor([reply] { return reply->isFinished(); }, 30'000);
        if (reply->error() != QNetworkReply::NoError) {
            std::printf("reading: the feed could not be seeded (%s)\n", qPrintable(reply->errorString()));
            return;
        }
        reply->deleteLater();
    }
    Session session;
    session.userID = readerID;
    session.token = server.issueToken(readerID);
    MomentsHub hub(session, std::make_shared<SocialApi>(session));

    // The pictures come through the disk cache, as in the app, filled before the runs.
    QTemporaryDir folder;
    DiskImageCache pictures(folder.path() + QStringLiteral("/images"));
    installNetImages(&pictures);
    QString url;
    {
        MomentList probe(&hub, [&hub](QString cursor) { return hub.api().feed(cursor); });
        bool done = false;
        QObject::connect(&probe, &MomentList::changed, [&] { done = !probe.loading(); });
        probe.refreshLater();
        waitFor([&] { return done; }, 15'000);
        if (!probe.posts().isEmpty() && !probe.posts().first().images.isEmpty())
            url = probe.posts().first().images.first().url;
    }
    if (url.isEmpty()) {
        std::printf("reading: the feed has no pictures\n");
        return;
    }
    bool cached = false;
    QObject context;
    loadNetBytes(url, &context, [&](std::optional<QByteArray>) { cached = true; });
    waitFor([&] { return cached; }, 15'000);

    const double before = double(rssKiB()) / 1024.0;
    const double heapBefore = heapInUseMiB();
    QElapsedTimer clock;
    clock.start();
    QList<double> opens;
    for (int run = 0; run < 25; ++run) {
        auto *feed = new MomentsFeed;
        FirstCards watch;
        watch.list = feed->view();
        watch.clock = &clock;
        // The list, or its viewport when the list fills its own background (the
        // viewport then covers it and is the one painted).
        feed->view()->installEventFilter(&watch);
        for (QWidget *w : feed->view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->installEventFilter(&watch);
        const qint64 start = clock.nsecsElapsed();
        host->navigator()->pushRoute(feed, RouteOptions::page(QStringLiteral("/moments")));
        feed->setHub(&hub);
        waitFor([&] { return watch.at >= 0; }, 15'000);
        opens.append(double(watch.at - start) / 1e6);
        feed->view()->removeEventFilter(&watch);
        for (QWidget *w : feed->view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            w->removeEventFilter(&watch);
        // The feed's first answer settles before the next open.
        waitFor([&] { return !feed->list()->loading() && feed->list()->cursor().size() > 0; }, 15'000);
        host->navigator()->pop();
        waitFor([&] { return host->navigator()->depth() == 1; }, 5'000);
        turnLoop();
    }
    std::printf("reading: open the feed to its first frame of cards: first %.1f ms, p50 %.1f ms, p99 %.1f ms "
                "(goal p99 150) over %lld opens\n",
                opens.first(), percentile(opens, 0.5), percentile(opens, 0.99), qint64(opens.size()));

    auto *feed = new MomentsFeed;
    host->navigator()->pushRoute(feed, RouteOptions::page(QStringLiteral("/moments")));
    feed->setHub(&hub);
    waitFor([&] { return feed->list()->posts().size() >= 10 && !feed->list()->cursor().isEmpty(); }, 15'000);
    LazyList *list = feed->view();
    list->ensureLayout();
    QList<double> frames;
    QList<double> frameCpu; // the UI thread's own time in each frame, ms
    double between = 0; // the longest turn of the loop between two frames, ms
    struct Look {
        double cpu, layout, wall;
        int made, posts, frame;
        double mono;
        bool asked;
    };
    QList<Look> looks;
    // Paints in the list, to tell a frame that painted nothing.
    struct PaintCount : QObject {
        int64_t count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } painted;
    int unpainted = 0;
    for (QWidget *w : list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->installEventFilter(&painted); // the viewport

    // The monotonic clock's seconds at the start and end, to cut a profile to the fling
    // (perf record -k CLOCK_MONOTONIC, perf report --time).
    const auto monotonic = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double flingStart = monotonic();
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < 600'000) {
        const bool atEnd = list->offset() >= list->maxOffset() - 1;
        if (atEnd && feed->list()->cursor().isEmpty())
            break;
        if (atEnd) {
            // The next page is on its way: the fling waits for it (not a frame).
            const qsizetype shown = feed->list()->posts().size();
            waitFor([&] { return feed->list()->posts().size() > shown || feed->list()->cursor().isEmpty(); }, 15'000);
            continue;
        }
        const qint64 t0 = clock.nsecsElapsed();
        const qint64 c0 = threadCpuUs();
        const int64_t made0 = list->rowsMade();
        const bool askedBefore = feed->list()->loadingMore();
        const double mono = monotonic();
        list->scrollBy(120);
        const qint64 tLaid = clock.nsecsElapsed();
        // The frame the event loop would paint next, painted now: the window's pending
        // update, with what the scroll moved and what it marked to be painted.
        const int64_t paints0 = painted.count;
        QCoreApplication::sendPostedEvents(list->window(), QEvent::UpdateRequest);
        if (painted.count == paints0)
            ++unpainted;
        frames.append(double(clock.nsecsElapsed() - t0) / 1e6);
        frameCpu.append(double(threadCpuUs() - c0) / 1e3);
        looks.append({frameCpu.last(), double(tLaid - t0) / 1e6, frames.last(), int(list->rowsMade() - made0),
                      int(feed->list()->posts().size()), int(frames.size()),
                      mono, !askedBefore && feed->list()->loadingMore()});
        // Pictures and pages arriving between frames: the UI thread is as busy with
        // them as with a frame, so the longest such turn is a frame lost as well.
        const qint64 t1 = clock.nsecsElapsed();
        turnLoop();
        between = std::max(between, double(clock.nsecsElapsed() - t1) / 1e6);
    }
    std::printf("reading: the fling ran from %.6f to %.6f s on the monotonic clock; %d frames painted nothing; "
                "the frames with the most processor time:\n",
                flingStart, monotonic(), unpainted);
    std::sort(looks.begin(), looks.end(), [](const Look &a, const Look &b) { return a.cpu > b.cpu; });
    for (int i = 0; i < std::min<int>(12, int(looks.size())); ++i)
        std::printf("  frame %d: cpu %.2f ms, layout %.2f ms, wall %.2f ms, rows made %d, posts %d, at %.6f%s\n", looks[i].frame,
                    looks[i].cpu, looks[i].layout, looks[i].wall, looks[i].made, looks[i].posts, looks[i].mono, looks[i].asked ? ", next page asked" : "");
    {
        QList<double> costs;
        for (int i = 0; i < 21; ++i) {
            const qint64 c0 = threadCpuUs();
            QMetaObject::invokeMethod(feed->list(), "changed", Qt::DirectConnection);
            costs.append(double(threadCpuUs() - c0) / 1e3);
        }
        std::printf("reading: one change of the list of %lld posts costs %.2f ms (median)\n",
                    qint64(feed->list()->posts().size()), percentile(costs, 0.5));
    }
    const double after = double(rssKiB()) / 1024.0;
    const double heapAfter = heapInUseMiB();
    std::printf("reading: fling through %lld posts in %lld frames: p50 %.2f ms, p99 %.2f ms, worst %.2f ms (goal 8); "
                "the longest turn between frames (pages and pictures arriving) %.2f ms\n",
                qint64(feed->list()->posts().size()), qint64(frames.size()), percentile(frames, 0.5),
                percentile(frames, 0.99), frames.isEmpty() ? 0.0 : *std::max_element(frames.begin(), frames.end()),
                between);
    std::printf("reading: the same frames in the UI thread's own processor time (without the waits for a processor "
                "of a loaded machine): p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                percentile(frameCpu, 0.5), percentile(frameCpu, 0.99),
                frameCpu.isEmpty() ? 0.0 : *std::max_element(frameCpu.begin(), frameCpu.end()));
    std::printf("reading: memory resident %.1f MiB before, %.1f MiB after; heap in use %.1f MiB before, %.1f MiB after "
                "(pictures kept for the viewer: %d, at most %d; "
                "decoded in the picture cache: %.1f MiB; rows built now %d, made in all %lld)\n",
                before, after, heapBefore, heapAfter, MomentShownPictures::instance().size(), MomentShownPictures::kLimit,
                double(pictures.decodedBytes()) / (1024.0 * 1024.0), list->builtCount(), qint64(list->rowsMade()));
    host->navigator()->pop();
    waitFor([&] { return host->navigator()->depth() == 1; }, 5'000);
    setNetImageLoader({});
    setNetBytesLoader({});
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("load average: %s\n", qPrintable(loadAverage()));

    devserver::Options options;
    options.testControls = true; // the feed of the reading part is seeded through them
    devserver::DevServer server(options);
    server.listen(0);
    Endpoints::setApiRootOverride(server.baseUrl());
    const QString userID =
        server.addUser(QStringLiteral("bench@zindle.test"), QStringLiteral("Pass-1234"), QStringLiteral("Bench"));
    Session session;
    session.userID = userID;
    session.token = server.issueToken(userID);
    MomentsHub hub(session, std::make_shared<SocialApi>(session));

    QList<PickedFile> photos;
    for (int i = 0; i < 9; ++i)
        photos.append(photo(i, QSize(4000, 3000)));

    QWidget top;
    auto *l = new QVBoxLayout(&top);
    l->setContentsMargins(0, 0, 0, 0);
    auto *host = new OverlayHost;
    l->addWidget(host);
    host->navigator()->pushRoute(new QWidget, RouteOptions::page(QStringLiteral("/")));
    top.resize(480, 800);
    top.show();
    QApplication::processEvents();
    std::printf("(the local service runs in this process: its work counts in the figures)\n");
    readingBench(server, host);

    const qint64 before = rssKiB();
    QElapsedTimer t;
    t.start();
    auto *page = new MomentComposePage(hub, photos);
    host->navigator()->pushRoute(page, RouteOptions::page(QStringLiteral("/compose")));
    // Until every cell shows its picture (they decode on workers).
    while ((page->state().pictures().size() < 9 || !page->picturesDecoded()) && t.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    page->repaint();
    const qint64 painted = t.elapsed();
    const qint64 after = rssKiB();
    std::printf("compose with nine 4000x3000 photos: grid painted in %lld ms (goal 250), memory +%.1f MiB (goal 20)\n",
                painted, double(after - before) / 1024.0);

    StallMeter meter;
    StallWatch watch(meter);
    QElapsedTimer p;
    p.start();
    page->publish();
    while (!hub.pending().isEmpty() && p.elapsed() < 120'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("nine-picture publish: %lld ms, longest UI-thread stall %lld ms (goal 16; the service's own work "
                "counts here), of it running %.1f ms and waiting for a processor %.1f ms; the longest run between two "
                "ticks %.1f ms\n",
                p.elapsed(), meter.worst, double(meter.worstCpuUs) / 1000.0, double(meter.worstWaitUs) / 1000.0,
                double(meter.mostCpuUs) / 1000.0);
    watch.finish();
    watch.print();
    Endpoints::setApiRootOverride(std::nullopt);
    return 0;
}
