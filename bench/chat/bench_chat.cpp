// bench_chat: the open chat's message list with real rows (text bubbles with stamps,
// mentions, links, emoji, quotes, reactions, day chips) on the display it is given (xcb
// under Xvfb when DISPLAY is set; else offscreen).
//  - open: a chat of 1,000 messages, from the list made to the first painted frame, 30
//    times: p50 and p99;
//  - fling: 90 px per frame through a history of 100,000 messages: worst frame, frames
//    over 8 ms, rows built, memory before and after.
//
//   bench_chat [history, default 100000] [open runs, default 30]
//   BENCH_PAINTS=1: paint time by widget class; BENCH_WHERE=1: the costliest frames, the
//   slow ones with their waits, frames grouped by rows built; BENCH_NO_FLING=1: the long
//   history's load alone (for profiles)

#include "chat_probes.h"
#include "chat_samples.h"

#include "chat/message_list.h"
#include "core/free_memory.h"
#include "ui/kit/chat_look.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

using namespace mv;
using samples::frame;
using samples::pct;
using samples::rssMiB;
using samples::switches;
using samples::threadCpuMs;

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    samples::TimingApp app(argc, argv);
    // The views run with the program's allocator settings, as they do in the program.
    useProgramAllocatorSettings();
    applyUiFontFamilies();
    installChatLook();
    setMotionEnabled(false);
    const int history = argc > 1 ? std::max(1000, atoi(argv[1])) : 100'000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 30;

    QWidget window;
    window.resize(760, 900);
    window.show();
    settleFrames();

    // --- Open a chat of 1,000 messages ---
    const auto small = samples::makeChat(1000, true);
    const MessageListInputs smallIn = samples::inputsFor(small, true);
    std::vector<double> open, openInputs, openRows, openPaint, openCpu;
    for (int i = 0; i < runs + 3; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuMs();
        MessageListState state;
        auto *list = new MvMessageList(&state, &window);
        list->setGeometry(window.rect());
        list->setInputs(smallIn);
        const double inputs = t.nsecsElapsed() / 1e6;
        list->show();
        list->list()->ensureLayout();
        const double rows = t.nsecsElapsed() / 1e6;
        list->repaint();
        const double ms = t.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs() - cpu0;
        if (i >= 3) { // the first runs warm the fonts and caches
            open.push_back(ms);
            openCpu.push_back(cpu);
            openInputs.push_back(inputs);
            openRows.push_back(rows - inputs);
            openPaint.push_back(ms - rows);
        }
        delete list;
        frame();
    }
    std::printf("bench_chat (%s), window 760x900\n", qPrintable(QGuiApplication::platformName()));
    std::printf("  open 1,000 messages to the first painted frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%d runs)\n",
                pct(open, 0.5), pct(open, 0.99), *std::max_element(open.begin(), open.end()), runs);
    std::printf("    UI thread's CPU time: p50 %.2f ms, p99 %.2f ms\n", pct(openCpu, 0.5), pct(openCpu, 0.99));
    std::printf("    of which (p50) inputs taken %.2f ms, rows built and laid out %.2f ms, painted %.2f ms\n",
                pct(openInputs, 0.5), pct(openRows, 0.5), pct(openPaint, 0.5));

    // --- Fling through a long history ---
    const auto big = samples::makeChat(history, true);
    MessageListState state;
    auto *list = new MvMessageList(&state, &window);
    list->setGeometry(window.rect());
    list->show();
    QElapsedTimer t;
    t.start();
    list->setInputs(samples::inputsFor(big, true));
    list->list()->ensureLayout();
    list->repaint();
    std::printf("  %d messages: inputs taken and first frame after %.1f ms\n", history, t.nsecsElapsed() / 1e6);
    if (qEnvironmentVariableIsSet("BENCH_NO_FLING")) // the long history's load alone (for profiles)
        return 0;
    for (int i = 0; i < 60; ++i) { // warm-up
        list->list()->scrollBy(90);
        frame();
    }
    list->list()->jumpTo(0);
    frame();
    auto *lazy = list->list();
    std::vector<double> frames;
    // Where a frame's time goes: moving the list (rows built, measured and placed) and
    // painting; the frames that built no row show the cost of painting alone.
    std::vector<double> moveMs, paintMs, idlePaint, frameCpu;
    std::vector<int64_t> builtIn; // rows built in each frame
    std::vector<long> waits, preempts; // context switches in each frame
    {
        // The measurements' own room is taken (and touched) before the memory is read:
        // growing them during the fling would count as the list's memory. Rows measured
        // on the way make the history longer than its estimate, hence the margin.
        const auto room = std::size_t(lazy->maxOffset() / 90.0 * 1.5) + 1000;
        const auto take = [room](auto &v) {
            v.assign(room, {});
            v.clear();
        };
        take(frames), take(moveMs), take(paintMs), take(idlePaint), take(frameCpu);
        take(builtIn), take(waits), take(preempts);
    }
    malloc_trim(0); // start from the heap in use
    const double memBefore = rssMiB();
    app.timing = qEnvironmentVariableIsSet("BENCH_PAINTS");
    const int64_t builtBefore = list->rowsBuilt();
    int maxAlive = 0;
    while (lazy->offset() < lazy->maxOffset() - 0.5) {
        const int64_t builtBefore = list->rowsBuilt();
        QElapsedTimer f;
        f.start();
        const double cpu0 = threadCpuMs();
        const auto sw0 = switches();
        lazy->scrollBy(90);
        const double moved = f.nsecsElapsed() / 1e6;
        frame();
        const double all = f.nsecsElapsed() / 1e6;
        frames.push_back(all);
        frameCpu.push_back(threadCpuMs() - cpu0);
        const auto sw1 = switches();
        waits.push_back(sw1.first - sw0.first);
        preempts.push_back(sw1.second - sw0.second);
        builtIn.push_back(list->rowsBuilt() - builtBefore);
        moveMs.push_back(moved);
        paintMs.push_back(all - moved);
        if (list->rowsBuilt() == builtBefore)
            idlePaint.push_back(all - moved);
        maxAlive = std::max(maxAlive, lazy->builtCount());
    }
    const double memAfter = rssMiB();
    const int over8 = int(std::count_if(frames.begin(), frames.end(), [](double v) { return v > 8; }));
    std::printf("  fling 90 px/frame through %d messages: %zu frames, p50 %.3f ms, p99 %.3f ms, worst %.3f ms, "
                "over 8 ms: %d\n",
                history, frames.size(), pct(frames, 0.5), pct(frames, 0.99),
                *std::max_element(frames.begin(), frames.end()), over8);
    {
        // The frames over 8 ms by what held them up: the UI thread's own work, the
        // scheduler giving its core away, or waits (the display server's replies).
        int cpuLong = 0, preempted = 0, waited = 0, other = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i] <= 8)
                continue;
            if (frameCpu[i] > 8)
                ++cpuLong;
            else if (preempts[i] > 0)
                ++preempted;
            else if (waits[i] > 0)
                ++waited;
            else
                ++other;
        }
        std::printf("    of the frames over 8 ms: %d by the UI thread's own work, %d with its core taken by another "
                    "process, %d waiting (display server), %d else\n",
                    cpuLong, preempted, waited, other);
    }
    std::printf("  UI thread's CPU time a frame: p50 %.3f ms, p99 %.3f ms, worst %.3f ms, over 8 ms: %d\n",
                pct(frameCpu, 0.5), pct(frameCpu, 0.99), *std::max_element(frameCpu.begin(), frameCpu.end()),
                int(std::count_if(frameCpu.begin(), frameCpu.end(), [](double v) { return v > 8; })));
    std::printf("  of which moving (rows built and placed): p50 %.3f ms, p99 %.3f ms, worst %.3f ms; painting: p50 %.3f ms, "
                "p99 %.3f ms, worst %.3f ms; painting in frames that built no row: p50 %.3f ms\n",
                pct(moveMs, 0.5), pct(moveMs, 0.99), *std::max_element(moveMs.begin(), moveMs.end()), pct(paintMs, 0.5),
                pct(paintMs, 0.99), *std::max_element(paintMs.begin(), paintMs.end()), pct(idlePaint, 0.5));
    if (qEnvironmentVariableIsSet("BENCH_WHERE")) { // the costliest frames by CPU time
        std::vector<std::size_t> order(frameCpu.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return frameCpu[a] > frameCpu[b]; });
        for (std::size_t k = 0; k < std::min<std::size_t>(12, order.size()); ++k) {
            const std::size_t i = order[k];
            std::printf("    frame %zu: CPU %.2f ms, moving %.2f ms, painting %.2f ms, rows built %lld\n", i, frameCpu[i],
                        moveMs[i], paintMs[i], static_cast<long long>(builtIn[i]));
        }
        for (int64_t b = 0; b <= 3; ++b) { // frames by rows built: count, mean wall and CPU, waits
            double wall = 0, cpu = 0, w = 0;
            int n = 0;
            for (std::size_t i = 0; i < frames.size(); ++i)
                if (std::min<int64_t>(builtIn[i], 3) == b)
                    wall += frames[i], cpu += frameCpu[i], w += double(waits[i]), ++n;
            if (n)
                std::printf("    frames building %lld%s rows: %d, mean wall %.2f ms, CPU %.2f ms, waits %.2f\n",
                            static_cast<long long>(b), b == 3 ? "+" : "", n, wall / n, cpu / n, w / n);
        }
        std::vector<std::size_t> slow;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i] > 8)
                slow.push_back(i);
        std::sort(slow.begin(), slow.end(), [&](std::size_t a, std::size_t b) { return frames[a] > frames[b]; });
        for (std::size_t k = 0; k < std::min<std::size_t>(12, slow.size()); ++k) {
            const std::size_t i = slow[k];
            std::printf("    slow frame %zu: wall %.2f ms, CPU %.2f ms, rows built %lld, waits %ld, preempted %ld\n", i,
                        frames[i], frameCpu[i], static_cast<long long>(builtIn[i]), waits[i], preempts[i]);
        }
    }
    if (app.timing) {
        QList<std::pair<double, QString>> order;
        for (auto it = app.paints.cbegin(); it != app.paints.cend(); ++it)
            order.append({it->first, it.key()});
        std::sort(order.begin(), order.end(), std::greater<>());
        for (const auto &[ms, name] : order.mid(0, 14))
            std::printf("    paint %-28s %9.1f ms in %lld events\n", qPrintable(name), ms,
                        static_cast<long long>(app.paints.value(name).second));
    }
    std::printf("  rows built during the fling: %lld (at most %d alive at once)\n",
                static_cast<long long>(list->rowsBuilt() - builtBefore), maxAlive);
    std::printf("  memory: %.1f MiB before the fling, %.1f MiB after (%+.1f MiB)\n", memBefore, memAfter,
                memAfter - memBefore);
    // Freed heap the allocator still holds is handed back: what remains is still in use.
    frame();
    malloc_trim(0);
    const double memTrimmed = rssMiB();
    std::printf("  memory still in use after the fling (free heap handed back): %.1f MiB (%+.1f MiB)\n", memTrimmed,
                memTrimmed - memBefore);
    return 0;
}
