// Sequence numbers per conversation, pulls, read cursors, revocation and removal as the
// IM API reports them, and the state kept across a restart with a data folder.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace dstest;

class TestDevServerHistory : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        h = std::make_unique<Harness>();
        QVERIFY(h->port != 0);
        alice = h->account(QStringLiteral("alice"));
        bob = h->account(QStringLiteral("bob"));
        carol = h->account(QStringLiteral("carol"));
        aliceLink = std::make_unique<Link>();
        QVERIFY(aliceLink->open(h->dialUrl(alice)));
    }
    void cleanup()
    {
        aliceLink.reset();
        h.reset();
    }

    void sequencesPerConversation()
    {
        for (int i = 1; i <= 3; ++i)
            QVERIFY(send(bob.userID, QStringLiteral("to bob %1").arg(i)));
        QVERIFY(send(carol.userID, QStringLiteral("to carol")));
        const QString groupID = h->server.addGroup(QStringLiteral("g"), {alice.userID, bob.userID});
        QVERIFY(sendToGroup(groupID, QStringLiteral("hello group")));

        const json::object maxSeqs = newest(alice).at("maxSeqs").as_object();
        QCOMPARE(num(maxSeqs.at(si(alice, bob).toStdString())), 3);
        QCOMPARE(num(maxSeqs.at(si(alice, carol).toStdString())), 1);
        QCOMPARE(num(maxSeqs.at(("sg_" + groupID).toStdString())), 1);
        // Notification conversations are listed too (the group-created notice).
        QVERIFY(maxSeqs.contains(("n_" + groupID).toStdString()));
        // Bob does not see Alice's chat with Carol.
        QVERIFY(!newest(bob).at("maxSeqs").as_object().contains(si(alice, carol).toStdString()));

        const QList<json::object> msgs = pull(alice, si(alice, bob), 1, 3, 10);
        QCOMPARE(msgs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(num(msgs[i].at("seq")), i + 1);
            QCOMPARE(content(msgs[i]), QStringLiteral("to bob %1").arg(i + 1));
            QCOMPARE(text(msgs[i], "sendID"), alice.userID);
            QCOMPARE(num(msgs[i].at("status")), 2);
            QVERIFY(!text(msgs[i], "serverMsgID").isEmpty());
        }
    }

    void pullRanges_data()
    {
        QTest::addColumn<qint64>("begin");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("num");
        QTest::addColumn<QList<qint64>>("seqs");
        QTest::newRow("whole") << qint64(1) << qint64(5) << qint64(5) << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("wider than num gives the last num") << qint64(1) << qint64(5) << qint64(2) << QList<qint64>{4, 5};
        QTest::newRow("past the newest") << qint64(4) << qint64(50) << qint64(50) << QList<qint64>{4, 5};
        QTest::newRow("wide and past the newest") << qint64(1) << qint64(100) << qint64(3) << QList<qint64>{3, 4, 5};
        QTest::newRow("one") << qint64(3) << qint64(3) << qint64(1) << QList<qint64>{3};
        QTest::newRow("from zero") << qint64(0) << qint64(2) << qint64(50) << QList<qint64>{1, 2};
        QTest::newRow("beyond") << qint64(6) << qint64(9) << qint64(4) << QList<qint64>{};
    }
    void pullRanges()
    {
        QFETCH(qint64, begin);
        QFETCH(qint64, end);
        QFETCH(qint64, num);
        QFETCH(QList<qint64>, seqs);
        for (int i = 1; i <= 5; ++i)
            QVERIFY(send(bob.userID, QString::number(i)));
        QList<qint64> got;
        for (const json::object &m : pull(alice, si(alice, bob), begin, end, num))
            got.append(dstest::num(m.at("seq")));
        QCOMPARE(got, seqs);
    }

    void pullOfSomeoneElsesConversation()
    {
        QVERIFY(send(bob.userID, QStringLiteral("private")));
        const Reply r = pullReply(carol, si(alice, bob), 1, 1, 1);
        QCOMPARE(r.errCode(), 1002);
        // Nor a group the user is not in.
        const QString groupID = h->server.addGroup(QStringLiteral("g"), {alice.userID, bob.userID});
        QCOMPARE(pullReply(carol, "sg_" + groupID, 1, 1, 1).errCode(), 1002);
    }

    void revokedComesBackAs2101()
    {
        QVERIFY(send(bob.userID, QStringLiteral("oops"), QStringLiteral("cm-oops")));
        QVERIFY(send(bob.userID, QStringLiteral("fine")));
        Link bobLink;
        QVERIFY(bobLink.open(h->dialUrl(bob)));
        // Only the sender may revoke in a direct chat.
        QCOMPARE(revoke(bob, si(alice, bob), 1).errCode(), 1002);
        QCOMPARE(revoke(alice, si(alice, bob), 1).errCode(), 0);
        QCOMPARE(revoke(alice, si(alice, bob), 1).errCode(), 1404);
        QCOMPARE(revoke(alice, si(alice, bob), 9).errCode(), 1004);
        for (const Account &who : {alice, bob}) {
            const QList<json::object> msgs = pull(who, si(alice, bob), 1, 2, 2);
            QCOMPARE(msgs.size(), 2);
            QCOMPARE(num(msgs[0].at("contentType")), 2101);
            QCOMPARE(text(msgs[0], "clientMsgID"), QStringLiteral("cm-oops"));
            QCOMPARE(num(msgs[0].at("seq")), 1);
            QVERIFY(!content(msgs[0]).contains(QLatin1String("oops\""))); // the text is gone
            QCOMPARE(num(msgs[1].at("contentType")), 101);
        }
        // The peer's link hears of it: a 2101 record under the original client message ID.
        const auto pushFrame = bobLink.waitReq(2001);
        QVERIFY(pushFrame);
        const QList<PushedMsg> pushed = readPush(frameData(*pushFrame));
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed[0].value(11), quint64(2101));
        QCOMPARE(pushed[0].text(4), QStringLiteral("cm-oops"));
    }

    void deletedForMeHasStatus4()
    {
        QVERIFY(send(bob.userID, QStringLiteral("one"), QStringLiteral("cm-1")));
        QVERIFY(send(bob.userID, QStringLiteral("two"), QStringLiteral("cm-2")));
        QCOMPARE(h->call(QStringLiteral("/api/msg/delete_msgs"),
                         {{"userID", jstr(alice.userID)}, {"conversationID", jstr(si(alice, bob))}, {"seqs", json::array{1}}},
                         alice.token).errCode(), 0);
        const QList<json::object> mine = pull(alice, si(alice, bob), 1, 2, 2);
        QCOMPARE(num(mine[0].at("status")), 4);
        QCOMPARE(text(mine[0], "clientMsgID"), QStringLiteral("cm-1"));
        QCOMPARE(text(mine[0], "content"), QString()); // nothing of it is given out
        QCOMPARE(num(mine[1].at("status")), 2);
        // Bob still has it.
        const QList<json::object> his = pull(bob, si(alice, bob), 1, 2, 2);
        QCOMPARE(num(his[0].at("status")), 2);
        QCOMPARE(content(his[0]), QStringLiteral("one"));
        QCOMPARE(h->call(QStringLiteral("/api/msg/delete_msgs"),
                         {{"userID", jstr(alice.userID)}, {"conversationID", jstr(si(alice, bob))}, {"seqs", json::array{}}},
                         alice.token).errCode(), 1001);
    }

    void clearedForMeOnly()
    {
        QVERIFY(send(bob.userID, QStringLiteral("one")));
        QVERIFY(send(bob.userID, QStringLiteral("two")));
        QCOMPARE(h->call(QStringLiteral("/api/msg/clear_conversation_msg"),
                         {{"userID", jstr(alice.userID)}, {"conversationIDs", json::array{jstr(si(alice, bob))}}},
                         alice.token).errCode(), 0);
        QCOMPARE(pull(alice, si(alice, bob), 1, 2, 2).size(), 0);
        QCOMPARE(pull(bob, si(alice, bob), 1, 2, 2).size(), 2);
        QVERIFY(send(bob.userID, QStringLiteral("three")));
        const QList<json::object> after = pull(alice, si(alice, bob), 1, 3, 3);
        QCOMPARE(after.size(), 1);
        QCOMPARE(content(after[0]), QStringLiteral("three"));
    }

    void readCursors()
    {
        QVERIFY(send(bob.userID, QStringLiteral("one")));
        QVERIFY(send(bob.userID, QStringLiteral("two")));
        const auto cursor = [&](const Account &who) {
            const Reply r = h->call(QStringLiteral("/api/msg/get_conversations_has_read_and_max_seq"),
                                    {{"userID", jstr(who.userID)}}, who.token);
            return r.data().at("seqs").as_object().at(si(alice, bob).toStdString()).as_object();
        };
        // The sender has read what they sent; the receiver nothing yet.
        QCOMPARE(num(cursor(alice).at("hasReadSeq")), 2);
        QCOMPARE(num(cursor(bob).at("hasReadSeq")), 0);
        QCOMPARE(num(cursor(bob).at("maxSeq")), 2);
        const auto mark = [&](qint64 seq) {
            return h->call(QStringLiteral("/api/msg/mark_conversation_as_read"),
                           {{"userID", jstr(bob.userID)}, {"conversationID", jstr(si(alice, bob))},
                            {"seqs", json::array{seq}}, {"hasReadSeq", seq}},
                           bob.token);
        };
        QCOMPARE(mark(1).errCode(), 0);
        QCOMPARE(num(cursor(bob).at("hasReadSeq")), 1);
        QCOMPARE(mark(3).errCode(), 1001); // above the newest seq
        QCOMPARE(num(cursor(bob).at("hasReadSeq")), 1);
        QVERIFY(pull(alice, si(alice, bob), 1, 1, 1).at(0).at("isRead").as_bool());
    }

    void stateSurvivesRestart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString aliceID;
        QString token;
        {
            devserver::Options o;
            o.dataDir = dir.path();
            o.demo = true;
            Harness first(o);
            QVERIFY(first.port);
            aliceID = first.server.userIdOf(QStringLiteral("alice@zindle.example"));
            QVERIFY(!aliceID.isEmpty());
            token = first.server.issueToken(aliceID);
            const Reply r = first.call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(aliceID)}}, token);
            QVERIFY(r.data().at("maxSeqs").as_object().size() >= 4);
        }
        devserver::Options o;
        o.dataDir = dir.path();
        o.demo = true;
        Harness second(o);
        QVERIFY(second.port);
        QCOMPARE(second.server.userIdOf(QStringLiteral("alice@zindle.example")), aliceID);
        // Tokens, accounts, friendships and history are all still there, once.
        const Reply r = second.call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(aliceID)}}, token);
        QCOMPARE(r.errCode(), 0);
        const QString bobID = second.server.userIdOf(QStringLiteral("bob@zindle.example"));
        QCOMPARE(num(r.data().at("maxSeqs").as_object().at(si(aliceID, bobID).toStdString())), 3);
        const Reply friends = second.call(QStringLiteral("/api/friend/get_friend_list"),
                                          {{"userID", jstr(aliceID)}, {"pagination", json::object{{"pageNumber", 1}, {"showNumber", 100}}}},
                                          token);
        QCOMPARE(num(friends.data().at("total")), 2);
        second.server.markDeviceKnown(aliceID, QStringLiteral("dev"));
        const Reply login = second.call(QStringLiteral("/chat/account/login"),
                                        {{"email", "alice@zindle.example"}, {"password", "Alice-demo-1"}, {"platform", 5}},
                                        {}, {{"X-Mv-Device", "dev"}});
        QCOMPARE(login.errCode(), 0);
    }

