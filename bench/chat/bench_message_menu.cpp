// bench_message_menu: the message menu of a group of 500 members, the local service in
// process on loopback, on the display it is given (xcb under Xvfb when DISPLAY is set;
// else offscreen).
//  - held: right click to the first painted frame of the menu, the roster held: p50, p99
//    of 30 runs (goal p99 <= 50 ms);
//  - first: the same with the roster's first load (a new sign-in each run): p50, p99 of 5
//    runs (goal p99 <= 150 ms);
//  - delete: 100 selected messages of the open chat deleted for me on the home screen as
//    the program shows it (the chat view plays the delete animation), from the dialog's
//    answer to the last one gone (goal <= 3 s); while the animation plays, the longest
//    frame (one event handled by the UI thread, paints included; goal: no frame over
//    16 ms), the longest gap between two painted frames of the animation, and the ticks
//    it missed: gaps longer than one and a half of its 16 ms ticks (a frame dropped).
//
//   bench_message_menu [held runs, default 30] [first runs, default 5]

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "core/secret_store.h"
#include "core/session.h"
#include "chat/conversation_view.h"
#include "chat/dust_cloud.h"
#include "chat/message_list.h"
#include "home/home_detail_host.h"
#include "home/home_frame.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "session/thread_sync.h"
#include "home/home_rules.h"
#include "home/message_actions.h"
#include "ui/kit/jb_menu.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include "dev_server.h"
#include "embed/local_messenger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsEffect>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace mv;

