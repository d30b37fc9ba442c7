// The person page: what it shows by kind of person, and against the local service the
// remark, blacklist, unblacklist with a friend request, and deleting a friend on both
// sides; others' removed and blocked lists reach the client cut to the asker's own ID.

#include "test_main.h"

#include "services/social_fixture.h"

#include "core/lang.h"
#include "pages/people/peer_page.h"
#include "ui/toolkit/dialog_script.h"
#include "ui/toolkit/navigator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace mv;
using namespace st;

namespace {

// Builds its own SocialApi on the account's session, so the IDs come from the service and not from
// what an open page holds.
QStringList friendIDs(const Account &who)
{
    QStringList out;
    for (const Person &p : valueOf(SocialApi(who.session).friends()))
        out << p.userID;
    return out;
}

// Goes the whole way of a request: a asks, b takes the first incoming one. It needs b to have no
// other request waiting, or first() might accept the wrong one. QVERIFY returns only from this
// helper, so after a failure here the calling test still runs on.
void befriend(const Account &a, const Account &b)
{
    QVERIFY(succeeds(SocialApi(a.session).addFriend(b.userID, QString())));
    SocialApi bApi(b.session);
    QVERIFY(succeeds(bApi.respondToRequest(valueOf(bApi.incomingRequests()).first(), true)));
}

// A navigator with a home route, for pages that close with an answer and ask questions.
struct PeerStage {
    // The home route lies under the page a test pushes, so that page can close and hand back its
    // result while the navigator still has a route to show.
    PeerStage()
    {
        nav.resize(700, 800);
        nav.pushRoute(new MvPage, RouteOptions::page(QStringLiteral("/home")));
        nav.show();
    }
    // Tests declare the stage after the Service and before the DialogScript. Locals die in reverse
    // order, so the navigator goes before the service its pages talk to.
    Navigator nav;
};

// isFriend and blocked are taken as the caller states them and are not read from the service. A
// test must bring the service into the same state first, or the page starts from a picture that
// its load contradicts.
PeerPage::Inputs peerInputs(const Account &me, const Person &person, bool isFriend, bool blocked)
{
    PeerPage::Inputs in;
    // The page gets a SocialApi of its own. A test can make another on the same session to check
    // what the page did to the account.
    in.social = std::make_shared<SocialApi>(me.session);
    in.person = person;
    in.isFriend = isFriend;
    in.blocked = blocked;
    in.myID = me.userID;
    in.onMessage = [] {};
    return in;
}

} // namespace

