// Catching up: 1,000 messages queued for an account while it was away, across 50
// conversations (40 direct chats and 10 groups), taken in by a real session (the home
// controller with its own gateway and history pull) from the local service on loopback.
//
// Two figures: the link coming back to a running session (from the link-up to every
// thread staged and the store written), and a fresh start of the session from its stored
// list (from the start to the same point). Resident memory is printed after each.

#include "bridge/bridge.h"
#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "home/home_page_state.h"
#include "home/home_rules.h"

#include "dev_server.h"
#include "embed/local_messenger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace mv;

namespace {

constexpr int kDirect = 40;
constexpr int kGroups = 10;
constexpr int kPerConversation = 20;

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0);
}

bool runUntil(const std::function<bool()> &test, int ms = 60'000)
{
    QElapsedTimer t;
    t.start();
    while (!test()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct World {
    devserver::DevServer server;
    Session me;
    QStringList peers;
    QStringList groups;
    QString tag;

    // Queues the batch: kPerConversation texts in every conversation.
    int queue()
    {
        tag = QStringLiteral("q") + QString::number(nowMs());
        int stored = 0;
        for (int i = 0; i < kDirect; ++i)
            stored += server.queueTexts(peers[i], me.userID, {}, kPerConversation, tag + QStringLiteral("d") + QString::number(i));
        for (int i = 0; i < kGroups; ++i)
            stored += server.queueTexts(peers[kDirect + i], {}, groups[i], kPerConversation,
                                        tag + QStringLiteral("g") + QString::number(i));
        return stored;
    }
    // Every conversation holds its whole batch, and no write is waiting.
    bool staged(HomePageState &home) const
    {
        const QString last = QStringLiteral("-") + QString::number(kPerConversation);
        for (int i = 0; i < kDirect; ++i) {
            const ThreadPtr *t = home.threads().find(threadKeyOf(peers[i], false));
            if (!t || (*t)->messages.isEmpty() || (*t)->messages.last().clientMsgID() != tag + "d" + QString::number(i) + last)
                return false;
        }
        for (int i = 0; i < kGroups; ++i) {
            const ThreadPtr *t = home.threads().find(threadKeyOf(groups[i], true));
            if (!t || (*t)->messages.isEmpty() || (*t)->messages.last().clientMsgID() != tag + "g" + QString::number(i) + last)
                return false;
        }
        return true;
    }
};

void closeGateway(ImGateway *gw)
{
    bool done = false;
    startDetached([](ImGateway *g, bool *flag) -> QCoro::Task<> {
        co_await g->close();
        *flag = true;
    }(gw, &done));
    runUntil([&] { return done; }, 5'000);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    LocalStore::openAt(dir.filePath(QStringLiteral("settings.sqlite")));
    mvApplyLang(MvLang::zh);

    World w;
    if (w.server.listen(0) == 0)
        return 1;
    Endpoints::setApiRootOverride(w.server.baseUrl());
    embed::LocalMessengerPair pair;
    FakeNative native(pair.host());
    native.setDefaultReply(embed::MethodReply::success({}));
    NativeBridge::bind(pair.app());

    const QString myID = w.server.addUser(QStringLiteral("me@zindle.test"), QStringLiteral("Pass-1234"), QStringLiteral("Me"));
    w.me = Session{myID, w.server.issueToken(myID), QString(), QStringLiteral("me@zindle.test")};
    for (int i = 0; i < kDirect + kGroups; ++i) {
        const QString id = w.server.addUser(QStringLiteral("p%1@zindle.test").arg(i), QStringLiteral("Pass-1234"),
                                            QStringLiteral("Peer %1").arg(i));
        w.peers << id;
        if (i < kDirect)
            w.server.makeFriends(myID, id);
        else
            w.groups << w.server.addGroup(QStringLiteral("Group %1").arg(i - kDirect), {id, myID});
    }

    // 1. A running session whose link drops while the batch is queued.
    auto home = std::make_unique<HomePageState>();
    HomePageInputs in;
    in.session = w.me;
    home->mount(in);
    home->initState();
    if (!runUntil([&] { return home->start().booted(); })) {
        std::printf("the session did not start\n");
        return 1;
    }
    QElapsedTimer linkUp;
    bool up = false;
    QObject::connect(home->gateway().get(), &ImGateway::link, home.get(), [&](bool isUp) {
        if (isUp && !up) {
            up = true;
            linkUp.start();
        }
    });
    w.server.closeUserLinks(myID);
    const int queued = w.queue();
    const bool ok1 = runUntil([&] { return up && w.staged(*home) && !home->account().threads().saveWaiting(); });
    const double reconnectMs = up ? double(linkUp.nsecsElapsed()) / 1e6 : -1;
    std::printf("catch-up after the link came back: %d messages in %d conversations: %s %.1f ms (goal <= 2000), "
                "resident %.1f MiB\n",
                queued, kDirect + kGroups, ok1 ? "all staged and saved in" : "NOT COMPLETE after", reconnectMs,
                rssMiB());

    // 2. Away: signed out, the batch queued, a fresh start from the stored list.
    closeGateway(home->gateway().get());
    home->account().threads().saveNow();
    home.reset();
    runUntil([] { return false; }, 100);
    const int queued2 = w.queue();
    QElapsedTimer start;
    start.start();
    home = std::make_unique<HomePageState>();
    home->mount(in);
    home->initState();
    const bool ok2 = runUntil([&] { return w.staged(*home) && !home->account().threads().saveWaiting(); });
    const double startMs = double(start.nsecsElapsed()) / 1e6;
    std::printf("fresh start from the stored list: %d messages in %d conversations: %s %.1f ms, resident %.1f MiB\n",
                queued2, kDirect + kGroups, ok2 ? "all staged and saved in" : "NOT COMPLETE after", startMs, rssMiB());

    closeGateway(home->gateway().get());
    home.reset();
    NativeBridge::unbind();
    Endpoints::setApiRootOverride(std::nullopt);
    LocalStore::close();
    return ok1 && ok2 ? 0 : 1;
}
