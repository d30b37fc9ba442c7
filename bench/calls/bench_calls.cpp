// A live video call as the user sees it, on the scripted media room: ann calls bob
// through the local service, bob answers, and ann's call fills a 1280×800 window over
// which its stage is drawn. The remote video is 1280×720 at 30 frames a second and ann's
// own camera sends 30 a second. Printed: the UI thread's time per video frame (every
// event the frame causes, paint included; goal ≤ 4 ms mean, none over 16 ms), the heap
// over the run (goal ≤ 5 MiB growth over ten minutes), and folding the call into its
// floating window and back (worst frame ≤ 8 ms). Each figure with the load average.
//
// Run on xcb under Xvfb:  xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench_calls [seconds]
// (default 60 seconds of live call).

#include "call_world.h"
#include "program_window.h"

#include "calls/call_views.h"
#include "core/lang.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace mv;

namespace {

// Times every event the UI thread handles at the top level (nested ones count in their
// outer event), so that what one frame costs the thread is the sum of its events. The
// local service and the network run threads of their own whose events pass here too:
// they are neither the UI thread's time nor its nesting.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        struct Depth { // left on every way out
            int &d;
            ~Depth() { --d; }
        } depth{++m_depth};
        if (m_depth > 1)
            return QApplication::notify(receiver, event);
        const int64_t t0 = bench::nowNs();
        const int64_t c0 = cpuNs();
        const bool r = QApplication::notify(receiver, event);
        const int64_t spent = bench::nowNs() - t0;
        worstCpuNs = std::max(worstCpuNs, cpuNs() - c0);
        busyNs += spent;
        worstNs = std::max(worstNs, spent);
        return r;
    }
    int64_t busyNs = 0;  // since the last take()
    int64_t worstNs = 0; // the longest single event since the last take()
    // The most processor time one event took since the last take(): what the event cost
    // the thread itself, without the time the machine gave to other work.
    int64_t worstCpuNs = 0;
    std::pair<int64_t, int64_t> take()
    {
        worstCpuNs = 0;
        return {std::exchange(busyNs, 0), std::exchange(worstNs, 0)};
    }
    static int64_t cpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

private:
    int m_depth = 0;
};

struct Stats {
    QList<double> ms;
    double mean() const
    {
        double s = 0;
        for (double v : ms)
            s += v;
        return ms.isEmpty() ? 0 : s / ms.size();
    }
    double worst() const { return ms.isEmpty() ? 0 : *std::max_element(ms.cbegin(), ms.cend()); }
    double pct(double p) const
    {
        if (ms.isEmpty())
            return 0;
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[qMin(s.size() - 1, qsizetype(p * s.size()))];
    }
};

} // namespace

