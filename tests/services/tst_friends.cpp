// Friends against the local service: the add-friend checks in their order and the
// service's own refusals, answers to requests already answered, consent for imported
// friendships, every page of the lists, and the direct-message rules.

#include "test_main.h"

#include "social_fixture.h"

#include "core/lang.h"
#include "services/dm_api.h"

#include <QTest>

using namespace mv;
using namespace st;

namespace {

// A raw IM call with the account's token, past every client check.
std::optional<ChatApiException> rawCall(const Account &who, const QString &path, json::object body)
{
    return failureOf(SocialApi::send(Endpoints::im(path), std::move(body), who.session.token));
}

} // namespace

class TestFriends : public QObject {
    Q_OBJECT
private slots:
    void init() { mvApplyLang(MvLang::zh); }

    void addFriendChecks_data()
    {
        QTest::addColumn<bool>("fromChat");
        QTest::addColumn<bool>("findable");
        QTest::addColumn<bool>("theyBlock");
        QTest::addColumn<bool>("iBlock");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("expected"); // "" for success
        QTest::addColumn<int>("kind");         // what the stranger road decides on
        const int none = int(ErrorKind::Other);
        const int noUser = int(ErrorKind::NoSuchUser);
        QTest::newRow("plain") << false << true << false << false << false << QString() << none;
        QTest::newRow("hidden, from search") << false << false << false << false << false << "没有这个用户 ID" << noUser;
        QTest::newRow("hidden, from chat") << true << false << false << false << false << QString() << none;
        QTest::newRow("they block, from chat") << true << true << true << false << false << "你已经被对方拉黑"
                                               << int(ErrorKind::BlockedByPeer);
        QTest::newRow("I block, from chat") << true << true << false << true << false
                                            << "对方在您的黑名单中，不能发送消息" << int(ErrorKind::PeerBlocked);
        QTest::newRow("both block, from chat") << true << true << true << true << false << "你已经被对方拉黑"
                                               << int(ErrorKind::BlockedByPeer);
        QTest::newRow("I block, from search") << false << true << false << true << false << "没有这个用户 ID" << noUser;
        QTest::newRow("they block, from search") << false << true << true << false << false << "没有这个用户 ID"
                                                 << noUser;
        QTest::newRow("closed") << false << true << false << false << true << "对方拒绝好友申请"
                                << int(ErrorKind::RequestRefused);
        QTest::newRow("closed, from chat") << true << false << false << false << true << "对方拒绝好友申请"
                                           << int(ErrorKind::RequestRefused);
        QTest::newRow("closed after blocks") << false << true << true << false << true << "没有这个用户 ID" << noUser;
    }
    void addFriendChecks()
    {
        QFETCH(bool, fromChat);
        QFETCH(bool, findable);
        QFETCH(bool, theyBlock);
        QFETCH(bool, iBlock);
        QFETCH(bool, closed);
        QFETCH(QString, expected);
        QFETCH(int, kind);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        SocialApi annApi(ann.session);
        SocialApi bobApi(bob.session);
        ProfileChange c;
        c.findable = findable;
        c.addPolicy = closed ? QStringLiteral("closed") : QStringLiteral("verify");
        QVERIFY(succeeds(bobApi.updateProfile(QString(), QStringLiteral("Bob"), c)));
        if (theyBlock)
            QVERIFY(succeeds(bobApi.block(ann.userID)));
        if (iBlock)
            QVERIFY(succeeds(annApi.block(bob.userID)));
        const auto failure = failureOf(annApi.addFriend(bob.userID, QString(), fromChat));
        if (expected.isEmpty()) {
            QVERIFY(!failure);
            const QList<FriendRequest> mine = valueOf(annApi.outgoingRequests());
            QCOMPARE(mine.size(), 1);
            QCOMPARE(mine.first().fromChat(), fromChat);
            QCOMPARE(mine.first().message, L(QStringLiteral("申请添加您为好友")));
            QCOMPARE(valueOf(bobApi.incomingRequests()).size(), 1);
        } else {
            QVERIFY(failure);
            QCOMPARE(failure->message, expected);
            // The same refusal in English.
            mvApplyLang(MvLang::en);
            const auto english = failureOf(annApi.addFriend(bob.userID, QString(), fromChat));
            mvApplyLang(MvLang::zh);
            QVERIFY(english);
            QVERIFY(!tableL(MvLang::en, expected).isEmpty());
            QCOMPARE(english->message, tableL(MvLang::en, expected));
            // The kind is the same whatever the language it was made in.
            mvApplyLang(MvLang::ja);
            const auto japanese = failureOf(annApi.addFriend(bob.userID, QString(), fromChat));
            mvApplyLang(MvLang::zh);
            QVERIFY(japanese);
            for (const ChatApiException &e : {*failure, *english, *japanese})
                QCOMPARE(int(e.kind), kind);
            QCOMPARE(valueOf(bobApi.incomingRequests()).size(), 0);
        }
    }

