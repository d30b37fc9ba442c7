// Calls on the home screen against the local service: a pushed invite rings the shown
// account's call, the closing signal ends it and stays as the chat's one record; which
// chats may place a call.

#include "test_main.h"

#include "home_fixture.h"
#include "home_window.h"

#include "calls/call_session.h"
#include "core/call_signal.h"
#include "calls/scripted_room.h"
#include "core/im_gateway.h"
#include "home/home_areas.h"
#include "home/home_calls.h"
#include "run_task.h"
#include "session/account_session.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWindow;
using hometest::HomeWorld;

namespace {

QString signalText(const QString &action, const Account &from, const Account &to, const QString &callID)
{
    CallSignal s;
    s.action = action;
    s.callID = s.room = callID;
    s.from = s.caller = from.userID;
    s.to = to.userID;
    return s.encode();
}

} // namespace

class TestHomeCalls : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeWorld> world;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup() { world.reset(); }

    void pushedInviteRingsAndTheEndStaysAsOneRecord()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        HomePageState &home = world->signIn(bob);
        const QString callID = callRoomName(ann.userID, bob.userID, 5);
        hometest::SendOptions call;
        call.serviceKind = QStringLiteral("call");
        call.clientMsgID = QStringLiteral("call-invite-") + callID + QLatin1Char('-') + ann.userID;
        world->send(ann, bob, signalText(QStringLiteral("invite"), ann, bob, callID), call);
        HomeCalls &calls = home.areas().calls();
        QVERIFY(world->waitUntil([&] { return calls.session() && calls.session()->phase() == CallPhase::incoming; }));
        QCOMPARE(calls.session()->peer(), ann.userID);
        QCOMPARE(calls.session()->title(), QStringLiteral("ann"));
        call.clientMsgID = QStringLiteral("call-cancel-") + callID + QLatin1Char('-') + ann.userID;
        world->send(ann, bob, signalText(QStringLiteral("cancel"), ann, bob, callID), call);
        QVERIFY(world->waitUntil([&] { return calls.session()->phase() == CallPhase::idle; }));
        const ThreadPtr t = world->direct(ann);
        QVERIFY(t);
        int records = 0;
        for (const TextMessage &m : t->shown())
            records += isCallSignal(m);
        QCOMPARE(records, 1);
    }

    // The screen goes (sign-out, window closed) during a live call: the account's link
    // closes, and the hang-up reaches the peer first, even behind a message of the
    // account still waiting for its acknowledgement.
    void theHangUpLeavesBeforeTheLinkCloses_data()
    {
        QTest::addColumn<bool>("messageUnderWay");
        QTest::newRow("nothing else under way") << false;
        QTest::newRow("a message under way on the link") << true;
    }
    void theHangUpLeavesBeforeTheLinkCloses()
    {
        QFETCH(bool, messageUnderWay);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        HomePageState &home = world->signIn(bob);
        HomeCalls &calls = home.areas().calls();
        const auto bobMedia = std::make_shared<ScriptedDevices>(bob.userID);
        bobMedia->peersOnJoin = {RoomPeer{ann.userID}};
        calls.setMediaDevices(bobMedia);

        ImGateway &annLink = world->link(ann);
        const auto annMedia = std::make_shared<ScriptedDevices>(ann.userID);
        annMedia->peersOnJoin = {RoomPeer{bob.userID}};
        CallSession caller(&annLink, ann.session, annMedia);
        QStringList heard; // the call signals ann received from bob
        QObject::connect(&annLink, &ImGateway::messages, &caller, [&](const TextMessage &m) {
            if (const std::optional<CallSignal> s = CallSignal::decode(m.text()); s && m.sendID() == bob.userID)
                heard << s->action;
            caller.handleMessage(m, {}, bob.nickname);
        });
        zt::launch(caller.invite(QStringLiteral("voice"), bob.userID, bob.nickname, {}));
        QVERIFY(world->waitUntil([&] { return calls.session() && calls.session()->phase() == CallPhase::incoming; }));
        QPointer<CallSession> mine = calls.session();
        zt::launch(mine->accept());
        QVERIFY(world->waitUntil([&] {
            return mine->phase() == CallPhase::live && caller.phase() == CallPhase::live;
        }, 30'000));

        if (messageUnderWay) {
            const TextMessage text(home.gateway()->newMessageID(), bob.userID, ann.userID, QStringLiteral("brb"),
                                   0, {});
            zt::launch(home.gateway()->sendText(text));
        }
        home.dispose();
        // Only the signal can end the peer's call here (the scripted rooms are not linked).
        QVERIFY(world->waitUntil([&] { return caller.phase() == CallPhase::idle; }, 10'000));
        QVERIFY2(heard.contains(QStringLiteral("hangup")), qPrintable(heard.join(QLatin1Char(','))));
    }

    // The media server cannot be reached: the answered call ends after its joins fail,
    // and the account on screen is told why once the call view has gone, in its language.
    void aFailedJoinEndsWithItsNotice_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("notice");
        QTest::newRow("Chinese") << false << QStringLiteral("媒体连不上，请再试一次");
        QTest::newRow("English") << true << QStringLiteral("Media connection failed. Please try again.");
    }
    void aFailedJoinEndsWithItsNotice()
    {
        QFETCH(bool, english);
        QFETCH(QString, notice);
        mvApplyLang(english ? MvLang::en : MvLang::zh);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        HomeWindow shown(*world, bob); // toasts show over a screen
        HomeCalls &calls = shown.home().areas().calls();
        toastNotice().set(std::nullopt);
        const auto bobMedia = std::make_shared<ScriptedDevices>(bob.userID);
        bobMedia->answers = {JoinAnswer::fail, JoinAnswer::fail, JoinAnswer::fail};
        calls.setMediaDevices(bobMedia);
        ImGateway &annLink = world->link(ann);
        const auto annMedia = std::make_shared<ScriptedDevices>(ann.userID);
        annMedia->answers = {JoinAnswer::hang};
        CallSession caller(&annLink, ann.session, annMedia);
        QObject::connect(&annLink, &ImGateway::messages, &caller,
                         [&](const TextMessage &m) { caller.handleMessage(m, {}, bob.nickname); });
        zt::launch(caller.invite(QStringLiteral("voice"), bob.userID, bob.nickname, {}));
        QVERIFY(world->waitUntil([&] { return calls.session() && calls.session()->phase() == CallPhase::incoming; }));
        QPointer<CallSession> mine = calls.session();
        QVERIFY(!toastNotice().value());
        zt::launch(mine->accept());
        QVERIFY(world->waitUntil([&] { return mine->phase() == CallPhase::idle; }, 30'000));
        QVERIFY(world->waitUntil([&] { return toastNotice().value().has_value(); }));
        QCOMPARE(toastNotice().value()->text, notice);
        // The caller hears the cancel.
        QVERIFY(world->waitUntil([&] { return caller.phase() == CallPhase::idle; }, 10'000));
        mvApplyLang(MvLang::zh);
    }

    void whoMayBeCalled()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        const Account cat = world->account(QStringLiteral("cat"));
        world->befriend(ann, bob);
        HomePageState &home = world->signIn(ann);
        HomeCalls &calls = home.areas().calls();
        const Thread friendChat(bob.userID, false, QStringLiteral("bob"));
        const Thread stranger(cat.userID, false, QStringLiteral("cat"));
        const Thread group(QStringLiteral("g1"), true, QStringLiteral("G"));
        QVERIFY(calls.canCall(friendChat));
        QVERIFY(!calls.canCall(stranger));
        QVERIFY(!calls.canCall(group));
    }
};

ZINDLE_TEST(TestHomeCalls)
#include "tst_home_calls.moc"
