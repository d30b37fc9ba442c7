// The home screen with 1,000 chats on the account, as a user feels it, in the program's
// window (run it on xcb under Xvfb: scripts/bench.sh does):
//
//  - sign-in to chat list: from the confirmed sign-in (the sign-in page, its sign-in
//    confirmed by the service, hands the session to the home screen) to the first frame
//    that shows the chat list holding the account's chats, painted and flushed to the
//    display. The figure with any rows at all is printed beside it.
//  - one incoming message: from the push's data arriving on the gateway's websocket to
//    the frame that shows it both in the chat list and in the open chat (the chat the
//    message goes to is open), painted and flushed. Median and 95th percentile. Beside
//    it, the message handled: from its data to the start of painting that frame (the
//    staging, the lists' update, the new rows made and measured), and that frame's paint.
//
// Each run is a fresh process with a fresh profile and its own local service (in a
// child process, seeded with the chats); the program's processor time is printed
// beside the clock time, as a busy machine changes it far less.
//
//   bench_home [runs] [messages per run]     (default: 3 runs, 50 messages)
//
//   Under valgrind --tool=callgrind --collect-atstart=no, only the measured messages are
//   counted (from the data to the frame shown): instruction counts that do not depend on
//   how busy the machine is.
//
//   BENCH_WHERE=1: where one incoming message's time goes, from its data to the frame
//   that shows it: the events the program handled (by kind and receiver class), the paint
//   time by widget class, and the time the program waited between events.

#include "local_service.h"
#include "program_window.h"

#include "core/local_store.h"
#include "chat/conversation_view.h"
#include "chat/message_list.h"
#include "home/home_chat_list.h"
#include "home/home_detail_host.h"
#include "home/home_chat_row.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "session/account_session.h"
#include "session/read_state.h"
#include "ui/toolkit/lazy_list.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define BENCH_COUNT_TOGGLE() ((void)0)
#endif

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Times the events handled while a message is on its way to the screen (BENCH_WHERE).
class WhereApp : public QApplication {
public:
    using QApplication::QApplication;
    bool tracking = false;           // BENCH_WHERE asked
    bool on = false;                 // a measured message is on its way
    int64_t since = 0;               // its data arrived
    int64_t windowNs = 0;            // the measured time in all
    QHash<QString, double> events;   // "kind receiver-class": ms, outermost events only
    QHash<QString, double> paints;   // widget class: ms
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracking || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const bool outer = m_depth == 0;
        const bool paint = event->type() == QEvent::Paint;
        const int kind = int(event->type());
        const QMetaObject *cls = receiver->metaObject(); // the receiver may be gone after it
        ++m_depth;
        const int64_t start = bench::nowNs();
        const bool r = QApplication::notify(receiver, event);
        const int64_t end = bench::nowNs();
        --m_depth;
        if (!on || (!outer && !paint))
            return r;
        // The event that carried the data began before it was seen.
        const double ms = double(end - std::max(start, since)) / 1e6;
        if (outer)
            m_events[{kind, cls}] += ms;
        if (paint) {
            m_paints[cls] += ms;
            ++m_paintCounts[cls];
        }
        return r;
    }
    void print(int messages)
    {
        for (auto it = m_events.begin(); it != m_events.end(); ++it)
            events[QStringLiteral("%1 %2").arg(it.key().first).arg(QLatin1String(it.key().second->className()))] +=
                it.value();
        for (auto it = m_paints.begin(); it != m_paints.end(); ++it)
            paints[QStringLiteral("%1 (%2 paints)")
                       .arg(QLatin1String(it.key()->className()))
                       .arg(double(m_paintCounts.value(it.key())) / messages, 0, 'f', 1)] += it.value();
        const auto top = [&](const char *title, const QHash<QString, double> &table) {
            std::vector<std::pair<double, QString>> rows;
            double sum = 0;
            for (auto it = table.begin(); it != table.end(); ++it) {
                rows.emplace_back(it.value(), it.key());
                sum += it.value();
            }
            std::sort(rows.begin(), rows.end(), std::greater<>());
            std::printf("  %s (ms per message, %.2f in all):\n", title, sum / messages);
            for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 14); ++i)
                std::printf("    %7.3f  %s\n", rows[i].first / messages, qPrintable(rows[i].second));
            return sum;
        };
        std::printf("where one incoming message's time goes (%.2f ms per message measured):\n",
                    double(windowNs) / 1e6 / messages);
        const double handled = top("events handled, by kind and receiver", events);
        top("painting, by widget class", paints);
        std::printf("  waiting between events: %.3f ms per message\n", (double(windowNs) / 1e6 - handled) / messages);
    }

