// The people pages as a user feels them (run it on xcb under Xvfb: scripts/bench.sh does):
//
//  - the group list with 1,000 groups: from making the page to its first frame painted
//    and flushed, then one filter keystroke to the frame that shows the narrowed list;
//  - the create-group page with 1,000 friends: the first frame, then one tick to the
//    frame that shows it;
//  - the friend requests page with 200 requests: a reload that brings the same list,
//    the page's own processor time taking it and how many rows it builds again (the goal
//    is none); the same with one request answered (one row); and the whole main thread's
//    time of a reload (the local service answers from a thread of its own), split into
//    the page and the service client's requests and replies.
//
//   bench_people [rounds]     (default: 10)

#include "program_window.h"

#include "core/detached.h"
#include "core/endpoints.h"
#include "core/session.h"
#include "pages/groups/create_group_page.h"
#include "pages/groups/group_list_page.h"
#include "pages/people/friend_applies_page.h"
#include "services/group_room.h"
#include "services/person.h"
#include "services/social_api.h"

#include "dev_server.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kGroups = 1000;
constexpr int kFriends = 1000;
constexpr int kRequests = 200;

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processor time of the calling thread so far, ms.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Shows the page in a window of its own; the window owns it.
std::unique_ptr<QWidget> windowWith(QWidget *page)
{
    auto window = std::make_unique<QWidget>();
    window->resize(420, 800);
    page->setParent(window.get());
    page->resize(window->size());
    return window;
}

