// Two accounts side by side against the local service on the virtual clock: a on screen,
// b running its session in the background. b receives a message while a's request waits
// on a slow reply; every request carries its own account's session value (the service
// refuses another sign-in's), b's count and the badge rise, and switching to b shows the
// message at once from b's running session, with no catch-up of its own.

#include "test_main.h"

#include "home_fixture.h"
#include "run_task.h"

#include "calls/call_session.h"
#include "calls/call_views.h"
#include "calls/scripted_room.h"
#include "core/chat_api.h"
#include "core/endpoints.h"
#include "core/http_client.h"
#include "core/json.h"
#include "home/home_areas.h"
#include "home/home_calls.h"
#include "home/home_page.h"
#include "home/home_page_state.h"
#include "home/home_shadow_inbox.h"
#include "session/account_session.h"
#include "session/thread_book.h"
#include "shell/default_seams.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/navigator.h"

using namespace mv;

namespace {

// The desk report a signed-in desktop makes, as the account's own request.
QCoro::Task<json::object> deskOf(Session session)
{
    json::object body{{"userID", jstr(session.userID)}, {"active", true}};
    co_return co_await ChatApi::post(Endpoints::call(QStringLiteral("/push/desk")), std::move(body), session);
}

// Whether the chat holds a message with this text.
bool chatHolds(const OrderedMap<QString, ThreadPtr> &threads, const QString &key, const QString &text)
{
    const ThreadPtr *thread = threads.find(key);
    if (!thread)
        return false;
    for (const TextMessage &m : (*thread)->messages) {
        if (m.text() == text)
            return true;
    }
    return false;
}

// b's call views on a home screen, if any.
CallStage *stageOn(HomePageState &home)
{
    QWidget *screen = qobject_cast<QWidget *>(home.widget().screen.data());
    return screen ? screen->findChild<CallStage *>() : nullptr;
}

// a and b remembered on this device (a saved last: the one on screen); b is peer's friend.
struct TwoOnDevice {
    hometest::MemorySecrets secrets;
    hometest::HomeWorld world;
    hometest::Account peer = world.account(QStringLiteral("peer"));
    hometest::Account a = world.account(QStringLiteral("a"));
    hometest::Account b = world.account(QStringLiteral("b"));
    TwoOnDevice()
    {
        world.befriend(b, peer);
        world.saveOnDevice({&b, &a});
    }
};

} // namespace

