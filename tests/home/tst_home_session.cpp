// A signed-in session against the local service: the start from the stored chat list,
// the catch-up of what arrived while the account was away (direct and group, once each,
// in order), live pushes, and the link-up rule of the catch-up.

#include "test_main.h"

#include "home_fixture.h"

#include "core/conversation_id.h"
#include "services/group_room.h"
#include "services/social_api.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

// The list order of the given threads (others left out), top first.
QStringList listOrder(HomePageState &home, const QList<ThreadPtr> &threads)
{
    QStringList keys;
    for (const ThreadPtr &t : threads)
        if (t)
            keys << t->key();
    QStringList out;
    for (const ThreadPtr &t : home.sortedThreads())
        if (keys.contains(t->key()))
            out << t->key();
    return out;
}

} // namespace

class TestHomeSession : public QObject {
    Q_OBJECT

    std::unique_ptr<HomeWorld> world;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(u'\n')));
    }

    void startsFromTheStoreAndCatchesUpWhatCameWhileAway()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        const Account cat = world->account(QStringLiteral("cat"));
        world->befriend(ann, bob);
        const QString gid = world->group(QStringLiteral("Hikers"), {bob, ann, cat});

        HomePageState &first = world->signIn(ann);
        QVERIFY(!first.screen().loading);
        QVERIFY(world->groupThread(gid));
        QCOMPARE(world->groupThread(gid)->title, QStringLiteral("Hikers"));
        world->send(bob, ann, QStringLiteral("before"));
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->direct(bob)) == QStringList{"before"}; }));
        // Ann reads it here before she goes: the server's cursor stands on it.
        QVERIFY(world->waitUntil([&] { return world->direct(bob)->messages.last().seq() > 0; }));
        bool read = false;
        startDetached([](HomePageState *h, ThreadPtr t, bool *flag) -> QCoro::Task<> {
            co_await h->markSeen(t);
            *flag = true;
        }(&first, world->direct(bob), &read));
        QVERIFY(world->waitUntil([&] { return read; }));
        QCOMPARE(listOrder(first, {world->direct(bob), world->groupThread(gid)}),
                 (QStringList{world->direct(bob)->key(), world->groupThread(gid)->key()}));
        world->signOut();

        // While Ann is away: direct and group messages from two people, interleaved; the
        // group's comes last.
        // Ann's phone answers Bob's first (her answer is never unread, and what it follows
        // counts as read) and later reads the group up to g2.
        world->send(bob, ann, QStringLiteral("d1"));
        world->pass(40);
        QVERIFY(world->post(ann, bob.userID, {}, QStringLiteral("mine"), QStringLiteral("ann-phone-1")) > 0);
        world->sendToGroup(cat, gid, QStringLiteral("g1"));
        world->send(bob, ann, QStringLiteral("d2"));
        const qint64 g2 = world->post(bob, {}, gid, QStringLiteral("g2"), QStringLiteral("bob-g2"));
        QVERIFY(g2 > 0);
        world->send(bob, ann, QStringLiteral("d3"));
        SocialApi phone(ann.session);
        bool phoneRead = false;
        startDetached([](SocialApi *api, QString conversation, int64_t seq, bool *flag) -> QCoro::Task<> {
            const QList<int64_t> seqs{seq};
            co_await api->markConversationRead(conversation, seq, seqs);
            *flag = true;
        }(&phone, groupConversationID(gid), g2, &phoneRead));
        QVERIFY(world->waitUntil([&] { return phoneRead; }));
        world->pass(40);
        world->sendToGroup(cat, gid, QStringLiteral("g3"));

        HomePageState &home = world->signIn(ann, false);
        // The stored list is back before anything remote arrived.
        QVERIFY(world->waitUntil([&] { return home.restored(); }));
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), QStringList{"before"});
        QVERIFY(world->waitUntil([&] { return home.start().booted(); }));

        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), (QStringList{"before", "d1", "mine", "d2", "d3"}));
        QCOMPARE(HomeWorld::textsOf(world->groupThread(gid)), (QStringList{"g1", "g2", "g3"}));
        QVERIFY(!world->direct(bob)->hidden);
        QVERIFY(!world->direct(cat)); // group messages never make direct threads
        // Every message carries its server sequence after the pull.
        for (const auto &m : world->direct(bob)->messages)
            QVERIFY2(m.seq() > 0, qPrintable(m.text()));
        // Unread: what others sent while away after what was read here and on the phone;
        // the latest chat on top.
        const auto unreadCounts = [&] {
            return QList<int64_t>{world->direct(bob)->unread, world->groupThread(gid)->unread};
        };
        QCOMPARE(unreadCounts(), (QList<int64_t>{2, 1}));
        QCOMPARE(listOrder(home, {world->direct(bob), world->groupThread(gid)}),
                 (QStringList{world->groupThread(gid)->key(), world->direct(bob)->key()}));

        // A later pull changes nothing.
        world->pass(9'000);
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), (QStringList{"before", "d1", "mine", "d2", "d3"}));
        QCOMPARE(HomeWorld::textsOf(world->groupThread(gid)), (QStringList{"g1", "g2", "g3"}));
        QCOMPARE(unreadCounts(), (QList<int64_t>{2, 1}));

        // And the store holds it for the next start.
        world->signOut();
        world->signIn(ann, false);
        QVERIFY(world->waitUntil([&] { return world->home()->restored(); }));
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), (QStringList{"before", "d1", "mine", "d2", "d3"}));
        QCOMPARE(HomeWorld::textsOf(world->groupThread(gid)), (QStringList{"g1", "g2", "g3"}));
        QCOMPARE(unreadCounts(), (QList<int64_t>{2, 1}));
        QCOMPARE(listOrder(*world->home(), {world->direct(bob), world->groupThread(gid)}),
                 (QStringList{world->groupThread(gid)->key(), world->direct(bob)->key()}));
    }

    void linkUpRunsACatchUpOnlyAfterADrop()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        world->server.recordRequests(true);
        HomePageState &home = world->signIn(ann);
        // The first link-up ran none: the start's own catch-up covered it.
        QVERIFY(home.account().sessionSync().linkWasUp());
        QVERIFY(!home.account().sessionSync().linkDropped());
        QCOMPARE(world->server.requestCount(QStringLiteral("/api/msg/newest_seq")), 1);

        // A drop: the link comes back and a catch-up runs with its indicator for 700 ms.
        world->server.closeUserLinks(ann.userID);
        QVERIFY(world->waitUntil([&] { return home.account().sessionSync().catchUpShown(); }, 30'000, 10));
        const int64_t shownAt = world->clock.nowMs();
        QVERIFY(world->waitUntil([&] { return !home.account().sessionSync().catchUpShown(); }, 30'000, 10));
        // Seen up to one 10 ms step after it was raised.
        QVERIFY(world->clock.nowMs() - shownAt >= 700 - 10);
        QCOMPARE(world->server.requestCount(QStringLiteral("/api/msg/newest_seq")), 2);
        QVERIFY(!home.account().sessionSync().catchingUp());
    }

    void aHangingPullEndsTheCatchUpWaitWithinItsLimit()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        HomePageState &home = world->signIn(ann);
        home.account().syncTimer().stop(); // only the catch-up pulls here
        world->server.holdPath(QStringLiteral("/api/msg/newest_seq"));
        world->server.closeUserLinks(ann.userID);
        QVERIFY(world->waitUntil([&] { return home.account().sessionSync().catchingUp(); }, 30'000, 10));
        const int64_t startedAt = world->clock.nowMs();
        world->pass(10'000, 50);
        QVERIFY(home.account().sessionSync().catchingUp());
        QVERIFY(world->waitUntil([&] { return !home.account().sessionSync().catchingUp(); }, 20'000, 50));
        QVERIFY(world->clock.nowMs() - startedAt <= 25'100);
        QVERIFY(!home.account().sessionSync().catchUpShown());
        world->server.clearAnswers();
    }

    void queuedWhileAwayArriveOnceAndInOrder()
    {
        const Account ann = world->account(QStringLiteral("ann"));
        QList<Account> peers;
        QStringList groups;
        for (int i = 0; i < 4; ++i) {
            peers << world->account(QStringLiteral("peer%1").arg(i));
            world->befriend(ann, peers.last());
        }
        for (int i = 0; i < 2; ++i)
            groups << world->group(QStringLiteral("G%1").arg(i), {peers[i], ann, peers[i + 2]});
        world->signIn(ann);
        world->signOut();
        // Queued one chat after the other (a moment apart, so each chat's last message is
        // later than the one before).
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(world->server.queueTexts(peers[i].userID, ann.userID, {}, 30, QStringLiteral("d%1").arg(i)), 30);
            world->pass(40);
        }
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(world->server.queueTexts(peers[i].userID, {}, groups[i], 40, QStringLiteral("g%1").arg(i)), 40);
            world->pass(40);
        }

        world->signIn(ann);
        const auto expected = [](const QString &prefix, int count) {
            QStringList out;
            for (int n = 1; n <= count; ++n)
                out << prefix + QLatin1Char(' ') + QString::number(n);
            return out;
        };
        for (int i = 0; i < 4; ++i)
            QCOMPARE(HomeWorld::textsOf(world->direct(peers[i])), expected(QStringLiteral("d%1").arg(i), 30));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(HomeWorld::textsOf(world->groupThread(groups[i])), expected(QStringLiteral("g%1").arg(i), 40));
        // Every chat counts all of its messages as unread, and the list shows the chats
        // latest first.
        QList<ThreadPtr> threads;
        QStringList latestFirst;
        for (int i = 0; i < 4; ++i) {
            threads << world->direct(peers[i]);
            QCOMPARE(threads.last()->unread, int64_t(30));
            latestFirst.prepend(threads.last()->key());
        }
        for (int i = 0; i < 2; ++i) {
            threads << world->groupThread(groups[i]);
            QCOMPARE(threads.last()->unread, int64_t(40));
            latestFirst.prepend(threads.last()->key());
        }
        QCOMPARE(listOrder(*world->home(), threads), latestFirst);
    }

    void expiredPinsOfAGroupAreDroppedOnlyByWhoManagesThem()
    {
        // The service's clock runs two days behind the session's, so everything the
        // service stamps now is two days old here.
        world->server.advanceTime(-2 * 86'400'000);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        const QString gid = world->group(QStringLiteral("Short"), {ann, bob});
        const qint64 seq = world->post(bob, {}, gid, QStringLiteral("old news"), QStringLiteral("bob-old"));
        QVERIFY(seq > 0);
        // Ann (owner) on another device: a one-day period and two pins, one of them the
        // old message.
        SocialApi annElsewhere(ann.session);
        GroupChange change;
        change.autoDeleteDays = 1;
        change.pinsAdded = {GroupPin{QStringLiteral("bob-old"), QStringLiteral("old news"), QStringLiteral("bob"), seq},
                            GroupPin{QStringLiteral("elsewhere"), QStringLiteral("kept"), QStringLiteral("ann"), 0}};
        bool changed = false;
        startDetached([](SocialApi *api, QString g, GroupChange c, bool *flag) -> QCoro::Task<> {
            co_await api->changeGroup(g, c);
            *flag = true;
        }(&annElsewhere, gid, change, &changed));
        QVERIFY(world->waitUntil([&] { return changed; }));
        const auto pinIDs = [&] {
            QStringList out;
            SocialApi reader(ann.session);
            std::optional<GroupRoom> g;
            bool done = false;
            startDetached([](SocialApi *api, QString id, std::optional<GroupRoom> *o, bool *flag) -> QCoro::Task<> {
                *o = co_await api->findGroup(id);
                *flag = true;
            }(&reader, gid, &g, &done));
            (void)world->waitUntil([&] { return done; });
            if (g)
                for (const auto &p : g->settings.pins)
                    out << p.id;
            return out;
        };
        QCOMPARE(pinIDs(), (QStringList{"bob-old", "elsewhere"}));

        // A plain member's session removes the old message for itself but leaves the pins.
        world->server.recordRequests(true);
        world->signIn(bob);
        QVERIFY(world->waitUntil([&] { return world->groupThread(gid) && world->groupThread(gid)->messages.isEmpty(); }));
        world->pass(2'000);
        QCOMPARE(pinIDs(), (QStringList{"bob-old", "elsewhere"}));
        QCOMPARE(world->server.requestCount(QStringLiteral("/api/group/set_group_info_ex")) +
                     world->server.requestCount(QStringLiteral("/api/group/set_group_info")),
                 0);

        // The owner's session drops the pin of the expired message and keeps the other.
        world->signIn(ann);
        QVERIFY(world->waitUntil([&] { return pinIDs() == QStringList{"elsewhere"}; }, 20'000, 50));
        QVERIFY(world->groupThread(gid)->messages.isEmpty());
    }
};

ZINDLE_TEST(TestHomeSession)
#include "tst_home_session.moc"
