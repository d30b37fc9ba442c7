// The channel pages as a user feels them (run it on xcb under Xvfb: scripts/bench.sh does):
//
//  - the channel list with 500 channels: from making the page to its first frame painted
//    and flushed, then each filter keystroke to the frame that shows the narrowed list,
//    each keystroke printed with the UI thread's time on the processor and its wait for
//    it, and split into the key (the filter and the list's reload), the list's layout
//    (rows built and measured), the window's update (paints, flush) and the rest; the
//    slowest keystroke is printed again beside the figures; also the first open in the
//    process (no face met yet) and the longest event while the list idles after its first
//    frame (what a key typed then would wait for);
//  - the subscribers page with 2,000 subscribers loaded (40 pages through "加载更多"):
//    a scroll from top to bottom and back, 120 px a frame each way, each step timed to its
//    flushed frame (p50, p99, worst), with the process's own CPU time for each step up to
//    its frame and the rows painted per step: on a loaded machine a frame can wait for the
//    processor or the display server well beyond the work it holds, and the two tell which
//    it was; the UI thread's wait for the processor (the kernel's scheduler counters) and
//    the rest of the frame's time are printed too, and every frame over 8 ms is put down
//    to the largest of the three; the slowest step is printed again with the list's turns
//    of building ahead that ran before its frame; a step waits 10 ms after its frame, in
//    which the list builds rows ahead, and the CPU time with that wait is printed apart;
//  - resident memory before and after.
//
//   bench_channel_pages [rounds]     (default 10)
//   BENCH_WHERE=1: each keystroke's paints by widget class and its other events by kind

#include "program_window.h"

#include "account/auth_field.h"
#include "core/detached.h"
#include "core/json.h"
#include "pages/channels/channel_list_page.h"
#include "pages/channels/channel_subscribers_page.h"
#include "services/channel_api.h"
#include "ui/toolkit/lazy_list.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 500;
constexpr int kSubscribers = 2000;

double pick(std::vector<double> v, double q)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Counts the paint events of subscriber rows, and the rows made (polished before they
// first show) and deleted.
struct PaintCounter : QObject {
    int64_t rows = 0;
    int64_t made = 0;
    int64_t deleted = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->inherits("mv::MemberRow"))
            ++rows;
        else if (event->type() == QEvent::Polish && watched->inherits("mv::CardSlice"))
            ++made;
        else if (event->type() == QEvent::DeferredDelete && watched->inherits("mv::CardSlice"))
            ++deleted;
        return false;
    }
};

std::unique_ptr<QWidget> windowWith(QWidget *page)
{
    auto window = std::make_unique<QWidget>();
    window->resize(420, 800);
    page->setParent(window.get());
    page->resize(window->size());
    return window;
}