    void addFriendTextsInEnglish()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        mvApplyLang(MvLang::en);
        const auto self = failureOf(SocialApi(ann.session).addFriend(ann.userID, QString()));
        const auto nobody = failureOf(SocialApi(ann.session).addFriend(QStringLiteral("9999999999"), QString()));
        mvApplyLang(MvLang::zh);
        QVERIFY(self && nobody);
        QCOMPARE(self->message, QStringLiteral("You can't add yourself"));
        QCOMPARE(nobody->message, QStringLiteral("No user with this ID"));
    }

    // The service refuses what the client's checks would have stopped.
    void serviceRefusesWhatClientsSkip_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("kind");
        QTest::newRow("closed") << "closed" << qint64(1002) << int(ErrorKind::Other);
        QTest::newRow("blocked by the addressee") << "block" << qint64(1302) << int(ErrorKind::BlockedByPeer);
        QTest::newRow("self") << "self" << qint64(1301) << int(ErrorKind::CannotAddSelf);
        QTest::newRow("friends already") << "friends" << qint64(1304) << int(ErrorKind::AlreadyFriends);
        QTest::newRow("another user's request") << "spoof" << qint64(1002) << int(ErrorKind::Other);
    }
    void serviceRefusesWhatClientsSkip()
    {
        QFETCH(QString, setup);
        QFETCH(qint64, code);
        QFETCH(int, kind);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        const Account cat = service.account(QStringLiteral("cat"));
        if (setup == QLatin1String("closed")) {
            ProfileChange c;
            c.addPolicy = QStringLiteral("closed");
            QVERIFY(succeeds(SocialApi(bob.session).updateProfile(QString(), QStringLiteral("Bob"), c)));
        } else if (setup == QLatin1String("block")) {
            QVERIFY(succeeds(SocialApi(bob.session).block(ann.userID)));
        } else if (setup == QLatin1String("friends")) {
            service.server.makeFriends(ann.userID, bob.userID);
        }
        const QString from = setup == QLatin1String("spoof") ? cat.userID : ann.userID;
        const QString to = setup == QLatin1String("self") ? ann.userID : bob.userID;
        const auto failure = rawCall(ann, QStringLiteral("/friend/add_friend"),
                                     json::object{{"fromUserID", jstr(from)}, {"toUserID", jstr(to)}, {"reqMsg", "hi"}});
        QVERIFY(failure);
        QCOMPARE(failure->code, code);
        QCOMPARE(int(failure->kind), kind);
        QCOMPARE(valueOf(SocialApi(bob.session).incomingRequests()).size(), 0);
    }

    void respondToAnsweredRequests_data()
    {
        QTest::addColumn<bool>("firstAccept");
        QTest::addColumn<bool>("thenAccept");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("accept twice") << true << true << true;
        QTest::newRow("refuse an accepted one") << true << false << true;
        QTest::newRow("refuse twice") << false << false << true;
        QTest::newRow("accept a refused one") << false << true << false;
    }
    void respondToAnsweredRequests()
    {
        QFETCH(bool, firstAccept);
        QFETCH(bool, thenAccept);
        QFETCH(bool, succeeds);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        QVERIFY(st::succeeds(SocialApi(ann.session).addFriend(bob.userID, QStringLiteral("hi"))));
        SocialApi bobApi(bob.session);
        const QList<FriendRequest> incoming = valueOf(bobApi.incomingRequests());
        QCOMPARE(incoming.size(), 1);
        QVERIFY(st::succeeds(bobApi.respondToRequest(incoming.first(), firstAccept)));
        QCOMPARE(valueOf(bobApi.isStillFriend(ann.userID)), firstAccept);
        const auto failure = failureOf(bobApi.respondToRequest(incoming.first(), thenAccept));
        QCOMPARE(!failure, succeeds);
        // The history shows the one request once, answered.
        const QList<FriendRequest> history = valueOf(bobApi.friendHistory());
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().handleResult, firstAccept ? 1 : -1);
    }

    // Friendship without consent is refused: only after an accepted request, and not
    // when either side blocks the other.
    void importNeedsConsent_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<bool>("made");
        QTest::newRow("no request") << "none" << false;
        QTest::newRow("pending request") << "pending" << false;
        QTest::newRow("refused request") << "refused" << false;
        QTest::newRow("accepted request") << "accepted" << true;
        QTest::newRow("accepted, then blocked") << "blocked" << false;
    }
    void importNeedsConsent()
    {
        QFETCH(QString, history);
        QFETCH(bool, made);
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        SocialApi annApi(ann.session);
        SocialApi bobApi(bob.session);
        if (history != QLatin1String("none")) {
            QVERIFY(succeeds(bobApi.addFriend(ann.userID, QString())));
            if (history != QLatin1String("pending")) {
                const QList<FriendRequest> in = valueOf(annApi.incomingRequests());
                QVERIFY(succeeds(annApi.respondToRequest(in.first(), history != QLatin1String("refused"))));
            }
        }
        // Ann's side is gone (removed), Bob's remains; Ann repairs it.
        if (history == QLatin1String("accepted") || history == QLatin1String("blocked"))
            QVERIFY(succeeds(annApi.deleteFriend(bob.userID)));
        if (history == QLatin1String("blocked"))
            QVERIFY(succeeds(bobApi.block(ann.userID)));
        const auto failure = failureOf(annApi.ensureFriend(bob.userID));
        QCOMPARE(!failure, made);
        if (failure)
            QCOMPARE(failure->code, qint64(1002));
        QCOMPARE(valueOf(annApi.isStillFriend(bob.userID)), made);
    }

    // More than a page of friends, requests and blocked users: every one is read.
    void everyPageIsRead()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        SocialApi api(ann.session);
        // The requests go out together: one wait for all of them.
        QList<std::shared_ptr<zt::Outcome<void>>> asked;
        for (int i = 0; i < 250; ++i) {
            const Account f = service.account(QStringLiteral("f%1").arg(i));
            if (i < 120)
                asked.append(zt::launch(SocialApi(f.session).addFriend(ann.userID, QString())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(asked.begin(), asked.end(), [](const auto &o) { return o->done; }), 20'000);
        for (const auto &o : asked)
            QVERIFY(!o->error);
        for (int i = 0; i < 250; ++i)
            service.server.makeFriends(ann.userID, service.server.userIdOf(QStringLiteral("f%1@zindle.test").arg(i)));
        service.server.recordRequests(true);
        const QList<Person> all = valueOf(api.friends());
        QCOMPARE(all.size(), 250);
        QCOMPARE(service.server.requestCount(QStringLiteral("/api/friend/get_friend_list")), 2);
        QCOMPARE(valueOf(api.incomingRequests()).size(), 120);
        const Account last = service.account(QStringLiteral("last"));
        QVERIFY(valueOf(api.isStillFriend(valueOf(api.friends()).last().userID)));
        QVERIFY(!valueOf(api.isStillFriend(last.userID)));
    }

    void blacklistAndRemarks()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        SocialApi api(ann.session);
        QVERIFY(succeeds(api.block(bob.userID)));
        QCOMPARE(valueOf(api.myself()).blocked, QStringList{bob.userID});
        const QList<Person> blocked = valueOf(api.blacklist());
        QCOMPARE(blocked.size(), 1);
        QCOMPARE(blocked.first().userID, bob.userID);
        QCOMPARE(blocked.first().nickname, QStringLiteral("bob"));
        // Bob learns only that he is blocked, not whom else Ann blocks.
        const std::optional<Person> annSeen = valueOf(SocialApi(bob.session).userByID(ann.userID));
        QVERIFY(annSeen);
        QCOMPARE(annSeen->blocked, QStringList{bob.userID});
        QVERIFY(succeeds(api.unblock(bob.userID)));
        QVERIFY(valueOf(api.blacklist()).isEmpty());
        QVERIFY(valueOf(api.myself()).blocked.isEmpty());

        // A remark is for friends only.
        const auto notFriend = failureOf(api.setRemark(bob.userID, QStringLiteral("B")));
        QVERIFY(notFriend);
        QCOMPARE(notFriend->code, qint64(1303));
        service.server.makeFriends(ann.userID, bob.userID);
        QVERIFY(succeeds(api.setRemark(bob.userID, QStringLiteral("  Bobby "))));
        QCOMPARE(valueOf(api.friends()).first().remark, QStringLiteral("Bobby"));
    }

    void removalNotes()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        SocialApi api(ann.session);
        QVERIFY(succeeds(api.noteFriendRemoved(QStringLiteral("u1"))));
        QVERIFY(succeeds(api.noteFriendRemoved(QStringLiteral("u1"))));
        const Person me = valueOf(api.myself());
        QCOMPARE(me.dropped, QStringList{QStringLiteral("u1")});
        QCOMPARE(me.wiped, QStringList{QStringLiteral("u1")});
        service.server.recordRequests(true);
        QVERIFY(succeeds(api.clearFriendBreak(QStringLiteral("u2"))));
        QCOMPARE(service.server.requestCount(QStringLiteral("/api/user/update_user_info")), 0);
        QVERIFY(succeeds(api.clearFriendBreak(QStringLiteral("u1"))));
        QVERIFY(valueOf(api.myself()).dropped.isEmpty());
    }

    // ---- direct-message rules ----
    void dmMarker_data()
    {
        QTest::addColumn<QString>("ex");
        QTest::addColumn<bool>("marked");
        QTest::newRow("number") << R"({"dm":1})" << true;
        QTest::newRow("true") << R"( {"dm":true})" << true;
        QTest::newRow("text") << R"({"dm":"1"})" << false;
        QTest::newRow("two") << R"({"dm":2})" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not JSON") << "{dm" << false;
    }
    void dmMarker()
    {
        QFETCH(QString, ex);
        QFETCH(bool, marked);
        QCOMPARE(isDmRequestEx(ex), marked);
    }

    void dmAllowReading()
    {
        QCOMPARE(dmAllowOf(QStringLiteral("friends")), DmAllow::friends);
        QCOMPARE(dmAllowOf(QStringLiteral("FRIENDS")), DmAllow::all);
        QCOMPARE(dmAllowOf(QString()), DmAllow::all);
    }

    void dmLookAndSends()
    {
        Service service;
        const Account ann = service.account(QStringLiteral("ann"));
        const Account bob = service.account(QStringLiteral("bob"));
        const Account cat = service.account(QStringLiteral("cat"));
        const Account dan = service.account(QStringLiteral("dan"));
        service.server.makeFriends(bob.userID, dan.userID);
        QCOMPARE(valueOf(DmApi(bob.session).setAllow(DmAllow::friends)), DmAllow::friends);
        QVERIFY(succeeds(SocialApi(cat.session).block(ann.userID)));
        const DmLook look = valueOf(DmApi(ann.session).look({bob.userID, cat.userID, dan.userID}));
        QCOMPARE(look.allow, DmAllow::all);
        QCOMPARE(look.open.value(bob.userID, true), false);
        QCOMPARE(look.open.value(cat.userID, true), false);
        QCOMPARE(look.open.value(dan.userID), true);
        QCOMPARE(valueOf(DmApi(dan.session).look({bob.userID})).open.value(bob.userID), true);
        QCOMPARE(valueOf(DmApi(bob.session).look({})).allow, DmAllow::friends);

        service.server.recordRequests(true);
        QStringList sixty;
        for (int i = 0; i < 60; ++i)
            sixty << QStringLiteral("u%1").arg(i);
        (void)valueOf(DmApi(ann.session).look(sixty));
        const auto sent = service.requestsTo(QStringLiteral("/svc/dm"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(jsonTexts(jsonAt(*parseJsonObject(sent.first().body), "userIDs")).size(), 50);
    }
};

ZINDLE_TEST(TestFriends)
#include "tst_friends.moc"