class TestHomeBackground : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }

    void backgroundSessionRunsBesideTheScreenAndIsHandedOver()
    {
        TwoOnDevice device;
        hometest::HomeWorld &world = device.world;
        const hometest::Account &peer = device.peer, &a = device.a, &b = device.b;
        // a signs in as the program would, with a session value of its own.
        auto signedIn = zt::launch(ChatApi::login(a.email, QStringLiteral("Pass-1234")));
        QVERIFY(world.waitUntil([&] { return signedIn->done; }));
        QVERIFY(signedIn->value && !signedIn->value->mvSession.isEmpty());
        const Session aSession = *signedIn->value;

        // The window; b's home comes from the shell, seen the moment it is made.
        QPointer<HomePage> next;
        bool shownAtOnce = false;
        ImGateway *handedGateway = nullptr;
        const std::shared_ptr<ShellSeams> seams = makeShellSeams();
        seams->homePage = [&](const Seams &shell, const Session &session, bool fresh,
                              const QString &openKey) -> QWidget * {
            auto *page = new HomePage(shell, session, fresh, openKey);
            next = page;
            shownAtOnce = chatHolds(page->home()->threads(), QStringLiteral("u:") + peer.userID, QStringLiteral("to b"));
            handedGateway = page->home()->gateway().get();
            return page;
        };
        Navigator nav;
        nav.resize(1000, 700);
        auto *screen = new MvPage;
        nav.pushRoute(screen, RouteOptions::page(QStringLiteral("/home")));
        ShadowInbox &inbox = ShadowInbox::shared();
        HomePageState home;
        HomePageInputs inputs;
        inputs.session = aSession;
        inputs.seams = seams;
        inputs.screen = screen;
        home.mount(inputs);
        home.initState();
        QVERIFY(world.waitUntil([&] { return home.start().booted(); }));
        QVERIFY(world.waitUntil([&] {
            ImGateway *gate = inbox.gatewayOf(b.email);
            return gate && gate->state().value() == LinkState::online;
        }));
        AccountSession *bRunning = inbox.runningOf(b.email);
        QVERIFY(bRunning);
        const Session bSession = bRunning->session();
        QVERIFY(!bSession.mvSession.isEmpty() && bSession.mvSession != aSession.mvSession);
        ImGateway *bGateway = inbox.gatewayOf(b.email);

        // a's request waits on a slow reply while b's message comes in.
        world.server.recordRequests(true);
        world.server.holdPath(QStringLiteral("/svc/push/desk"));
        auto aDesk = zt::launch(deskOf(aSession));
        QVERIFY(world.waitUntil([&] { return world.server.requestCount(QStringLiteral("/svc/push/desk")) == 1; }, 2'000));
        world.native->clearCalls();
        QVERIFY(world.post(peer, b.userID, {}, QStringLiteral("to b"), {}) > 0);
        QVERIFY(world.waitUntil([&] { return inbox.total() == 1; }, 5'000));
        QCOMPARE(inbox.unread().value().value(b.email), 1);
        QCOMPARE(bRunning->unreadCount(), 1);
        // b's row on a's screen follows at once, without waiting for the list to be read again.
        QVERIFY(world.waitUntil([&] {
            for (const Ref<SavedAccount> &row : home.savedAccounts()) {
                if (row->email == b.email)
                    return row->unread == 1;
            }
            return false;
        }, 1'000));
        const QString media = QStringLiteral("zindle/media");
        QVERIFY(world.waitUntil([&] {
            const auto badges = world.native->callsOf(media, QStringLiteral("setBadge"));
            return !badges.isEmpty() && badges.last().arguments.debugString() == QStringLiteral("{count:i64:1}");
        }, 5'000));
        QVERIFY(!aDesk->done);
        world.server.releasePath(QStringLiteral("/svc/push/desk"));
        QVERIFY(world.waitUntil([&] { return aDesk->done; }, 2'000));
        // The service accepts a value only from a sign-in of the token's own account.
        QVERIFY(aDesk->value && replyOk(*aDesk->value));
        auto bDesk = zt::launch(deskOf(bSession));
        QVERIFY(world.waitUntil([&] { return bDesk->done; }, 2'000));
        QVERIFY(bDesk->value && replyOk(*bDesk->value));
        Session crossed = bSession;
        crossed.mvSession = aSession.mvSession;
        auto refused = zt::launch(deskOf(crossed));
        QVERIFY(world.waitUntil([&] { return refused->done; }, 2'000));
        QVERIFY(refused->value && !replyOk(*refused->value));

        // b's own pull (after its quiet wait) gives the pushed message its sequence number.
        const QString chat = QStringLiteral("u:") + peer.userID;
        QVERIFY(world.waitUntil([&] {
            const ThreadPtr *t = bRunning->threads().all().find(chat);
            return t && !(*t)->messages.isEmpty() && (*t)->messages.last().seq() > 0;
        }, 30'000));
        QCOMPARE(bRunning->unreadCount(), 1);

        // Switching hands b's running session to its screen: the message is there at once.
        Ref<SavedAccount> bRow;
        for (const Ref<SavedAccount> &row : home.savedAccounts()) {
            if (row->email == b.email)
                bRow = row;
        }
        QVERIFY(bRow);
        ImGateway *aGateway = home.gateway().get();
        const int signIns = world.server.requestCount(QStringLiteral("/chat/account/login"));
        startDetached(home.accounts().switchAccount(bRow));
        // The window replaces a's page with b's: a's screen goes as b's comes.
        QVERIFY(world.waitUntil([&] { return next; }));
        home.dispose();
        QVERIFY(shownAtOnce);
        QCOMPARE(handedGateway, bGateway);
        QVERIFY(!inbox.runningOf(b.email));
        QCOMPARE(next->home()->myID(), b.userID);
        QVERIFY(world.waitUntil([&] { return next->home()->restored() && next->home()->start().booted(); }));
        // Its link stayed up throughout, so no catch-up ran for it.
        QVERIFY(!next->home()->account().sessionSync().catchingUp() && !next->home()->account().sessionSync().catchUpShown());
        QCOMPARE(next->home()->gateway().get(), bGateway);
        QVERIFY(chatHolds(next->home()->threads(), chat, QStringLiteral("to b")));
        // Still unread on b's screen, as the background counted it.
        QCOMPARE((*next->home()->threads().find(chat))->unread, 1);

        // a runs on in the background with the link it had on screen, signed in once.
        QVERIFY(world.waitUntil([&] { return inbox.runningOf(a.email) != nullptr; }));
        QCOMPARE(inbox.gatewayOf(a.email), aGateway);
        QCOMPARE(aGateway->state().value(), LinkState::online);
        QCOMPARE(world.server.requestCount(QStringLiteral("/chat/account/login")), signIns);
        QVERIFY(world.post(peer, a.userID, {}, QStringLiteral("to a"), {}) > 0);
        QVERIFY(world.waitUntil([&] { return inbox.unread().value().value(a.email) == 1; }, 5'000));

        next->home()->dispose();
        auto stopped = zt::launch(inbox.stop());
        QVERIFY(world.waitUntil([&] { return stopped->done; }));
    }

    // b's call rings in the background while a is on screen; the program's incoming-call
    // window answers or declines it (its buttons reach every account's call).
    // With a call of a's own running, the answer asks first ("leave": the button tapped,
    // empty when no question may come): yes ends a's call and answers b's; no keeps a's
    // call and a on screen while b's call rings on.
    void answeringABackgroundCallBringsItsAccountOnScreen_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("hangUpDuringSwitch");
        QTest::addColumn<QString>("leave");
        QTest::newRow("answered: b comes on screen, the call live there") << QStringLiteral("accept") << false << QString();
        QTest::newRow("answered, hung up during the switch: the end is not lost")
            << QStringLiteral("accept") << true << QString();
        QTest::newRow("declined: a stays on screen") << QStringLiteral("reject") << false << QString();
        QTest::newRow("answered during a's call, leave it: yes") << QStringLiteral("accept") << false
                                                                << QStringLiteral("确认");
        QTest::newRow("answered during a's call, leave it: no") << QStringLiteral("accept") << false
                                                               << QStringLiteral("取消");
    }

    void answeringABackgroundCallBringsItsAccountOnScreen()
    {
        QFETCH(QString, action);
        QFETCH(bool, hangUpDuringSwitch);
        QFETCH(QString, leave);
        TwoOnDevice device;
        hometest::HomeWorld &world = device.world;
        const hometest::Account &peer = device.peer, &a = device.a, &b = device.b;
        const hometest::Account c = world.account(QStringLiteral("c")); // whom a calls
        world.befriend(a, c);
        auto signedIn = zt::launch(ChatApi::login(a.email, QStringLiteral("Pass-1234")));
        QVERIFY(world.waitUntil([&] { return signedIn->done; }));
        QVERIFY(signedIn->value);

        QPointer<HomePage> next;
        QPointer<CallSession> ringing;
        bool callShownAtOnce = false; // by b's page as it is made, before any further signal
        const std::shared_ptr<ShellSeams> seams = makeShellSeams();
        seams->homePage = [&](const Seams &shell, const Session &session, bool fresh,
                              const QString &openKey) -> QWidget * {
            auto *page = new HomePage(shell, session, fresh, openKey);
            next = page;
            callShownAtOnce = ringing && ringing->onScreen() && stageOn(*page->home());
            return page;
        };
        Navigator nav;
        nav.resize(1000, 700);
        auto *screen = new MvPage;
        nav.pushRoute(screen, RouteOptions::page(QStringLiteral("/home")));
        ShadowInbox &inbox = ShadowInbox::shared();
        HomePageState home;
        HomePageInputs inputs;
        inputs.session = *signedIn->value;
        inputs.seams = seams;
        inputs.screen = screen;
        home.mount(inputs);
        home.initState();
        QVERIFY(world.waitUntil([&] { return home.start().booted(); }));
        QVERIFY(world.waitUntil([&] {
            ImGateway *gate = inbox.gatewayOf(b.email);
            return gate && gate->state().value() == LinkState::online;
        }));
        AccountSession *bRunning = inbox.runningOf(b.email);
        QVERIFY(bRunning);
        // a's own call, ringing at c (who never answers) while b's call comes.
        QPointer<CallSession> aCall;
        if (!leave.isEmpty()) {
            home.areas().calls().setMediaDevices(std::make_shared<ScriptedDevices>(a.userID));
            aCall = home.areas().calls().session();
            QVERIFY(aCall);
            zt::launch(aCall->invite(QStringLiteral("voice"), c.userID, c.nickname, {}));
            QVERIFY(world.waitUntil([&] { return aCall->phase() == CallPhase::outgoing; }));
        }
        const auto bMedia = std::make_shared<ScriptedDevices>(b.userID);
        bMedia->peersOnJoin = {RoomPeer{peer.userID}};
        bRunning->setCallDevices(bMedia);

        // The caller, on its own link.
        ImGateway &peerLink = world.link(peer);
        const auto peerMedia = std::make_shared<ScriptedDevices>(peer.userID);
        peerMedia->peersOnJoin = {RoomPeer{b.userID}};
        CallSession caller(&peerLink, peer.session, peerMedia);
        QObject::connect(&peerLink, &ImGateway::messages, &caller,
                         [&](const TextMessage &m) { caller.handleMessage(m, {}, b.nickname); });
        zt::launch(caller.invite(QStringLiteral("voice"), b.userID, b.nickname, {}));
        QVERIFY(world.waitUntil([&] {
            return bRunning->calls() && bRunning->calls()->phase() == CallPhase::incoming && caller.peerRinging();
        }, 10'000));
        ringing = bRunning->calls();
        QVERIFY(!ringing->onScreen());
        // b's ring is not shown on a's screen (a stage there is a's own call's).
        QVERIFY(!stageOn(home) || aCall);

        // The switch waits on b's sign-in check while the caller hangs up.
        const QString signInCheck = QStringLiteral("/api/user/get_users_info");
        const QString signIn = QStringLiteral("/chat/account/login");
        world.server.recordRequests(true);
        if (hangUpDuringSwitch) {
            world.server.holdPath(signInCheck);
            world.server.holdPath(signIn);
        }
        const int checks = world.server.requestCount(signInCheck) + world.server.requestCount(signIn);
        DialogScript script;
        if (!leave.isEmpty())
            script.next().tap(leave);
        world.native->invokeOnApp(QStringLiteral("zindle/call"), action);

        if (!leave.isEmpty()) {
            QVERIFY(world.waitUntil([&] { return script.stepsLeft() == 0; }, 10'000));
            QCOMPARE(script.seen().size(), size_t(1));
            QCOMPARE(script.seen()[0].title, QStringLiteral("切换账号"));
            QCOMPARE(script.seen()[0].body, QStringLiteral("切换账号会切断当前通话，是否确认"));
        }
        if (leave == QStringLiteral("取消")) {
            // Nothing was answered or left: b's call rings on, a's goes on, a on screen.
            world.pass(5'000);
            QVERIFY(!next);
            QCOMPARE(home.myID(), a.userID);
            QCOMPARE(ringing->phase(), CallPhase::incoming);
            QVERIFY(caller.peerRinging());
            QCOMPARE(caller.phase(), CallPhase::outgoing);
            QCOMPARE(aCall->phase(), CallPhase::outgoing);
            QCOMPARE(int(bMedia->rooms.size()), 0);
            QVERIFY(script.problems().isEmpty());
        } else if (action == QLatin1String("reject")) {
            QVERIFY(world.waitUntil([&] { return caller.phase() == CallPhase::idle; }, 10'000));
            QVERIFY(world.waitUntil([&] { return ringing->phase() == CallPhase::idle; }, 5'000));
            world.pass(5'000);
            QVERIFY(!next);
            QCOMPARE(home.myID(), a.userID);
            QCOMPARE(inbox.runningOf(b.email), bRunning);
            QCOMPARE(int(bMedia->rooms.size()), 0);
        } else if (hangUpDuringSwitch) {
            QVERIFY(world.waitUntil([&] {
                return world.server.requestCount(signInCheck) + world.server.requestCount(signIn) > checks;
            }, 10'000));
            QVERIFY(!next);
            zt::launch(caller.hangup());
            QVERIFY(world.waitUntil([&] { return ringing && ringing->phase() == CallPhase::idle; }, 10'000));
            world.server.releasePath(signInCheck);
            world.server.releasePath(signIn);
            QVERIFY(world.waitUntil([&] { return next; }, 10'000));
            home.dispose();
            QVERIFY(world.waitUntil([&] { return next->home()->restored() && next->home()->start().booted(); }));
            QCOMPARE(next->home()->areas().calls().session(), ringing.data());
            QCOMPARE(ringing->phase(), CallPhase::idle);
        } else {
            QVERIFY(world.waitUntil([&] { return next; }, 10'000));
            if (aCall)
                QCOMPARE(aCall->phase(), CallPhase::idle); // left before b's call was answered
            home.dispose();
            QVERIFY(callShownAtOnce);
            QCOMPARE(next->home()->myID(), b.userID);
            QVERIFY(world.waitUntil([&] { return next->home()->restored() && next->home()->start().booted(); }));
            // The call that was answered is the one b's screen shows, live, joined once.
            QVERIFY(world.waitUntil([&] {
                return ringing && ringing->phase() == CallPhase::live && caller.phase() == CallPhase::live;
            }, 30'000));
            QCOMPARE(next->home()->areas().calls().session(), ringing.data());
            QVERIFY(ringing->onScreen());
            CallStage *stage = stageOn(*next->home());
            QVERIFY(stage);
            QVERIFY(!stage->isHidden());
            QCOMPARE(int(bMedia->rooms.size()), 1);
            QCOMPARE(int(peerMedia->rooms.size()), 1);
            // The program's hang-up button now acts on it: it is the call on screen.
            world.native->invokeOnApp(QStringLiteral("zindle/call"), QStringLiteral("hangup"));
            QVERIFY(world.waitUntil([&] {
                return ringing->phase() == CallPhase::idle && caller.phase() == CallPhase::idle;
            }, 10'000));
            QCOMPARE(int(bMedia->rooms.size()), 1);
        }

        if (next)
            next->home()->dispose();
        else
            home.dispose();
        auto stopped = zt::launch(inbox.stop());
        QVERIFY(world.waitUntil([&] { return stopped->done; }));
    }

    // A chat the account stored with messages after its read position counts when the
    // account runs in the background again (the records keep the position, not the count).
    void storedUnreadCountsWhenTheSessionRunsAgain()
    {
        TwoOnDevice device;
        hometest::HomeWorld &world = device.world;
        const hometest::Account &peer = device.peer, &a = device.a, &b = device.b;
        ShadowInbox inbox;
        const auto settle = [&](QCoro::Task<> task) {
            auto out = zt::launch(std::move(task));
            QVERIFY(world.waitUntil([&] { return out->done; }));
        };
        const auto running = [&] {
            ImGateway *gate = inbox.gatewayOf(b.email);
            return gate && gate->state().value() == LinkState::online;
        };
        settle(inbox.start(a.email));
        QVERIFY(world.waitUntil(running));
        QVERIFY(world.post(peer, b.userID, {}, QStringLiteral("while a is on screen"), {}) > 0);
        QVERIFY(world.waitUntil([&] { return inbox.unread().value().value(b.email) == 1; }, 5'000));
        settle(inbox.stop());

        settle(inbox.start(a.email));
        QVERIFY(world.waitUntil(running));
        // The first recount of the new session has run once its recheck could have.
        world.pass(16'000);
        QCOMPARE(inbox.runningOf(b.email)->unreadCount(), 1);
        QCOMPARE(inbox.unread().value().value(b.email), 1);
        settle(inbox.stop());
    }
};

ZINDLE_TEST(TestHomeBackground)
#include "tst_home_background.moc"