int main(int argc, char **argv)
{
    bench::useProfileIn(QDir::temp().filePath(QStringLiteral("bench-calls-%1").arg(getpid())));
    TimedApp app(argc, argv);
    const int seconds = argc > 1 ? qMax(5, atoi(argv[1])) : 60;
    mvApplyLang(MvLang::en);

    calltest::World world;
    const QString ann = world.account(QStringLiteral("ann"));
    const QString bob = world.account(QStringLiteral("bob"));
    world.server.makeFriends(ann, bob);
    calltest::Device &a = world.device(ann);
    calltest::Device &b = world.device(bob);

    QWidget window;
    window.resize(1280, 800);
    window.setWindowTitle(QStringLiteral("bench_calls"));
    auto consent = [](bool) -> QCoro::Task<bool> { co_return true; };
    auto *stage = new CallStage(a.call.get(), consent, &window);
    stage->setGeometry(window.rect());
    window.show();
    if (!bench::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    // Each is in the other's room when it joins.
    a.media->peersOnJoin = {RoomPeer{bob}};
    b.media->peersOnJoin = {RoomPeer{ann}};
    zt::launch(a.call->invite(QStringLiteral("video"), bob, QStringLiteral("bob"), QString()));
    if (!bench::waitUntil([&] { return b.phase() == CallPhase::incoming; }, 10'000)) {
        std::fprintf(stderr, "the call did not ring\n");
        return 1;
    }
    zt::launch(b.call->accept());
    if (!bench::waitUntil([&] { return a.phase() == CallPhase::live && b.phase() == CallPhase::live; }, 10'000)) {
        std::fprintf(stderr, "the call did not go live\n");
        return 1;
    }
    ScriptedRoom *annRoom = a.media->rooms.last();
    ScriptedRoom *bobRoom = b.media->rooms.last();
    annRoom->showRemoteVideo(bob, QSize(1280, 720));
    bobRoom->showRemoteVideo(ann, QSize(1280, 720));
    bench::runFor(500);

    // ---- the live call: 30 frames a second each way ----
    Stats perFrame, worstEvent, source;
    int64_t sourceNs = 0; // the scripted rooms drawing the pictures: not the program's work
    // The heap is taken once the first second of frames has settled (the buffers the
    // pictures are drawn into are made once): what grows after that is growth.
    double heapBefore = 0;
    QList<double> heapAt; // each 10 s
    int frames = 0;
    const int total = seconds * 30;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(33);
    app.take();
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        // What the previous frame cost the thread: its arrival and everything it caused.
        const auto [busy, worst] = app.take();
        if (frames > 0) {
            perFrame.ms << (busy - sourceNs) / 1e6;
            source.ms << sourceNs / 1e6;
            worstEvent.ms << worst / 1e6;
        }
        if (frames == 30)
            heapBefore = bench::heapInUseMiB();
        if (frames >= 30 && (frames - 30) % 300 == 0)
            heapAt << bench::heapInUseMiB();
        if (++frames > total) {
            tick.stop();
            return;
        }
        // The peer's picture arrives (the scripted room draws it here: the real room
        // copies a decoded frame), and ours goes out.
        const int64_t t0 = bench::nowNs();
        annRoom->pushRemoteFrame();
        bobRoom->pushRemoteFrame();
        sourceNs = bench::nowNs() - t0;
    });
    tick.start();
    bench::waitUntil([&] { return !tick.isActive(); }, (seconds + 30) * 1000);
    bench::runFor(200);
    const double heapAfter = bench::heapInUseMiB();
    bench::grabIfAsked(&window, QStringLiteral("calls-live"));

    std::printf("live 1280x720 video call, %d s, %lld frames each way; load %s\n", seconds,
                static_cast<long long>(perFrame.ms.size()), qPrintable(bench::loadAverage()));
    bench::printFigure("UI thread per frame, mean", perFrame.mean(), "ms", QStringLiteral("<= 4 ms"));
    bench::printFigure("UI thread per frame, p99", perFrame.pct(0.99), "ms", QStringLiteral("-"));
    bench::printFigure("UI thread per frame, worst", perFrame.worst(), "ms", QStringLiteral("<= 16 ms"));
    bench::printFigure("longest single event (source included)", worstEvent.worst(), "ms", QStringLiteral("-"));
    bench::printFigure("scripted source drawing both pictures, mean", source.mean(), "ms", QStringLiteral("not counted"));
    const double growth = heapAfter - heapBefore;
    bench::printFigure("heap growth over the run", growth, "MiB",
                       QStringLiteral("<= 5 MiB over 600 s (%1 MiB per 10 min at this rate)")
                           .arg(growth * 600.0 / seconds, 0, 'f', 2));
    QStringList steps;
    for (double h : heapAt)
        steps << QString::number(h - heapBefore, 'f', 2);
    std::printf("heap above start each 10 s, MiB: %s\n", qPrintable(steps.join(QLatin1Char(' '))));

    // ---- fold into the floating window and back, the video still running ----
    Stats fold, foldCpu;
    bool grabbedMidway = false;
    for (int round = 0; round < 5; ++round) {
        for (bool folding : {true, false}) {
            if (folding)
                a.call->minimize();
            else
                a.call->expand();
            app.take();
            QElapsedTimer spent;
            spent.start();
            // The fold runs for its animation; frames keep arriving meanwhile.
            while (spent.elapsed() < 600) {
                // The scripted room draws the picture here, outside any event, so none of
                // the timed events holds its drawing: nothing is taken out of them.
                annRoom->pushRemoteFrame();
                bench::runFor(33);
                // The longest event of the frame.
                foldCpu.ms << app.worstCpuNs / 1e6;
                const auto [busy, worst] = app.take();
                (void)busy;
                fold.ms << worst / 1e6;
                if (round == 0 && folding && stage->fold() > 0.3 && stage->fold() < 0.7 && !grabbedMidway) {
                    bench::grabIfAsked(&window, QStringLiteral("calls-folding"));
                    grabbedMidway = true;
                    app.take(); // the grab is not a frame
                }
            }
        }
    }
    bench::grabIfAsked(&window, QStringLiteral("calls-unfolded"));
    std::printf("fold and unfold x5 during the call; load %s\n", qPrintable(bench::loadAverage()));
    bench::printFigure("fold/unfold worst frame (longest event)", fold.worst(), "ms", QStringLiteral("<= 8 ms"));
    bench::printFigure("fold/unfold p99 frame", fold.pct(0.99), "ms", QStringLiteral("-"));
    bench::printFigure("fold/unfold worst frame, processor time only", foldCpu.worst(), "ms",
                       QStringLiteral("- (what the load cannot stretch)"));
    bench::printFigure("fold/unfold p99 frame, processor time only", foldCpu.pct(0.99), "ms", QStringLiteral("-"));

    zt::launch(a.call->hangup());
    bench::waitUntil([&] { return a.phase() == CallPhase::idle && b.phase() == CallPhase::idle; }, 10'000);
    delete stage;
    return 0;
}
