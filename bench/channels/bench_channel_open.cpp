// bench_channel_open: opening a channel whose thread holds 5,000 loaded posts (reaction
// chips, view counts, edited marks), as a subscriber, in the home screen, on the display
// it is given (xcb under Xvfb when DISPLAY is set; else offscreen), the local service in
// a child process. From the open call to the first painted frame of the chat's message
// list: p50 and p99 of 30 runs (goal p99 <= 50 ms); between runs another chat opens.
// Memory and load average before and after are printed.
//
//   bench_channel_open [posts, default 5000] [runs, default 30]

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "chat/conversation_view.h"
#include "chat/message_list.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "core/session.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "services/channel_api.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include "dev_server.h"
#include "program_window.h"
#include "embed/local_messenger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace mv;

namespace {

// CPU time used so far by the calling thread, in ms. It stands still while the thread sleeps, so
// the difference of two readings leaves out waits, other threads and the service process.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's samples keep their run order, and picks the nearest rank
// without interpolating. For 30 samples p = 0.5 gives 14.5 + 0.5, index 15; p = 0.99 gives 28.71 +
// 0.5, cut to index 29. At the default number of runs p99 is therefore the maximum.
double pct(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Lets plain code such as main wait for a coroutine's result. A task that throws a std::exception
// gives an empty optional, which the caller must test.
template <typename T> std::optional<T> await(QCoro::Task<T> task)
{
    std::optional<T> out;
    bool done = false;
    // The lambda captures nothing and takes everything as parameters: the coroutine frame keeps
    // its parameters, while captures would die with the temporary lambda at the end of this
    // statement.
    startDetached([](QCoro::Task<T> task, std::optional<T> &out, bool &done) -> QCoro::Task<> {
        try {
            out = co_await std::move(task);
        } catch (const std::exception &) {
        }
        // Set after the catch, so that a task that threw ends the wait below as well.
        done = true;
    }(std::move(task), out, done));
    bench::waitUntil([&] { return done; }, 20'000);
    return out;
}

// Walks up the parent chain from o, which itself counts, so a paint of a row deep in the list
// matches. A null on either side gives false.
bool within(const QObject *o, const QWidget *inside)
{
    for (; o && inside; o = o->parent()) {
        if (o == inside)
            return true;
    }
    return false;
}

// Notes the first paint inside the open chat's message list once armed.
class PaintWatch : public QObject {
public:
    HomePage *page = nullptr;
    // Raised by main only around a measured open, so paints while the screen settles are ignored.
    bool armed = false;
    // Stays true after the first match until main clears it for the next run.
    bool painted = false;
    // Installed on the application, it sees the events of all widgets and returns false
    // throughout, so none is swallowed. A filter runs before the receiver draws; main sees the
    // flag once control is back in its wait.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!armed || painted || e->type() != QEvent::Paint)
            return false;
        // Looked up again at each paint, so no pointer to an earlier chat's view is kept between
        // runs.
        ConversationView *chat = page && page->frame() ? page->frame()->conversation() : nullptr;
        if (chat && chat->messageList() && within(o, chat->messageList()))
            painted = true;
        return false;
    }
};

// Posts of a busy channel: texts of a few lines, reactions, views, an edit now and then.
QList<ChannelPost> loadedPosts(int count)
{
    QList<ChannelPost> out;
    out.reserve(count);
    // Posts are one minute apart and the last one falls on the present. The cast comes before the
    // multiplication because an int product would overflow from 35,792 posts on.
    const int64_t start = QDateTime::currentMSecsSinceEpoch() - int64_t(count) * 60'000;
    for (int p = 1; p <= count; ++p) {
        ChannelPost post;
        post.seq = p;
        post.id = QStringLiteral("p%1").arg(p);
        post.at = start + int64_t(p) * 60'000;
        post.text = QStringLiteral("第 %1 条：今天的消息，一段稍长的文字，用来看打开频道的速度。Post %1 of the channel, "
                                   "a few lines of text to open the channel with.")
                        .arg(p);
        // The + 1 keeps each count above zero: post 6 gets 6 % 11 + 1 = 7 and 6 % 5 + 1 = 2. Post
        // 21 is the first to carry both counts and the reader's own reaction.
        if (p % 3 == 0)
            post.reacts = {{QStringLiteral("👍"), p % 11 + 1}, {QStringLiteral("❤️"), p % 5 + 1}};
        if (p % 7 == 0)
            post.my = QStringLiteral("👍");
        post.edited = p % 10 == 0 ? 1 : 0;
        post.views = p * 3;
        out.append(post);
    }
    return out;
}

// The local service in a child process, so that its work is never counted as the
// program's: it answers one line (address, the owner's ID and token, the reader's ID
// and token) and serves until the bench ends.
struct Service {
    // Zero in the child's copy and -1 after a failed fork. The destructor signals only a positive
    // value, since kill with 0 would reach the whole process group.
    pid_t child = 0;
    // Read by position in main, which takes fewer than five fields as a failed start.
    QStringList line;

    static Service start(int argc, char **argv)
    {
        Service out;
        int fds[2];
        if (pipe(fds) != 0)
            return out;
        out.child = fork();
        if (out.child == 0) {
            ::close(fds[0]);
            QCoreApplication core(argc, argv);
            devserver::DevServer server;
            if (server.listen(0) == 0)
                _exit(1);
            const QString owner = server.addUser(QStringLiteral("owner@zindle.test"), QStringLiteral("Pass-1234"),
                                                 QStringLiteral("owner"));
            const QString reader = server.addUser(QStringLiteral("reader@zindle.test"), QStringLiteral("Pass-1234"),
                                                  QStringLiteral("reader"));
            // The tabs and the closing newline are what the parent splits on and stops at, so no
            // field may contain either.
            const QByteArray answer = QStringList{server.baseUrl(), owner, server.issueToken(owner), reader,
                                                  server.issueToken(reader)}
                                          .join(QLatin1Char('\t'))
                                          .toUtf8()
                                      + '\n';
            if (::write(fds[1], answer.constData(), size_t(answer.size())) != answer.size())
                _exit(1);
            ::close(fds[1]);
            // Serves until SIGTERM ends the process. The _exit calls skip the exit handlers and
            // stdio buffers inherited from the parent.
            core.exec();
            _exit(0);
        }
        ::close(fds[1]);
        QByteArray got;
        char c = 0;
        // Blocks until the newline, or until end of file if the child exits early. End of file can
        // only come because the parent closed its own copy of the write end above.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            got.append(c);
        ::close(fds[0]);
        out.line = QString::fromUtf8(got).split(QLatin1Char('\t'));
        return out;
    }
    // Waiting after the signal leaves no zombie. The object is main's first local and so is
    // destroyed last, after the window and the page that talk to the service.
    ~Service()
    {
        if (child > 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The service first: its own process, before anything of Qt exists here.
    const Service service = Service::start(argc, argv);
    // Must come before QApplication, whose constructor picks the platform plugin.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMotionEnabled(false);
    // Text that is no number reads as 0 and becomes 100 posts, not the default.
    const int postCount = argc > 1 ? std::max(100, atoi(argv[1])) : 5000;
    // At least one run, so that the maximum printed at the end has a sample to point to.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    QTemporaryDir dir;
    MemorySecretStore secrets;
    installSecretStore(&secrets);
    LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
    resetAccountMemory();
    mvApplyLang(MvLang::zh);
    if (service.line.size() < 5) {
        std::fprintf(stderr, "the local service did not start\n");
        return 1;
    }
    Endpoints::setApiRootOverride(service.line[0]);
    embed::LocalMessengerPair pair;
    FakeNative native(pair.host());
    native.setDefaultReply(embed::MethodReply::success({}));
    NativeBridge::bind(pair.app());

    const Session ownerSession{service.line[1], service.line[2], QString(), QStringLiteral("owner@zindle.test")};
    const Session session{service.line[3], service.line[4], QString(), QStringLiteral("reader@zindle.test")};
    ChannelApi ownerApi(ownerSession);
    const std::optional<ChannelInfo> made =
        await(ownerApi.create(QStringLiteral("每日新闻 Daily news"), QStringLiteral("about"), true));
    // Tests whether the join finished with a result, not what the result says. It is not tried
    // when no channel was made.
    if (!made || !await(ChannelApi(session).join(made->id))) {
        std::fprintf(stderr, "the channel was not made\n");
        return 1;
    }

    std::printf("bench_channel_open (%s), load average %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(bench::loadAverage()));
    OverlayHost window;
    window.resize(1200, 860);
    auto *page = new HomePage(session, false);
    window.navigator()->pushRoute(page, RouteOptions::page(QStringLiteral("/home")));
    window.show();
    QApplication::setActiveWindow(&window);
    HomePageState &home = *page->home();
    ChannelBook &book = home.account().channels();
    // The channel must be in the book before its thread is looked up by ID below.
    if (!bench::waitUntil([&] { return home.start().booted() && book.channels().contains(made->id); }, 20'000)) {
        std::fprintf(stderr, "the home screen did not start\n");
        return 1;
    }
    const double memBefore = bench::residentMiB();
    const ThreadPtr thread = book.channelThread(book.channels().value(made->id));
    // The posts go straight into the book, so the runs open a thread already in memory.
    book.applyPosts(*thread, book.channels().value(made->id), loadedPosts(postCount), false);
    const ThreadPtr other = home.ensureSaved();
    settleFrames();
    const double memLoaded = bench::residentMiB();

    PaintWatch watch;
    watch.page = page;
    app.installEventFilter(&watch);
    std::vector<double> open, cpu;
    for (int i = 0; i < runs + 3; ++i) {
        // Leaving for the other chat first makes each pass a real switch, and settling before the
        // watch is armed keeps that chat's late paints out.
        home.openThread(other);
        bench::waitUntil([&] { return home.active() == other; }, 20'000);
        settleFrames();
        watch.painted = false;
        watch.armed = true;
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuMs();
        // Not awaited: the clock stops at the first paint, whether or not the open task has
        // finished.
        startDetached(home.areas().channels().openRef(made->id));
        bench::waitUntil([&] { return watch.painted; }, 5000);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const double used = threadCpuMs() - cpu0;
        watch.armed = false;
        // With 30 runs the loop opens the channel 33 times and drops passes 0 to 2, leaving 30
        // samples.
        if (i >= 3) { // the first runs warm the fonts and caches
            open.push_back(ms);
            cpu.push_back(used);
        }
        settleFrames();
    }
    const double memAfter = bench::residentMiB();
    std::printf("  open a channel of %d loaded posts to the first painted frame: p50 %.1f ms, p99 %.1f ms, max %.1f ms "
                "(%d runs, goal p99 <= 50 ms)\n",
                postCount, pct(open, 0.5), pct(open, 0.99), *std::max_element(open.begin(), open.end()), runs);
    std::printf("    UI thread's CPU time: p50 %.1f ms, p99 %.1f ms\n", pct(cpu, 0.5), pct(cpu, 0.99));
    std::printf("  memory: %.1f MiB before the posts, %.1f MiB with them, %.1f MiB after the runs; load average %s\n",
                memBefore, memLoaded, memAfter, qPrintable(bench::loadAverage()));
    return 0;
}
