// The call session end to end: two accounts (and a second device) through the local
// gateway on the virtual clock with scripted media rooms; the sender checks; the join
// with its attempts, time limit and room events.

#include "test_main.h"

#include "call_world.h"

#include "core/lang.h"

#include <QSignalSpy>
#include <QTest>

using namespace mv;
using calltest::Device;
using calltest::World;

namespace {

bool isIdle(const Device &d) { return d.phase() == CallPhase::idle && !d.call->ending(); }

// Places a call from a to b and waits until b rings and a has heard of it.
bool ring(Device &a, Device &b, const QString &kind = QStringLiteral("voice"))
{
    zt::launch(a.call->invite(kind, b.userID, b.name, QString()));
    return World::until([&] { return b.phase() == CallPhase::incoming && a.call->peerRinging(); });
}

// Answers on b and waits until both are in the room.
bool answer(Device &a, Device &b)
{
    zt::launch(b.call->accept());
    return World::until([&] { return a.phase() == CallPhase::live && b.phase() == CallPhase::live; });
}

// Rings b from a and answers on b, whose join then hangs.
bool answerIntoAHangingJoin(Device &a, Device &b)
{
    b.media->answers = {JoinAnswer::hang};
    if (!ring(a, b))
        return false;
    zt::launch(b.call->accept());
    return World::until([&] { return b.media->hanging() == 1; });
}

} // namespace