private:
    int m_depth = 0;
    QHash<std::pair<int, const QMetaObject *>, double> m_events;
    QHash<const QMetaObject *, double> m_paints;
    QHash<const QMetaObject *, int64_t> m_paintCounts;
};

constexpr int kChats = 1000;
constexpr double kSignInGoalMs = 300;
constexpr double kIncomingGoalMs = 2;

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The value below which the given share of the figures fall (0.9: the 90th percentile).
double percentile(std::vector<double> v, double share)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * share))];
}

double p95(std::vector<double> v) { return percentile(std::move(v), 0.95); }

// What one run measured, sent to the first process as lines "name value...".
struct RunFigures {
    double signInMs = -1;
    double signInAnyRowsMs = -1;
    double signInCpuMs = -1;
    std::vector<double> incomingMs;
    std::vector<double> incomingCpuMs;
    std::vector<double> handledMs;    // from the data to the start of painting the frame that shows it
    std::vector<double> handledCpuMs; // the same in processor time
    int rebuildsUntilShown = 0; // the home frame's rebuilds, over every measured message
    int rebuildsInAll = 0;      // the same, up to the program settling after each
};

QByteArray encode(const RunFigures &f)
{
    QByteArray out = "signin " + QByteArray::number(f.signInMs) + ' ' + QByteArray::number(f.signInAnyRowsMs) + ' '
        + QByteArray::number(f.signInCpuMs) + '\n';
    const auto series = [&out](const char *name, const std::vector<double> &values) {
        out += name;
        for (double v : values)
            out += ' ' + QByteArray::number(v);
        out += '\n';
    };
    series("incoming", f.incomingMs);
    series("incoming-cpu", f.incomingCpuMs);
    series("handled", f.handledMs);
    series("handled-cpu", f.handledCpuMs);
    return out;
}

