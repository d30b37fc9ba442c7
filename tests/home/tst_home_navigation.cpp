// Notification keys against a signed-in session on the local service: a key that comes
// while the stored chats are still being read waits for them, then opens what it names,
// once.

#include "test_main.h"

#include "home_fixture.h"

#include "core/detached.h"
#include "threads/thread.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

class TestHomeNavigation : public QObject {
    Q_OBJECT

private slots:
    void keyBeforeTheStoredChatsWaitsForThem_data()
    {
        QTest::addColumn<QString>("key"); // "bob": Bob's direct chat
        QTest::addColumn<bool>("opensChat");
        QTest::addColumn<int>("tab");
        QTest::newRow("a friend's chat") << "bob" << true << 0;
        QTest::newRow("the friend requests") << "applies" << false << 1;
    }
    void keyBeforeTheStoredChatsWaitsForThem()
    {
        QFETCH(QString, key);
        QFETCH(bool, opensChat);
        QFETCH(int, tab);
        auto world = std::make_unique<HomeWorld>();
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        world->signIn(ann);
        world->send(bob, ann, QStringLiteral("hi"));
        QVERIFY(world->waitUntil([&] { return HomeWorld::textsOf(world->direct(bob)) == QStringList{"hi"}; }));
        world->signOut();

        const QString bobKey = threadKeyOf(bob.userID, false);
        if (key == QLatin1String("bob"))
            key = bobKey;
        HomePageState &home = world->signIn(ann, false);
        QVERIFY(!home.restored());
        startDetached(home.navigation().openFromAlert(key));
        // Nothing opens before the stored chats are in.
        QVERIFY(!home.screen().activeKey);
        QCOMPARE(home.screen().tab, 0);

        QVERIFY(world->waitUntil([&] { return home.start().booted(); }));
        QCOMPARE(home.screen().activeKey, opensChat ? std::optional<QString>(bobKey) : std::nullopt);
        QCOMPARE(home.screen().chatOpen, opensChat);
        QCOMPARE(home.screen().tab, tab);
        // The start took the key: nothing is left to open again.
        QVERIFY(!home.navigation().takeHeldKey());
        QVERIFY2(world->escaped.isEmpty(), qPrintable(world->escaped.join(u'\n')));
    }
};

ZINDLE_TEST(TestHomeNavigation)
#include "tst_home_navigation.moc"
