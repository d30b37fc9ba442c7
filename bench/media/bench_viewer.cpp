// The media viewer and a chat's shared media as a user feels them: the frames of the
// opening and closing flights, paging through 300 pictures from the disk cache (the
// preview at once, the full picture soon after), memory after a second pass, a cached
// local video's first frame, and the media tab of a chat with 1,000 items (first paint
// and scrolling). Run it under the xcb platform in Xvfb; the load average is printed
// with every figure, as the figures depend on it.
//
//   xvfb-run -n <display> ./build/bench/bench_viewer

#include "program_window.h"

#include "bridge/qt_video_player.h"
#include "bridge/video_export.h"
#include "core/detached.h"
#include "core/lang.h"
#include "core/text_message.h"
#include "media/download_center.h"
#include "media/media_origin.h"
#include "media/media_viewer.h"
#include "media/photo_pane.h"
#include "media/shared_media_tabs.h"
#include "core/disk_images.h"
#include "core/disk_images_decodes.h"
#include "ui/toolkit/net_image.h"
#include "ui/kit/form_column.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include "demo_videos.h"

#include <algorithm>
#include <vector>
#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QByteArray jpegOf(int index, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor::fromHsv((index * 37) % 360, 160, 230));
    g.setColorAt(1, QColor::fromHsv((index * 37 + 90) % 360, 200, 120));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 60; ++i)
        p.fillRect((i * 131 + index * 17) % size.width(), (i * 71) % size.height(), 90, 60, QColor::fromHsv((i * 29) % 360, 180, 200));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 88);
    return bytes;
}

// The longest gap between two painted frames of the widget while `running` holds.
struct FrameGaps {
    QWidget *widget = nullptr;
    int64_t last = 0;
    double worstMs = 0;
    int frames = 0;
    std::vector<double> gapsMs; // every gap, in order (gap i ends frame i + 1)
};

// Where the slow frames of a flight fall: how many frames, how many over 16 ms, and the
// frame numbers of the slowest three.
void printGaps(const char *what, const FrameGaps &gaps)
{
    std::vector<std::pair<double, int>> order;
    int over = 0;
    for (int i = 0; i < int(gaps.gapsMs.size()); ++i) {
        order.emplace_back(gaps.gapsMs[size_t(i)], i + 1);
        over += gaps.gapsMs[size_t(i)] > 16 ? 1 : 0;
    }
    std::sort(order.begin(), order.end(), std::greater<>());
    QStringList slowest;
    for (size_t i = 0; i < order.size() && i < 3; ++i)
        slowest << QStringLiteral("#%1 %2 ms").arg(order[i].second).arg(order[i].first, 0, 'f', 1);
    std::printf("  %s: %d frames, %d over 16 ms; slowest %s\n", what, gaps.frames, over, qPrintable(slowest.join(QStringLiteral(", "))));
}

// Whether anything inside a widget (the widget or one of its children) was painted.
class PaintedInside : public QObject {
public:
    explicit PaintedInside(QWidget *area) : m_area(area) {}
    bool painted = false;
    int64_t paintedAt = 0; // the first paint's time (monotonic ns)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == m_area || m_area->isAncestorOf(static_cast<QWidget *>(watched)))) {
            painted = true;
            paintedAt = bench::nowNs();
        }
        return false;
    }

private:
    QWidget *m_area;
};

// What each scroll step paints: the area of every paint event inside the scroll area,
// by the class of the widget painted, and whether the pinned bar was among them.
class PaintAreas : public QObject {
public:
    explicit PaintAreas(QWidget *area) : m_area(area) {}
    bool on = false;
    QHash<QString, qint64> area;  // per class, this step (nested widgets paint some pixels twice)
    QRegion pixels;                // the pixels painted this step, in the area
    qint64 total = 0;              // their count
    QWidget *bar = nullptr;
    bool barPainted = false;
    void clear()
    {
        area.clear();
        pixels = QRegion();
        total = 0;
        barPainted = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (on && event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == m_area || m_area->isAncestorOf(static_cast<QWidget *>(watched)))) {
            const QRegion region = static_cast<QPaintEvent *>(event)->region();
            qint64 px = 0;
            for (const QRect &r : region)
                px += qint64(r.width()) * r.height();
            area[QString::fromLatin1(watched->metaObject()->className())] += px;
            pixels += region.translated(static_cast<QWidget *>(watched)->mapTo(m_area, QPoint()));
            total = 0;
            for (const QRect &r : pixels & m_area->rect())
                total += qint64(r.width()) * r.height();
            if (bar && (watched == bar || bar->isAncestorOf(static_cast<QWidget *>(watched))))
                barPainted = true;
        }
        return false;
    }

private:
    QWidget *m_area;
};

class PaintClock : public QObject {
public:
    explicit PaintClock(FrameGaps &gaps) : m_gaps(gaps) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_gaps.widget && event->type() == QEvent::Paint) {
            const int64_t now = bench::nowNs();
            if (m_gaps.last) {
                m_gaps.worstMs = std::max(m_gaps.worstMs, double(now - m_gaps.last) / 1e6);
                m_gaps.gapsMs.push_back(double(now - m_gaps.last) / 1e6);
            }
            m_gaps.last = now;
            ++m_gaps.frames;
        }
        return false;
    }

