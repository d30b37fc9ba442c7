// Sequence numbers per conversation, pulls, read cursors, revocation and removal as the
// IM API reports them, and the state kept across a restart with a data folder.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace dstest;

class TestDevServerHistory : public ServiceTest {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(fresh(3));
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
        // The peer's link hears of it as the real server tells it: a 2101 notification of
        // its own in the notification map of an "n_" conversation, with a fresh client
        // message ID, the revoked ID only in its detail.
        const QString notices = QStringLiteral("n_") + si(alice, bob).mid(3);
        const auto pushFrame = bobLink.waitReq(2001);
        QVERIFY(pushFrame);
        const QList<PushedMsg> pushed = readPush(frameData(*pushFrame));
        QCOMPARE(pushed.size(), 1);
        QVERIFY(pushed[0].notification);
        QCOMPARE(pushed[0].conversationID, notices);
        QCOMPARE(pushed[0].value(11), quint64(2101));
        QVERIFY(!pushed[0].text(4).isEmpty());
        QVERIFY(pushed[0].text(4) != QStringLiteral("cm-oops"));
        QCOMPARE(pushed[0].value(14), quint64(1)); // its own seq in the notification conversation
        const json::object tips = detailOf(pushed[0].text(12).toUtf8());
        QCOMPARE(text(tips, "clientMsgID"), QStringLiteral("cm-oops"));
        QCOMPARE(text(tips, "revokerUserID"), alice.userID);
        QCOMPARE(text(tips, "conversationID"), si(alice, bob));
        QCOMPARE(num(tips.at("seq")), 1);
        QCOMPARE(num(tips.at("sesstionType")), 1); // the protocol's own spelling
        QVERIFY(num(tips.at("revokeTime")) > 0);
        QCOMPARE(tips.at("isAdminRevoke").as_bool(), false);
        // The original is not pushed again.
        QVERIFY(!bobLink.waitReq(2001, 200, bobLink.frames.size()));

