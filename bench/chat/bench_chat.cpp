// bench_chat: the open chat's message list with real rows (text bubbles with stamps,
// mentions, links, emoji, quotes, reactions, day chips) on the display it is given (xcb
// under Xvfb when DISPLAY is set; else offscreen).
//  - open: a chat of 1,000 messages, from the list made to the first painted frame, 30
//    times: p50 and p99;
//  - fling: 90 px per frame through a history of 100,000 messages: worst frame, frames
//    over 8 ms, rows built, memory before and after.
//
//   bench_chat [history, default 100000] [open runs, default 30]

#include "chat_samples.h"

#include "chat/message_list.h"
#include "ui/kit/chat_look.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/lazy_list.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mv;

namespace {

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0);
}

void frame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double pct(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    std::vector<double> open;
    for (int i = 0; i < runs + 3; ++i) {
        QElapsedTimer t;
        t.start();
        MessageListState state;
        auto *list = new MvMessageList(&state, &window);
        list->setGeometry(window.rect());
        list->setInputs(smallIn);
        list->show();
        list->list()->ensureLayout();
        list->repaint();
        const double ms = t.nsecsElapsed() / 1e6;
        if (i >= 3) // the first runs warm the fonts and caches
            open.push_back(ms);
        delete list;
        frame();
    }
    std::printf("bench_chat (%s), window 760x900\n", qPrintable(QGuiApplication::platformName()));
    std::printf("  open 1,000 messages to the first painted frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%d runs)\n",
                pct(open, 0.5), pct(open, 0.99), *std::max_element(open.begin(), open.end()), runs);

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
    for (int i = 0; i < 60; ++i) { // warm-up
        list->list()->scrollBy(90);
        frame();
    }
    list->list()->jumpTo(0);
    frame();
    const double memBefore = rssMiB();
    const int64_t builtBefore = list->rowsBuilt();
    std::vector<double> frames;
    int maxAlive = 0;
    auto *lazy = list->list();
    while (lazy->offset() < lazy->maxOffset() - 0.5) {
        QElapsedTimer f;
        f.start();
        lazy->scrollBy(90);
        frame();
        frames.push_back(f.nsecsElapsed() / 1e6);
        maxAlive = std::max(maxAlive, lazy->builtCount());
    }
    const double memAfter = rssMiB();
    const int over8 = int(std::count_if(frames.begin(), frames.end(), [](double v) { return v > 8; }));
    std::printf("  fling 90 px/frame through %d messages: %zu frames, p50 %.3f ms, p99 %.3f ms, worst %.3f ms, "
                "over 8 ms: %d\n",
                history, frames.size(), pct(frames, 0.5), pct(frames, 0.99),
                *std::max_element(frames.begin(), frames.end()), over8);
    std::printf("  rows built during the fling: %lld (at most %d alive at once)\n",
                static_cast<long long>(list->rowsBuilt() - builtBefore), maxAlive);
    std::printf("  memory: %.1f MiB before the fling, %.1f MiB after (%+.1f MiB)\n", memBefore, memAfter,
                memAfter - memBefore);
    return 0;
}