private:
    FrameGaps &m_gaps;
};

// The UI thread's work for each frame of a top-level window: its update request, which
// paints every dirty widget and flushes the backing store. Unlike the gaps between
// frames this does not include the wait for the animation's next tick.
int64_t threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The UI thread's time spent waiting for a processor while it could run (the
// scheduler's run-queue delay): on a loaded machine the part of a frame that is neither
// the frame's work nor a wait for the display.
int64_t runQueueNs()
{
    std::FILE *f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f)
        return 0;
    unsigned long long ran = 0, waited = 0;
    const int got = std::fscanf(f, "%llu %llu", &ran, &waited);
    std::fclose(f);
    return got == 2 ? int64_t(waited) : 0;
}

class FrameWorkApp : public QApplication {
public:
    using QApplication::QApplication;
    QWidget *window = nullptr;
    bool recording = false;
    std::vector<double> workMs;
    std::vector<std::pair<int64_t, int64_t>> workAt; // each frame's start and end (monotonic ns)
    std::vector<double> cpuMs; // each frame's time on the UI thread's CPU (without the waits of a loaded machine)
    std::vector<double> queueMs; // each frame's wait for a processor (the machine's load)
    std::function<void()> onFrame; // after each recorded frame

    // The loop's units of work while `logging` holds: every event handled from the
    // loop itself (not those sent while another is handled), with its receiver's class
    // and its times, so a slow scroll step can be read as the work it held.
    struct Work {
        QEvent::Type type;
        QString receiver;
        int64_t start;
        int64_t end;
        int64_t cpu; // ns on the UI thread's processor
    };
    bool logging = false;
    std::vector<Work> work;
    int depth = 0;

    // The time painting took by the class of the widget painted, while `logging` holds.
    QHash<QString, double> paintMs;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (logging && event->type() == QEvent::Paint) {
            const int64_t start = bench::nowNs();
            ++depth;
            const bool done = timedNotify(receiver, event);
            --depth;
            paintMs[QString::fromLatin1(receiver->metaObject()->className())] += double(bench::nowNs() - start) / 1e6;
            return done;
        }
        if (logging && depth == 0) {
            const QEvent::Type type = event->type();
            const QString name = QString::fromLatin1(receiver->metaObject()->className());
            const int64_t start = bench::nowNs();
            const int64_t cpuStart = threadCpuNs();
            ++depth;
            const bool done = timedNotify(receiver, event);
            --depth;
            work.push_back({type, name, start, bench::nowNs(), threadCpuNs() - cpuStart});
            return done;
        }
        ++depth;
        const bool done = timedNotify(receiver, event);
        --depth;
        return done;
    }

private:
    bool timedNotify(QObject *receiver, QEvent *event)
    {
        if (!recording || receiver != window || event->type() != QEvent::UpdateRequest)
            return QApplication::notify(receiver, event);
        const int64_t start = bench::nowNs();
        const int64_t cpuStart = threadCpuNs();
        const int64_t queueStart = runQueueNs();
        const bool done = QApplication::notify(receiver, event);
        const int64_t end = bench::nowNs();
        workMs.push_back(double(end - start) / 1e6);
        workAt.emplace_back(start, end);
        cpuMs.push_back(double(threadCpuNs() - cpuStart) / 1e6);
        queueMs.push_back(double(runQueueNs() - queueStart) / 1e6);
        if (onFrame)
            onFrame();
        return done;
    }
};

// What the allocator holds: bytes in use on its heaps, bytes in its own maps (large
// blocks), and heap bytes it keeps though nothing uses them. Resident memory that grows
// while the bytes in use do not is the allocator keeping freed pages, not more pictures.
void printHeap(const char *when)
{
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    std::printf("  heap after %s: in use %.1f MiB (heaps %.1f, own maps %.1f), held free %.1f MiB\n", when,
                double(m.uordblks + m.hblkhd) / 1048576.0, double(m.uordblks) / 1048576.0, double(m.hblkhd) / 1048576.0,
                double(m.fordblks) / 1048576.0);
#else
    (void)when;
#endif
}

void printWork(const char *what, const std::vector<double> &workMs)
{
    if (workMs.empty())
        return;
    std::vector<double> sorted = workMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("  %s, UI thread per frame (paint and flush): first %.1f ms, median %.1f ms, worst %.1f ms\n", what,
                workMs.front(), sorted[sorted.size() / 2], sorted.back());
}

