// The social state of a signed-in session against the local service: friendships made
// and broken, greetings and the became-friends notice on both sides, blocks, strangers,
// account standing and the timing of server notices.

#include "dialog_screen.h"
#include "home_fixture.h"
#include "run_task.h"
#include "test_main.h"

#include "core/chat_api_exception.h"
#include "core/gateway_exception.h"
#include "home/home_frame.h"
#include "home/home_social.h"
#include "home/home_stranger_gate.h"
#include "services/account_guard.h"
#include "services/friend_request.h"
#include "services/person.h"
#include "services/social_api.h"
#include "ui/kit/jb_dialog_frame.h"
#include "ui/toolkit/after_frame.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/overlay_host.h"

#include <QVBoxLayout>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

const QString kBecameFriends = QStringLiteral("你们现在已经是好友了");

// The IDs of a thread's messages, oldest first.
QStringList idsOf(const ThreadPtr &thread)
{
    QStringList out;
    if (thread)
        for (const auto &m : thread->messages)
            out << m.clientMsgID();
    return out;
}

bool hasFriend(const QList<Person> &list, const QString &userID)
{
    for (const auto &p : list)
        if (p.userID == userID)
            return true;
    return false;
}

void useLang(const QString &lang) { mvApplyLang(lang == QLatin1String("en") ? MvLang::en : MvLang::zh); }

} // namespace