class TestCallSession : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        mvApplyLang(MvLang::zh);
        m_world = std::make_unique<World>();
        m_ann = m_world->account(QStringLiteral("ann"));
        m_bob = m_world->account(QStringLiteral("bob"));
        m_cat = m_world->account(QStringLiteral("cat"));
        m_world->server.makeFriends(m_ann, m_bob);
        m_world->server.makeFriends(m_cat, m_bob);
    }
    void cleanup() { m_world.reset(); }

    // Two accounts on one computer: ann's call on screen, bob's ringing in the background
    // (the peers, on other computers here, share this process's program: they are not on
    // screen for it). The program's hang-up button ends ann's call and leaves bob's ring
    // alone; its reject answers bob's ring.
    void theProgramsButtonsActOnTheCallOnScreen()
    {
        const QString dan = m_world->account(QStringLiteral("dan"));
        m_world->server.makeFriends(m_ann, dan);
        Device &a = m_world->device(m_ann);
        Device &d = m_world->device(dan);
        Device &b = m_world->device(m_bob);
        Device &c = m_world->device(m_cat);
        for (Device *other : {&d, &b, &c})
            other->call->setOnScreen(false);
        QVERIFY(ring(a, d));
        QVERIFY(ring(c, b));
        m_world->native->invokeOnApp(QStringLiteral("zindle/call"), QStringLiteral("hangup"));
        QVERIFY(World::until([&] { return a.phase() == CallPhase::idle && d.phase() == CallPhase::idle; }));
        m_world->settle();
        QCOMPARE(b.phase(), CallPhase::incoming);
        QCOMPARE(c.phase(), CallPhase::outgoing);
        m_world->native->invokeOnApp(QStringLiteral("zindle/call"), QStringLiteral("reject"));
        QVERIFY(World::until([&] { return b.phase() == CallPhase::idle && c.phase() == CallPhase::idle; }));
    }

    void answeredCallRunsAndLeavesOneRecord()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        QVERIFY(ring(a, b));
        QCOMPARE(a.phase(), CallPhase::outgoing);
        QCOMPARE(b.call->caller(), m_ann);
        QCOMPARE(b.call->callID(), a.call->callID());
        QVERIFY(answer(a, b));
        // The callee silenced its other devices.
        bool silenced = false;
        for (const auto &r : m_world->server.callRings())
            silenced = silenced || (r.action == QLatin1String("elsewhere") && r.userID == m_bob);
        QVERIFY(silenced);
        QCOMPARE(a.media->rooms.last()->joined().microphone, true);
        m_world->pass(65'000);
        QCOMPARE(a.call->elapsed(), 65);
        zt::launch(a.call->hangup());
        QVERIFY(World::until([&] { return isIdle(a) && isIdle(b); }));
        for (const QString &viewer : {m_ann, m_bob}) {
            const QList<CallSignal> records = m_world->shownRecords(viewer, viewer == m_ann ? m_bob : m_ann);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records[0].action, QStringLiteral("hangup"));
            QCOMPARE(records[0].seconds, 65);
            QCOMPARE(records[0].line(), QStringLiteral("通话结束  通话时间 1:05"));
        }
    }

    void unansweredEndings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("line");
        QTest::newRow("decline") << "decline" << "reject" << QStringLiteral("已拒绝");
        QTest::newRow("cancel") << "cancel" << "cancel" << QStringLiteral("已取消");
        QTest::newRow("timeout") << "timeout" << "timeout" << QStringLiteral("未接听");
    }
    void unansweredEndings()
    {
        QFETCH(QString, how);
        QFETCH(QString, record);
        QFETCH(QString, line);
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        QVERIFY(ring(a, b));
        if (how == QLatin1String("decline"))
            zt::launch(b.call->reject());
        else if (how == QLatin1String("cancel"))
            zt::launch(a.call->hangup());
        else
            m_world->pass(CallSession::kRingMs);
        QVERIFY(World::until([&] { return isIdle(a) && isIdle(b); }));
        m_world->settle();
        const QList<CallSignal> records = m_world->shownRecords(m_ann, m_bob);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].action, record);
        QCOMPARE(records[0].line(), line);
        // The ring service heard of the ending from the side that sent it.
        bool reported = false;
        for (const auto &r : m_world->server.callRings())
            reported = reported || r.action == record;
        QVERIFY(reported);
    }

    void secondCallerHearsBusy()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        Device &c = m_world->device(m_cat);
        QVERIFY(ring(a, b));
        const QString first = b.call->callID();
        zt::launch(c.call->invite(QStringLiteral("video"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return isIdle(c); }));
        // The ringing call goes on untouched.
        QCOMPARE(b.phase(), CallPhase::incoming);
        QCOMPARE(b.call->callID(), first);
        const QList<CallSignal> records = m_world->shownRecords(m_cat, m_bob);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].action, QStringLiteral("busy"));
        QCOMPARE(records[0].line(), QStringLiteral("未接听"));
    }

    void answerOnOneDeviceStopsTheOther()
    {
        Device &a = m_world->device(m_ann);
        Device &b1 = m_world->device(m_bob, QStringLiteral("d1"));
        Device &b2 = m_world->device(m_bob, QStringLiteral("d2"));
        QVERIFY(ring(a, b1));
        QVERIFY(World::until([&] { return b2.phase() == CallPhase::incoming; }));
        m_world->clock.advance(3000);
        zt::launch(b2.call->accept());
        QVERIFY(World::until([&] { return b1.phase() == CallPhase::away && a.phase() == CallPhase::live; }));
        QVERIFY(b1.call->startedAt().has_value());
        QVERIFY(b1.call->minimized());
        m_world->clock.advance(5000);
        QCOMPARE(b1.call->elapsed(), 5);
        zt::launch(a.call->hangup());
        QVERIFY(World::until([&] { return isIdle(a) && isIdle(b1) && isIdle(b2); }));
    }

    void endButtonElsewhereCancelsTheCall()
    {
        Device &a1 = m_world->device(m_ann, QStringLiteral("d1"));
        Device &a2 = m_world->device(m_ann, QStringLiteral("d2"));
        Device &b = m_world->device(m_bob);
        QVERIFY(ring(a1, b));
        QVERIFY(World::until([&] { return a2.phase() == CallPhase::away; }));
        m_world->native->clearCalls();
        zt::launch(a2.call->hangup());
        QVERIFY(World::until([&] { return isIdle(a1) && isIdle(a2) && isIdle(b); }));
        m_world->settle();
        const QList<CallSignal> records = m_world->shownRecords(m_bob, m_ann);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].action, QStringLiteral("cancel"));
        // The cue plays once on each side that was ringing or calling, never on the
        // device that only showed the call.
        int cues = 0;
        for (const auto &call : m_world->native->callsOf(QStringLiteral("zindle/call"), QStringLiteral("playCue"))) {
            const embed::Value *name = call.arguments.find(QStringLiteral("name"));
            cues += name && name->toString() == QLatin1String("hangup");
        }
        QCOMPARE(cues, 2);
    }

    void ownCallElsewhereIsForgottenWithoutAnAnswer()
    {
        Device &a1 = m_world->device(m_ann, QStringLiteral("d1"));
        Device &a2 = m_world->device(m_ann, QStringLiteral("d2"));
        // bob is not online: nobody answers.
        zt::launch(a1.call->invite(QStringLiteral("voice"), m_bob, QStringLiteral("bob"), QString()));
        QVERIFY(World::until([&] { return a2.phase() == CallPhase::away; }));
        QVERIFY(!a2.call->startedAt());
        // The other device cannot place a call meanwhile.
        zt::launch(a2.call->invite(QStringLiteral("voice"), m_bob, QStringLiteral("bob"), QString()));
        QCOMPARE(a2.call->notice(), QStringLiteral("正在另一台设备通话中，不能再打电话"));
        // The placing device goes away without a word (closed): after its wait the other
        // device forgets the call quietly.
        a1.call.reset();
        (void)a1.gateway->close();
        m_world->pass(CallSession::kAwayForgetMs - 2000);
        QCOMPARE(a2.phase(), CallPhase::away);
        m_world->clock.advance(4000);
        QVERIFY(World::until([&] { return isIdle(a2); }));
    }

    void senderChecks_data()
    {
        QTest::addColumn<QString>("sendID");
        QTest::addColumn<QString>("recvID");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("callID");
        // The session rings with a call from "peer" (call "c1"); "me" is the account.
        QTest::newRow("forged from") << "mallory" << "me" << "" << "peer" << "me" << "cancel" << "c1";
        QTest::newRow("third party, current call ID")
            << "mallory" << "me" << "" << "mallory" << "me" << "cancel" << "c1";
        QTest::newRow("call message in a group") << "peer" << "" << "g1" << "peer" << "me" << "cancel" << "c1";
        QTest::newRow("own device naming another peer")
            << "me" << "other" << "" << "me" << "other" << "accept" << "c1";
        QTest::newRow("invite addressed to someone else")
            << "peer" << "me" << "" << "peer" << "other" << "invite" << "c2";
        QTest::newRow("to me in another chat") << "peer" << "other" << "" << "peer" << "me" << "cancel" << "c1";
    }
    void senderChecks()
    {
        QFETCH(QString, sendID);
        QFETCH(QString, recvID);
        QFETCH(QString, group);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, action);
        QFETCH(QString, callID);
        const auto message = [](const QString &id, const QString &s, const QString &r, const QString &g,
                                const CallSignal &signal) {
            TextMessage::Extra x;
            x.serviceKind = QStringLiteral("call");
            return TextMessage(id, s, r, signal.encode(), 1000, g, std::move(x));
        };
        CallSession call(nullptr, Session{QStringLiteral("me"), QString(), QString(), QString()}, nullptr);
        QSignalSpy changes(&call, &CallSession::changed);
        CallSignal invite;
        invite.action = QStringLiteral("invite");
        invite.callID = invite.room = QStringLiteral("c1");
        invite.from = invite.caller = QStringLiteral("peer");
        invite.to = QStringLiteral("me");
        call.handleMessage(message(QStringLiteral("i"), QStringLiteral("peer"), QStringLiteral("me"), {}, invite),
                           {}, QStringLiteral("Peer"));
        QCOMPARE(call.phase(), CallPhase::incoming);
        const int generation = call.generation();
        const int before = int(changes.size());

        CallSignal s = invite;
        s.action = action;
        s.callID = s.room = callID;
        s.from = from;
        s.to = to;
        s.caller = from;
        const TextMessage m = message(QStringLiteral("x"), sendID, recvID, group, s);
        QVERIFY(!CallSession::trustedSignal(m, s, QStringLiteral("me"), QStringLiteral("peer")));
        call.handleMessage(m, {}, QStringLiteral("Someone"));
        m_world->settle();
        QCOMPARE(call.phase(), CallPhase::incoming);
        QCOMPARE(call.callID(), QStringLiteral("c1"));
        QCOMPARE(call.peer(), QStringLiteral("peer"));
        QCOMPARE(call.generation(), generation);
        QCOMPARE(int(changes.size()), before);
    }

    void failedJoinsEndInCancelAfterTheirPauses()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        b.media->answers = {JoinAnswer::fail, JoinAnswer::fail, JoinAnswer::fail};
        QVERIFY(ring(a, b));
        zt::launch(b.call->accept());
        QVERIFY(World::until([&] { return b.media->rooms.size() == 1; }));
        m_world->settle();
        m_world->clock.advance(499);
        m_world->settle();
        QCOMPARE(b.media->rooms.size(), 1);
        m_world->clock.advance(1);
        QVERIFY(World::until([&] { return b.media->rooms.size() == 2; }));
        m_world->clock.advance(1000);
        QVERIFY(World::until([&] { return b.media->rooms.size() == 3; }));
        m_world->settle();
        QCOMPARE(b.phase(), CallPhase::connecting);
        m_world->clock.advance(1500);
        QVERIFY(World::until([&] { return isIdle(b) && isIdle(a); }));
        QCOMPARE(b.call->notice(), QStringLiteral("媒体连不上，请再试一次"));
        const QList<CallSignal> records = m_world->shownRecords(m_bob, m_ann);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].action, QStringLiteral("cancel"));
        QCOMPARE(records[0].from, m_bob);
    }

    void noMediaClientSaysSoInBothLanguages()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        b.call = std::make_unique<CallSession>(b.gateway.get(),
                                               Session{m_bob, m_world->server.issueToken(m_bob), {}, {}}, nullptr);
        QObject::connect(b.gateway.get(), &ImGateway::messages, b.call.get(),
                         [&](const TextMessage &m) { b.call->handleMessage(m, {}, QStringLiteral("ann")); });
        QVERIFY(ring(a, b));
        mvApplyLang(MvLang::en);
        zt::launch(b.call->accept());
        QVERIFY(World::until([&] { return b.phase() == CallPhase::connecting; }));
        for (int i = 0; i < 4; ++i) {
            m_world->settle();
            m_world->clock.advance(1500);
        }
        QVERIFY(World::until([&] { return isIdle(b); }));
        const QString english = b.call->notice();
        mvApplyLang(MvLang::zh);
        QVERIFY2(english.startsWith(QStringLiteral("Calls can't connect")), qPrintable(english));
    }

    void hangingConnectIsCutAndALateSuccessLeaves()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        QVERIFY(answerIntoAHangingJoin(a, b));
        m_world->pass(CallSession::kConnectLimitMs);
        m_world->settle();
        // The session moved on to its second attempt after the pause.
        m_world->clock.advance(500);
        QVERIFY(World::until([&] { return b.phase() == CallPhase::live; }));
        QPointer<ScriptedRoom> late = b.media->rooms.first();
        b.media->releaseHanging(false);
        m_world->settle();
        QVERIFY(!late || late->disconnects() == 1);
        QCOMPARE(b.phase(), CallPhase::live);
    }

    void peerLeavingWithinAndAfterTheGrace()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        a.media->peersOnJoin = {RoomPeer{m_bob}};
        QVERIFY(ring(a, b));
        QVERIFY(answer(a, b));
        ScriptedRoom *room = a.media->rooms.last();
        room->removePeer(m_bob); // within the first 2 s: a reconnect
        m_world->settle();
        QCOMPARE(a.phase(), CallPhase::live);
        room->addPeer(RoomPeer{m_bob});
        m_world->clock.advance(CallSession::kPeerGraceMs);
        room->removePeer(m_bob);
        QVERIFY(World::until([&] { return isIdle(a) && isIdle(b); }));
        const QList<CallSignal> records = m_world->shownRecords(m_ann, m_bob);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].action, QStringLiteral("drop"));
    }

    void lostLinkTimerAndAGoodReading()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        a.media->peersOnJoin = {RoomPeer{m_bob}};
        QVERIFY(ring(a, b));
        QVERIFY(answer(a, b));
        ScriptedRoom *room = a.media->rooms.last();
        room->setQuality(m_bob, LinkQuality::lost);
        QCOMPARE(a.call->link(), CallLink::dead);
        m_world->clock.advance(1500);
        room->setQuality(m_bob, LinkQuality::good);
        QCOMPARE(a.call->linkLabel(), QStringLiteral("信号优"));
        m_world->clock.advance(1000);
        m_world->settle();
        QCOMPARE(a.phase(), CallPhase::live);
        room->setQuality(m_ann, LinkQuality::poor);
        QCOMPARE(a.call->link(), CallLink::weak);
        room->setQuality(m_ann, LinkQuality::lost);
        m_world->clock.advance(CallSession::kLostMs);
        QVERIFY(World::until([&] { return isIdle(a) && isIdle(b); }));
    }

    void clearOverlappingAJoin()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        QVERIFY(answerIntoAHangingJoin(a, b));
        zt::launch(b.call->hangup());
        QVERIFY(World::until([&] { return isIdle(b) && isIdle(a); }));
        QPointer<ScriptedRoom> room = b.media->rooms.first();
        b.media->releaseHanging(false);
        m_world->settle();
        // The join that came back after the clear left its room and changed nothing.
        QVERIFY(isIdle(b));
        QVERIFY(!room || room->isDisconnected());
        const QList<CallSignal> records = m_world->shownRecords(m_bob, m_ann);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].line(), QStringLiteral("未接听"));
    }

    void cameraConsentDenied()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        embed::Value::Map noCamera{{QStringLiteral("active"), true},
                                   {QStringLiteral("mic"), QStringLiteral("granted")},
                                   {QStringLiteral("cam"), QStringLiteral("denied")}};
        QVERIFY(ring(a, b, QStringLiteral("video")));
        m_world->native->reply(QStringLiteral("zindle/call"), QStringLiteral("mediaStatus"),
                               embed::MethodReply::success(embed::Value(noCamera)));
        QVERIFY(answer(a, b));
        QVERIFY(b.call->camBlocked());
        QVERIFY(!b.call->camOn());
        ScriptedRoom *room = b.media->rooms.last();
        QVERIFY(!room->joined().camera);
        QVERIFY(World::until([&] { return room->attributes().value(QStringLiteral("mv_cam")) == "blocked"; }));
        QCOMPARE(room->attributes().value(QStringLiteral("mv_mic")), QStringLiteral("ok"));
    }

    void refusedCameraSwitchIsUndoneAndTold()
    {
        Device &a = m_world->device(m_ann);
        Device &b = m_world->device(m_bob);
        QVERIFY(ring(a, b, QStringLiteral("video")));
        QVERIFY(answer(a, b));
        // The caller's preview became its published camera.
        QCOMPARE(a.media->cameras.size(), 1);
        QVERIFY(a.media->rooms.last()->joined().cameraTrack == a.media->cameras.first());
        QVERIFY(a.call->camOn());
        ScriptedRoom *mine = a.media->rooms.last();
        mine->failCamera = true;
        zt::launch(a.call->toggleCam());
        QVERIFY(World::until([&] { return !a.call->notice().isEmpty(); }));
        QVERIFY(a.call->camOn());
        QVERIFY(mine->localVideoPublished());
    }

private:
    std::unique_ptr<World> m_world;
    QString m_ann, m_bob, m_cat;
};

ZINDLE_TEST(TestCallSession)
#include "tst_call_session.moc"