// The 99th percentile of the pages and the slowest three, each with its part up to
// the page change: a slow page change is the pager or the event loop, a slow rest the
// picture.
void printSlowest(const char *what, const std::vector<double> &fullMs, const std::vector<double> &changeMs)
{
    if (fullMs.empty())
        return;
    std::vector<size_t> order(fullMs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fullMs[a] > fullMs[b]; });
    std::vector<double> sorted = fullMs;
    std::sort(sorted.begin(), sorted.end());
    QStringList slowest;
    for (size_t i = 0; i < order.size() && i < 3; ++i)
        slowest << QStringLiteral("page %1 %2 ms (page change at %3 ms)")
                       .arg(order[i] + 1)
                       .arg(fullMs[order[i]], 0, 'f', 1)
                       .arg(changeMs[order[i]], 0, 'f', 1);
    std::printf("  %s: p50 %.1f ms, p99 %.1f ms; slowest %s\n", what, sorted[sorted.size() / 2],
                sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)], qPrintable(slowest.join(QStringLiteral(", "))));
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir profile;
    bench::useProfileIn(profile.path());
    FrameWorkApp app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QPixmapCache::setCacheLimit(200 * 1024);
    QTemporaryDir dir;
    std::printf("media viewer bench (%s), load average %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(bench::loadAverage()));

    // Every download finishes at once with the file the bench wrote for its address.
    QHash<QString, QString> files;
    mv::DownloadCenter center(
        [&files](QString url, QString, mv::FetchProgress, std::function<void(bool, const QString &)> done,
                 QString) -> QCoro::Task<void> {
            const QString path = files.value(url);
            done(!path.isEmpty(), path);
            co_return;
        },
        mv::DownloadCenter::Folders{[&dir] { return dir.filePath(QStringLiteral("downloads")); },
                                    [&dir] { return dir.filePath(QStringLiteral("cache")); }});

    // 300 pictures kept in the media cache, as after an earlier visit.
    QList<mv::TextMessage> pictures;
    for (int i = 0; i < 300; ++i) {
        const QString url = QStringLiteral("https://media.example/bench/p%1.jpg").arg(i);
        const QByteArray bytes = jpegOf(i, QSize(1600, 1200));
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        f.close();
        files.insert(url, path);
        // Listed, so that the automatic cache's bound of 20 files does not evict them.
        center.start(url, QStringLiteral("p.jpg"), bytes.size(), true);
        pictures << mv::TextMessage(QStringLiteral("p%1").arg(i), QStringLiteral("bob"), QStringLiteral("me"), QString(), i,
                                    QString(),
                                    {.mediaKind = QStringLiteral("image"), .mediaURL = url, .mediaWidth = 1600, .mediaHeight = 1200});
    }

    mv::OverlayHost window;
    window.resize(1280, 800);
    auto *root = new QWidget;
    window.navigator()->pushRoute(root, mv::RouteOptions::page(QStringLiteral("/")));
    // As in the program, the texts' language and the fonts are loaded and text has been
    // drawn before anything opens a viewer: a line of text under it, and one lookup.
    auto *line = new QLabel(mv::L(QStringLiteral("图片和视频")), root);
    line->setGeometry(60, 460, 400, 30);
    line->show();
    window.show();
    bench::runFor(300);

    // A thumbnail to fly from.
    struct Thumb : QWidget {
        mv::MediaOriginAnchor anchor;
        explicit Thumb(QWidget *parent) : QWidget(parent), anchor(this, [this] { return QRectF(rect()); }) {}
    };
    auto *thumb = new Thumb(root);
    thumb->anchor.set(QStringLiteral("p0"), 14, std::nullopt);
    thumb->setGeometry(60, 500, 160, 120);
    thumb->show();

    auto openViewer = [&](QList<mv::TextMessage> messages) {
        mv::MediaViewerArgs args;
        args.messages = std::move(messages);
        args.nameOf = [](const QString &id) { return id; };
        args.when = [](int64_t) { return QStringLiteral("10:00"); };
        mv::MediaViewerSeams seams;
        seams.downloads = &center;
        auto *viewer = new mv::MediaViewer(std::move(args), std::move(seams));
        mv::pushMediaViewer(window.navigator(), viewer);
        return viewer;
    };

    // BENCH_VIDEO_ONLY: only the cached local video (for a profile of its start).
    const bool videoOnly = qEnvironmentVariableIsSet("BENCH_VIDEO_ONLY");
    // BENCH_TAB_ONLY: only the media tab (for a profile of it).
    const bool tabOnly = qEnvironmentVariableIsSet("BENCH_TAB_ONLY");

    // ---- flights ----
    FrameGaps gaps;
    PaintClock paints(gaps);
    if (!videoOnly && !tabOnly) {
        app.installEventFilter(&paints);
        const int64_t openedAt = bench::nowNs();
        app.window = &window;
        app.recording = true;
        mv::MediaViewer *viewer = openViewer(pictures);
        const double madeMs = double(bench::nowNs() - openedAt) / 1e6;
        gaps.widget = viewer;
        bench::waitUntil([&] { return viewer->opened(); }, 3000);
        if (qEnvironmentVariableIsSet("BENCH_FLIGHT_ONLY")) // the window to read in a profile
            std::printf("  opening flight from %.4f s to %.4f s (monotonic clock)\n", openedAt / 1e9, bench::nowNs() / 1e9);
        bench::printFigure("opening flight: longest frame", gaps.worstMs, "ms", QStringLiteral("16 ms"));
        printGaps("opening flight", gaps);
        app.recording = false;
        std::printf("  opening flight: the viewer made and pushed in %.1f ms\n", madeMs);
        printWork("opening flight", app.workMs);
        app.workMs.clear();
        bench::runFor(200);
        if (qEnvironmentVariableIsSet("BENCH_FLIGHT_ONLY")) // for a profile of the opening alone
            return 0;

        // ---- paging through 300 pictures ----
        double worstFull = 0;
        double worstAfterChange = 0; // from the page change (the pager past half way) to the full picture
        double sumFull = 0;
        std::vector<double> fullMs;   // every page's full-picture time, press to picture
        std::vector<double> changeMs; // and its part up to the page change
        int previewAtOnce = 0;
        auto pass = [&] {
            for (int i = 1; i < 300; ++i) {
                // Posted, so that the press comes from the event loop as a real one does
                // (pages the viewer lets go of during the press are then deleted as in
                // the program, not kept until a loop this bench never runs).
                const int64_t start = bench::nowNs();
                QCoreApplication::postEvent(viewer, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
                bench::waitUntil([&] { return viewer->index() == i; }, 2000);
                const int64_t changed = bench::nowNs();
                if (viewer->currentPane() && !viewer->currentPane()->shownImage().isNull())
                    ++previewAtOnce;
                bench::waitUntil([&] { return viewer->currentPane() && viewer->currentPane()->hasPicture(); }, 3000);
                const double ms = double(bench::nowNs() - start) / 1e6;
                worstFull = std::max(worstFull, ms);
                worstAfterChange = std::max(worstAfterChange, double(bench::nowNs() - changed) / 1e6);
                sumFull += ms;
                fullMs.push_back(ms);
                changeMs.push_back(double(changed - start) / 1e6);
            }
            QCoreApplication::postEvent(viewer, new QKeyEvent(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier));
            bench::waitUntil([&] { return viewer->index() == 0; }, 3000);
        };
        pass();
        const double firstRss = bench::residentMiB();
        printHeap("pass 1");
        bench::printFigure("paging 300: full picture, worst (incl. 260 ms page motion)", worstFull, "ms",
                           QStringLiteral("100 ms after the page settles"));
        bench::printFigure("paging 300: full picture, mean", sumFull / 299, "ms", QString());
        printSlowest("paging 300", fullMs, changeMs);
        bench::printFigure("paging 300: full picture after the page change, worst", worstAfterChange, "ms", QStringLiteral("100 ms"));
        bench::printFigure("paging 300: something shown at once", previewAtOnce, "of 299", QStringLiteral("299"));
        worstFull = sumFull = worstAfterChange = 0;
        fullMs.clear();
        changeMs.clear();
        pass();
        const double secondRss = bench::residentMiB();
        printHeap("pass 2");
        bench::printFigure("resident memory after pass 1", firstRss, "MiB", QString());
        std::printf("  picture pages alive after pass 1: %d\n", int(viewer->findChildren<mv::PhotoPane *>().size()));
        bench::printFigure("resident memory after pass 2", secondRss, "MiB", QStringLiteral("within 10 % of pass 1"));

        gaps.last = 0;
        gaps.worstMs = 0;
        gaps.frames = 0;
        gaps.gapsMs.clear();
        app.recording = true;
        viewer->commitClose();
        QPointer<mv::MediaViewer> closing(viewer);
        bench::waitUntil([&] { return !closing; }, 3000);
        app.recording = false;
        bench::printFigure("closing flight: longest frame", gaps.worstMs, "ms", QStringLiteral("16 ms"));
        printGaps("closing flight", gaps);
        printWork("closing flight", app.workMs);
        gaps.widget = nullptr;
    }

    if (!tabOnly) {
        // ---- a cached local video ----
        const QByteArray clip = devserver::makeDemoVideo(640, 360, 45, 30);
        const QString clipPath = dir.filePath(QStringLiteral("clip.mp4"));
        {
            QFile f(clipPath);
            if (f.open(QIODevice::WriteOnly))
                f.write(clip);
        }
        const QString clipUrl = QStringLiteral("https://media.example/bench/clip.mp4");
        files.insert(clipUrl, clipPath);
        center.start(clipUrl, QStringLiteral("clip.mp4"), clip.size(), false);
        const int64_t videoStart = bench::nowNs();
        mv::MediaViewer *video = openViewer({mv::TextMessage(QStringLiteral("v"), QStringLiteral("bob"), QStringLiteral("me"), QString(),
                                                             1, QString(),
                                                             {.mediaKind = QStringLiteral("video"), .mediaURL = clipUrl,
                                                              .mediaWidth = 640, .mediaHeight = 360})});
        // Where the time goes: the player made, opened (initialized), and its first frame.
        double madeAt = -1;
        double initializedAt = -1;
        const bool painted = bench::waitUntil(
            [&] {
                const double now = double(bench::nowNs() - videoStart) / 1e6;
                if (madeAt < 0 && video->video())
                    madeAt = now;
                if (initializedAt < 0 && video->video() && video->video()->value().initialized)
                    initializedAt = now;
                return video->video() && !video->video()->frame().isNull();
            },
            5000);
        bench::printFigure("cached local video: first frame", painted ? double(bench::nowNs() - videoStart) / 1e6 : -1, "ms",
                           QStringLiteral("300 ms"));
        std::printf("  cached local video: player made at %.1f ms, opened at %.1f ms\n", madeAt, initializedAt);
        video->commitClose();
        bench::runFor(500);
    }
    if (videoOnly)
        return 0;

    // ---- the media tab of a chat with 1,000 items ----
    QList<mv::TextMessage> many;
    for (int i = 0; i < 1000; ++i)
        many << mv::TextMessage(QStringLiteral("m%1").arg(i), QStringLiteral("bob"), QStringLiteral("me"), QString(), i, QString(),
                                {.mediaKind = QStringLiteral("image"), .mediaURL = pictures.at(i % 300).mediaURL()});
    // The pictures come as from the disk cache after an earlier visit: their files are on
    // disk, each is decoded once off the UI thread at the width asked for and then kept
    // in memory. The decodes run on the disk cache's own decoding threads (few, at low
    // priority), as in the program: decoding on every core at normal priority would take
    // the processor from the UI thread and the display server, which the program never does.
    QHash<QString, QImage> decoded;
    mv::PictureDecodes decodes;
    mv::setNetImageLoader([&files, &decoded, &decodes](const QString &url, int width, QObject *context,
                                                       std::function<void(const QImage &)> done) {
        const QString key = url + QLatin1Char('@') + QString::number(width);
        if (const auto hit = decoded.constFind(key); hit != decoded.constEnd()) {
            done(*hit);
            return;
        }
        const QString path = files.value(url);
        auto *watcher = new QFutureWatcher<std::optional<QImage>>(context);
        QObject::connect(watcher, &QFutureWatcher<std::optional<QImage>>::finished, context, [watcher, key, done, &decoded] {
            const QImage image = watcher->future().resultCount() > 0 ? watcher->result().value_or(QImage()) : QImage();
            watcher->deleteLater();
            if (!image.isNull())
                decoded.insert(key, image);
            done(image);
        });
        watcher->setFuture(decodes.run([path, width] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? mv::decodePicture(f.readAll(), width) : QImage();
        }));
    });
    mv::SharedMediaInputs in;
    in.messages = [many] { return many; };
    in.downloads = &center;
    // In the scroll area of the info pages, with its thin scroll bar, on a column as
    // there (without the cards above the tabs).
    // The line of text the viewer's stage drew is not on an info page: left there, it
    // would be painted again under the scroll bar's column in every step.
    line->hide();
    auto *column = new mv::FormColumn(640);
    column->setMargins(0, 0, 0);
    auto *scroll = new mv::FormScroll(column, root);
    scroll->setGeometry(0, 0, 420, 800);
    // The viewport itself is never painted: the tabs cover it and paint their own page.
    PaintedInside tabPainted(scroll->viewport());
    app.installEventFilter(&tabPainted);
    app.window = &window;
    app.workMs.clear();
    app.workAt.clear();
    app.recording = true;
    const int64_t tabStart = bench::nowNs();
    auto *tabs = new mv::SharedMediaTabs(in);
    const int64_t tabMade = bench::nowNs();
    column->add(tabs);
    scroll->show();
    const int64_t tabShown = bench::nowNs();
    // The first paint as the program gets it: from the event loop, in the window's next
    // frame (the figure ends when that frame is painted and flushed).
    bench::waitUntil([&] { return tabPainted.painted && !app.workAt.empty(); }, 3000);
    app.recording = false;
    app.removeEventFilter(&tabPainted);
    // The frame the first paint fell in.
    size_t firstFrame = 0;
    while (firstFrame + 1 < app.workAt.size() && app.workAt[firstFrame].second < tabPainted.paintedAt)
        ++firstFrame;
    const int64_t paintedAt = app.workAt.empty() ? bench::nowNs() : app.workAt[firstFrame].second;
    bench::printFigure("media tab of 1,000: first paint", double(paintedAt - tabStart) / 1e6, "ms", QStringLiteral("50 ms"));
    std::printf("  media tab of 1,000: made in %.1f ms, placed and shown in %.1f ms, first frame painted in %.1f ms\n",
                double(tabMade - tabStart) / 1e6, double(tabShown - tabMade) / 1e6,
                app.workMs.empty() ? -1.0 : app.workMs[firstFrame]);
    // The cells made in idle time after the first paint, before the first scroll.
    bench::runFor(100);
    // A scroll step as a user makes one: a wheel notch arrives every 16 ms, goes through
    // the window to the scroll area under the pointer (60 px), and the step lasts until
    // the frame that shows it is painted and flushed. A notch that comes while the loop
    // is busy waits for it, and that wait counts; between notches the loop runs freely,
    // so cells made in idle time and pictures decoded meanwhile arrive, and every frame
    // painted then is counted too.
    double worstScroll = 0;
    app.workMs.clear();
    app.workAt.clear();
    app.cpuMs.clear();
    app.queueMs.clear();
    app.work.clear();
    app.recording = true;
    app.logging = true;
    std::vector<double> stepFrameMs;  // the frame each step paints
    std::vector<double> stepFrameCpu; // and its time on the UI thread's CPU
    // What the steps paint: a scroll should move what was drawn and paint only the strip
    // that came into view (60 px by the area's width), never the pinned bar.
    PaintAreas areas(scroll->viewport());
    areas.bar = tabs->bar();
    app.installEventFilter(&areas);
    areas.on = true;
    std::vector<qint64> stepPainted;
    std::vector<double> stepMsAll;
    std::vector<double> stepCpuAll; // each step's time on the UI thread's processor
    int barSteps = 0;
    QHash<QString, qint64> paintedBy;
    // When the wheel event reached the scroll area's viewport.
    struct WheelSeen : QObject {
        int64_t at = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Wheel && !at)
                at = bench::nowNs();
            return false;
        }
    } wheelSeen;
    scroll->viewport()->installEventFilter(&wheelSeen);
    const QPoint pointer = scroll->viewport()->mapTo(&window, scroll->viewport()->rect().center());
    // Each step's stages, for the slowest.
    struct Step {
        int index = 0;
        double ms = 0;        // the notch's due time to the frame's end, less the loop's idle time
        double busyMs = 0;    // the loop busy between the due time and the notch's delivery
        double wheelMs = 0;   // the notch posted to its arrival at the viewport
        double scrollMs = 0;  // its arrival to the frame's start (the scroll itself)
        double frameMs = 0, frameCpu = 0, frameQueue = 0;
        double cpuMs = 0; // the UI thread's processor time in the step (what a quiet machine would take)
        size_t workFrom = 0, workTo = 0; // the loop's work in the step (app.work)
        int64_t due = 0;
    };
    std::vector<Step> steps;
    const int64_t firstDue = bench::nowNs() + 16'000'000;
    for (int step = 0; step < 120; ++step) {
        Step st;
        st.index = step;
        st.due = firstDue + int64_t(step) * 16'000'000;
        st.workFrom = app.work.size();
        areas.clear();
        wheelSeen.at = 0;
        int64_t posted = 0;
        size_t frameIndex = SIZE_MAX;
        QEventLoop loop;
        QTimer notch;
        notch.setTimerType(Qt::PreciseTimer);
        notch.setSingleShot(true);
        QObject::connect(&notch, &QTimer::timeout, &loop, [&] {
            posted = bench::nowNs();
            // Wheeled down by one notch (120 eighths of a degree), as the window system
            // hands it to the program: queued, and delivered from the loop.
            QWindowSystemInterface::handleWheelEvent(window.windowHandle(), QPointF(pointer), QPointF(window.mapToGlobal(pointer)),
                                                     QPoint(), QPoint(0, -120));
        });
        notch.start(int(std::max<int64_t>(0, (st.due - bench::nowNs()) / 1'000'000)));
        app.onFrame = [&] {
            if (wheelSeen.at && frameIndex == SIZE_MAX && app.workAt.back().first >= wheelSeen.at) {
                frameIndex = app.workAt.size() - 1;
                loop.quit();
            }
        };
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        app.onFrame = nullptr;
        st.workTo = app.work.size();
        if (frameIndex == SIZE_MAX || !posted) {
            // Counted as a step as long as the wait for it.
            std::printf("  step %d: no frame within 2 s (notch posted %d, reached the area %d)\n", step, posted != 0,
                        wheelSeen.at != 0);
            worstScroll = std::max(worstScroll, 2000.0);
            continue;
        }
        const int64_t frameEnd = app.workAt[frameIndex].second;
        // The loop's work after the due time and before the notch was posted: a notch
        // that came then waited for it (the loop's idle time before the post does not).
        int64_t busy = 0;
        for (size_t i = st.workFrom; i < st.workTo; ++i) {
            const auto &w = app.work[i];
            busy += std::max<int64_t>(0, std::min(w.end, posted) - std::max(w.start, st.due));
        }
        st.busyMs = double(busy) / 1e6;
        st.wheelMs = double(wheelSeen.at - posted) / 1e6;
        st.scrollMs = double(app.workAt[frameIndex].first - wheelSeen.at) / 1e6;
        st.frameMs = app.workMs[frameIndex];
        st.frameCpu = app.cpuMs[frameIndex];
        st.frameQueue = app.queueMs[frameIndex];
        st.ms = st.busyMs + double(frameEnd - posted) / 1e6;
        // The processor time of the loop's work in the step: the share of each stretch of
        // work that falls in the step's span (the busy stretch before the post and all after).
        for (size_t i = st.workFrom; i < st.workTo; ++i) {
            const auto &w = app.work[i];
            const int64_t from = std::max(w.start, std::min(posted, st.due));
            const int64_t to = std::min(w.end, frameEnd);
            if (to > from && w.end > w.start)
                st.cpuMs += double(w.cpu) / 1e6 * double(to - from) / double(w.end - w.start);
        }
        stepCpuAll.push_back(st.cpuMs);
        steps.push_back(st);
        const double stepMs = st.ms;
        worstScroll = std::max(worstScroll, stepMs);
        stepMsAll.push_back(stepMs);
        stepPainted.push_back(areas.total);
        barSteps += areas.barPainted ? 1 : 0;
        for (auto it = areas.area.cbegin(); it != areas.area.cend(); ++it)
            paintedBy[it.key()] += it.value();
        stepFrameMs.push_back(st.frameMs);
        stepFrameCpu.push_back(st.frameCpu);
    }
    // The rest of the last step's work, then the loop is left to itself again.
    app.logging = false;
    scroll->viewport()->removeEventFilter(&wheelSeen);
    {
        // The slowest steps, each split into its stages, with the loop's other work in it
        // (anything over 0.2 ms, by event and receiver).
        std::vector<Step> order = steps;
        std::sort(order.begin(), order.end(), [](const Step &a, const Step &b) { return a.ms > b.ms; });
        for (size_t k = 0; k < order.size() && k < 6; ++k) {
            const Step &st = order[k];
            const double display = std::max(0.0, st.frameMs - st.frameCpu - st.frameQueue);
            QStringList others;
            for (size_t i = st.workFrom; i < st.workTo; ++i) {
                const auto &w = app.work[i];
                if (w.type == QEvent::UpdateRequest || w.end - w.start < 200'000)
                    continue;
                others << QStringLiteral("%1@%2 %3 ms (cpu %4) at +%5")
                              .arg(int(w.type))
                              .arg(w.receiver)
                              .arg(double(w.end - w.start) / 1e6, 0, 'f', 1)
                              .arg(double(w.cpu) / 1e6, 0, 'f', 1)
                              .arg(double(w.start - st.due) / 1e6, 0, 'f', 1);
            }
            std::printf("  slow step %d: %.1f ms (on the processor %.1f) = loop busy %.1f + to the area %.1f + scroll %.1f + frame %.1f (work %.1f, waiting for a "
                        "processor %.1f, for the display %.1f)%s%s\n",
                        st.index, st.ms, st.cpuMs, st.busyMs, st.wheelMs, st.scrollMs, st.frameMs, st.frameCpu, st.frameQueue, display,
                        others.isEmpty() ? "" : "; other work: ", qPrintable(others.join(QStringLiteral(", "))));
        }
        // The loop's work during the steps by kind (events over 0.2 ms, frames apart).
        struct Kind {
            int count = 0;
            double worstMs = 0;
            double worstCpu = 0;
        };
        QHash<QString, Kind> byKind;
        double worstOther = 0, worstOtherCpu = 0;
        for (const auto &w : app.work) {
            if (w.type == QEvent::UpdateRequest)
                continue;
            const double ms = double(w.end - w.start) / 1e6;
            const double cpu = double(w.cpu) / 1e6;
            worstOther = std::max(worstOther, ms);
            worstOtherCpu = std::max(worstOtherCpu, cpu);
            if (ms < 0.2)
                continue;
            Kind &kind = byKind[QStringLiteral("%1@%2").arg(int(w.type)).arg(w.receiver)];
            kind.count += 1;
            kind.worstMs = std::max(kind.worstMs, ms);
            kind.worstCpu = std::max(kind.worstCpu, cpu);
        }
        QStringList kinds;
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            kinds << QStringLiteral("%1 x%2 (worst %3 ms, on the processor %4 ms)")
                         .arg(it.key())
                         .arg(it.value().count)
                         .arg(it.value().worstMs, 0, 'f', 1)
                         .arg(it.value().worstCpu, 0, 'f', 1);
        QStringList painting;
        for (auto it = app.paintMs.cbegin(); it != app.paintMs.cend(); ++it)
            painting << QStringLiteral("%1 %2 ms").arg(it.key()).arg(it.value() / 120, 0, 'f', 2);
        std::printf("  media tab of 1,000: painting per step by class: %s\n", qPrintable(painting.join(QStringLiteral(", "))));
        std::printf("  media tab of 1,000: the loop's other work while scrolling (event type@receiver), worst %.1f ms, on the "
                    "processor %.1f ms; over 0.2 ms: %s\n",
                    worstOther, worstOtherCpu, qPrintable(kinds.join(QStringLiteral(", "))));
    }
    areas.on = false;
    app.removeEventFilter(&areas);
    app.recording = false;
    if (!stepPainted.empty()) {
        std::vector<qint64> sorted = stepPainted;
        std::sort(sorted.begin(), sorted.end());
        const qint64 strip = qint64(scroll->viewport()->width()) * 60;
        QStringList by;
        for (auto it = paintedBy.cbegin(); it != paintedBy.cend(); ++it)
            by << QStringLiteral("%1 %2").arg(it.key()).arg(it.value() / 120);
        std::printf("  media tab of 1,000: painted per step p50 %lld px, worst %lld px (the new strip: %lld px); the bar painted in %d "
                    "of 120 steps; per step by class: %s\n",
                    sorted[sorted.size() / 2], sorted.back(), strip, barSteps, qPrintable(by.join(QStringLiteral(", "))));
    }
    const double worstFrame = app.workMs.empty() ? 0 : *std::max_element(app.workMs.begin(), app.workMs.end());
    bench::printFigure("media tab of 1,000: scroll step, worst", worstScroll, "ms", QStringLiteral("8 ms"));
    bench::printFigure("media tab of 1,000: frame while scrolling, worst", worstFrame, "ms", QStringLiteral("8 ms"));
    printWork("media tab of 1,000 scrolling", app.workMs);
    if (!app.cpuMs.empty())
        std::printf("  media tab of 1,000 scrolling, UI thread CPU per frame, worst %.1f ms\n",
                    *std::max_element(app.cpuMs.begin(), app.cpuMs.end()));
    const auto percentiles = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? QString()
                         : QStringLiteral("p50 %1 ms, p90 %2 ms, p99 %3 ms, worst %4 ms")
                               .arg(v[v.size() / 2], 0, 'f', 1)
                               .arg(v[v.size() * 9 / 10], 0, 'f', 1)
                               .arg(v[std::min(v.size() - 1, v.size() * 99 / 100)], 0, 'f', 1)
                               .arg(v.back(), 0, 'f', 1);
    };
    std::printf("  media tab of 1,000: the frame of each scroll step (%zu): %s; on the UI thread's CPU %s\n", stepFrameMs.size(),
                qPrintable(percentiles(stepFrameMs)), qPrintable(percentiles(stepFrameCpu)));
    std::printf("  media tab of 1,000: every scroll step (%zu): %s; on the UI thread's processor %s\n", stepMsAll.size(),
                qPrintable(percentiles(stepMsAll)), qPrintable(percentiles(stepCpuAll)));
    std::printf("  media tab of 1,000: every frame while scrolling (%zu): %s; on the UI thread's CPU %s\n", app.workMs.size(),
                qPrintable(percentiles(app.workMs)), qPrintable(percentiles(app.cpuMs)));
    {
        // The slowest frames split into the work, the wait for a processor and the rest
        // (the wait for the display server).
        std::vector<size_t> order(app.workMs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return app.workMs[a] > app.workMs[b]; });
        QStringList slowest;
        for (size_t k = 0; k < order.size() && k < 5; ++k) {
            const size_t i = order[k];
            const double rest = std::max(0.0, app.workMs[i] - app.cpuMs[i] - app.queueMs[i]);
            slowest << QStringLiteral("%1 ms (work %2, waiting for a processor %3, for the display %4)")
                           .arg(app.workMs[i], 0, 'f', 1)
                           .arg(app.cpuMs[i], 0, 'f', 1)
                           .arg(app.queueMs[i], 0, 'f', 1)
                           .arg(rest, 0, 'f', 1);
        }
        std::printf("  media tab of 1,000: the slowest frames while scrolling: %s\n", qPrintable(slowest.join(QStringLiteral("; "))));
    }
    if (tabOnly) // the windows of the slow frames, to read in a profile
        for (size_t i = 0; i < app.workAt.size(); ++i)
            if (app.workMs[i] > 8 || i == 0)
                std::printf("  frame #%zu, %.1f ms, from %.6f s to %.6f s (monotonic clock)\n", i + 1, app.workMs[i],
                            app.workAt[i].first / 1e9, app.workAt[i].second / 1e9);
    {
        // What the steps left on the screen, as the display server holds it, against the
        // tabs drawn afresh: a scroll that copies what was drawn must leave the same
        // pixels (once the pictures decoded meanwhile have been painted).
        bench::runFor(400);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QRect area(scroll->viewport()->mapTo(&window, QPoint()), scroll->viewport()->size());
        const QImage onScreen = window.windowHandle()->screen()->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = scroll->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        qint64 differ = 0;
        if (onScreen.size() == fresh.size())
            for (int y = 0; y < fresh.height(); ++y)
                for (int x = 0; x < fresh.width(); ++x)
                    differ += onScreen.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
        std::printf("  media tab of 1,000: after the steps, %lld of %lld pixels on the screen differ from the tabs drawn afresh%s\n", differ,
                    qint64(fresh.width()) * fresh.height(), onScreen.size() == fresh.size() ? "" : " (sizes differ)");
        if (const QString folder = qEnvironmentVariable("BENCH_GRAB_DIR"); !folder.isEmpty()) {
            onScreen.save(folder + QStringLiteral("/bench-viewer-tabs-screen.png"));
            fresh.save(folder + QStringLiteral("/bench-viewer-tabs-fresh.png"));
        }
    }
    // For comparison with older runs: the whole view repainted after each step.
    double worstRepaint = 0;
    for (int step = 0; step < 60; ++step) {
        const int64_t start = bench::nowNs();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() - 60);
        scroll->viewport()->repaint();
        worstRepaint = std::max(worstRepaint, double(bench::nowNs() - start) / 1e6);
        QCoreApplication::processEvents();
    }
    std::printf("  media tab of 1,000: whole view repainted after a step, worst %.1f ms\n", worstRepaint);
    bench::grabIfAsked(&window, QStringLiteral("bench-viewer-tabs"));
    return 0;
}