namespace {

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

double pct(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

bool spin(const std::function<bool()> &done, int ms = 20'000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The time of every event the UI thread handles at the top of its loop (a paint, a timer,
// a reply), and the paints of the delete animation, while armed.
class FrameApp : public QApplication {
public:
    using QApplication::QApplication;
    bool armed = false;
    int depth = 0;
    double worstMs = 0;
    QString worst;
    QList<qint64> dustPaints; // ns on `clock`
    QStringList slow;         // the events over 16 ms: when, how long, what
    QHash<QString, std::pair<double, int>> paints; // paint time by class (a parent's holds its children's): ms, events
    // Within the event being handled: each paint's own time (its children's taken out) by
    // class, ms and events; listed under an event over `slowMs`.
    QHash<QString, std::pair<double, int>> own;
    QList<double> childMs; // per depth: the time of the paints nested in the one handled
    QElapsedTimer clock;
    // Events listed as slow (BENCH_SLOW_MS, default 16).
    double slowMs = qEnvironmentVariableIsSet("BENCH_SLOW_MS") ? qEnvironmentVariable("BENCH_SLOW_MS").toDouble() : 16;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!armed)
            return QApplication::notify(receiver, event);
        const bool top = depth == 0;
        // What is reported is read before the event is handled: a deferred delete ends
        // its receiver, and a posted event is gone once handled.
        const int type = int(event->type());
        const bool paint = type == QEvent::Paint;
        const QString what = QString::fromLatin1(receiver->metaObject()->className());
        const QString name = receiver->objectName();
        if (paint && qobject_cast<DustCloud *>(receiver))
            dustPaints << clock.nsecsElapsed();
        if (top)
            own.clear();
        ++depth;
        childMs.resize(depth + 1);
        childMs[depth] = 0;
        const qint64 from = clock.nsecsElapsed();
        const bool r = QApplication::notify(receiver, event);
        const double ms = double(clock.nsecsElapsed() - from) / 1e6;
        const double nested = childMs[depth];
        --depth;
        if (paint) {
            auto &slot = paints[what];
            slot.first += ms;
            ++slot.second;
            auto &mine = own[what];
            mine.first += ms - nested;
            ++mine.second;
            childMs[depth] += ms;
        }
        if (!top)
            return r;
        if (ms > slowMs) {
            QList<std::pair<double, QString>> parts;
            for (auto it = own.cbegin(); it != own.cend(); ++it)
                parts.append({it->first, QStringLiteral("%1 %2 ms in %3").arg(it.key()).arg(it->first, 0, 'f', 1).arg(it->second)});
            std::sort(parts.begin(), parts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            QStringList top5;
            for (qsizetype i = 0; i < std::min<qsizetype>(5, parts.size()); ++i)
                top5 << parts[i].second;
            slow << QStringLiteral("%1 ms: %2 ms, event %3 to %4 %5; paints: %6")
                        .arg(from / 1'000'000)
                        .arg(ms, 0, 'f', 1)
                        .arg(type)
                        .arg(what, name, top5.join(QStringLiteral(", ")));
        }
        if (ms > worstMs) {
            worstMs = ms;
            worst = QStringLiteral("%1 to %2").arg(type).arg(what);
        }
        return r;
    }
};

// Notes the first paint of a menu card after it is armed.
class PaintWatch : public QObject {
public:
    bool armed = false;
    bool painted = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (armed && e->type() == QEvent::Paint && qobject_cast<JbMenuCard *>(o))
            painted = true;
        return false;
    }
};

struct Screen {
    QWidget top;
    Navigator *nav = nullptr;
    QWidget *page = new QWidget;
    Screen()
    {
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        auto *host = new OverlayHost;
        l->addWidget(host);
        nav = host->navigator();
        nav->pushRoute(page, RouteOptions::page(QStringLiteral("/")));
        top.resize(900, 700);
        top.show();
        settleFrames();
    }
};

std::unique_ptr<HomePageState> signIn(const Session &session, QWidget *screen)
{
    auto home = std::make_unique<HomePageState>();
    HomePageInputs in;
    in.session = session;
    in.screen = screen;
    home->mount(in);
    home->initState();
    spin([&] { return home->start().booted(); });
    return home;
}

void closeMenu(Screen &screen)
{
    if (screen.nav->current() && screen.nav->current()->page() != screen.page)
        screen.nav->current()->close();
    spin([&] { return screen.nav->current() && screen.nav->current()->page() == screen.page; }, 3000);
    settleFrames();
}

// One right click: from the call to the first painted frame of the menu, ms.
double openOnce(HomePageState &home, Screen &screen, PaintWatch &watch, const TextMessage &message)
{
    MessagePeek peek;
    peek.bubbleRect = QRectF(200, 300, 220, 44);
    watch.painted = false;
    watch.armed = true;
    QElapsedTimer t;
    t.start();
    startDetached(home.messageActions().openMenu(message, peek));
    spin([&] { return watch.painted; }, 5000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    watch.armed = false;
    closeMenu(screen);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines show even when a run dies
    FrameApp app(argc, argv);
    const int heldRuns = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int firstRuns = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir dir;
    MemorySecretStore secrets;
    installSecretStore(&secrets);
    LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
    resetAccountMemory();
    mvApplyLang(MvLang::zh);
    devserver::DevServer server;
    if (server.listen(0) == 0) {
        std::fprintf(stderr, "the local service did not start\n");
        return 1;
    }
    Endpoints::setApiRootOverride(server.baseUrl());
    embed::LocalMessengerPair pair;
    FakeNative native(pair.host());
    native.setDefaultReply(embed::MethodReply::success({}));
    NativeBridge::bind(pair.app());

    const QString me = server.addUser(QStringLiteral("menu@zindle.test"), QStringLiteral("Pass-1234"), QStringLiteral("me"));
    QStringList members{me};
    for (int i = 0; i < 499; ++i)
        members << server.addUser(QStringLiteral("m%1@zindle.test").arg(i), QStringLiteral("Pass-1234"),
                                  QStringLiteral("member %1").arg(i));
    const QString gid = server.addGroup(QStringLiteral("five hundred"), members);
    const QString other = members.at(1);
    server.postText(other, QString(), gid, QStringLiteral("press me"), QStringLiteral("press-1"));
    for (int i = 0; i < 100; ++i)
        server.postText(me, QString(), gid, QStringLiteral("mine %1").arg(i), QStringLiteral("mine-%1").arg(i));
    const Session session{me, server.issueToken(me), QString(), QStringLiteral("menu@zindle.test")};

    Screen screen;
    PaintWatch watch;
    app.installEventFilter(&watch);
    std::printf("bench_message_menu (%s), group of %lld members, load average %s\n",
                qPrintable(QGuiApplication::platformName()), (long long)members.size(), qPrintable(loadAverage()));

    // The first load of the roster: a new sign-in each run.
    std::vector<double> first;
    for (int r = 0; r < firstRuns; ++r) {
        std::unique_ptr<HomePageState> home = signIn(session, screen.page);
        const QString key = threadKeyOf(gid, true);
        spin([&] { return home->threads().find(key) != nullptr; });
        const ThreadPtr thread = *home->threads().find(key);
        TextMessage pressed;
        spin([&] {
            for (const auto &m : thread->messages)
                if (m.clientMsgID() == QLatin1String("press-1") && m.seq() > 0)
                    pressed = m;
            return !pressed.clientMsgID().isEmpty();
        });
        // Opening the chat starts the roster's load; the menu follows at once and waits for it.
        home->openThread(thread);
        const bool loaded = home->account().people().rosterLoaded(gid);
        first.push_back(openOnce(*home, screen, watch, pressed));
        if (loaded)
            std::printf("  (run %d: the roster was already held)\n", r);
        home.reset();
        resetAccountMemory();
    }

    // The roster held.
    std::unique_ptr<HomePageState> home = signIn(session, screen.page);
    const QString key = threadKeyOf(gid, true);
    spin([&] { return home->threads().find(key) != nullptr; });
    const ThreadPtr thread = *home->threads().find(key);
    home->openThread(thread);
    TextMessage pressed;
    spin([&] {
        for (const auto &m : thread->messages)
            if (m.clientMsgID() == QLatin1String("press-1") && m.seq() > 0)
                pressed = m;
        return !pressed.clientMsgID().isEmpty();
    });
    openOnce(*home, screen, watch, pressed); // loads the roster
    std::vector<double> held;
    for (int r = 0; r < heldRuns; ++r)
        held.push_back(openOnce(*home, screen, watch, pressed));
    std::printf("  menu, roster held:  p50 %.1f ms  p99 %.1f ms  (%d runs, goal p99 <= 50)\n", pct(held, 0.5),
                pct(held, 0.99), heldRuns);
    std::printf("  menu, first load:   p50 %.1f ms  p99 %.1f ms  (%d runs, goal p99 <= 150)\n", pct(first, 0.5),
                pct(first, 0.99), firstRuns);

    home.reset();
    resetAccountMemory();

    // 100 of my messages deleted for me, on the home screen with the chat open.
    auto *page = new HomePage(session, false);
    screen.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/home")));
    spin([&] { return page->home()->start().booted(); });
    HomePageState &shown = *page->home();
    spin([&] { return shown.threads().find(key) != nullptr; });
    const ThreadPtr chat = *shown.threads().find(key);
    shown.openThread(chat);
    // The opening shows the latest page; the selection reaches further back, as after a
    // scroll up through the chat.
    ThreadSync &sync = shown.account().threadSync();
    startDetached(sync.fillGroupPast(gid));
    QList<TextMessage> mine;
    const bool came = spin([&] {
        mine.clear();
        for (const auto &m : (*shown.threads().find(key))->messages)
            if (m.clientMsgID().startsWith(QLatin1String("mine-")) && m.seq() > 0)
                mine << m;
        return mine.size() == 100;
    });
    MvMessageList *list = nullptr;
    const bool onScreen = spin([&] {
        ConversationView *view = page->frame()->conversation();
        list = view ? view->messageList() : nullptr;
        QWidget *row = list ? list->rowWidget(mine.last().clientMsgID()) : nullptr;
        return row && row->isVisible();
    });
    // The pages the opening fetches land first (a page fetched before a delete and merged
    // after it would bring the deleted messages back).
    spin([&] { return !sync.paging() && !sync.tailRunning(); });
    if (!came)
        std::printf("  (only %lld of the 100 messages came)\n", (long long)mine.size());
    if (!onScreen)
        std::printf("  (the chat's rows did not show: %s, active %s)\n", list ? "list made" : "no list",
                    shown.active() ? qPrintable(shown.active()->key()) : "none");
    // The chat's opening cross-fade has ended (it has long before anyone picks 100
    // messages): the frames measured are the delete's own.
    spin([&] { return !page->frame()->leavingPane(); }, 3000);
    settleFrames();
    if (qEnvironmentVariableIsSet("BENCH_WHERE"))
        for (QWidget *w : screen.top.findChildren<QWidget *>())
            if (w->graphicsEffect())
                std::printf("  (at the delete, %s has a %s)\n", w->metaObject()->className(),
                            w->graphicsEffect()->metaObject()->className());
    MessageActions::Port port;
    port.askDelete = [](QString, std::optional<QString>, std::optional<QString>)
        -> QCoro::Task<std::optional<DeleteMessagesChoice>> { co_return DeleteMessagesChoice{}; };
    shown.messageActions().setPort(port);
    // BENCH_PROFILE=1: the delete's span on the monotonic clock, to read a profile by.
    if (qEnvironmentVariableIsSet("BENCH_PROFILE"))
        std::printf("  delete from %.4f s\n", std::chrono::steady_clock::now().time_since_epoch().count() / 1e9);
    app.clock.start();
    app.dustPaints.clear();
    app.armed = true;
    QElapsedTimer t;
    t.start();
    // Started from an event, as the dialog's button starts it: the rows' pictures are taken
    // in the first frame.
    QMetaObject::invokeMethod(
        &app, [&] { startDetached(shown.messageActions().deleteMessages(mine)); }, Qt::QueuedConnection);
    // BENCH_GRAB=file.png: the window as the animation stands about 450 ms in (the look
    // is checked by eye; the grab's own time is not counted).
    const QString grabTo = qEnvironmentVariable("BENCH_GRAB");
    bool grabbed = grabTo.isEmpty();
    const auto grabOnce = [&] {
        if (grabbed || t.elapsed() < 450)
            return;
        grabbed = true;
        app.armed = false;
        screen.top.grab().save(grabTo);
        app.armed = true;
    };
    // A change replaces the thread's record: look it up again each time.
    const bool gone = spin([&] {
        grabOnce();
        const ThreadPtr now = *shown.threads().find(key);
        return std::none_of(now->messages.cbegin(), now->messages.cend(),
                            [](const TextMessage &m) { return m.clientMsgID().startsWith(QLatin1String("mine-")); });
    });
    const double goneMs = double(t.nsecsElapsed()) / 1e6;
    if (!gone) {
        const ThreadPtr now = *shown.threads().find(key);
        const auto left = std::count_if(now->messages.cbegin(), now->messages.cend(), [](const TextMessage &m) {
            return m.clientMsgID().startsWith(QLatin1String("mine-"));
        });
        std::printf("  (%lld left, %lld still being deleted)\n", (long long)left,
                    (long long)shown.messageActions().deleting().size());
    }
    // The animation's last frames.
    spin([&] {
        grabOnce();
        return t.elapsed() > kDustMs + 200 && !screen.top.findChild<DustCloud *>();
    }, 5000);
    app.armed = false;
    double worstGap = 0;
    double worstGapAt = 0; // ms from the start, where the longest gap ended
    int missed = 0;        // gaps over one and a half ticks: a frame not painted in its tick
    for (qsizetype i = 1; i < app.dustPaints.size(); ++i) {
        const double gap = double(app.dustPaints[i] - app.dustPaints[i - 1]) / 1e6;
        if (gap > 24)
            ++missed;
        if (gap > worstGap) {
            worstGap = gap;
            worstGapAt = double(app.dustPaints[i]) / 1e6;
        }
    }
    std::printf("  delete 100:         %s in %.0f ms  (goal <= 3000)\n", gone ? "all gone" : "NOT all gone", goneMs);
    std::printf("  delete animation:   longest frame %.1f ms (%s)  (goal <= 16)\n", app.worstMs, qPrintable(app.worst));
    std::printf("                      %lld frames painted, ticks missed %d, longest gap %.1f ms (ending at %.0f ms; one tick is 16 ms)\n",
                (long long)app.dustPaints.size(), missed, worstGap, worstGapAt);
    if (qEnvironmentVariableIsSet("BENCH_WHERE")) {
        for (const QString &line : std::as_const(app.slow))
            std::printf("    %s\n", qPrintable(line));
        for (auto it = app.paints.cbegin(); it != app.paints.cend(); ++it)
            if (it->first > 5 || it->second > 20)
                std::printf("    paints of %s: %.0f ms in %d\n", qPrintable(it.key()), it->first, it->second);
    }
    std::printf("  load average after: %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);
    QPointer<HomePage> leaving = page;
    screen.nav->current()->close();
    spin([&] { return leaving.isNull(); }, 3000);
    delete leaving.data();
    NativeBridge::unbind();
    Endpoints::setApiRootOverride(std::nullopt);
    LocalStore::close();
    installSecretStore(nullptr);
    return gone ? 0 : 1;
}
