// The sticker panel and moving stickers as a user feels them, with 50 packs of 30
// moving stickers the bench makes itself and their files served from memory (a warm
// disk cache): the panel opening in sticker mode to its first painted frame, a fling
// through every section and back (frame gaps p50, p99, worst), 30 distinct animations
// playing at once in one window at bubble size (processor use over 10 s, and with the
// window hidden), and the memory a second pass through every sticker adds.
//
//   xvfb-run -n <display> ./build/bench/bench_stickers

#include "program_window.h"

#include "core/local_store.h"
#include "stickers/chat_smile_panel.h"
#include "stickers/sticker_frames.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/emoji_recent.h"
#include "ui/toolkit/net_image.h"

#include "sticker_state.h"

#include <QApplication>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace mv;
using namespace mv::stickers;

using bench::PaintWatch;
using bench::printGaps;

namespace {

Sticker benchSticker(int pack, int i)
{
    Sticker s;
    s.pack = QStringLiteral("sp-%1").arg(pack, 12, 16, QLatin1Char('0'));
    s.id = QString::number(i);
    s.key = QStringLiteral("openim/sticker/%1/%2.tgs").arg(s.pack).arg(pack * 30 + i);
    s.fmt = QStringLiteral("tgs");
    s.anim = true;
    s.emoji = QStringLiteral("😀");
    return s;
}

// The UI thread's own processor time, in milliseconds: a frame whose wall time is far
// above it was waiting for a core, not working.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The application, timing each window repaint (its update request: every widget's
// paint and the flush) while asked to: the UI's work of one frame.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    QList<double> *repaints = nullptr;
    QList<double> *repaintCpu = nullptr; // the UI thread's processor time of each
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!repaints || event->type() != QEvent::UpdateRequest)
            return QApplication::notify(receiver, event);
        const int64_t t0 = bench::nowNs();
        const double c0 = threadCpuMs();
        const bool done = QApplication::notify(receiver, event);
        repaints->append((bench::nowNs() - t0) / 1e6);
        if (repaintCpu)
            repaintCpu->append(threadCpuMs() - c0);
        return done;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir profile;
    bench::useProfileIn(profile.path());
    TimedApp app(argc, argv);
    LocalStore::openAt(profile.filePath(QStringLiteral("settings.sqlite")));
    // Every sticker file from memory, as a warm disk cache gives it.
    QHash<QString, QByteArray> files;
    setNetBytesLoader([&files](const QString &url, std::function<void(std::optional<QByteArray>)> done) {
        const int i = url.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
        auto it = files.find(url);
        if (it == files.end())
            it = files.insert(url, devserver::stickerLottie(i));
        done(*it);
    });
    Session session;
    session.userID = QStringLiteral("bench");
    session.token = QStringLiteral("t");
    auto shelf = std::make_shared<StickerShelf>(session);
    for (int p = 0; p < 50; ++p) {
        StickerPack pack;
        pack.id = QStringLiteral("sp-%1").arg(p, 12, 16, QLatin1Char('0'));
        pack.title = QStringLiteral("Pack %1").arg(p);
        for (int i = 0; i < 30; ++i)
            pack.stickers.append(benchSticker(p, i));
        shelf->replace(pack);
    }
    // The disk cache is warm: every file is there before anything is measured.
    for (int p = 0; p < 50; ++p)
        for (int i = 0; i < 30; ++i)
            files.insert(benchSticker(p, i).url(), devserver::stickerLottie(p * 30 + i));
    RecentEmoji recent(QStringLiteral("zindle.emoji.recent.bench"));
    rememberStickerMode(true);

    // 1. The panel opens in sticker mode.
    QWidget window;
    window.resize(420, 640);
    window.show();
    bench::runFor(500);
    PaintWatch watch;
    const int64_t start = bench::nowNs();
    auto *panel = new ChatSmilePanel(recent, {}, shelf, GridActions{}, &window);
    panel->setGeometry(0, 340, 420, 300);
    panel->installEventFilter(&watch);
    panel->grid()->installEventFilter(&watch);
    panel->show();
    bench::waitUntil([&] { return !watch.at.isEmpty(); }, 5000);
    bench::printFigure("panel open to first frame", watch.at.isEmpty() ? -1 : (watch.at.first() - start) / 1e6, "ms",
                       QStringLiteral("≤ 100 ms"));
    bench::runFor(1000);

    // 2. A fling through every section and back, one step per frame.
    auto *scroll = panel->grid()->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    QScrollArea *body = nullptr;
    for (QScrollArea *a : panel->grid()->findChildren<QScrollArea *>())
        if (!body || a->verticalScrollBar()->maximum() > body->verticalScrollBar()->maximum())
            body = a;
    Q_UNUSED(scroll);
    const double before = bench::residentMiB();
    // Each step scrolls and paints at once (the frame's work on the UI thread, timed), then
    // lets 8 ms of other events run; the gaps between paints include that pause, so they
    // are never below 8 ms and show the bench's own pacing. What a user feels of a frame is
    // its work: the time from the scroll to the painted viewport, printed with its
    // processor time (far below the wall time: the frame waited for a core).
    const auto fling = [&](QList<double> *work, QList<double> *cpu) {
        QScrollBar *bar = body->verticalScrollBar();
        PaintWatch frames;
        body->viewport()->installEventFilter(&frames);
        body->widget()->installEventFilter(&frames); // an opaque body paints without its viewport
        const int step = std::max(1, bar->maximum() / 240);
        const auto frame = [&](int v) {
            const int64_t t0 = bench::nowNs();
            const double c0 = threadCpuMs();
            bar->setValue(v);
            QCoreApplication::sendPostedEvents(); // the scroll's repaint, now
            if (work)
                work->append((bench::nowNs() - t0) / 1e6);
            if (cpu)
                cpu->append(threadCpuMs() - c0);
            bench::runFor(8);
        };
        for (int v = 0; v <= bar->maximum(); v += step)
            frame(v);
        for (int v = bar->maximum(); v >= 0; v -= step)
            frame(v);
        body->viewport()->removeEventFilter(&frames);
        body->widget()->removeEventFilter(&frames);
        return frames.at;
    };
    QList<double> work;
    QList<double> cpu;
    printGaps("fling through every section and back (gaps, with the bench's 8 ms pause)", fling(&work, &cpu));
    bench::printTimes("fling: work of one frame (scroll and paint)", work);
    bench::printTimes("fling: UI thread's processor time of one frame", cpu);
    const double afterFirst = bench::residentMiB();
    fling(nullptr, nullptr);
    const double afterSecond = bench::residentMiB();
    std::printf("memory: %.1f MiB before, %.1f after one pass, a second pass adds %.1f MiB (goal ≤ 10); "
                "compositions %d, frame sources %d\n",
                before, afterFirst, afterSecond - afterFirst, CompositionCache::instance().size(),
                FrameSource::liveSources());
    delete panel;

    // 3. 30 distinct animations at bubble size in one window.
    QWidget many;
    auto *grid = new QGridLayout(&many);
    for (int i = 0; i < 30; ++i)
        grid->addWidget(new StickerView(benchSticker(49, i), 184 / 2.0, false), i / 6, i % 6);
    many.show();
    bench::runFor(2000);
    PaintWatch playing;
    many.installEventFilter(&playing);
    for (QWidget *w : many.findChildren<StickerView *>())
        w->installEventFilter(&playing);
    const double cpu0 = bench::cpuMs();
    const double ui0 = threadCpuMs();
    QList<double> repaints;
    QList<double> repaintCpu;
    app.repaints = &repaints;
    app.repaintCpu = &repaintCpu;
    bench::runFor(10'000);
    app.repaints = nullptr;
    app.repaintCpu = nullptr;
    const double cores = (bench::cpuMs() - cpu0) / 10'000.0;
    const double uiShare = (threadCpuMs() - ui0) / 10'000.0;
    // The animations step 30 times a second, so a view's paints are 33 ms apart by design:
    // these gaps show the animations' pace. The UI's frame is the window repaint below.
    printGaps("paints while 30 animations play (gaps, 33 ms at 30 a second)", playing.at);
    bench::printTimes("30 animations: work of one window repaint", repaints);
    bench::printTimes("30 animations: UI thread's processor time of one window repaint", repaintCpu);
    std::printf("30 animations: %lld window repaints in 10 s\n", static_cast<long long>(repaints.size()));
    bench::printFigure("30 animations playing: UI thread's share of a core", uiShare, "cores", QStringLiteral("a small part of the above"));
    bench::printFigure("30 animations playing: cores used over 10 s", cores, "cores", QStringLiteral("≤ 1"));
    many.hide();
    bench::runFor(500);
    const double cpu1 = bench::cpuMs();
    bench::runFor(3000);
    bench::printFigure("30 animations, window hidden: cores used over 3 s", (bench::cpuMs() - cpu1) / 3000.0, "cores",
                       QStringLiteral("near nothing"));
    LocalStore::close();
    return 0;
}
