// bench_chat_media: the open chat with pictures, loaded through the process's disk image
// cache from the local service's storage (run on a thread of its own), on the display it
// is given (xcb under Xvfb when DISPLAY is set; else offscreen).
//  - open: a chat of 1,000 messages holding 300 pictures (mixed sizes; JPEG, PNG, WebP;
//    single and in albums), from the list made to the first painted frame, with the disk
//    cache cold (empty folder) and warm (files there, nothing decoded in memory): p50
//    and p99, and the time until the pictures on screen are drawn;
//  - fling: 90 px per frame from the top to the bottom while pictures load and decode:
//    worst frame and frames over 8 ms, the decoded pictures held, and the memory after a
//    first, a second and a third full fling (at once, and once the loads the fling started
//    have ended and the pixel buffers kept for the next pictures were let go: the figure
//    compared). The frames follow each other at once, so whatever
//    runs between frames (pictures arriving, rows built ahead) counts in the frames;
//  - fling at 60 frames a second, the cache cold again: a frame is the step (90 px) and
//    its drawing; between frames the event loop runs as it would between display
//    refreshes (pictures arrive, rows are built ahead).
//
//   bench_chat_media [open runs, default 20]
//   BENCH_PAINTS=1: paint time by widget class
//   BENCH_FRAMES=1: each fling frame over 8 ms taken apart

#include "chat_media_samples.h"
#include "chat_probes.h"

#include "chat/message_list.h"
#include "core/disk_images.h"
#include "core/free_memory.h"
#include "media/download_center.h"
#include "media/visual_bubble.h"
#include "media/album_mosaic.h"
#include "ui/kit/chat_look.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/pixel_pool.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <time.h>
#include <vector>

using namespace mv;
using samples::frame;
using samples::pct;
using samples::rssMiB;
using samples::threadCpuMs;

