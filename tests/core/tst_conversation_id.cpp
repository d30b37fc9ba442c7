// Conversation IDs: built in the server's order, and read back to the peer even when
// user IDs contain "_".

#include "test_main.h"

#include "core/conversation_id.h"

#include <QTest>

using namespace mv;

class TestConversationID : public QObject {
    Q_OBJECT
private slots:
    void build()
    {
        QCOMPARE(directConversationID(QStringLiteral("b"), QStringLiteral("a")), QStringLiteral("si_a_b"));
        QCOMPARE(directConversationID(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("si_a_b"));
        QCOMPARE(conversationOf(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("g1")), QStringLiteral("sg_g1"));
        QCOMPARE(groupOfConversation(QStringLiteral("sg_g_1")), QStringLiteral("g_1"));
        QCOMPARE(groupOfConversation(QStringLiteral("si_a_b")), QString());
    }

    void peer_data()
    {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("peer");
        QTest::newRow("plain, me first") << "si_100_200" << "100" << "200";
        QTest::newRow("plain, me second") << "si_100_200" << "200" << "100";
        QTest::newRow("peer with _ sorting before me") << "si_0_x_5" << "5" << "0_x";
        QTest::newRow("peer with _ sorting after me") << "si_1_z_9" << "1" << "z_9";
        QTest::newRow("me with _") << "si_a_b_c" << "a_b" << "c";
        QTest::newRow("saved messages") << "si_me_me" << "me" << "me";
        QTest::newRow("not mine: first segment") << "si_p_q" << "r" << "p";
        QTest::newRow("group") << "sg_123" << "me" << "";
        QTest::newRow("notification") << "n_abc" << "me" << "";
    }

    void peer()
    {
        QFETCH(QString, conversation);
        QFETCH(QString, me);
        QFETCH(QString, peer);
        QCOMPARE(peerOfConversation(conversation, me), peer);
        if (!peer.isEmpty() && peer != me && conversation != QLatin1String("si_p_q"))
            QCOMPARE(directConversationID(me, peer), conversation);
    }
};

ZINDLE_TEST(TestConversationID)
#include "tst_conversation_id.moc"
