// Deleting many messages for me at once: the group owner's selection of her own and
// others' messages leaves in one request, and none of it is left in her chat or in her
// server history.

#include "home_fixture.h"
#include "run_task.h"
#include "test_main.h"
#include "home/home_page_state.h"
#include "home/message_actions.h"
#include "services/social_api.h"
#include "threads/thread.h"

#include <QTest>

using namespace mv;
using hometest::Account;
using hometest::HomeWorld;

// Two accounts share a group in a test world, and the deletion runs through the real
// MessageActions with only its dialog replaced. The test waits until all six messages have
// sequences in Alice's thread, deletes them, and then looks in three places: the requests counted
// by the server, her open thread, and the history each account pulls with its own session.
class TestMessageDeleteMany : public QObject {
    Q_OBJECT
private slots:
    void ownerDeletesForHerself()
    {
        HomeWorld world;
        const Account alice = world.account("alice");
        const Account bob = world.account("bob");
        const QString gid = world.group("g", {alice, bob});
        HomePageState &a = world.signIn(alice);
        QStringList ids;
        // Even turns send from Alice and odd ones from Bob, three each, so the selection mixes
        // both authors.
        for (int i = 0; i < 6; ++i)
            ids << (i % 2 ? world.sendToGroup(bob, gid, "from bob") : world.sendToGroup(alice, gid, "from alice"))
                       .clientMsgID();
        const QString key = threadKeyOf(gid, true);
        QList<TextMessage> chosen;
        QVERIFY(world.waitUntil([&] {
            // The predicate runs repeatedly, so the list must start empty each time or messages
            // would pile up across tries.
            chosen.clear();
            const ThreadPtr *t = a.threads().find(key);
            if (t)
                for (const auto &m : (*t)->messages)
                    if (ids.contains(m.clientMsgID()) && m.seq() > 0)
                        chosen << m;
            return chosen.size() == ids.size();
        }));
        a.openThread(*a.threads().find(key));
        MessageActions::Port port;
        // The default choice stands for confirming the dialog with no extra option ticked.
        port.askDelete = [](QString, std::optional<QString>, std::optional<QString>)
            -> QCoro::Task<std::optional<DeleteMessagesChoice>> { co_return DeleteMessagesChoice{}; };
        a.messageActions().setPort(port);
        // Recording starts after the sends, just before the deletion whose requests are counted.
        world.server.recordRequests(true);
        const auto done = zt::launch(a.messageActions().deleteMessages(chosen));
        QVERIFY(world.waitUntil([&] { return done->done; }));

        QCOMPARE(world.server.requestCount(QStringLiteral("/api/msg/delete_msgs")), 1);
        QCOMPARE(world.server.requestCount(QStringLiteral("/api/msg/revoke_msg")), 0);
        for (const auto &m : (*a.threads().find(key))->messages)
            QVERIFY2(!ids.contains(m.clientMsgID()), qPrintable(m.clientMsgID()));
        SocialApi api(alice.session);
        const auto history = zt::launch(api.pullSeqRange(QStringLiteral("sg_") + gid, 1, 200));
        QVERIFY(world.waitUntil([&] { return history->done; }));
        QVERIFY(history->value.has_value());
        // A deleted message may still come back in the range, but then it carries a local status;
        // only one without a status counts as left.
        for (const auto &m : *history->value)
            QVERIFY2(!ids.contains(m.clientMsgID()) || !m.localStatus().isEmpty(), qPrintable(m.clientMsgID()));
        // Bob keeps his view: nothing was deleted for him.
        SocialApi bobs(bob.session);
        const auto his = zt::launch(bobs.pullSeqRange(QStringLiteral("sg_") + gid, 1, 200));
        QVERIFY(world.waitUntil([&] { return his->done; }));
        int kept = 0;
        // Each match adds 1, so all six must be there, Alice's as well as Bob's own.
        for (const auto &m : *his->value)
            kept += ids.contains(m.clientMsgID()) && m.localStatus().isEmpty();
        QCOMPARE(kept, int(ids.size()));
    }
};

ZINDLE_TEST(TestMessageDeleteMany)
#include "tst_message_delete_many.moc"