// Every test builds its own Service, so names like "ann" can be used again and no friendship or
// blacklist entry carries over. Slots ending in _data feed rows to the slot of the same name.
class TestPeerPage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before each test and each data row. The expected labels below are Chinese
    // texts, so they match only with this language set.
    void init() { mvApplyLang(MvLang::zh); }

    // Actions and rows by kind of person (loads answer from a service that knows them).
    void rowsByKind_data()
    {
        // The word steers the setup in rowsByKind: the start "blocked" blacklists Bob, the start
        // "deleted" gives him the nickname of a closed account, and "riend" makes him a friend. A
        // new kind has to be spelled with that in mind.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fromOpenChat");
        QTest::addColumn<bool>("canCall");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("friend") << "friend" << false << true << QStringList{"发消息", "语音", "视频"}
                                << QStringList{"设置备注", "删除好友", "加入黑名单"};
        // With canCall false and the chat already open, only the search is left as an action; the
        // rows stay those of any friend.
        QTest::newRow("friend from the open chat") << "friend" << true << false << QStringList{"搜索"}
                                                   << QStringList{"设置备注", "删除好友", "加入黑名单"};
        QTest::newRow("non-friend") << "stranger" << false << false << QStringList{"发消息", "添加好友"}
                                    << QStringList{};
        QTest::newRow("non-friend from the open chat") << "stranger" << true << false
                                                       << QStringList{"添加好友", "搜索"} << QStringList{};
        // canCall is true here and in the next row, yet no call action is expected: the blacklist
        // takes away all the actions.
        QTest::newRow("blacklisted friend") << "blockedFriend" << false << true << QStringList{}
                                            << QStringList{"查看会话记录", "解除黑名单"};
        // Differs from the row above only in that Bob has removed me, which also takes away the
        // row for the chat history.
        QTest::newRow("blacklisted friend who removed me") << "blockedDropped" << false << true << QStringList{}
                                                           << QStringList{"解除黑名单"};
        // Against the plain friend only the message action goes; calls and all three rows stay.
        QTest::newRow("deleted account, friend") << "deletedFriend" << false << true
                                                 << QStringList{"语音", "视频"}
                                                 << QStringList{"设置备注", "删除好友", "加入黑名单"};
        QTest::newRow("deleted account") << "deleted" << false << false << QStringList{} << QStringList{};
    }
    void rowsByKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, fromOpenChat);
        QFETCH(bool, canCall);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, rows);
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        // "riend" without its first letter matches both "friend" and "blockedFriend", whatever the
        // case of the F. "blockedDropped" is added by name, since that friendship must exist
        // before Bob can end it.
        const bool isFriend = kind.contains(QLatin1String("riend")) || kind == QLatin1String("blockedDropped");
        if (isFriend)
            befriend(me, bob);
        if (kind.startsWith(QLatin1String("blocked")))
            QVERIFY(succeeds(SocialApi(me.session).block(bob.userID)));
        if (kind == QLatin1String("blockedDropped")) {
            SocialApi bobApi(bob.session);
            // The note puts me on Bob's removed list, which my client can read in his profile; the
            // deletion then ends the friendship itself. My own side still passes isFriend as true.
            QVERIFY(succeeds(bobApi.noteFriendRemoved(me.userID)));
            QVERIFY(succeeds(bobApi.deleteFriend(me.userID)));
        }
        Person p = Person::defaults(bob.userID);
        p.nickname = kind.startsWith(QLatin1String("deleted")) ? QStringLiteral("该账号已注销") : QStringLiteral("bob");
        // The nickname is stored on the service as well as in the inputs, so the load finds the
        // same text the page started with. This nickname is all that sets "deletedFriend" apart
        // from "friend" in the setup.
        if (kind.startsWith(QLatin1String("deleted")))
            QVERIFY(succeeds(SocialApi(bob.session).updateProfile(QString(), p.nickname, {})));
        PeerPage::Inputs in = peerInputs(me, p, isFriend, kind.startsWith(QLatin1String("blocked")));
        in.fromOpenChat = fromOpenChat;
        in.canCall = canCall;
        PeerPage page(std::move(in));
        // Loading is asynchronous, so this runs the event loop until it is done. Labels read
        // earlier might not yet reflect what the service answered.
        QTRY_VERIFY(page.loaded());
        QCOMPARE(page.actionLabels(), actions);
        QCOMPARE(page.rowTitles(), rows);
        QCOMPARE(page.needApply(), kind == QLatin1String("blockedDropped"));
    }

    // A non-friend who takes messages from friends only: "发消息" off with the note, and
    // on while no answer has come.
    void messagesRefused_data()
    {
        QTest::addColumn<int>("answer"); // -1 none, 0 refused, 1 open
        QTest::addColumn<bool>("note");
        QTest::newRow("refused") << 0 << true;
        QTest::newRow("open") << 1 << false;
        QTest::newRow("no answer") << -1 << false;
    }
    void messagesRefused()
    {
        QFETCH(int, answer);
        QFETCH(bool, note);
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        PeerPage::Inputs in = peerInputs(me, Person::defaults(bob.userID), false, false);
        in.canMessage = [answer]() -> QCoro::Task<std::optional<bool>> {
            // 0 gives an optional holding false, 1 one holding true, and -1 an empty one. The type
            // is spelled out because nullopt and a plain bool have no common type for the
            // conditional.
            co_return answer < 0 ? std::nullopt : std::optional<bool>(answer == 1);
        };
        PeerPage page(std::move(in));
        QTRY_VERIFY(page.loaded());
        QCOMPARE(page.showsNote(), note);
    }

    // A remark saved, then cleared with blanks; the nickname line shows only while the
    // remark differs from the nickname.
    void remark()
    {
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        befriend(me, bob);
        Person p = Person::defaults(bob.userID);
        p.nickname = QStringLiteral("bob");
        PeerPage page(peerInputs(me, p, true, false));
        QTRY_VERIFY(page.loaded());
        // The blanks around the name are trimmed before saving: "  Bobby " is kept as "Bobby" on
        // the page and, as read back below, on the service.
        QVERIFY(succeeds(page.saveRemark(QStringLiteral("  Bobby "))));
        QCOMPARE(page.person().remark, QStringLiteral("Bobby"));
        QCOMPARE(page.remarkValue(), QStringLiteral("Bobby"));
        QCOMPARE(page.nicknameLine(), QStringLiteral("昵称: bob"));
        // Stays at its defaults if Bob is not in the list, so the comparison below fails instead
        // of passing by chance.
        Person stored;
        for (const Person &f : valueOf(SocialApi(me.session).friends()))
            if (f.userID == bob.userID)
                stored = f;
        QCOMPARE(stored.remark, QStringLiteral("Bobby"));
        // Three blanks trim to nothing, which clears the remark: the row falls back to its "not
        // set" text and the nickname line goes.
        QVERIFY(succeeds(page.saveRemark(QStringLiteral("   "))));
        QCOMPARE(page.remarkValue(), QStringLiteral("未设置"));
        QVERIFY(page.nicknameLine().isEmpty());
    }

    // Blacklisting closes with "block"; unblacklisting someone who removed me sends a
    // request and closes with "unblock".
    void blockThenUnblockWithARequest()
    {
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        befriend(me, bob);
        PeerStage stage;
        DialogScript script;
        // The answer is queued before block() runs, because the dialog opens inside that call and
        // needs its tap ready.
        script.next().tap(QStringLiteral("确定"));
        auto *page = new PeerPage(peerInputs(me, Person::defaults(bob.userID), true, false));
        RouteResult<QString> first = stage.nav.push<QString>(page, RouteOptions::page(QStringLiteral("/peer")));
        QTRY_VERIFY(page->loaded());
        QVERIFY(succeeds(page->block()));
        QTRY_VERIFY(first.isDone());
        QCOMPARE(first.value(), std::optional<QString>(QStringLiteral("block")));
        QCOMPARE(valueOf(SocialApi(me.session).blacklist()).size(), 1);
        // Bob removes me meanwhile.
        SocialApi bobApi(bob.session);
        QVERIFY(succeeds(bobApi.noteFriendRemoved(me.userID)));
        QVERIFY(succeeds(bobApi.deleteFriend(me.userID)));
        script.next().tap(QStringLiteral("确认"));
        // A new page is built, since the first one has closed. It is told that Bob is a friend and
        // blacklisted, as my side still sees it; that he removed me is learned only by loading.
        auto *again = new PeerPage(peerInputs(me, Person::defaults(bob.userID), true, true));
        RouteResult<QString> second = stage.nav.push<QString>(again, RouteOptions::page(QStringLiteral("/peer")));
        QTRY_VERIFY(again->loaded());
        QVERIFY(again->needApply());
        QVERIFY(succeeds(again->unblock()));
        QTRY_VERIFY(second.isDone());
        QCOMPARE(second.value(), std::optional<QString>(QStringLiteral("unblock")));
        QCOMPARE(script.seen().back().body, QStringLiteral("对方已将你删除。解除黑名单会同时向对方发出好友申请。"));
        QCOMPARE(valueOf(SocialApi(me.session).blacklist()).size(), 0);
        const QList<FriendRequest> toBob = valueOf(bobApi.incomingRequests());
        // Befriending also sent Bob a request from me, but he accepted it. A count of one
        // therefore means the unblocking sent exactly one new request.
        QCOMPARE(toBob.size(), 1);
        QCOMPARE(toBob.first().fromUserID, me.userID);
    }

    // Deleting a friend asks twice, closes with "wipe" and leaves neither list with the other.
    void deleteFriendOnBothSides()
    {
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        befriend(me, bob);
        PeerStage stage;
        DialogScript script;
        // The two answers are used in the order they are queued, one for each question.
        script.next().tap(QStringLiteral("删除"));
        script.next().tap(QStringLiteral("删除好友"));
        auto *page = new PeerPage(peerInputs(me, Person::defaults(bob.userID), true, false));
        RouteResult<QString> result = stage.nav.push<QString>(page, RouteOptions::page(QStringLiteral("/peer")));
        QVERIFY(succeeds(page->deleteFriend()));
        QTRY_VERIFY(result.isDone());
        QCOMPARE(result.value(), std::optional<QString>(QStringLiteral("wipe")));
        QVERIFY(!friendIDs(me).contains(bob.userID));
        // Bob's client buries the friendship on its side from my profile's removed list.
        const std::optional<Person> seenByBob = valueOf(SocialApi(bob.session).userByID(me.userID));
        // The whole list is compared, so an extra or repeated ID would fail too.
        QVERIFY(seenByBob && seenByBob->dropped == QStringList{bob.userID});
    }

    // A second "no" stops the deletion: nothing changes and the page stays.
    void deleteFriendCancelled()
    {
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        befriend(me, bob);
        PeerStage stage;
        DialogScript script;
        script.next().tap(QStringLiteral("删除"));
        script.next().tap(QStringLiteral("取消"));
        auto *page = new PeerPage(peerInputs(me, Person::defaults(bob.userID), true, false));
        RouteResult<QString> result = stage.nav.push<QString>(page, RouteOptions::page(QStringLiteral("/peer")));
        // Declining is not an error: the call still succeeds, and only the open route and the kept
        // friend show that nothing was deleted.
        QVERIFY(succeeds(page->deleteFriend()));
        QVERIFY(!result.isDone());
        QVERIFY(friendIDs(me).contains(bob.userID));
    }

    // Another user's removed and blocked lists hold at most the asker's own ID.
    void othersListsCutToTheAsker()
    {
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        const Account cat = service.account(QStringLiteral("cat"));
        SocialApi bobApi(bob.session);
        befriend(bob, cat);
        QVERIFY(succeeds(bobApi.noteFriendRemoved(cat.userID)));
        QVERIFY(succeeds(bobApi.block(cat.userID)));
        QVERIFY(succeeds(bobApi.block(me.userID)));
        const std::optional<Person> seen = valueOf(SocialApi(me.session).userByID(bob.userID));
        QVERIFY(seen);
        QCOMPARE(seen->blocked, QStringList{me.userID});
        QVERIFY(seen->dropped.isEmpty());
        // Bob reads his own profile uncut. This proves that Cat was stored in both lists, so her
        // absence above comes from the cut and not from a failed setup.
        const std::optional<Person> own = valueOf(bobApi.userByID(bob.userID));
        QVERIFY(own && own->blocked.contains(cat.userID) && own->dropped.contains(cat.userID));
    }

    // Copies without waiting for the load, so the ID has to come from the person given in the
    // inputs.
    void copyID()
    {
        Service service;
        const Account me = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        PeerPage page(peerInputs(me, Person::defaults(bob.userID), false, false));
        page.copyID();
        QCOMPARE(QGuiApplication::clipboard()->text(), bob.userID);
    }
};

ZINDLE_TEST(TestPeerPage)
#include "tst_people_peer.moc"