namespace {

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Whether every picture bubble on screen has drawn its picture.
bool picturesShown(QWidget *list)
{
    for (VisualBubble *b : list->findChildren<VisualBubble *>())
        if (b->isVisible() && !b->visibleRegion().isEmpty() && b->shows() != QLatin1String("picture"))
            return false;
    for (MediaThumb *t : list->findChildren<MediaThumb *>())
        if (t->isVisible() && !t->visibleRegion().isEmpty() && t->shows() != QLatin1String("picture"))
            return false;
    return true;
}

// Runs the event loop until the pictures on screen are drawn (at most 10 s); gives the ms.
double untilPicturesShown(QWidget *list)
{
    QElapsedTimer t;
    t.start();
    while (!picturesShown(list) && t.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frame();
    }
    return t.nsecsElapsed() / 1e6;
}

// Runs the event loop until no picture load is under way (at most 60 s): pictures a fling
// passed before their turn are read and decoded once the decoding threads are idle.
// Gives the ms.
double untilLoadsSettle(DiskImageCache &cache)
{
    QElapsedTimer t;
    t.start();
    while (cache.loading() > 0 && t.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frame();
    }
    return t.nsecsElapsed() / 1e6;
}

// The pixel buffers kept for the next pictures are let go a moment after the painting
// stops; memory is compared with the program at rest, after they went.
void untilKeptPixelsGo()
{
    QElapsedTimer t;
    t.start();
    while (pixelPoolCounts().idleBuffers > 0 && t.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    samples::TimingApp app(argc, argv);
    // The views run with the program's allocator settings, as they do in the program.
    useProgramAllocatorSettings();
    app.timing = qEnvironmentVariableIsSet("BENCH_PAINTS");
    applyUiFontFamilies();
    installChatLook();
    setMotionEnabled(false);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    samples::ServiceThread service;
    const QList<samples::Picture> pictures = samples::putPictures(service, 300);
    const samples::Chat chat = samples::makeMediaChat(1000, pictures);
    int pictureMessages = 0;
    QSet<QString> albums;
    for (const TextMessage &m : chat.messages) {
        pictureMessages += m.mediaKind() == QLatin1String("image");
        if (!m.mediaAlbumID().isEmpty())
            albums.insert(m.mediaAlbumID());
    }
    QTemporaryDir dir;
    DownloadCenter downloads;
    MessageListInputs inputs = samples::inputsFor(chat, false);
    inputs.downloads = &downloads;
    QPixmapCache::setCacheLimit(200 * 1024);

    QWidget window;
    window.resize(760, 900);
    window.show();
    settleFrames();
    std::printf("bench_chat_media (%s), window 760x900, load average %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(loadAverage()));
    std::printf("  chat: %lld messages, %d pictures (%lld albums), JPEG, PNG and WebP of 400x300 to 2400x800\n",
                static_cast<long long>(chat.messages.size()), pictureMessages, static_cast<long long>(albums.size()));

    // --- Open, cold and warm ---
    std::unique_ptr<DiskImageCache> cache;
    const auto freshCache = [&](const QString &folder) {
        setNetImageLoader({});
        QThreadPool::globalInstance()->waitForDone();
        cache = std::make_unique<DiskImageCache>(dir.filePath(folder));
        cache->setLimits(500, 200LL * 1024 * 1024);
        installNetImages(cache.get());
        downloads.clearVisualCaches();
        QPixmapCache::clear();
    };
    for (const bool warm : {false, true}) {
        std::vector<double> open, shown;
        if (warm) { // the files are there: one visit saves them
            freshCache(QStringLiteral("warm"));
            MessageListState state;
            auto *list = new MvMessageList(&state, &window);
            list->setGeometry(window.rect());
            list->setInputs(inputs);
            list->show();
            untilPicturesShown(list);
            delete list;
        }
        for (int i = 0; i < runs + 2; ++i) {
            freshCache(warm ? QStringLiteral("warm") : QStringLiteral("cold-%1").arg(i));
            QElapsedTimer t;
            t.start();
            MessageListState state;
            auto *list = new MvMessageList(&state, &window);
            list->setGeometry(window.rect());
            list->setInputs(inputs);
            list->show();
            list->list()->ensureLayout();
            list->repaint();
            const double ms = t.nsecsElapsed() / 1e6;
            const double until = ms + untilPicturesShown(list);
            if (i >= 2) {
                open.push_back(ms);
                shown.push_back(until);
            }
            delete list;
            frame();
        }
        std::printf("  open (%s disk cache): first painted frame p50 %.2f ms, p99 %.2f ms; pictures on screen drawn "
                    "p50 %.1f ms, p99 %.1f ms (%d runs)\n",
                    warm ? "warm" : "cold", pct(open, 0.5), pct(open, 0.99), pct(shown, 0.5), pct(shown, 0.99), runs);
    }

    // --- Fling from the top, twice ---
    freshCache(QStringLiteral("fling"));
    MessageListState state;
    auto *list = new MvMessageList(&state, &window);
    list->setGeometry(window.rect());
    list->setInputs(inputs);
    list->show();
    list->list()->ensureLayout();
    frame();
    auto *lazy = list->list();
    double firstRss = 0;
    // BENCH_PROFILE=1: the fling's span on the monotonic clock, to read a profile by.
    const bool profiling = qEnvironmentVariableIsSet("BENCH_PROFILE");
    if (profiling)
        std::printf("  fling from %.4f s\n", std::chrono::steady_clock::now().time_since_epoch().count() / 1e9);
    const auto printPaints = [&app](const char *what) {
        QList<std::pair<double, QString>> order;
        for (auto it = app.paints.cbegin(); it != app.paints.cend(); ++it)
            order.append({it->first, it.key()});
        std::sort(order.begin(), order.end(), std::greater<>());
        std::printf("    paint time by class, %s:\n", what);
        for (const auto &[ms, name] : order.mid(0, 12))
            std::printf("      %-28s %9.1f ms in %lld events\n", qPrintable(name), ms,
                        static_cast<long long>(app.paints.value(name).second));
    };
    // BENCH_FRAMES=1: each frame over 8 ms (wall or processor), taken apart: its three
    // steps in wall and processor time, the rows made and measured in it, the waits
    // (voluntary context switches: the display server, a lock) and preemptions, and the
    // events and paints it spent its time on. Reading the thread clock around every event
    // costs time of its own: the processor figures of such a run are somewhat higher.
    const bool frameLog = qEnvironmentVariableIsSet("BENCH_FRAMES");
    app.eventLog = frameLog;
    const auto printSpent = [](const char *what, const QHash<QString, samples::TimingApp::Spent> &spent) {
        QList<std::pair<double, QString>> order;
        for (auto it = spent.cbegin(); it != spent.cend(); ++it)
            order.append({it->wallMs, it.key()});
        std::sort(order.begin(), order.end(), std::greater<>());
        std::printf("        %s:", what);
        for (const auto &[ms, name] : order.mid(0, 5)) {
            const samples::TimingApp::Spent &s = spent.value(name);
            std::printf(" [%s x%lld %.2f/%.2f]", qPrintable(name), static_cast<long long>(s.events), s.wallMs, s.cpuMs);
        }
        std::printf("\n");
    };
    // A second fling shows whether memory grows as the same pictures are decoded anew; a
    // third against the second whether it still grows.
    double previousRss = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        lazy->jumpTo(0);
        frame();
        app.paints.clear();
        std::vector<double> frames, moving, painting, arriving, cpu, cpuPainting;
        int64_t decodedMax = 0;
        while (lazy->offset() < lazy->maxOffset() - 0.5) {
            app.outerEvents.clear();
            app.paintEvents.clear();
            const int64_t made0 = lazy->rowsMade(), measured0 = lazy->rowsMeasured();
            const QStringList built0 = frameLog ? lazy->builtKeys() : QStringList();
            const int decoded0 = cache->decodedCount();
            const EmojiPictureCounts emoji0 = emojiPictureCounts();
            const auto sw0 = samples::switches();
            QElapsedTimer f;
            const double cpu0 = threadCpuMs();
            const auto frameFrom = std::chrono::steady_clock::now();
            f.start();
            lazy->scrollBy(90);
            const double moved = f.nsecsElapsed() / 1e6;
            const double cpuMoved = threadCpuMs();
            const int64_t madeMoving = lazy->rowsMade() - made0;
            frame();
            const double painted = f.nsecsElapsed() / 1e6;
            const double cpuPainted = threadCpuMs();
            cpuPainting.push_back(cpuPainted - cpuMoved);
            QCoreApplication::processEvents(); // pictures decoded meanwhile arrive
            frames.push_back(f.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpu0);
            moving.push_back(moved);
            painting.push_back(painted - moved);
            arriving.push_back(frames.back() - painted);
            decodedMax = std::max(decodedMax, cache->decodedBytes());
            if (frameLog && (frames.back() > 8 || cpu.back() > 8)) {
                const auto sw1 = samples::switches();
                std::printf("    fling %d frame %zu at %.0f px: %.2f ms (processor %.2f); moving %.2f/%.2f, painting "
                            "%.2f/%.2f, arriving %.2f/%.2f; rows made %lld (%lld moving), measured %lld; decoded "
                            "%+d; waits %ld, preempted %ld\n",
                            pass, frames.size(), lazy->offset(), frames.back(), cpu.back(), moved, cpuMoved - cpu0,
                            painted - moved, cpuPainted - cpuMoved, frames.back() - painted,
                            cpu.back() - (cpuPainted - cpu0), static_cast<long long>(lazy->rowsMade() - made0),
                            static_cast<long long>(madeMoving),
                            static_cast<long long>(lazy->rowsMeasured() - measured0),
                            cache->decodedCount() - decoded0, sw1.first - sw0.first, sw1.second - sw0.second);
                if (profiling)
                    std::printf("        on the monotonic clock from %.6f s\n", frameFrom.time_since_epoch().count() / 1e9);
                // The rows made in it: what they show.
                QStringList made;
                for (const QString &key : lazy->builtKeys()) {
                    if (built0.contains(key))
                        continue;
                    const auto m = std::find_if(chat.messages.cbegin(), chat.messages.cend(),
                                                [&](const TextMessage &t) { return t.clientMsgID() == key; });
                    made << (m == chat.messages.cend()            ? key
                             : !m->mediaAlbumID().isEmpty()        ? QStringLiteral("album")
                             : m->mediaKind() == QLatin1String("image") ? QStringLiteral("picture")
                             : m->isService()                      ? QStringLiteral("service")
                                                                   : QStringLiteral("text \"%1\"").arg(m->text().left(24)));
                }
                if (!made.isEmpty())
                    std::printf("        rows made: %s\n", qPrintable(made.join(QStringLiteral(", "))));
                const EmojiPictureCounts emoji1 = emojiPictureCounts();
                if (emoji1.madeHere != emoji0.madeHere || emoji1.queued != emoji0.queued)
                    std::printf("        emoji pictures: %d made on the UI thread, %d given to the worker, %d made there\n",
                                emoji1.madeHere - emoji0.madeHere, emoji1.queued - emoji0.queued,
                                emoji1.madeAside - emoji0.madeAside);
                printSpent("events (type receiver x count wall/processor ms)", app.outerEvents);
                printSpent("paints", app.paintEvents);
            }
        }
        if (profiling)
            std::printf("  fling %d until %.4f s\n", pass, std::chrono::steady_clock::now().time_since_epoch().count() / 1e9);
        untilPicturesShown(list);
        frame();
        malloc_trim(0);
        const double rssAtOnce = rssMiB();
        const int loadsAtOnce = cache->loading();
        const int decodedAtOnce = cache->decodedCount();
        // Memory is compared once the loads the fling started have ended, so both flings
        // count the same pictures whatever was still decoding when the fling stopped.
        const double settleMs = untilLoadsSettle(*cache);
        frame();
        untilKeptPixelsGo();
        malloc_trim(0);
        const double rss = rssMiB();
        if (pass == 1)
            firstRss = rss;
        const double beforeRss = previousRss;
        previousRss = rss;
        std::printf("  fling %d, 90 px/frame top to bottom: %zu frames, p50 %.3f ms, p99 %.3f ms, worst %.3f ms, over 8 "
                    "ms: %d\n",
                    pass, frames.size(), pct(frames, 0.5), pct(frames, 0.99),
                    *std::max_element(frames.begin(), frames.end()),
                    int(std::count_if(frames.begin(), frames.end(), [](double v) { return v > 8; })));
        std::printf("    of which moving (rows built and placed) p99 %.3f ms, painting p99 %.3f ms, pictures arriving p99 "
                    "%.3f ms\n",
                    pct(moving, 0.99), pct(painting, 0.99), pct(arriving, 0.99));
        std::printf("    processor time of the UI thread per frame: p50 %.3f ms, p99 %.3f ms, worst %.3f ms, over 8 ms: %d; "
                    "painting p50 %.3f ms, p99 %.3f ms\n",
                    pct(cpu, 0.5), pct(cpu, 0.99), *std::max_element(cpu.begin(), cpu.end()),
                    int(std::count_if(cpu.begin(), cpu.end(), [](double v) { return v > 8; })), pct(cpuPainting, 0.5),
                    pct(cpuPainting, 0.99));
        std::printf("    at once after the fling: resident memory %.1f MiB, %d pictures decoded, %d loads under way; "
                    "settled %.0f ms later\n",
                    rssAtOnce, decodedAtOnce, loadsAtOnce, settleMs);
        std::printf("    decoded pictures held: at most %.1f MiB (limit 200 MiB), %d settled, %.1f MiB; settled resident "
                    "memory %.1f MiB%s\n",
                    double(std::max(decodedMax, cache->decodedBytes())) / (1024.0 * 1024.0), cache->decodedCount(),
                    double(cache->decodedBytes()) / (1024.0 * 1024.0), rss,
                    pass == 2   ? qPrintable(QStringLiteral(" (%1% of the first fling's)").arg(rss / firstRss * 100, 0, 'f', 1))
                    : pass == 3 ? qPrintable(QStringLiteral(" (%1% of the second fling's)").arg(rss / beforeRss * 100, 0, 'f', 1))
                                : "");
        if (app.timing)
            printPaints(pass == 1 ? "fling 1" : pass == 2 ? "fling 2" : "fling 3");
    }
    delete list;

    // --- Fling at 60 frames a second, pictures decoding ---
    freshCache(QStringLiteral("paced"));
    MessageListState pacedState;
    list = new MvMessageList(&pacedState, &window);
    list->setGeometry(window.rect());
    list->setInputs(inputs);
    list->show();
    list->list()->ensureLayout();
    frame();
    lazy = list->list();
    lazy->jumpTo(0);
    frame();
    {
        constexpr double kFrameMs = 1000.0 / 60.0;
        QEventLoop between;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &between, &QEventLoop::quit);
        QElapsedTimer since;
        since.start();
        double due = 0;
        int late = 0;
        std::vector<double> frames, cpu, moving;
        while (lazy->offset() < lazy->maxOffset() - 0.5) {
            const double wait = due - since.nsecsElapsed() / 1e6;
            if (wait > 0) {
                tick.start(int(std::ceil(wait)));
                between.exec();
            }
            QElapsedTimer f;
            const auto sw0 = samples::switches();
            const auto frameFrom = std::chrono::steady_clock::now();
            const double cpu0 = threadCpuMs();
            f.start();
            lazy->scrollBy(90);
            moving.push_back(f.nsecsElapsed() / 1e6);
            frame();
            frames.push_back(f.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpu0);
            if (frameLog && (frames.back() > 8 || cpu.back() > 8)) {
                const auto sw1 = samples::switches();
                std::printf("    paced frame %zu at %.0f px: %.2f ms (processor %.2f), moving %.2f; waits %ld, preempted "
                            "%ld\n",
                            frames.size(), lazy->offset(), frames.back(), cpu.back(), moving.back(),
                            sw1.first - sw0.first, sw1.second - sw0.second);
                if (profiling)
                    std::printf("        on the monotonic clock from %.6f s\n",
                                frameFrom.time_since_epoch().count() / 1e9);
            }
            due += kFrameMs;
            if (since.nsecsElapsed() / 1e6 > due) { // the next refresh was missed
                ++late;
                due = since.nsecsElapsed() / 1e6;
            }
        }
        untilPicturesShown(list);
        std::printf("  fling at 60 frames a second, cold cache, 90 px/frame: %zu frames, p50 %.3f ms, p99 %.3f ms, "
                    "worst %.3f ms, over 8 ms: %d; refreshes missed %d\n",
                    frames.size(), pct(frames, 0.5), pct(frames, 0.99), *std::max_element(frames.begin(), frames.end()),
                    int(std::count_if(frames.begin(), frames.end(), [](double v) { return v > 8; })), late);
        std::printf("    of which moving (rows built and placed) p99 %.3f ms; processor time of the UI thread per frame "
                    "p50 %.3f ms, p99 %.3f ms, over 8 ms: %d\n",
                    pct(moving, 0.99), pct(cpu, 0.5), pct(cpu, 0.99),
                    int(std::count_if(cpu.begin(), cpu.end(), [](double v) { return v > 8; })));
    }
    std::printf("  load average after: %s\n", qPrintable(loadAverage()));
    delete list;
    setNetImageLoader({});
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