        // A pull of the notification conversation shows the same notification.
        const Reply r = pullReply(bob, notices, 1, 1, 1);
        QCOMPARE(r.errCode(), 0);
        const json::object data = r.data();
        QVERIFY(!data.at("msgs").as_object().contains(notices.toStdString()));
        const json::array &list =
            data.at("notificationMsgs").as_object().at(notices.toStdString()).as_object().at("Msgs").as_array();
        QCOMPARE(list.size(), size_t(1));
        const json::object &n = list[0].as_object();
        QCOMPARE(num(n.at("contentType")), 2101);
        QCOMPARE(text(n, "clientMsgID"), pushed[0].text(4));
        QCOMPARE(text(detailOf(QByteArray::fromBase64(text(n, "content").toLatin1())), "clientMsgID"),
                 QStringLiteral("cm-oops"));
    }

    // One pull takes at most 1,000 ranges, as the IM server does.
    void pullRangeLimit_data()
    {
        QTest::addColumn<int>("ranges");
        QTest::addColumn<int>("errCode");
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("at the limit") << 1000 << 0;
        QTest::newRow("one over") << 1001 << 1001;
    }
    void pullRangeLimit()
    {
        QFETCH(int, ranges);
        QFETCH(int, errCode);
        QVERIFY(send(bob.userID, QStringLiteral("one")));
        json::array list;
        for (int i = 0; i < ranges; ++i)
            list.push_back(json::object{{"conversationID", jstr(si(alice, bob))}, {"begin", 1}, {"end", 1}, {"num", 1}});
        const Reply r = h->call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                                {{"userID", jstr(alice.userID)}, {"seqRanges", std::move(list)}, {"order", 0}}, alice.token);
        QCOMPARE(r.errCode(), errCode);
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
        // The clearing user's devices hear of it as a conversation notice.
        const auto told = aliceLink->waitFor([](const json::object &f) {
            if (num(f.at("reqIdentifier")) != 2001)
                return false;
            for (const PushedMsg &m : readPush(frameData(f)))
                if (m.notification && m.value(11) == 1703)
                    return true;
            return false;
        });
        QVERIFY(told);
        QVERIFY(send(bob.userID, QStringLiteral("three")));
        const QList<json::object> after = pull(alice, si(alice, bob), 1, 3, 3);
        QCOMPARE(after.size(), 1);
        QCOMPARE(content(after[0]), QStringLiteral("three"));
    }

    void queuedForAnOfflineUser()
    {
        const Reply r = h->call(QStringLiteral("/_test/queue"), {{"sendID", jstr(bob.userID)},
                                                                 {"recvID", jstr(carol.userID)},
                                                                 {"count", 5},
                                                                 {"prefix", "away"}});
        QCOMPARE(r.errCode(), 0);
        QCOMPARE(num(r.data().at("stored")), 5);
        const QList<json::object> got = pull(carol, si(bob, carol), 1, 5, 5);
        QCOMPARE(got.size(), 5);
        QCOMPARE(content(got[0]), QStringLiteral("away 1"));
        QCOMPARE(content(got[4]), QStringLiteral("away 5"));
        QCOMPARE(text(got[4], "clientMsgID"), QStringLiteral("away-5"));
        QVERIFY(h->call(QStringLiteral("/_test/queue"), {{"sendID", jstr(bob.userID)},
                                                         {"recvID", jstr(carol.userID)},
                                                         {"count", 0}}).errCode() != 0);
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

        // Asked for by ID, only those conversations come back; none asked: all of the
        // user's; a conversation of others is refused.
        QVERIFY(send(carol.userID, QStringLiteral("three")));
        const auto asked = [&](const Account &who, const QStringList &ids) {
            json::array list;
            for (const QString &id : ids)
                list.push_back(jstr(id));
            return h->call(QStringLiteral("/api/msg/get_conversations_has_read_and_max_seq"),
                           {{"userID", jstr(who.userID)}, {"conversationIDs", std::move(list)}}, who.token);
        };
        const json::object only = asked(alice, {si(alice, carol)}).data().at("seqs").as_object();
        QCOMPARE(only.size(), size_t(1));
        QCOMPARE(num(only.at(si(alice, carol).toStdString()).as_object().at("maxSeq")), 1);
        const json::object all = asked(alice, {}).data().at("seqs").as_object();
        QVERIFY(all.contains(si(alice, bob).toStdString()) && all.contains(si(alice, carol).toStdString()));
        QVERIFY(asked(bob, {si(alice, carol)}).errCode() != 0);
    }

    // The data folder holds the token-signing secret: every file in it is the owner's
    // alone. A message is committed before its acknowledgement leaves, so another reader
    // of the database (or the next start after a kill) sees every acknowledged message.
    void dataFolderIsPrivateAndAcknowledgedMessagesAreCommitted()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        devserver::Options o;
        o.dataDir = dir.path();
        Harness server(o);
        QVERIFY(server.port);
        const Account ann = server.account(QStringLiteral("ann"));
        const Account ben = server.account(QStringLiteral("ben"));
        Link link;
        QVERIFY(link.open(server.dialUrl(ann)));
        for (int i = 0; i < 20; ++i) {
            const auto ack = sendMessage(link, OutMsg{ann.userID, ben.userID, {}, QStringLiteral("cm-%1").arg(i),
                                                      QStringLiteral("kept %1").arg(i)});
            QVERIFY(ack);
            QCOMPARE(num(ack->at("errCode")), 0);
            // Read at once through a connection of our own, before the service's next turn.
            QCOMPARE(storedMessages(dir.path()), i + 1);
        }
        const QDir folder(dir.path());
        QCOMPARE(QFile(dir.path()).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList files = folder.entryList(QDir::Files);
        QVERIFY(files.contains(QStringLiteral("devserver.sqlite-wal")));
        QVERIFY(files.contains(QStringLiteral("devserver.sqlite-shm")));
        for (const QString &name : files)
            QCOMPARE(QFile(folder.filePath(name)).permissions() & QFile::Permissions(0x7077),
                     QFile::ReadOwner | QFile::WriteOwner);
    }

    void stateSurvivesRestart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString aliceID;
        QString token;
        qint64 directBefore = 0; // the messages of the demo's Alice–Bob chat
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
            const QString bobID = first.server.userIdOf(QStringLiteral("bob@zindle.example"));
            directBefore = num(r.data().at("maxSeqs").as_object().at(si(aliceID, bobID).toStdString()));
            QVERIFY(directBefore >= 3);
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
        QCOMPARE(num(r.data().at("maxSeqs").as_object().at(si(aliceID, bobID).toStdString())), directBefore);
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
    // Messages committed to the database of a data folder, read through a connection of
    // our own.
    static int storedMessages(const QString &dir)
    {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            db.setDatabaseName(QDir(dir).filePath(QStringLiteral("devserver.sqlite")));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM messages")) && q.next())
                    count = q.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        return count;
    }
    Reply revoke(const Account &who, const QString &conv, qint64 seq)
    {
        return h->call(QStringLiteral("/api/msg/revoke_msg"),
                       {{"userID", jstr(who.userID)}, {"conversationID", jstr(conv)}, {"seq", seq}}, who.token);
    }
    // The tips inside a notification content {"detail": "<JSON text>"}.
    static json::object detailOf(const QByteArray &content)
    {
        const auto v = devserver::parseJson(content);
        if (!v || !v->is_object())
            return {};
        const auto d = devserver::parseJson(text(v->get_object(), "detail").toUtf8());
        return d && d->is_object() ? d->get_object() : json::object{};
    }
    static QString content(const json::object &m)
    {
        const QByteArray raw = QByteArray::fromBase64(text(m, "content").toLatin1());
        const auto v = devserver::parseJson(raw);
        if (v && v->is_object() && v->get_object().contains("content"))
            return text(v->get_object(), "content");
        return QString::fromUtf8(raw);
    }

    std::unique_ptr<Link> aliceLink;
    int m_counter = 0;
};

ZINDLE_TEST(TestDevServerHistory)
#include "tst_devserver_history.moc"