QCoro::Task<> sendRequest(mv::Session from, QString to, bool *done)
{
    mv::SocialApi api(from);
    try {
        co_await api.addFriend(to, QStringLiteral("hello"));
    } catch (...) {
        std::fprintf(stderr, "bench_people: a friend request was refused\n");
    }
    *done = true;
}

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
    QApplication app(argc, argv);
    std::printf("bench_people: %d groups, %d friends, %d requests, %d rounds (platform %s, load %s)\n", kGroups,
                kFriends, kRequests, rounds, qPrintable(QGuiApplication::platformName()),
                qPrintable(bench::loadAverage()));
    bench::EventWatch watch;

    // ---- The group list ----
    QList<mv::GroupRoom> groups;
    for (int i = 0; i < kGroups; ++i) {
        mv::GroupRoom g;
        g.groupID = QStringLiteral("g%1").arg(i);
        g.name = QStringLiteral("Group %1 %2").arg(i).arg(i % 7 == 0 ? QStringLiteral("hiking") : QStringLiteral("book club"));
        g.ownerUserID = i % 10 == 0 ? QStringLiteral("me") : QStringLiteral("u%1").arg(i);
        g.memberCount = 3 + i % 40;
        groups << g;
    }
    std::vector<double> listFirst, listKey;
    for (int r = 0; r < rounds; ++r) {
        std::unique_ptr<QWidget> window;
        mv::GroupListPage *page = nullptr;
        listFirst.push_back(bench::timeToFlushedFrame(watch, [&] {
            page = new mv::GroupListPage({groups, QStringLiteral("me"), {}, {}});
            window = windowWith(page);
            window->show();
        }));
        bench::settle(200, 20, 10'000);
        QLineEdit *edit = page->findChild<QLineEdit *>();
        if (!edit) {
            std::fprintf(stderr, "bench_people: the group list has no search field\n");
            return 1;
        }
        edit->setFocus();
        listKey.push_back(bench::timeToFlushedFrame(watch, [&] { QTest::keyClick(edit, Qt::Key_7); }));
        if (r == 0)
            std::printf("bench_people: filter \"7\" shows %lld groups\n", (long long)page->shownIDs().size());
        window.reset();
        bench::settle(100, 20, 10'000);
    }
    bench::printFigure("group list: first frame (median)", median(listFirst), "ms", QStringLiteral("<= 50 ms"));
    bench::printFigure("group list: filter keystroke to frame (median)", median(listKey), "ms", QStringLiteral("<= 16 ms"));

    // ---- The create-group page ----
    QList<mv::Person> friends;
    for (int i = 0; i < kFriends; ++i) {
        mv::Person p = mv::Person::defaults(QStringLiteral("f%1").arg(i));
        p.nickname = QStringLiteral("Friend %1").arg(i);
        friends << p;
    }
    auto social = std::make_shared<mv::SocialApi>(mv::Session{QStringLiteral("me"), QStringLiteral("t"), QString(), QString()});
    std::vector<double> createFirst, createTick;
    for (int r = 0; r < rounds; ++r) {
        std::unique_ptr<QWidget> window;
        mv::CreateGroupPage *page = nullptr;
        createFirst.push_back(bench::timeToFlushedFrame(watch, [&] {
            page = new mv::CreateGroupPage({social, friends});
            window = windowWith(page);
            window->show();
        }));
        bench::settle(200, 20, 10'000);
        createTick.push_back(bench::timeToFlushedFrame(watch, [&] { page->toggle(QStringLiteral("f3")); }));
        window.reset();
        bench::settle(100, 20, 10'000);
    }
    bench::printFigure("create page: first frame (median)", median(createFirst), "ms", QStringLiteral("<= 50 ms"));
    bench::printFigure("create page: one tick to frame (median)", median(createTick), "ms", QStringLiteral("<= 16 ms"));

    // ---- The friend requests page ----
    // The service answers from a thread of its own, so the main thread's processor time
    // is the screen's share of a reload (the client's requests and the page).
    QThread serviceThread;
    serviceThread.start();
    devserver::DevServer *server = nullptr;
    QString baseUrl;
    QObject anchor;
    anchor.moveToThread(&serviceThread);
    QMetaObject::invokeMethod(&anchor, [&] {
        server = new devserver::DevServer;
        if (server->listen(0) != 0)
            baseUrl = server->baseUrl();
    }, Qt::BlockingQueuedConnection);
    if (baseUrl.isEmpty())
        return 1;
    mv::Endpoints::setApiRootOverride(baseUrl);
    // Runs a step of the service's set-up on its thread.
    const auto onService = [&](const std::function<void()> &step) {
        QMetaObject::invokeMethod(&anchor, step, Qt::BlockingQueuedConnection);
    };
    QString myID, myToken;
    onService([&] {
        myID = server->addUser(QStringLiteral("me@zindle.test"), QStringLiteral("Pass-1234"), QStringLiteral("me"));
        myToken = server->issueToken(myID);
    });
    const mv::Session me{myID, myToken, QString(), QString()};
    std::vector<std::unique_ptr<bool>> sent;
    for (int i = 0; i < kRequests; ++i) {
        const QString email = QStringLiteral("asker%1@zindle.test").arg(i);
        QString id, token;
        onService([&] {
            id = server->addUser(email, QStringLiteral("Pass-1234"), QStringLiteral("Asker %1").arg(i));
            token = server->issueToken(id);
        });
        sent.push_back(std::make_unique<bool>(false));
        mv::startDetached(sendRequest(mv::Session{id, token, QString(), QString()}, myID, sent.back().get()));
    }
    bench::waitUntil([&] { return std::all_of(sent.begin(), sent.end(), [](const auto &d) { return *d; }); }, 60'000);
    auto page = new mv::FriendAppliesPage({std::make_shared<mv::SocialApi>(me), myID, {}, {}});
    std::unique_ptr<QWidget> window = windowWith(page);
    window->show();
    bench::waitUntil([&] { return !page->loading() && page->requests().size() >= kRequests; }, 30'000);
    bench::settle(300, 20, 10'000);
    std::printf("bench_people: the requests page shows %lld requests, %d rows built\n",
                (long long)page->requests().size(), page->rowsBuilt());
    std::vector<double> reloadCpu;
    int rebuilt = 0;
    for (int r = 0; r < rounds; ++r) {
        const int before = page->rowsBuilt();
        const double cpu0 = threadCpuMs();
        bool done = false;
        mv::startDetached([](mv::FriendAppliesPage *p, bool *d) -> QCoro::Task<> {
            co_await p->load();
            *d = true;
        }(page, &done));
        bench::waitUntil([&] { return done; }, 30'000);
        reloadCpu.push_back(threadCpuMs() - cpu0);
        rebuilt += page->rowsBuilt() - before;
    }
    // Where the main thread's time goes: the page taking what a load fetched (the screen's
    // part), and the service client's requests and replies alone (the history with its
    // custom IDs, the face lookup), made the way the page makes them.
    std::vector<double> pageCpu, changedCpu, historyCpu, facesCpu;
    int changedBuilt = 0;
    // A reload brings new copies of the same texts: the page compares them, not pointers.
    const auto copyOf = [](const QString &t) { return QString(t.constData(), t.size()); };
    const auto freshList = [&] {
        QList<mv::FriendRequest> out;
        for (const mv::FriendRequest &r : page->requests()) {
            mv::FriendRequest c = r;
            for (QString *t : {&c.fromUserID, &c.fromNickname, &c.toUserID, &c.toNickname, &c.fromFaceURL, &c.toFaceURL,
                               &c.message, &c.fromCustomID, &c.toCustomID, &c.ex})
                *t = copyOf(*t);
            out.append(c);
        }
        return out;
    };
    const auto freshFaces = [&] {
        QHash<QString, QString> out;
        for (auto it = page->faces().cbegin(); it != page->faces().cend(); ++it)
            out.insert(copyOf(it.key()), copyOf(it.value()));
        return out;
    };
    const QList<mv::FriendRequest> fetched = freshList();
    const QHash<QString, QString> faces = freshFaces();
    QStringList others;
    for (const mv::FriendRequest &r : fetched)
        others << (r.fromUserID == myID ? r.toUserID : r.fromUserID);
    auto api = std::make_shared<mv::SocialApi>(me);
    for (int r = 0; r < rounds; ++r) {
        QList<mv::FriendRequest> again = freshList();
        QHash<QString, QString> againFaces = freshFaces();
        double cpu0 = threadCpuMs();
        page->showLoaded(std::move(again), std::move(againFaces));
        pageCpu.push_back(threadCpuMs() - cpu0);
        // One request answered meanwhile: its row alone is built again.
        QList<mv::FriendRequest> changed = fetched;
        mv::FriendRequest answered = changed.at(r % changed.size());
        answered.handleResult = 1;
        changed[r % changed.size()] = answered;
        const int before = page->rowsBuilt();
        cpu0 = threadCpuMs();
        page->showLoaded(changed, faces);
        changedCpu.push_back(threadCpuMs() - cpu0);
        changedBuilt += page->rowsBuilt() - before;
        page->showLoaded(fetched, faces);
        bench::settle(50, 20, 5'000);
        bool done = false;
        cpu0 = threadCpuMs();
        mv::startDetached([](std::shared_ptr<mv::SocialApi> a, bool *d) -> QCoro::Task<> {
            co_await a->friendHistory();
            *d = true;
        }(api, &done));
        bench::waitUntil([&] { return done; }, 30'000);
        historyCpu.push_back(threadCpuMs() - cpu0);
        done = false;
        cpu0 = threadCpuMs();
        mv::startDetached([](std::shared_ptr<mv::SocialApi> a, QStringList ids, bool *d) -> QCoro::Task<> {
            co_await a->findUsers(ids);
            *d = true;
        }(api, others, &done));
        bench::waitUntil([&] { return done; }, 30'000);
        facesCpu.push_back(threadCpuMs() - cpu0);
    }
    bench::printFigure("requests page: unchanged reload, the page's time (median)", median(pageCpu), "ms",
                       QStringLiteral("<= 2 ms"));
    bench::printFigure("requests page: rows rebuilt over the unchanged reloads", rebuilt, "rows", QStringLiteral("0"));
    bench::printFigure("requests page: one answered, the page's time (median)", median(changedCpu), "ms",
                       QStringLiteral("(one row built)"));
    bench::printFigure("requests page: rows rebuilt per changed one (mean)", double(changedBuilt) / rounds, "rows",
                       QStringLiteral("1"));
    bench::printFigure("requests page: unchanged reload, main thread (median)", median(reloadCpu), "ms",
                       QStringLiteral("(with the client below)"));
    bench::printFigure("  of which the client: history with custom IDs (median)", median(historyCpu), "ms",
                       QStringLiteral("(client)"));
    bench::printFigure("  of which the client: face lookup (median)", median(facesCpu), "ms", QStringLiteral("(client)"));
    window.reset();
    mv::Endpoints::setApiRootOverride(std::nullopt);
    onService([&] { delete server; });
    serviceThread.quit();
    serviceThread.wait();
    std::printf("bench_people: load %s\n", qPrintable(bench::loadAverage()));
    return 0;
}