class TestHomeSocial : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { mvApplyLang(MvLang::zh); }

    // A request sent, accepted on the other side: each side shows the greeting ahead of
    // the became-friends notice, once.
    void requestAcceptedOnBothSides_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh, own text") << "zh" << "hello bob";
        QTest::newRow("zh, blank") << "zh" << "";
        QTest::newRow("en, blank") << "en" << "";
    }
    void requestAcceptedOnBothSides()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        HomeWorld world;
        useLang(lang);
        const Account ann = world.account("ann");
        const Account bob = world.account("bob");

        // Ann asks from the friend page (not from a chat).
        HomePageState &a1 = world.signIn(ann);
        zt::runToEnd(a1.social()->addFriend(bob.userID, text));
        world.signOut();

        // Bob accepts: the greeting is planted first, the notice sent after it.
        HomePageState &b = world.signIn(bob);
        const Ref<FriendRequest> request = zt::runToEnd(b.strangers().findAsk(ann.userID));
        QVERIFY(request);
        const QString greet = Greetings::greetId(*request);
        const QString notice = Greetings::noticeId(*request);
        QVERIFY(greet.startsWith("greet-" + ann.userID + "-" + bob.userID + "-"));
        QVERIFY(zt::runToEnd(b.strangers().respond(request, true)));
        QVERIFY(world.waitUntil([&] { return idsOf(world.direct(ann)).contains(notice); }));
        QCOMPARE(idsOf(world.direct(ann)), QStringList({greet, notice}));
        const QString greeting = text.isEmpty() ? L("申请添加您为好友") : text;
        QCOMPARE(world.direct(ann)->messages.first().text(), greeting);
        QCOMPARE(world.direct(ann)->messages.last().serviceKind(), QStringLiteral("notice"));
        QCOMPARE(world.direct(ann)->messages.last().text(), kBecameFriends);
        QVERIFY(!world.direct(ann)->hidden);
        // Running it again adds nothing.
        zt::runToEnd(b.greetings().openFriendship(request));
        world.pass(200);
        QCOMPARE(idsOf(world.direct(ann)), QStringList({greet, notice}));
        world.signOut();

        // Ann's next session learns the acceptance from the friends sync and shows the same
        // two lines in the same order.
        world.signIn(ann);
        QVERIFY(world.waitUntil([&] { return idsOf(world.direct(bob)).contains(notice); }));
        world.pass(500);
        QCOMPARE(idsOf(world.direct(bob)), QStringList({greet, notice}));
        QCOMPARE(world.direct(bob)->messages.first().text(), greeting);
        QVERIFY(world.home()->friendSync().notices().contains(notice));
        QVERIFY(world.home()->greetings().alerted(notice));
        QVERIFY(world.escaped.isEmpty());
    }

    // A friend who removed the user on their side: the user's next break pass follows.
    void friendRemovedReachesOtherSide()
    {
        HomeWorld world;
        const Account ann = world.account("ann");
        const Account bob = world.account("bob");
        world.befriend(ann, bob);
        HomePageState &home = world.signIn(ann);
        world.send(bob, ann, "hi ann");
        QVERIFY(world.waitUntil([&] { return HomeWorld::textsOf(world.direct(bob)).contains("hi ann"); }));
        QVERIFY(home.account().people().isFriend(bob.userID));

        SocialApi bobApi(bob.session);
        zt::runToEnd(bobApi.deleteFriend(ann.userID));
        zt::runToEnd(bobApi.noteFriendRemoved(ann.userID));
        zt::runToEnd(home.friendSync().applyBreaks());

        QVERIFY(!home.account().people().isFriend(bob.userID));
        QVERIFY(home.account().threads().erasedPeers().contains(bob.userID));
        QVERIFY(world.direct(bob)->hidden);
        QVERIFY(world.direct(bob)->messages.isEmpty());
        // The server no longer lists the friendship on Ann's side either.
        QVERIFY(!hasFriend(zt::runToEnd(home.social()->friends()), bob.userID));
        // And the friends sync does not bring it back: Bob dropped Ann.
        zt::runToEnd(home.friendSync().syncOnce());
        QVERIFY(!hasFriend(zt::runToEnd(home.social()->friends()), bob.userID));
    }

    // A user who blocked me refuses my message at the gateway: the block text, and the
    // message reaches nobody.
    void blockedSenderRefused_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void blockedSenderRefused()
    {
        QFETCH(QString, lang);
        HomeWorld world;
        useLang(lang);
        const Account ann = world.account("ann");
        const Account bob = world.account("bob");
        world.befriend(ann, bob);
        SocialApi bobApi(bob.session);
        zt::runToEnd(bobApi.block(ann.userID));
        HomePageState &home = world.signIn(ann);

        std::optional<QString> failure;
        try {
            const TextMessage record(home.gateway()->newMessageID(), ann.userID, bob.userID, "are you there", nowMs(),
                                     QString());
            zt::awaitToEnd(home.gateway()->sendText(record));
        } catch (const GatewayException &e) {
            failure = e.message;
        }
        QVERIFY(failure);
        QCOMPARE(home.rules().blockedText(*failure), L("你已经被对方拉黑"));
        QCOMPARE(home.rules().blockedText(QStringLiteral("BlockedByPeer")), L("你已经被对方拉黑"));
        QCOMPARE(home.rules().blockedText(QStringLiteral("send failed: BLOCKEDBYPEER")), L("你已经被对方拉黑"));
        QCOMPARE(home.rules().blockedText(QStringLiteral("timeout")), QStringLiteral("timeout"));
        if (lang == QLatin1String("en"))
            QCOMPARE(L("你已经被对方拉黑"), QStringLiteral("You've been blocked by this person"));
        // Nothing was stored for Bob.
        const ChatHistory history = zt::runToEnd(bobApi.recentMessages());
        for (const auto &m : history.messages)
            QVERIFY(m.text() != QLatin1String("are you there"));

        // Once Ann knows of the block, her composer shows why.
        home.account().people().noteBlockedBy(bob.userID);
        const ThreadPtr thread = std::make_shared<Thread>(bob.userID, false, "bob");
        QCOMPARE(home.rules().blockNote(*thread), std::optional<QString>(L("您已被加入黑名单，不能发送消息")));
        home.account().people().block(bob.userID);
        QCOMPARE(home.rules().blockNote(*thread), std::optional<QString>(L("对方在您的黑名单中，不能发送消息")));
    }

    // A stranger's first message shows the chat as asked; writing to a stranger sends one
    // friend request however quickly two messages follow each other.
    void strangerChats()
    {
        HomeWorld world;
        const Account ann = world.account("ann");
        const Account carl = world.account("carl");
        const Account dora = world.account("dora");
        HomePageState &home = world.signIn(ann);
        QVERIFY(world.waitUntil([&] { return home.account().people().friendsLoaded(); }));

        world.send(carl, ann, "hello there");
        QVERIFY(world.waitUntil([&] { return HomeWorld::textsOf(world.direct(carl)).contains("hello there"); }));
        const ThreadPtr fromCarl = world.direct(carl);
        QVERIFY(!fromCarl->hidden);
        QVERIFY(home.strangers().isStrangerChat(*fromCarl));
        QVERIFY(home.strangers().greeted(carl.userID));
        QCOMPARE(home.strangers().strangerState(*fromCarl), std::optional<StrangerState>(StrangerState::asked));
        const Ref<StrangerBar> bar = home.strangers().strangerBar(fromCarl);
        QVERIFY(bar);
        QCOMPARE(bar->name, QStringLiteral("carl"));
        QVERIFY(home.strangers().strangerMayWrite(*fromCarl));

        // Two quick messages to Dora: one request from the chat.
        world.server.recordRequests(true);
        const ThreadPtr toDora = std::make_shared<Thread>(dora.userID, false, "dora");
        home.threads().insert(toDora->key(), toDora);
        const TextMessage first("m1", ann.userID, dora.userID, "hi dora", nowMs(), QString());
        const TextMessage second("m2", ann.userID, dora.userID, "are you there", nowMs(), QString());
        auto one = zt::launch(home.strangers().readyToWrite(toDora, first));
        auto two = zt::launch(home.strangers().readyToWrite(toDora, second));
        QVERIFY(world.waitUntil([&] { return one->done && two->done; }));
        QVERIFY(one->value && !*one->value);
        QVERIFY(two->value && !*two->value);
        QCOMPARE(world.server.requestCount("/api/friend/add_friend"), 1);
        QCOMPARE(home.strangers().strangerState(*toDora), std::optional<StrangerState>(StrangerState::waiting));
        const Ref<FriendRequest> mine = home.account().people().latestAsk(dora.userID);
        QVERIFY(mine);
        QCOMPARE(mine->message, QStringLiteral("hi dora"));
        QVERIFY(mine->fromChat());

        // Dora takes friends only now: the next request is refused with its text.
        SocialApi doraApi(dora.session);
        ProfileChange closed;
        closed.addPolicy = QStringLiteral("closed");
        zt::runToEnd(doraApi.updateProfile(QString(), "dora", closed));
        const auto refused = zt::runToEnd(home.strangers().readyToWrite(toDora, first, true));
        QVERIFY(refused);
        QCOMPARE(int(refused->kind), int(ErrorKind::DmOff));
        QCOMPARE(refused->text, L("对方只接收好友的消息"));
        QCOMPARE(home.strangers().dmOpen(dora.userID).value_or(true), false);
        QVERIFY(!home.strangers().strangerBar(toDora));
    }

    // A stranger's chat (someone who wrote first) is titled with the name of their public
    // profile, on its row and in its header, not their user ID: once the profile is read,
    // whether the message came while signed in or while away.
    void strangerChatTakesTheProfileName_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("written while signed in") << true;
        QTest::newRow("written while away") << false;
    }
    void strangerChatTakesTheProfileName()
    {
        QFETCH(bool, live);
        HomeWorld world;
        const Account ann = world.account("ann");
        const Account carl = world.account("carl");
        SocialApi carlApi(carl.session);
        zt::runToEnd(carlApi.updateProfile(QString(), QStringLiteral("Carl Public"), ProfileChange{}));
        if (!live) {
            world.signIn(ann);
            world.signOut();
            world.send(carl, ann, "hello there");
        }
        HomePageState &home = world.signIn(ann);
        QVERIFY(world.waitUntil([&] { return home.account().people().friendsLoaded(); }));
        if (live)
            world.send(carl, ann, "hello there");
        QVERIFY(world.waitUntil([&] { return HomeWorld::textsOf(world.direct(carl)).contains("hello there"); }));
        const ThreadPtr fromCarl = world.direct(carl);
        QVERIFY(home.strangers().isStrangerChat(*fromCarl));
        QVERIFY(world.waitUntil([&] { return fromCarl->title == QStringLiteral("Carl Public"); }));
        QCOMPARE(rowTileOf(home, *fromCarl, QString()).title, QStringLiteral("Carl Public"));
        QCOMPARE(chatHeadOf(home, *fromCarl).title, QStringLiteral("Carl Public"));
    }

    // A banned or deleted account, or a password changed elsewhere, ends the session here
    // with its notice; a reset at the very start of the session does not.
    void standingEndsSession_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("bodyStart");
        QTest::newRow("banned zh") << "zh" << "banned" << "账号异常" << "这个账号已被限制登录。";
        QTest::newRow("deleted en") << "en" << "deleted" << "账号已注销" << "这个账号已被注销，不能再登录。";
        QTest::newRow("password zh") << "zh" << "password" << "密码已修改" << "这个账号的密码已被修改，请用新密码重新登录。";
        QTest::newRow("password en") << "en" << "password" << "密码已修改" << "这个账号的密码已被修改，请用新密码重新登录。";
        QTest::newRow("reset at start") << "zh" << "same" << "" << "";
    }
    void standingEndsSession()
    {
        QFETCH(QString, lang);
        QFETCH(QString, change);
        QFETCH(QString, title);
        QFETCH(QString, bodyStart);
        HomeWorld world;
        useLang(lang);
        const Account ann = world.account("ann");
        hometest::DialogScreen screen;
        auto home = std::make_unique<HomePageState>();
        HomePageInputs in;
        in.session = ann.session;
        in.screen = screen.page;
        home->mount(in);
        home->initState();
        QVERIFY(world.waitUntil([&] { return home->start().booted(); }));
        QVERIFY(!home->account().stopped());

        if (change == QLatin1String("password"))
            world.server.setPasswordReset(ann.userID, home->account().standing().loginAt() + 1);
        else if (change == QLatin1String("same"))
            world.server.setPasswordReset(ann.userID, home->account().standing().loginAt());
        else
            world.server.setStanding(ann.userID, change);
        auto run = zt::launch(home->account().standing().check(false));
        if (title.isEmpty()) {
            QVERIFY(world.waitUntil([&] { return run->done; }));
            QVERIFY(!home->account().stopped());
            QVERIFY(!screen.dialog());
        } else {
            QVERIFY(world.waitUntil([&] { return screen.dialog() != nullptr; }));
            QVERIFY(home->account().stopped());
            QVERIFY(home->account().signedOut());
            QVERIFY(home->gateway()->isClosed());
            QCOMPARE(screen.dialog()->title(), L(title));
            QVERIFY(screen.dialog()->body().startsWith(L(bodyStart)));
            if (lang == QLatin1String("en"))
                QVERIFY(screen.dialog()->title() != title);
            // A second check while the notice is up starts nothing.
            auto again = zt::launch(home->account().standing().check(true));
            QVERIFY(world.waitUntil([&] { return again->done; }));
            // (A deleted account's token is refused as well, so the sign-out listener may
            // be the one that shows this notice; either way it shows once.)
            screen.dialog()->finish();
            QVERIFY(world.waitUntil([&] { return run->done; }));
        }
        if (!home->gateway()->isClosed()) {
            auto closing = zt::launch(home->gateway()->close());
            QVERIFY(world.waitUntil([&] { return closing->done; }));
        }
        home->account().threads().saveNow();
        home.reset();
    }

    // Server notices on the virtual clock: read-type notices give one cursor refresh 600
    // ms after the last; others one social resync at most every 8 s.
    void noticeTiming_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");       // notices sent, 50 ms apart
        QTest::addColumn<int>("sinceSync");   // ms since the last resync when the first arrives
        QTest::addColumn<int>("profileAgo");  // ms since the own profile was written (-1: never)
        QTest::addColumn<int>("firesAfter");  // ms after the last notice; -1: never
        QTest::newRow("ten 2200 in 500 ms") << 2200 << 10 << 60'000 << -1 << 600;
        QTest::newRow("1701") << 1701 << 1 << 60'000 << -1 << 600;
        QTest::newRow("1204 2 s after a resync") << 1204 << 1 << 2'000 << -1 << 6'000;
        QTest::newRow("1204 10 s after a resync") << 1204 << 1 << 10'000 << -1 << 600;
        QTest::newRow("three 1501 in a burst") << 1501 << 3 << 3'000 << -1 << 4'900;
        QTest::newRow("1303 1 s after my profile write") << 1303 << 1 << 60'000 << 1'000 << -1;
        QTest::newRow("1303 4 s after my profile write") << 1303 << 1 << 60'000 << 4'000 << 600;
    }
    void noticeTiming()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(int, sinceSync);
        QFETCH(int, profileAgo);
        QFETCH(int, firesAfter);
        HomeWorld world;
        const Account ann = world.account("ann");
        HomePageState &home = world.signIn(ann);
        home.account().syncTimer().stop(); // the 8 s sync would resync by itself
        world.pass(300);
        if (profileAgo >= 0) {
            zt::runToEnd(home.social()->updateProfile(QString(), "ann"));
            world.clock.advance(profileAgo);
        }
        const bool cursors = (type >= 1700 && type < 1800) || (type >= 2200 && type < 2300);
        const auto base = QDateTime::fromMSecsSinceEpoch(nowMs() - sinceSync);
        home.account().sessionSync().setLastSyncAt(base);
        home.account().sessionSync().setResyncWanted(false);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                world.clock.advance(50);
            home.account().sessionSync().onServerNotice(type);
        }
        const auto fired = [&] {
            return cursors ? !home.account().reads().cursorsWaiting() : home.account().sessionSync().lastSyncAt() != base;
        };
        if (firesAfter < 0) {
            QVERIFY(!home.account().sessionSync().resyncWanted());
            world.clock.advance(10'000);
            QCOMPARE(home.account().sessionSync().lastSyncAt(), base);
            return;
        }
        if (cursors)
            QVERIFY(home.account().reads().cursorsWaiting());
        else
            QVERIFY(home.account().sessionSync().resyncWanted());
        world.clock.advance(firesAfter - 1);
        QVERIFY(!fired());
        world.clock.advance(1);
        QVERIFY(fired());
        if (!cursors) {
            QCOMPARE(home.account().sessionSync().lastSyncAt().toMSecsSinceEpoch(), nowMs());
            QVERIFY(!home.account().sessionSync().resyncWanted());
        }
        world.pass(200);
        // After the session stopped, a notice starts nothing.
        home.account().sessionSync().setResyncWanted(false);
        home.account().stop();
        home.account().sessionSync().onServerNotice(type);
        QVERIFY(!home.account().sessionSync().resyncWanted());
    }

    // Restoring a friendship the server lost: done only where an accepted request is on
    // record and neither side blocked the other; otherwise refused, and nothing changes.
    void forcedFriendship_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("restored");
        QTest::newRow("accepted request, no block") << "accepted" << true;
        QTest::newRow("accepted request, the other side blocked") << "blocked" << false;
        QTest::newRow("no request on record") << "none" << false;
    }
    void forcedFriendship()
    {
        QFETCH(QString, setup);
        QFETCH(bool, restored);
        HomeWorld world;
        const Account ann = world.account("ann");
        const Account bob = world.account("bob");
        SocialApi annApi(ann.session);
        SocialApi bobApi(bob.session);
        if (setup == QLatin1String("none")) {
            world.befriend(ann, bob);
        } else {
            zt::runToEnd(bobApi.addFriend(ann.userID, "hi"));
            const auto incoming = zt::runToEnd(annApi.incomingRequests());
            QCOMPARE(incoming.size(), 1);
            zt::runToEnd(annApi.respondToRequest(incoming.first(), true));
        }
        // Bob's side of the friendship is lost on the server (no removal note).
        zt::runToEnd(bobApi.deleteFriend(ann.userID));
        if (setup == QLatin1String("blocked"))
            zt::runToEnd(annApi.block(bob.userID));
        const QList<Person> annBefore = zt::runToEnd(annApi.friends());

        HomePageState &home = world.signIn(bob);
        zt::runToEnd(home.friendSync().syncOnce());
        QCOMPARE(hasFriend(zt::runToEnd(bobApi.friends()), ann.userID), restored);
        QCOMPARE(hasFriend(zt::runToEnd(annApi.friends()), bob.userID), hasFriend(annBefore, bob.userID));
        if (!restored) {
            // The service refuses the restore itself.
            bool refused = false;
            try {
                zt::awaitToEnd(bobApi.ensureFriend(ann.userID));
            } catch (const ChatApiException &) {
                refused = true;
            }
            QVERIFY(refused);
            QVERIFY(!hasFriend(zt::runToEnd(bobApi.friends()), ann.userID));
        }
        QVERIFY(world.escaped.isEmpty());
    }
};

ZINDLE_TEST(TestHomeSocial)
#include "tst_home_social.moc"