private:
    static QString si(const Account &a, const Account &b) { return si(a.userID, b.userID); }
    static QString si(const QString &a, const QString &b)
    {
        return QStringLiteral("si_") + (a < b ? a + QLatin1Char('_') + b : b + QLatin1Char('_') + a);
    }

    bool send(const QString &to, const QString &body, QString clientMsgID = {})
    {
        if (clientMsgID.isEmpty())
            clientMsgID = QStringLiteral("cm-%1").arg(++m_counter);
        const auto ack = sendMessage(*aliceLink, OutMsg{alice.userID, to, {}, clientMsgID, body});
        return ack && num(ack->at("errCode")) == 0;
    }
    bool sendToGroup(const QString &groupID, const QString &body)
    {
        const auto ack = sendMessage(*aliceLink, OutMsg{alice.userID, {}, groupID, QStringLiteral("cm-g%1").arg(++m_counter), body});
        return ack && num(ack->at("errCode")) == 0;
    }
    json::object newest(const Account &who)
    {
        return h->call(QStringLiteral("/api/msg/newest_seq"), {{"userID", jstr(who.userID)}}, who.token).data();
    }
    Reply pullReply(const Account &who, const QString &conv, qint64 begin, qint64 end, qint64 count)
    {
        const json::object range{{"conversationID", jstr(conv)}, {"begin", begin}, {"end", end}, {"num", count}};
        return h->call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                       {{"userID", jstr(who.userID)}, {"seqRanges", json::array{range}}, {"order", 0}}, who.token);
    }
    QList<json::object> pull(const Account &who, const QString &conv, qint64 begin, qint64 end, qint64 count)
    {
        const Reply r = pullReply(who, conv, begin, end, count);
        QList<json::object> out;
        const json::object data = r.data();
        const json::value *msgs = data.if_contains("msgs");
        if (!msgs || !msgs->is_object())
            return out;
        const json::value *entry = msgs->get_object().if_contains(conv.toStdString());
        if (!entry)
            return out;
        for (const json::value &m : entry->as_object().at("Msgs").as_array())
            out.append(m.as_object());
        return out;
    }
    Reply revoke(const Account &who, const QString &conv, qint64 seq)
    {
        return h->call(QStringLiteral("/api/msg/revoke_msg"),
                       {{"userID", jstr(who.userID)}, {"conversationID", jstr(conv)}, {"seq", seq}}, who.token);
    }
    static QString content(const json::object &m)
    {
        const QByteArray raw = QByteArray::fromBase64(text(m, "content").toLatin1());
        const auto v = devserver::parseJson(raw);
        if (v && v->is_object() && v->get_object().contains("content"))
            return text(v->get_object(), "content");
        return QString::fromUtf8(raw);
    }

    std::unique_ptr<Harness> h;
    Account alice;
    Account bob;
    Account carol;
    std::unique_ptr<Link> aliceLink;
    int m_counter = 0;
};

ZINDLE_TEST(TestDevServerHistory)
#include "tst_devserver_history.moc"
