// Calls on the home screen against the local service: a pushed invite rings the shown
// account's call, the closing signal ends it and stays as the chat's one record; which
// chats may place a call.

#include "test_main.h"

#include "home_fixture.h"

#include "calls/call_signal.h"
#include "home/home_areas.h"
#include "home/home_calls.h"

#include <QTest>

using namespace mv;
using hometest::Account;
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
