// A page of a chat's history that was on its way while messages were deleted or the
// chat was cleared: what the page brings never brings them back. The local service holds
// the page's request; the delete or clear lands here while it waits (as when the server
// answered the page before the delete reached it), then the page arrives.

#include "test_main.h"

#include "home_fixture.h"

#include "core/conversation_id.h"
#include "run_task.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

namespace {

const QString kPagedPullPath = QStringLiteral("/api/msg/pull_msg_by_seq");

bool pagedHolds(const ThreadPtr &thread, const QString &clientMsgID)
{
    return thread && std::any_of(thread->messages.cbegin(), thread->messages.cend(),
                                 [&](const TextMessage &m) { return m.clientMsgID() == clientMsgID; });
}

} // namespace

class TestPagedDeletes : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeWorld> world;

private slots:
    void init() { world = std::make_unique<HomeWorld>(); }
    void cleanup()
    {
        const QStringList escaped = world->escaped;
        world.reset();
        QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(QStringLiteral("; "))));
    }

    // bob wrote b-1 … b-60; ann holds the newest 50 (b-11 … b-60). While a page older
    // or newer is away, b-61 arrives and then a message goes or the chat is cleared.
    void deletesMadeWhileAPageIsAwayWin_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<QString>("action"); // "drop:<id>" or "clear"
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("newer page, the arrived message deleted")
            << false << QStringLiteral("drop:b-61") << QStringList{QStringLiteral("b-60")}
            << QStringList{QStringLiteral("b-61")};
        QTest::newRow("newer page, the chat cleared")
            << false << QStringLiteral("clear") << QStringList{}
            << QStringList{QStringLiteral("b-60"), QStringLiteral("b-61")};
        QTest::newRow("older page, the chat cleared")
            << true << QStringLiteral("clear") << QStringList{}
            << QStringList{QStringLiteral("b-1"), QStringLiteral("b-10"), QStringLiteral("b-60")};
        // One message deleted is not a clear: the older page still comes in.
        QTest::newRow("older page, a held message deleted")
            << true << QStringLiteral("drop:b-11")
            << QStringList{QStringLiteral("b-1"), QStringLiteral("b-10"), QStringLiteral("b-12")}
            << QStringList{QStringLiteral("b-11")};
    }
    void deletesMadeWhileAPageIsAwayWin()
    {
        QFETCH(bool, older);
        QFETCH(QString, action);
        QFETCH(QStringList, present);
        QFETCH(QStringList, gone);
        const Account ann = world->account(QStringLiteral("ann"));
        const Account bob = world->account(QStringLiteral("bob"));
        world->befriend(ann, bob);
        for (int i = 1; i <= 60; ++i)
            QCOMPARE(world->post(bob, ann.userID, {}, QStringLiteral("m%1").arg(i), QStringLiteral("b-%1").arg(i)), i);
        HomePageState &home = world->signIn(ann);
        QVERIFY(pagedHolds(world->direct(bob), QStringLiteral("b-11")));
        QVERIFY(!pagedHolds(world->direct(bob), QStringLiteral("b-10")));
        home.changeScreen([&](HomeScreenModel &s) { s.activeKey = world->direct(bob)->key(); });

        world->server.recordRequests(true);
        const int asked = world->server.requestCount(kPagedPullPath);
        world->server.holdPath(kPagedPullPath);
        const auto paged = zt::launch(home.reloads().loadNeighbor(older ? 11 : 60, older));
        QVERIFY(world->waitUntil([&] { return world->server.requestCount(kPagedPullPath) > asked; }));
        world->post(bob, ann.userID, {}, QStringLiteral("m61"), QStringLiteral("b-61"));
        QVERIFY(world->waitUntil([&] { return pagedHolds(world->direct(bob), QStringLiteral("b-61")); }));

        ThreadBook &book = home.account().threads();
        if (action == QLatin1String("clear"))
            book.clearedOnServer(directConversationID(ann.userID, bob.userID));
        else
            book.drop(action.mid(5));
        world->server.releasePath(kPagedPullPath);
        QVERIFY(world->waitUntil([&] { return paged->done; }));

        for (const QString &id : present)
            QVERIFY2(pagedHolds(world->direct(bob), id), qPrintable(id));
        for (const QString &id : gone)
            QVERIFY2(!pagedHolds(world->direct(bob), id), qPrintable(id));
    }
};

ZINDLE_TEST(TestPagedDeletes)
#include "tst_paged_deletes.moc"