// Answers the subscriber pages from memory, as the service would (50 a page).
class MemoryChannelApi : public mv::ChannelApi {
public:
    MemoryChannelApi() : ChannelApi(mv::Session{}) {}
    QCoro::Task<mv::json::object> call(QString operation, mv::json::object body) override
    {
        if (operation != QLatin1String("subscribers"))
            co_return mv::json::object{};
        const int64_t page = body.at("page").as_int64();
        mv::json::array list;
        for (int64_t i = (page - 1) * 50; i < std::min<int64_t>(page * 50, kSubscribers); ++i)
            list.push_back(mv::json::object{{"userID", std::to_string(100000 + i)},
                                            {"nickname", "Reader " + std::to_string(i)},
                                            {"at", int64_t(1'790'000'000'000) + i * 60'000}});
        co_return mv::json::object{{"people", list}, {"total", kSubscribers}};
    }
};

// The UI thread's time on the processor and time spent runnable but waiting for it, from
// the kernel's scheduler counters; together with the wall time of a frame they tell work,
// a wait for the processor (a loaded machine) and a wait for something else (the display
// server's answer, a timer) apart.
struct ThreadTimes {
    double runMs = 0;
    double queuedMs = 0;
};

ThreadTimes uiThreadTimes()
{
    static const std::string path = "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat";
    std::ifstream in(path);
    long long run = 0, queued = 0;
    in >> run >> queued;
    return {double(run) / 1e6, double(queued) / 1e6};
}

// Where a filter keystroke's time goes: the events the UI thread handles from the key to
// the flushed frame, the outermost ones by kind (the key itself: the filter and the
// list's reload; the list's layout: rows built and measured; the window's update: the
// paints and the flush), the paints by widget class, and the time between events. It
// stops at the frame (the watch's call after the first paint), taking the UI thread's
// and the process's processor times there.
class KeyApp : public QApplication {
public:
    using QApplication::QApplication;
    bool tracking = false;
    // While the page idles after its first frame: its longest event, which a keystroke
    // typed then would wait for. Armed when the page is made, on from its first frame.
    bool idleArmed = false;
    bool idlePainted = false;
    bool idling = false;
    double longestIdleMs = 0;
    QString longestIdle;
    struct Split {
        double key = 0;      // key events: the filter and the reload
        double layout = 0;   // the list's layout: rows built and measured
        double update = 0;   // the window's update: paints and flush
        double paint = 0;    // of it, the paints
        double other = 0;    // other outermost events
        int paints = 0;
        ThreadTimes atFrame;   // the UI thread's times at the frame
        double cpuAtFrame = 0; // the process's processor time then
        QHash<QString, double> byClass; // paints by widget class
        QHash<QString, double> others;  // other outermost events by kind and receiver
    } split;
    // A scroll step, from the move to its flushed frame: the list's turns of building rows
    // ahead that ran inside it (they hold the frame back).
    bool stepOpen = false;
    bool stepPainted = false;
    int stepTurns = 0;
    double stepTurnsMs = 0;
    ThreadTimes stepAtFrame;     // the UI thread's times at the step's frame
    double stepCpuAtFrame = 0;   // the process's processor time then
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (stepOpen && QThread::currentThread() == thread()) {
            if (event->type() == QEvent::Paint) {
                stepPainted = true;
            } else if (stepPainted && event->type() == QEvent::MetaCall
                       && receiver->metaObject() == &bench::EventWatch::staticMetaObject) {
                stepOpen = false; // the frame is flushed
                stepAtFrame = uiThreadTimes();
                stepCpuAtFrame = bench::cpuMs();
            } else if (event->type() == QEvent::Timer && qobject_cast<QTimer *>(receiver) && receiver->parent()
                       && receiver->parent()->inherits("mv::LazyList")) {
                const int64_t start = bench::nowNs();
                const bool r = QApplication::notify(receiver, event);
                ++stepTurns;
                stepTurnsMs += double(bench::nowNs() - start) / 1e6;
                return r;
            }
        }
        if (idleArmed && !idling && QThread::currentThread() == thread()) {
            if (event->type() == QEvent::Paint)
                idlePainted = true;
            const bool frame = idlePainted && m_depth == 0 && event->type() == QEvent::MetaCall
                && receiver->metaObject() == &bench::EventWatch::staticMetaObject;
            if (frame)
                idling = true; // from the next event on
            return QApplication::notify(receiver, event);
        }
        if (idling && m_depth == 0 && QThread::currentThread() == thread()) {
            const QString what =
                QStringLiteral("%1 %2").arg(int(event->type())).arg(QLatin1String(receiver->metaObject()->className()));
            const int64_t start = bench::nowNs();
            const bool r = QApplication::notify(receiver, event);
            const double ms = double(bench::nowNs() - start) / 1e6;
            if (ms > longestIdleMs) {
                longestIdleMs = ms;
                longestIdle = what;
            }
            return r;
        }
        if (!tracking || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const bool outer = m_depth == 0;
        const QEvent::Type type = event->type();
        const QMetaObject *cls = receiver->metaObject(); // the receiver may be gone after it
        const bool listLayout = type == QEvent::LayoutRequest && receiver->inherits("mv::LazyList");
        ++m_depth;
        const int64_t start = bench::nowNs();
        const bool r = QApplication::notify(receiver, event);
        const double ms = double(bench::nowNs() - start) / 1e6;
        --m_depth;
        if (type == QEvent::Paint) {
            split.paint += ms;
            ++split.paints;
            split.byClass[QLatin1String(cls->className())] += ms;
        }
        if (!outer)
            return r;
        if (type == QEvent::MetaCall && cls == &bench::EventWatch::staticMetaObject && split.paints > 0) {
            tracking = false; // the frame is flushed
            split.atFrame = uiThreadTimes();
            split.cpuAtFrame = bench::cpuMs();
            return r;
        }
        switch (type) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            split.key += ms;
            break;
        case QEvent::UpdateRequest:
            split.update += ms;
            break;
        default:
            if (listLayout)
                split.layout += ms;
            else {
                split.other += ms;
                split.others[QStringLiteral("%1 %2").arg(int(type)).arg(QLatin1String(cls->className()))] += ms;
            }
        }
        return r;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    bench::useProfileIn(profile.path());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    KeyApp app(argc, argv);
    std::printf("bench_channel_pages: %d channels, %d subscribers, %d rounds (platform %s, load %s)\n", kChannels,
                kSubscribers, rounds, qPrintable(QGuiApplication::platformName()), qPrintable(bench::loadAverage()));
    bench::EventWatch watch;
    const double startMiB = bench::residentMiB();

    // ---- The channel list ----
    QList<mv::ChannelInfo> channels;
    for (int i = 0; i < kChannels; ++i) {
        mv::ChannelInfo c;
        c.id = QStringLiteral("ch-%1").arg(i, 12, 10, QLatin1Char('0'));
        c.name = i % 3 == 0 ? QStringLiteral("频道 %1").arg(i) : QStringLiteral("Channel %1 notes").arg(i);
        c.role = i % 10 == 0 ? QStringLiteral("owner") : QStringLiteral("sub");
        c.isPublic = i % 2 == 0;
        c.subs = i * 37;
        channels << c;
    }
    std::vector<double> first, keys, idle;
    std::string worstKey; // the line of the slowest keystroke
    double worstKeyMs = -1;
    for (int r = 0; r < rounds; ++r) {
        std::unique_ptr<QWidget> window;
        mv::ChannelListPage *page = nullptr;
        app.idleArmed = true;
        app.idlePainted = false;
        first.push_back(bench::timeToFlushedFrame(watch, [&] {
            page = new mv::ChannelListPage({channels, [](const mv::ChannelInfo &) {}, {}, [] {}});
            window = windowWith(page);
            window->show();
        }));
        bench::settle(200, 20, 10'000);
        app.idleArmed = false;
        app.idling = false;
        idle.push_back(app.longestIdleMs);
        if (r == 0 || app.longestIdleMs > 16)
            std::printf("bench_channel_pages:   round %d: the longest event while the list idles after its first frame: "
                        "%.1f ms (%s)\n",
                        r, app.longestIdleMs, qPrintable(app.longestIdle));
        app.longestIdleMs = 0;
        QLineEdit *edit = page->searchField()->edit();
        edit->setFocus();
        for (const Qt::Key key : {Qt::Key_1, Qt::Key_2, Qt::Key_Backspace, Qt::Key_3}) {
            mv::LazyList *list = page->list();
            const int64_t madeBefore = list->rowsMade();
            const int64_t measuredBefore = list->rowsMeasured();
            const double cpuBefore = bench::cpuMs();
            const ThreadTimes before = uiThreadTimes();
            app.split = {};
            app.tracking = true;
            const double ms = bench::timeToFlushedFrame(watch, [&] { QTest::keyClick(edit, key); });
            app.tracking = false;
            const KeyApp::Split &s = app.split;
            const ThreadTimes after = s.atFrame;
            const double cpu = s.cpuAtFrame - cpuBefore;
            keys.push_back(ms);
            const double handled = s.key + s.layout + s.update + s.other;
            char line[512];
            std::snprintf(line, sizeof line,
                          "round %d \"%s\": %.1f ms (UI thread %.1f ms on the processor, %.1f ms waiting for it; "
                          "process CPU %.1f ms): key %.1f, layout %.1f (%lld rows made, %lld measured), update %.1f "
                          "(%d paints %.1f, flush %.1f), other %.1f, between events %.1f; %lld shown",
                          r, qPrintable(edit->text()), ms, after.runMs - before.runMs, after.queuedMs - before.queuedMs,
                          cpu, s.key, s.layout, (long long)(list->rowsMade() - madeBefore),
                          (long long)(list->rowsMeasured() - measuredBefore), s.update, s.paints, s.paint,
                          s.update - s.paint, s.other, ms - handled, (long long)page->shownIDs().size());
            std::printf("bench_channel_pages:   %s\n", line);
            if (ms > worstKeyMs) {
                worstKeyMs = ms;
                worstKey = line;
            }
            if (qEnvironmentVariableIsSet("BENCH_WHERE")) {
                for (auto it = s.byClass.begin(); it != s.byClass.end(); ++it)
                    std::printf("bench_channel_pages:       paint %-28s %.2f ms\n", qPrintable(it.key()), it.value());
                for (auto it = s.others.begin(); it != s.others.end(); ++it)
                    std::printf("bench_channel_pages:       event %-28s %.2f ms\n", qPrintable(it.key()), it.value());
            }
        }
        if (r == 0) {
            std::printf("bench_channel_pages: filter \"13\" shows %lld channels\n", (long long)page->shownIDs().size());
            bench::grabIfAsked(window.get(), QStringLiteral("channel_list"));
        }
        window.reset();
        bench::settle(100, 20, 10'000);
    }
    std::printf("bench_channel_pages: the list's first frame the first time in the process (faces not met yet): %.1f ms\n",
                first.front());
    bench::printFigure("channel list of 500: first frame (median)", pick(first, 0.5), "ms", QStringLiteral("<= 50 ms"));
    std::printf("bench_channel_pages: the slowest keystroke: %s\n", worstKey.c_str());
    std::printf("bench_channel_pages: the longest event while the list idles after its first frame: median %.1f ms, "
                "worst %.1f ms\n",
                pick(idle, 0.5), pick(idle, 1.0));
    bench::printFigure("channel list: filter keystroke to frame (median)", pick(keys, 0.5), "ms", QStringLiteral("<= 16 ms"));
    bench::printFigure("channel list: filter keystroke to frame (worst)", pick(keys, 1.0), "ms", QStringLiteral("<= 16 ms"));

    // ---- The subscribers page, 2,000 loaded ----
    mv::ChannelSubscribersPage::Inputs in;
    in.api = std::make_shared<MemoryChannelApi>();
    in.channel.id = QStringLiteral("ch-000000000001");
    in.channel.subs = kSubscribers;
    in.onCount = [](int64_t) {};
    auto *page = new mv::ChannelSubscribersPage(in);
    std::unique_ptr<QWidget> window = windowWith(page);
    window->show();
    const int64_t loadStart = bench::nowNs();
    while (page->paging().people.size() < kSubscribers) {
        bench::waitUntil([&] { return !page->paging().loading; }, 10'000);
        if (!page->paging().more)
            break;
        QTest::qWait(0);
        mv::startDetached(page->load());
    }
    bench::waitUntil([&] { return !page->paging().loading; }, 10'000);
    const double loadMs = double(bench::nowNs() - loadStart) / 1e6;
    std::printf("bench_channel_pages: %lld subscribers listed, 40 pages taken in %.0f ms\n",
                (long long)page->paging().people.size(), loadMs);
    bench::settle(300, 20, 20'000);
    mv::LazyList *list = page->list();
    list->ensureLayout();
    std::vector<double> frames;
    std::vector<double> cpu;
    int64_t rowPaints = 0;
    int64_t overWithItsWork = 0; // frames over 8 ms whose own CPU time was over 8 ms
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    std::vector<double> queued;
    std::vector<double> elsewhere; // neither on the processor nor waiting for it
    std::vector<double> uiRun;     // the UI thread's own time on the processor
    std::vector<int64_t> painted;  // subscriber rows painted
    std::vector<int64_t> made, deleted;
    std::vector<double> turnsMs;  // the list's turns of building ahead run before the frame
    std::vector<double> stepWhole; // the process's processor time for the step and the idle time after its frame
    const auto scrollTo = [&](double v) {
        const int64_t rowsBefore = counter.rows;
        const int64_t madeBefore = counter.made;
        const int64_t deletedBefore = counter.deleted;
        const double cpuBefore = bench::cpuMs();
        const ThreadTimes before = uiThreadTimes();
        app.stepOpen = true;
        app.stepPainted = false;
        app.stepTurns = 0;
        app.stepTurnsMs = 0;
        const double ms = bench::timeToFlushedFrame(watch, [&] { list->jumpTo(v); });
        app.stepOpen = false;
        turnsMs.push_back(app.stepTurns > 0 ? app.stepTurnsMs : 0);
        // Up to the frame: the step goes on idling after it (the list builds rows ahead
        // then), which is counted apart.
        stepWhole.push_back(bench::cpuMs() - cpuBefore);
        const double work = app.stepCpuAtFrame - cpuBefore;
        const ThreadTimes after = app.stepAtFrame;
        frames.push_back(ms);
        cpu.push_back(work);
        queued.push_back(after.queuedMs - before.queuedMs);
        elsewhere.push_back(ms - (after.runMs - before.runMs) - (after.queuedMs - before.queuedMs));
        uiRun.push_back(after.runMs - before.runMs);
        painted.push_back(counter.rows - rowsBefore);
        made.push_back(counter.made - madeBefore);
        deleted.push_back(counter.deleted - deletedBefore);
        if (ms > 8 && work > 8)
            ++overWithItsWork;
    };
    const double end = list->maxOffset();
    const double step = 120; // a brisk fling: about 7,000 px a second at 60 frames
    for (double v = step; v <= end; v += step)
        scrollTo(v);
    for (double v = list->maxOffset() - step; v >= 0; v -= step)
        scrollTo(v);
    qApp->removeEventFilter(&counter);
    rowPaints = counter.rows;
    const auto over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 8; });
    std::printf("bench_channel_pages: scroll of 2,000 subscribers: %zu frames, p50 %.1f ms, p99 %.1f ms, worst %.1f ms, "
                "%lld over 8 ms (%lld of them over 8 ms of CPU)  load %s\n",
                frames.size(), pick(frames, 0.5), pick(frames, 0.99), pick(frames, 1.0), (long long)over,
                (long long)overWithItsWork, qPrintable(bench::loadAverage()));
    std::printf("bench_channel_pages: CPU per scroll step to its frame p50 %.1f ms, p99 %.1f ms, worst %.1f ms; rows painted "
                "per step %.1f; with the idle time after the frame (rows built ahead) p50 %.1f ms, p99 %.1f ms, worst %.1f ms\n",
                pick(cpu, 0.5), pick(cpu, 0.99), pick(cpu, 1.0), frames.empty() ? 0.0 : double(rowPaints) / double(frames.size()),
                pick(stepWhole, 0.5), pick(stepWhole, 0.99), pick(stepWhole, 1.0));
    // Each frame over 8 ms by what took most of it: its own work, a wait for the processor,
    // or a wait elsewhere; the first few listed in full.
    int64_t byWork = 0, byProcessor = 0, byElsewhere = 0, listed = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] <= 8)
            continue;
        const double most = std::max({cpu[i], queued[i], elsewhere[i]});
        (most == cpu[i] ? byWork : most == queued[i] ? byProcessor : byElsewhere) += 1;
        if (listed++ < 8)
            std::printf("bench_channel_pages:   step %zu, frame of %.1f ms: %.1f ms CPU, %.1f ms waiting for the processor, "
                        "%.1f ms waiting elsewhere; building ahead before the frame %.1f ms\n",
                        i, frames[i], cpu[i], queued[i], elsewhere[i], turnsMs[i]);
    }
    std::printf("bench_channel_pages: frames over 8 ms mostly their own work %lld, mostly waiting for the processor %lld, "
                "mostly waiting elsewhere %lld\n",
                (long long)byWork, (long long)byProcessor, (long long)byElsewhere);
    // The steps that cost the most, to tell a row built or painted in the frame from work
    // elsewhere in the process.
    std::vector<size_t> byCost(cpu.size());
    for (size_t i = 0; i < byCost.size(); ++i)
        byCost[i] = i;
    std::sort(byCost.begin(), byCost.end(), [&](size_t a, size_t b) { return cpu[a] > cpu[b]; });
    for (size_t k = 0; k < std::min<size_t>(5, byCost.size()); ++k) {
        const size_t i = byCost[k];
        std::printf("bench_channel_pages:   costly step %zu: %.1f ms CPU (UI thread %.1f ms), rows %lld painted, %lld made, "
                    "%lld deleted; frame %.1f ms\n",
                    i, cpu[i], uiRun[i], (long long)painted[i], (long long)made[i], (long long)deleted[i], frames[i]);
    }
    // The step with the slowest frame, its wall time against the processor's.
    if (!frames.empty()) {
        const size_t w = size_t(std::max_element(frames.begin(), frames.end()) - frames.begin());
        std::printf("bench_channel_pages: the slowest scroll step %zu: frame %.1f ms wall; process CPU %.1f ms, UI thread "
                    "%.1f ms on the processor and %.1f ms waiting for it, %.1f ms waiting elsewhere; rows %lld painted, "
                    "%lld made; building ahead before the frame %.1f ms\n",
                    w, frames[w], cpu[w], uiRun[w], queued[w], elsewhere[w], (long long)painted[w], (long long)made[w],
                    turnsMs[w]);
    }
    const auto withTurns = std::count_if(turnsMs.begin(), turnsMs.end(), [](double ms) { return ms > 0; });
    std::printf("bench_channel_pages: steps whose frame waited for a turn of building ahead: %lld of %zu, worst %.1f ms\n",
                (long long)withTurns, turnsMs.size(), pick(turnsMs, 1.0));
    std::printf("bench_channel_pages: UI thread per scroll step waiting for the processor p99 %.1f ms, worst %.1f ms; "
                "waiting elsewhere p99 %.1f ms, worst %.1f ms\n",
                pick(queued, 0.99), pick(queued, 1.0), pick(elsewhere, 0.99), pick(elsewhere, 1.0));
    bench::printFigure("subscribers page, 2,000 loaded: scroll frame (worst)", pick(frames, 1.0), "ms",
                       QStringLiteral("<= 8 ms"));
    bench::printFigure("subscribers page, 2,000 loaded: CPU per scroll step (p99)", pick(cpu, 0.99), "ms",
                       QStringLiteral("<= 8 ms"));
    bench::grabIfAsked(window.get(), QStringLiteral("subscribers"));
    std::printf("bench_channel_pages: memory %.1f MiB at start, %.1f MiB with 2,000 subscribers on the page\n", startMiB,
                bench::residentMiB());
    window.reset();
    return 0;
}
