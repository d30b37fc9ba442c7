// A signed-in session against the local service: the start from the stored chat list,
// the catch-up of what arrived while the account was away (direct and group, once each,
// in order), live pushes, and the link-up rule of the catch-up.

#include "test_main.h"

#include "home_fixture.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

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
        QVERIFY(!first.m_loading);
        QVERIFY(world->groupThread(gid));
        QCOMPARE(world->groupThread(gid)->title, QStringLiteral("Hikers"));
        world->send(bob, ann, QStringLiteral("before"));
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->direct(bob)) == QStringList{"before"}; }));
        world->signOut();

        // While Ann is away: direct and group messages from two people, interleaved.
        world->send(bob, ann, QStringLiteral("d1"));
        world->sendToGroup(cat, gid, QStringLiteral("g1"));
        world->send(bob, ann, QStringLiteral("d2"));
        world->sendToGroup(bob, gid, QStringLiteral("g2"));
        world->send(bob, ann, QStringLiteral("d3"));
        world->sendToGroup(cat, gid, QStringLiteral("g3"));

        HomePageState &home = world->signIn(ann, false);
        // The stored list is back before anything remote arrived.
        QVERIFY(world->waitUntil([&] { return home.m_restored; }));
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), QStringList{"before"});
        QVERIFY(world->waitUntil([&] { return home.booted(); }));

        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), (QStringList{"before", "d1", "d2", "d3"}));
        QCOMPARE(HomeWorld::textsOf(world->groupThread(gid)), (QStringList{"g1", "g2", "g3"}));
        QVERIFY(!world->direct(bob)->hidden);
        QVERIFY(!world->direct(cat)); // group messages never make direct threads
        // Every message carries its server sequence after the pull.
        for (const auto &m : world->direct(bob)->messages)
            QVERIFY2(m.seq() > 0, qPrintable(m.text()));

        // A later pull changes nothing.
        world->pass(9'000);
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), (QStringList{"before", "d1", "d2", "d3"}));
        QCOMPARE(HomeWorld::textsOf(world->groupThread(gid)), (QStringList{"g1", "g2", "g3"}));

        // And the store holds it for the next start.
        world->signOut();
        world->signIn(ann, false);
        QVERIFY(world->waitUntil([&] { return world->home()->m_restored; }));
        QCOMPARE(HomeWorld::textsOf(world->direct(bob)), (QStringList{"before", "d1", "d2", "d3"}));
        QCOMPARE(HomeWorld::textsOf(world->groupThread(gid)), (QStringList{"g1", "g2", "g3"}));
    }
};

ZINDLE_TEST(TestHomeSession)
#include "tst_home_session.moc"