// One run, in a process of its own; its figures go to `out`.
int measure(int argc, char **argv, int run, int messages, int out)
{
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    bench::useProfileIn(profile.path());
    bench::LocalService service;
    const int64_t seeding = bench::nowNs();
    if (!service.start(1, kChats))
        return 1;
    std::printf("run %d: the local service started with the chats in %.1f s\n", run, double(bench::nowNs() - seeding) / 1e9);
    const bench::ServiceAccount me = service.accounts().value(0);

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    WhereApp app(argc, argv);
    const bool where = qEnvironmentVariableIsSet("BENCH_WHERE");
    app.tracking = where;
    // This device signed in before: no mailed code is asked for.
    if (!service.markDeviceKnown(me.userID, mv::LocalStore::deviceID())) {
        std::fprintf(stderr, "bench_home: the service did not take the device\n");
        return 1;
    }
    bench::ProgramWindow window(service.baseUrl());
    if (!window.start()) {
        std::fprintf(stderr, "bench_home: the application did not start\n");
        return 1;
    }
    bench::EventWatch watch;
    bench::settle(500, 20, 60'000);

    RunFigures f;
    // --- From the confirmed sign-in to the chat list painted ---
    bool typed = false;
    const bench::ListPainted painted = bench::waitChatListPainted(window, watch, kChats, [&] {
        typed = window.signIn(me.email, me.password);
    });
    if (!typed || !painted.allRowsNs) {
        std::fprintf(stderr, "bench_home: %s\n", typed ? "the chat list never showed the chats" : "no sign-in page");
        return 1;
    }
    f.signInMs = double(painted.allRowsNs - window.homeOpenedNs()) / 1e6;
    f.signInAnyRowsMs = double(painted.anyRowsNs - window.homeOpenedNs()) / 1e6;
    f.signInCpuMs = painted.allRowsCpuMs - window.homeOpenedCpuMs();
    std::printf("run %d: sign-in to chat list painted %.1f ms (first row %.1f ms; processor %.1f ms)  load %s\n", run,
                f.signInMs, f.signInAnyRowsMs, f.signInCpuMs, qPrintable(bench::loadAverage()));

    // --- One incoming message into the open chat ---
    bench::settle(1000, 30, 120'000);
    bench::grabIfAsked(&window, QStringLiteral("bench_home-run%1-signed-in").arg(run));
    mv::HomePage *home = window.home();
    mv::ChatList *list = home->frame()->chatList();
    // The first group chat of the list (the account's chats are groups with its peer).
    QString key;
    for (const QString &k : list->keys()) {
        if (k.startsWith(QLatin1String("g:"))) {
            key = k;
            break;
        }
    }
    if (mv::ChatRow *row = list->rowOf(key))
        QTest::mouseClick(row, Qt::LeftButton);
    if (!bench::waitUntil([&] { return home->frame()->conversation() && home->frame()->conversation()->isVisible(); },
                          30'000)) {
        std::fprintf(stderr, "bench_home: the chat did not open\n");
        return 1;
    }
    bench::settle(1000, 30, 120'000);
    const QString groupID = key.mid(2); // "g:" + the group's ID
    const int warmUp = 3;
    // What the open chat's list did for the messages: rows made, rows measured.
    const auto chatList = [&]() -> mv::LazyList * {
        mv::ConversationView *chat = home->frame()->conversation();
        return chat && chat->messageList() ? chat->messageList()->list() : nullptr;
    };
    int64_t madeBefore = 0, measuredBefore = 0, listRowsBefore = 0;
    // The widgets of each new message's row in the open chat (the row and all inside it).
    int64_t rowWidgets = 0, rowsCounted = 0;
    for (int i = 0; i < warmUp + messages; ++i) {
        int64_t arrivedNs = 0;
        double arrivedCpu = 0;
        int64_t shownNs = 0;
        double shownCpu = 0;
        // The start of painting the frame under way, and of the one that showed the message.
        int64_t frameStartNs = 0, handledNs = 0;
        double frameStartCpu = 0, handledCpu = 0;
        const int rebuildsBefore = home->frame()->rebuilds();
        int rebuildsShown = 0;
        bool listPainted = false;
        bool chatPainted = false;
        watch.onWebSocketData = [&] {
            if (!arrivedNs) {
                arrivedNs = bench::nowNs();
                arrivedCpu = bench::cpuMs();
                app.since = arrivedNs;
                app.on = where && i >= warmUp;
                if (i >= warmUp)
                    BENCH_COUNT_TOGGLE();
            }
        };
        watch.onPaint = [&](QWidget *w) {
            if (!arrivedNs)
                return;
            if (!frameStartNs) {
                frameStartNs = bench::nowNs();
                frameStartCpu = bench::cpuMs();
            }
            listPainted = listPainted || bench::within(w, list->list());
            mv::ConversationView *chat = home->frame()->conversation();
            chatPainted = chatPainted || (chat && bench::within(w, chat->messageList()));
        };
        watch.onFrame = [&] {
            if (arrivedNs && listPainted && chatPainted && !shownNs) {
                shownNs = bench::nowNs();
                shownCpu = bench::cpuMs();
                if (i >= warmUp)
                    BENCH_COUNT_TOGGLE();
                handledNs = frameStartNs;
                handledCpu = frameStartCpu;
                if (app.on)
                    app.windowNs += shownNs - arrivedNs;
                app.on = false;
                rebuildsShown = home->frame()->rebuilds();
            }
            frameStartNs = 0;
        };
        const QString clientMsgID = QStringLiteral("bench-%1-%2").arg(run).arg(i);
        service.postFromPeer(me.userID, groupID, clientMsgID, QStringLiteral("第 %1 条新消息 hello %1").arg(i));
        const bool shown = bench::waitUntil([&] { return shownNs != 0; }, 30'000);
        watch.onWebSocketData = nullptr;
        watch.onPaint = nullptr;
        watch.onFrame = nullptr;
        if (!shown) {
            std::fprintf(stderr, "bench_home: message %d was not shown\n", i);
            return 1;
        }
        if (i >= warmUp) {
            if (where) // the measured stretch on the monotonic clock (for perf record -k CLOCK_MONOTONIC)
                std::fprintf(stderr, "window %lld %lld\n", (long long)arrivedNs, (long long)shownNs);
            f.incomingMs.push_back(double(shownNs - arrivedNs) / 1e6);
            f.incomingCpuMs.push_back(shownCpu - arrivedCpu);
            f.handledMs.push_back(double(handledNs - arrivedNs) / 1e6);
            f.handledCpuMs.push_back(handledCpu - arrivedCpu);
        }
        // What follows a message (the read mark, the store, the read cursors fetched once
        // the server's read notice has been quiet a while) settles before the next.
        bench::settle(300, 10, 10'000);
        bench::waitUntil([&] { return !home->home()->account().reads().cursorsWaiting(); }, 10'000);
        bench::settle(100, 10, 10'000);
        if (i == warmUp - 1 && chatList()) {
            madeBefore = chatList()->rowsMade();
            measuredBefore = chatList()->rowsMeasured();
            listRowsBefore = list->list()->rowsMade();
        }
        if (mv::ConversationView *chat = home->frame()->conversation(); chat && chat->messageList() && i >= warmUp) {
            if (QWidget *row = chat->messageList()->rowWidget(clientMsgID)) {
                rowWidgets += 1 + row->findChildren<QWidget *>().size();
                ++rowsCounted;
            }
        }
        if (i >= warmUp) {
            f.rebuildsUntilShown += rebuildsShown - rebuildsBefore;
            f.rebuildsInAll += home->frame()->rebuilds() - rebuildsBefore;
        }
    }
    std::printf("run %d: one incoming message median %.2f ms, p95 %.2f ms (processor median %.2f ms) over %zu  load %s\n",
                run, median(f.incomingMs), p95(f.incomingMs), median(f.incomingCpuMs), f.incomingMs.size(),
                qPrintable(bench::loadAverage()));
    std::printf("run %d: one incoming message handled (until its frame is painted) median %.2f ms, p95 %.2f ms "
                "(processor median %.2f ms)\n",
                run, median(f.handledMs), p95(f.handledMs), median(f.handledCpuMs));
    std::printf("run %d: home frame rebuilds per message: %.1f until it showed, %.1f until the program settled\n", run,
                double(f.rebuildsUntilShown) / double(messages), double(f.rebuildsInAll) / double(messages));
    if (chatList())
        std::printf("run %d: per message, the open chat made %.1f rows and measured %.1f; the chat list made %.1f rows\n",
                    run, double(chatList()->rowsMade() - madeBefore) / messages,
                    double(chatList()->rowsMeasured() - measuredBefore) / messages,
                    double(list->list()->rowsMade() - listRowsBefore) / messages);
    if (rowsCounted)
        std::printf("run %d: widgets in a new message's row: %.1f (over %lld rows)\n", run,
                    double(rowWidgets) / double(rowsCounted), (long long)rowsCounted);
    if (where)
        app.print(messages);
    bench::grabIfAsked(&window, QStringLiteral("bench_home-run%1").arg(run));
    const QByteArray bytes = encode(f);
    if (::write(out, bytes.constData(), size_t(bytes.size())) != bytes.size())
        return 1;
    std::fflush(stdout);
    service.stop();
    // The profile goes with the process; the window is left for the process's end.
    profile.remove();
    ::_exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int messages = argc > 2 ? std::max(1, atoi(argv[2])) : 50;
    std::printf("bench_home: %d chats on the account, %d runs, %d messages a run (platform %s)\n", kChats, runs,
                messages, qgetenv("QT_QPA_PLATFORM").isEmpty() ? (qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb")
                                                                : qgetenv("QT_QPA_PLATFORM").constData());
    std::vector<double> signIn, anyRows, signInCpu, incoming, incomingCpu, handled, handledCpu;
    int failed = 0;
    for (int run = 1; run <= runs; ++run) {
        int fds[2];
        if (::pipe(fds) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            ::close(fds[0]);
            ::_exit(measure(1, argv, run, messages, fds[1]));
        }
        ::close(fds[1]);
        QByteArray answer;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, n);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.isEmpty()) {
            ++failed;
            continue;
        }
        for (const QByteArray &line : answer.split('\n')) {
            const QList<QByteArray> v = line.split(' ');
            if (v.value(0) == "signin" && v.size() == 4) {
                signIn.push_back(v[1].toDouble());
                anyRows.push_back(v[2].toDouble());
                signInCpu.push_back(v[3].toDouble());
            }
            for (qsizetype i = 1; i < v.size(); ++i) {
                if (v[0] == "incoming")
                    incoming.push_back(v[i].toDouble());
                else if (v[0] == "incoming-cpu")
                    incomingCpu.push_back(v[i].toDouble());
                else if (v[0] == "handled")
                    handled.push_back(v[i].toDouble());
                else if (v[0] == "handled-cpu")
                    handledCpu.push_back(v[i].toDouble());
            }
        }
    }
    if (!signIn.empty()) {
        const QString signInGoal = QStringLiteral("<= %1 ms").arg(kSignInGoalMs);
        const QString incomingGoal = QStringLiteral("<= %1 ms").arg(kIncomingGoalMs);
        bench::printFigure("home: sign-in to chat list painted, median", median(signIn), "ms", signInGoal);
        bench::printFigure("home: sign-in to the first row painted (any chat), median", median(anyRows), "ms", signInGoal);
        bench::printFigure("home: sign-in to chat list, processor time, median", median(signInCpu), "ms", QStringLiteral("-"));
        bench::printFigure("home: one incoming message shown, median", median(incoming), "ms", incomingGoal);
        bench::printFigure("home: one incoming message shown, p90", percentile(incoming, 0.9), "ms", incomingGoal);
        bench::printFigure("home: one incoming message shown, p95", p95(incoming), "ms", incomingGoal);
        bench::printFigure("home: one incoming message, processor time, median", median(incomingCpu), "ms",
                           QStringLiteral("-"));
        bench::printFigure("home: one incoming message handled, until its frame is painted, median", median(handled),
                           "ms", incomingGoal);
        bench::printFigure("home: one incoming message handled, p95", p95(handled), "ms", incomingGoal);
        bench::printFigure("home: one incoming message handled, processor time, median", median(handledCpu), "ms",
                           QStringLiteral("-"));
        std::vector<double> painting;
        for (size_t i = 0; i < incoming.size() && i < handled.size(); ++i)
            painting.push_back(incoming[i] - handled[i]);
        bench::printFigure("home: the frame that shows it, painted and flushed, median", median(painting), "ms",
                           QStringLiteral("-"));
    }
    if (failed)
        std::printf("bench_home: %d of %d runs failed\n", failed, runs);
    return failed == 0 ? 0 : 1;
}
