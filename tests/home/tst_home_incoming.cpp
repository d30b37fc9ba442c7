// Incoming messages of a live session against the local service: revocations pushed and
// found in a pull, messages deleted for me only, hide notes (only the service kind, in a
// group only within the clear policy), became-friends lines only in direct chats, and
// paging newer past an empty page.

#include "test_main.h"

#include "home_fixture.h"

#include "core/conversation_id.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/social_api.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

// The record of a message in a thread, or none.
std::optional<TextMessage> find(const ThreadPtr &thread, const QString &clientMsgID)
{
    if (!thread)
        return std::nullopt;
    for (const auto &m : thread->messages)
        if (m.clientMsgID() == clientMsgID)
            return m;
    return std::nullopt;
}

QString hideBody(const QStringList &ids, const QList<int64_t> &seqs)
{
    QStringList quoted;
    for (const auto &id : ids)
        quoted << QLatin1Char('"') + id + QLatin1Char('"');
    QStringList numbers;
    for (qint64 s : seqs)
        numbers << QString::number(s);
    return QStringLiteral("{\"ids\":[%1],\"seqs\":[%2]}").arg(quoted.join(u','), numbers.join(u','));
}

} // namespace

class TestHomeIncoming : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

    // Runs a task to its end with the world's clock moving.
    template <typename T> std::optional<T> run(QCoro::Task<T> task)
    {
        auto out = std::make_shared<std::optional<T>>();
        auto done = std::make_shared<bool>(false);
        startDetached([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o,
                         std::shared_ptr<bool> d) -> QCoro::Task<> {
            try {
                *o = co_await std::move(t);
            } catch (...) {
            }
            *d = true;
        }(std::move(task), out, done));
        if (!world->waitUntil([&] { return *done; }))
            return std::nullopt;
        return *out;
    }
    bool runVoid(QCoro::Task<> task)
    {
        auto ok = std::make_shared<bool>(false);
        auto done = std::make_shared<bool>(false);
        startDetached([](QCoro::Task<> t, std::shared_ptr<bool> o, std::shared_ptr<bool> d) -> QCoro::Task<> {
            try {
                co_await std::move(t);
                *o = true;
            } catch (...) {
            }
            *d = true;
        }(std::move(task), ok, done));
        return world->waitUntil([&] { return *done; }) && *ok;
    }

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void revocationAndDeleteForMeAreToldApart()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        const QString conv = directConversationID(ann.userID, bob.userID);
        world->signIn(ann);

        // Pushed: the revocation names the revoked message in its detail.
        const qint64 oops = world->post(bob, ann.userID, {}, QStringLiteral("oops"), QStringLiteral("bob-oops"));
        const qint64 kept = world->post(bob, ann.userID, {}, QStringLiteral("kept"), QStringLiteral("bob-kept"));
        QVERIFY(oops > 0 && kept > 0);
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->direct(bob)).size() == 2; }));
        QVERIFY(world->server.revoke(bob.userID, conv, oops));
        QVERIFY(world->waitUntil([&] { return !find(world->direct(bob), QStringLiteral("bob-oops")); }));
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), QStringList{"kept"});

        // Found in a pull: a message kept in the store and revoked while I was away ends
        // the same way.
        const qint64 late = world->post(bob, ann.userID, {}, QStringLiteral("late"), QStringLiteral("bob-late"));
        const qint64 mine = world->post(bob, ann.userID, {}, QStringLiteral("not for me"), QStringLiteral("bob-nfm"));
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->direct(bob)).size() == 3; }));
        world->signOut();
        QVERIFY(world->server.revoke(bob.userID, conv, late));
        // Deleted for me only, from another device of mine.
        SocialApi mineElsewhere(ann.session);
        QVERIFY(runVoid(mineElsewhere.deleteForMe(conv, {mine})));

        world->signIn(ann, false);
        QVERIFY(world->waitUntil([&] { return world->home()->restored(); }));
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), (QStringList{"kept", "late", "not for me"}));
        QVERIFY(world->waitUntil([&] { return world->home()->start().booted(); }));
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), QStringList{"kept"});
        // No line for either, no thread for the notification conversation.
        for (const auto &[key, t] : world->home()->threads())
            QVERIFY2(!t->id.startsWith(QLatin1String("n_")) && !key.contains(QLatin1String("n_")), qPrintable(key));

        // The difference lies with the others: the revoked message is gone for Bob too,
        // the one I deleted for myself is still his.
        SocialApi bobs(bob.session);
        const auto history = run(bobs.recentMessages());
        QVERIFY(history);
        QVERIFY(history->revokedIDs.contains(QStringLiteral("bob-late")));
        QVERIFY(history->revokedIDs.contains(QStringLiteral("bob-oops")));
        QStringList bobSees;
        for (const auto &m : history->messages)
            bobSees << m.clientMsgID();
        QVERIFY(bobSees.contains(QStringLiteral("bob-nfm")));
        QVERIFY(!history->deletedIDs.contains(QStringLiteral("bob-nfm")));
    }

    void typedHideShapeInAGroupDeletesNothing()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        const Account cat = world->account(QStringLiteral("cat"));
        const QString gid = world->group(QStringLiteral("Hikers"), {bob, ann, cat});
        world->signIn(ann);
        world->server.recordRequests(true);

        const qint64 seq = world->post(ann, {}, gid, QStringLiteral("my plan"), QStringLiteral("ann-plan"));
        QVERIFY(world->waitUntil([&] { return find(world->groupThread(gid), QStringLiteral("ann-plan")).has_value(); }));
        // A plain member types the shape of a hide note as text.
        const QString typed = hideBody({QStringLiteral("ann-plan")}, {seq});
        world->sendToGroup(cat, gid, typed);
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->groupThread(gid)).contains(typed); }));
        world->pass(9'000); // a sync tick and its pull
        QCOMPARE(HomeWorld::textsOf(world->groupThread(gid)), (QStringList{"my plan", typed}));
        QCOMPARE(world->server.requestCount(QStringLiteral("/api/msg/delete_msgs")), 0);
    }

    void groupHideActsOnlyWithinTheClearPolicy_data()
    {
        QTest::addColumn<QString>("sender");     // "owner", "admin", "member"
        QTest::addColumn<QString>("policy");     // the group's clear policy
        QTest::addColumn<QStringList>("left");   // texts left in the thread
        QTest::addColumn<QList<int64_t>>("acked"); // sequences deleted for me on the server
        QTest::newRow("owner clears") << "owner" << "owner" << QStringList{"x"} << QList<int64_t>{1, 2};
        QTest::newRow("admin under owner policy") << "admin" << "owner" << QStringList{"mine", "x"}
                                                  << QList<int64_t>{2};
        QTest::newRow("admin under admin policy") << "admin" << "admin" << QStringList{"x"} << QList<int64_t>{1, 2};
        QTest::newRow("member only their own") << "member" << "admin" << QStringList{"mine", "x"}
                                               << QList<int64_t>{2};
    }
    void groupHideActsOnlyWithinTheClearPolicy()
    {
        QFETCH(QString, sender);
        QFETCH(QString, policy);
        QFETCH(QStringList, left);
        QFETCH(QList<int64_t>, acked);
        // Staged directly: the service itself refuses such notes outside the policy,
        // so a client must hold to it even when a note slips through.
        HomePageState home;
        HomePageInputs in;
        in.session.userID = QStringLiteral("me");
        home.mount(in);
        GroupRoom g;
        g.groupID = QStringLiteral("g1");
        g.name = QStringLiteral("G");
        g.ownerUserID = QStringLiteral("owner");
        g.settings.clearPolicy = policy;
        home.account().people().setGroups(QList<Ref<GroupRoom>>{std::make_shared<const GroupRoom>(g)});
        GroupMember admin;
        admin.userID = QStringLiteral("admin");
        admin.roleLevel = 60;
        home.account().people().setRoster(QStringLiteral("g1"), {std::make_shared<const GroupMember>(admin)});
        const auto text = [](const QString &id, const QString &from, const QString &body, qint64 seq,
                             const QString &kind = {}) {
            return TextMessage(id, from, QString(), body, 1000 + seq, QStringLiteral("g1"),
                               {.seq = seq, .serviceKind = kind});
        };
        home.account().threads().stage(text("m-mine", "me", "mine", 1), false);
        home.account().threads().stage(text("m-theirs", sender, "theirs", 2), false);
        home.account().threads().stage(text("m-x", "other", "x", 3), false);
        const TextMessage note = text("m-hide", sender, hideBody({"m-mine", "m-theirs"}, {1, 2}), 4, "hide");
        home.account().threads().stage(note, true);
        const ThreadPtr t = *home.threads().find(QStringLiteral("g:g1"));
        QCOMPARE(HomeWorld::textsOf(t), left);
        QCOMPARE(home.account().threads().hideReach().value(QStringLiteral("m-hide")), acked);
    }

    void peersHideInADirectChatRemovesMyMessage()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        world->signIn(ann);
        world->server.recordRequests(true);

        const qint64 seq = world->post(ann, bob.userID, {}, QStringLiteral("regret"), QStringLiteral("ann-regret"));
        world->post(ann, bob.userID, {}, QStringLiteral("stays"), QStringLiteral("ann-stays"));
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->direct(bob)).size() == 2; }));
        // Bob deletes for both sides: his note lists my message.
        world->send(bob, ann, hideBody({QStringLiteral("ann-regret")}, {seq}), {.serviceKind = QStringLiteral("hide")});
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->direct(bob)) == QStringList{"stays"}; }));
        // Acknowledged: deleted for me on the server, that sequence only.
        QVERIFY(world->waitUntil([&] { return world->server.requestCount(QStringLiteral("/api/msg/delete_msgs")) == 1; }));
        const auto requests = world->server.recordedRequests();
        for (const auto &r : requests)
            if (r.path.endsWith(QLatin1String("/msg/delete_msgs")))
                QVERIFY2(r.body.contains("\"seqs\":[" + QByteArray::number(seq) + "]"), r.body.constData());
        // A later pull does not bring it back.
        world->pass(9'000);
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), QStringList{"stays"});
    }

    void friendIdsMakeLinesOnlyInDirectChats()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        const Account cat = world->account(QStringLiteral("cat"));
        world->befriend(ann, bob);
        const QString gid = world->group(QStringLiteral("Hikers"), {bob, ann, cat});
        world->signIn(ann);

        world->sendToGroup(cat, gid, QStringLiteral("hello all"), {.clientMsgID = QStringLiteral("friend-spoof")});
        world->sendToGroup(cat, gid, QStringLiteral("你们现在已经是好友了"));
        world->send(bob, ann, QStringLiteral("你们现在已经是好友了"), {.clientMsgID = QStringLiteral("friend-real")});
        QVERIFY(world->waitUntil([&] {
            return HomeWorld::textsOf(world->groupThread(gid)).size() == 2 && find(world->direct(bob), QStringLiteral("friend-real")).has_value();
        }));
        world->pass(9'000);
        const auto spoof = find(world->groupThread(gid), QStringLiteral("friend-spoof"));
        QVERIFY(spoof);
        QCOMPARE(spoof->serviceKind(), QString());
        for (const auto &m : world->groupThread(gid)->messages)
            QCOMPARE(m.serviceKind(), QString());
        QCOMPARE(find(world->direct(bob), QStringLiteral("friend-real"))->serviceKind(), QStringLiteral("notice"));
    }

    void pagingNewerPastAnEmptyPageSkipsNothing()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        for (int i = 1; i <= 3; ++i)
            world->post(bob, ann.userID, {}, QStringLiteral("m%1").arg(i), QStringLiteral("b-%1").arg(i));
        HomePageState &home = world->signIn(ann);
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)).size(), 3);
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = world->direct(bob)->key(); });
        QCOMPARE(run(home.reloads().loadNeighbor(3, false)).value_or(-1), 0); // nothing newer yet
        const QString conv = directConversationID(ann.userID, bob.userID);
        QVERIFY(home.account().threadSync().pagedTo(conv).value_or(0) <= 3);

        // One more arrives after the empty page.
        world->post(bob, ann.userID, {}, QStringLiteral("m4"), QStringLiteral("b-4"));
        QCOMPARE(run(home.reloads().loadNeighbor(3, false)).value_or(-1), 1);
        QVERIFY(find(world->direct(bob), QStringLiteral("b-4")));
        QCOMPARE(home.account().threadSync().pagedTo(conv).value_or(0), 4);
    }
};

ZINDLE_TEST(TestHomeIncoming)
#include "tst_home_incoming.moc"
