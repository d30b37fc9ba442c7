// The service as a stock OpenIM client meets it: a small client that dials and frames its
// requests the way the stock JavaScript client does (isMsgResp, no token in the frames),
// asks for the read and newest seqs right after connecting and keeps its link, pulls by
// range and by seq list, reads last messages, signs out; the version and ID-hash sync of
// friends and joined groups; the real server's error names on the wire.

#include "test_main.h"

#include "devserver_fixture.h"

#include <QCryptographicHash>
#include <QTest>

using namespace dstest;

namespace {

// What the stock client sends in its dial: every parameter it names, isMsgResp=true.
QString stockDialUrl(const Harness &h, const Account &a)
{
    return h.server.gatewayUrl()
           + QStringLiteral("?sendID=%1&token=%2&platformID=5&operationID=op-dial&isBackground=false&isMsgResp=true"
                            "&sdkType=js")
                 .arg(a.userID, a.token);
}

// The reply record's map entries {1: key, 2: value} of one field.
QList<std::pair<QString, QByteArray>> mapEntries(const QByteArray &record, int field)
{
    QList<std::pair<QString, QByteArray>> out;
    for (const Field &f : readFields(record)) {
        if (f.number != field || f.type != 2)
            continue;
        const QList<Field> entry = readFields(f.bytes);
        out.append({QString::fromUtf8(fieldBytes(entry, 1)), fieldBytes(entry, 2)});
    }
    return out;
}

QByteArray entryOf(const QByteArray &record, int field, const QString &key)
{
    for (const auto &[k, v] : mapEntries(record, field)) {
        if (k == key)
            return v;
    }
    return {};
}

// The seqs of the message records in a pulled-messages record {1: repeated record}.
QList<quint64> seqsOf(const QByteArray &pulled)
{
    QList<quint64> out;
    for (const Field &f : readFields(pulled)) {
        if (f.number == 1 && f.type == 2)
            out.append(fieldValue(readFields(f.bytes), 14));
    }
    return out;
}

QByteArray packedSeqs(const QList<quint64> &seqs)
{
    QByteArray run;
    for (quint64 s : seqs)
        run += varint(s);
    return pbBytes(3, run);
}

QByteArray unpackedSeqs(const QList<quint64> &seqs)
{
    QByteArray out;
    for (quint64 s : seqs)
        out += varint(3 << 3) + varint(s);
    return out;
}

// The first 8 bytes, big-endian, of the MD5 of the IDs written as a JSON array.
quint64 expectedIdHash(const QStringList &ids)
{
    const QByteArray json = "[\"" + ids.join(QStringLiteral("\",\"")).toUtf8() + "\"]";
    const QByteArray sum = QCryptographicHash::hash(json, QCryptographicHash::Md5);
    quint64 out = 0;
    for (int i = 0; i < 8; ++i)
        out = out << 8 | quint8(sum[i]);
    return out;
}

// The IDs of a reply list: texts as they are; of objects, the key's text ("friendUser":
// the friend's user ID).
QStringList idsOf(const json::value &list, const char *key)
{
    QStringList out;
    for (const json::value &v : list.as_array()) {
        if (v.is_string())
            out << qstr(v.get_string());
        else if (std::string_view(key) == "friendUser")
            out << text(v.as_object().at("friendUser").as_object(), "userID");
        else
            out << text(v.as_object(), key);
    }
    return out;
}

} // namespace

// A gateway link framed the way the stock client frames it.
class StockLink {
public:
    // Dials and reads the dial's outcome, the first text frame.
    bool open(const Harness &h, const Account &a)
    {
        me = a.userID;
        QObject::connect(&link.ws, &QWebSocket::textMessageReceived, &link.ws,
                         [this](const QString &t) { texts << t; });
        if (!link.open(stockDialUrl(h, a)) || !QTest::qWaitFor([this] { return !texts.isEmpty(); }, 5'000))
            return false;
        const auto answer = devserver::parseJson(texts.first().toUtf8());
        return answer && answer->is_object() && num(answer->as_object().at("errCode")) == 0;
    }

    // One request and its answer (matched by msgIncr); none when the link closed first.
    std::optional<json::object> request(int req, const QByteArray &data, const QString &sendID = {})
    {
        const QString incr = QStringLiteral("sdk-%1").arg(++counter);
        const qsizetype from = link.frames.size();
        link.send(json::object{{"reqIdentifier", req},
                               {"msgIncr", jstr(incr)},
                               {"sendID", jstr(sendID.isEmpty() ? me : sendID)},
                               {"operationID", jstr(QStringLiteral("op-") + incr)},
                               {"data", jstr(QString::fromLatin1(data.toBase64()))}});
        const auto i = link.waitFor([&incr](const json::object &f) { return text(f, "msgIncr") == incr; }, 5'000,
                                    from);
        return i ? std::optional(link.frames[*i]) : std::nullopt;
    }

    // The link is still served: a keep-alive text ping gets its pong.
    bool alive()
    {
        const qsizetype before = texts.size();
        link.ws.sendTextMessage(QStringLiteral(R"({"type":"ping"})"));
        const bool answered = QTest::qWaitFor([&] { return texts.size() > before || link.closed; }, 5'000);
        return answered && !link.closed && texts.last() == QStringLiteral(R"({"type":"pong"})");
    }

    Link link;
    QStringList texts;
    QString me;
    int counter = 0;
};

class TestDevServerStockClient : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        h = std::make_unique<Harness>();
        QVERIFY(h->port != 0);
        alice = h->account(QStringLiteral("alice"));
        bob = h->account(QStringLiteral("bob"));
        carol = h->account(QStringLiteral("carol"));
        groupID = h->server.addGroup(QStringLiteral("g"), {alice.userID, bob.userID});
        // Three from bob to alice, one in the group; alice has read the first.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(h->server.postText(bob.userID, alice.userID, {}, QStringLiteral("hi %1").arg(i),
                                       QStringLiteral("b-%1").arg(i)) == i);
        QVERIFY(h->server.postText(alice.userID, {}, groupID, QStringLiteral("hello all"), QStringLiteral("a-g1")) > 0);
        QCOMPARE(h->call(QStringLiteral("/api/msg/mark_conversation_as_read"),
                         {{"userID", jstr(alice.userID)}, {"conversationID", jstr(direct())}, {"hasReadSeq", 1}},
                         alice.token)
                     .errCode(),
                 0);
    }
    void cleanup() { h.reset(); }

    // Right after connecting the stock client asks for the read and newest seqs of all
    // its conversations (1006): it is answered, and the link stays.
    void readAndNewestSeqsRightAfterConnecting()
    {
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        const auto reply = sdk.request(1006, pbText(1, alice.userID));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("reqIdentifier")), 1006);
        QCOMPARE(num(reply->at("errCode")), 0);
        QCOMPARE(text(*reply, "operationID"), QStringLiteral("op-sdk-1"));
        const QByteArray data = frameData(*reply);
        QStringList convs;
        for (const auto &[id, seqs] : mapEntries(data, 1))
            convs << id;
        QVERIFY2(convs.contains(direct()) && convs.contains(QStringLiteral("sg_") + groupID), qPrintable(convs.join(',')));
        const QList<Field> seqs = readFields(entryOf(data, 1, direct()));
        QCOMPARE(fieldValue(seqs, 1), quint64(3)); // maxSeq
        QCOMPARE(fieldValue(seqs, 2), quint64(1)); // hasReadSeq
        QVERIFY(fieldValue(seqs, 3) > 0);          // maxSeqTime
        QVERIFY(sdk.alive());
        QCOMPARE(h->server.linkCount(alice.userID), 1);

        // Named conversations: those alone.
        const auto named = sdk.request(1006, pbText(1, alice.userID) + pbText(2, QStringLiteral("sg_") + groupID));
        QVERIFY(named);
        QCOMPARE(mapEntries(frameData(*named), 1).size(), 1);
        QCOMPARE(fieldValue(readFields(entryOf(frameData(*named), 1, QStringLiteral("sg_") + groupID)), 1), quint64(1));
    }

    void pullsByRange_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<quint64>>("seqs");
        QTest::addColumn<bool>("isEnd");
        QTest::newRow("ascending, all") << 0 << 1 << 3 << 50 << QList<quint64>{1, 2, 3} << true;
        QTest::newRow("ascending, newest not reached") << 0 << 1 << 2 << 50 << QList<quint64>{1, 2} << false;
        QTest::newRow("wider than num: the last num") << 0 << 1 << 3 << 2 << QList<quint64>{2, 3} << true;
        QTest::newRow("descending, first reached") << 1 << 1 << 3 << 50 << QList<quint64>{3, 2, 1} << true;
        QTest::newRow("descending, first not reached") << 1 << 2 << 3 << 50 << QList<quint64>{3, 2} << false;
    }
    void pullsByRange()
    {
        QFETCH(int, order);
        QFETCH(int, begin);
        QFETCH(int, end);
        QFETCH(int, count);
        QFETCH(QList<quint64>, seqs);
        QFETCH(bool, isEnd);
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        const QByteArray range = pbText(1, direct()) + pbInt(2, quint64(begin)) + pbInt(3, quint64(end))
                                 + pbInt(4, quint64(count));
        const auto reply = sdk.request(1002, pbText(1, alice.userID) + pbBytes(2, range) + pbInt(3, quint64(order)));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        const QByteArray pulled = entryOf(frameData(*reply), 1, direct());
        QCOMPARE(seqsOf(pulled), seqs);
        QCOMPARE(fieldValue(readFields(pulled), 2) != 0, isEnd);
        // The records are whole messages: sender and text.
        const QList<Field> first = readFields(fieldBytes(readFields(pulled), 1));
        QCOMPARE(QString::fromUtf8(fieldBytes(first, 1)), bob.userID);
        QVERIFY(fieldBytes(first, 12).contains("hi "));
        QVERIFY(sdk.alive());
    }

    // Notifications come in their own map, as the push carries them.
    void pullsNotificationsApart()
    {
        QVERIFY(h->server.revoke(bob.userID, direct(), 3));
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        const QString notices = QStringLiteral("n_") + direct().mid(3);
        const QByteArray range = pbText(1, notices) + pbInt(2, 1) + pbInt(3, 1) + pbInt(4, 10);
        const auto reply = sdk.request(1002, pbText(1, alice.userID) + pbBytes(2, range));
        QVERIFY(reply);
        QVERIFY(entryOf(frameData(*reply), 1, notices).isEmpty());
        const QByteArray pulled = entryOf(frameData(*reply), 2, notices);
        QCOMPARE(seqsOf(pulled), QList<quint64>{1});
        const QList<Field> record = readFields(fieldBytes(readFields(pulled), 1));
        QCOMPARE(fieldValue(record, 11), quint64(2101));
        // The tips carry the real names, "sesstionType" spelt as the protocol spells it.
        const auto content = devserver::parseJson(fieldBytes(record, 12));
        QVERIFY(content && content->is_object());
        const auto tips = devserver::parseJson(text(content->as_object(), "detail").toUtf8());
        QVERIFY(tips && tips->is_object());
        QCOMPARE(text(tips->as_object(), "revokerUserID"), bob.userID);
        QCOMPARE(num(tips->as_object().at("sesstionType")), 1);
        QCOMPARE(text(tips->as_object(), "clientMsgID"), QStringLiteral("b-3"));
    }

    void pullsBySeqList_data()
    {
        QTest::addColumn<bool>("packed");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<quint64>>("asked");
        QTest::addColumn<QList<quint64>>("seqs");
        QTest::addColumn<bool>("isEnd");
        QTest::newRow("packed, ascending, newest asked") << true << 0 << QList<quint64>{1, 3} << QList<quint64>{1, 3} << true;
        QTest::newRow("unpacked, ascending") << false << 0 << QList<quint64>{1, 2} << QList<quint64>{1, 2} << false;
        QTest::newRow("descending, first asked") << true << 1 << QList<quint64>{2, 1} << QList<quint64>{2, 1} << true;
        QTest::newRow("beyond the newest: left out") << true << 0 << QList<quint64>{2, 9} << QList<quint64>{2} << true;
    }
    void pullsBySeqList()
    {
        QFETCH(bool, packed);
        QFETCH(int, order);
        QFETCH(QList<quint64>, asked);
        QFETCH(QList<quint64>, seqs);
        QFETCH(bool, isEnd);
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        const QByteArray conv = pbText(2, direct()) + (packed ? packedSeqs(asked) : unpackedSeqs(asked));
        const auto reply = sdk.request(1005, pbText(1, alice.userID) + pbBytes(2, conv) + pbInt(3, quint64(order)));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        const QByteArray pulled = entryOf(frameData(*reply), 1, direct());
        QCOMPARE(seqsOf(pulled), seqs);
        QCOMPARE(fieldValue(readFields(pulled), 2) != 0, isEnd);
        QVERIFY(sdk.alive());
    }

    // The last message of each conversation named, one the user deleted passed over, a
    // cleared conversation left out.
    void lastMessages()
    {
        QCOMPARE(h->call(QStringLiteral("/api/msg/delete_msgs"),
                         {{"userID", jstr(alice.userID)}, {"conversationID", jstr(direct())}, {"seqs", json::array{3}}},
                         alice.token)
                     .errCode(),
                 0);
        const QString bobCarol = DirectID(bob, carol);
        QVERIFY(h->server.postText(bob.userID, carol.userID, {}, QStringLiteral("x"), QStringLiteral("bc-1")) == 1);
        StockLink sdk;
        QVERIFY(sdk.open(*h, bob));
        QCOMPARE(h->call(QStringLiteral("/api/msg/clear_conversation_msg"),
                         {{"userID", jstr(bob.userID)}, {"conversationIDs", json::array{jstr(bobCarol)}}}, bob.token)
                     .errCode(),
                 0);
        auto reply = sdk.request(1007, pbText(1, bob.userID) + pbText(2, direct()) + pbText(2, bobCarol));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        QCOMPARE(mapEntries(frameData(*reply), 1).size(), 1);
        QCOMPARE(fieldValue(readFields(entryOf(frameData(*reply), 1, direct())), 14), quint64(3));

        StockLink mine;
        QVERIFY(mine.open(*h, alice));
        reply = mine.request(1007, pbText(1, alice.userID) + pbText(2, direct()));
        QVERIFY(reply);
        const QList<Field> last = readFields(entryOf(frameData(*reply), 1, direct()));
        QCOMPARE(fieldValue(last, 14), quint64(2)); // the third is deleted for alice
        QCOMPARE(QString::fromUtf8(fieldBytes(last, 4)), QStringLiteral("b-2"));
    }

    // Refusals answer with the real error name and null data and keep the link.
    void refusalsKeepTheLink_data()
    {
        QTest::addColumn<int>("req");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("errMsg");
        const QString noPermission = QStringLiteral("NoPermissionError");
        const QString args = QStringLiteral("ArgsError");
        for (int req : {1002, 1005, 1006, 1007}) {
            QTest::addRow("%d, another user's ID", req) << req << QStringLiteral("other-user") << noPermission;
            QTest::addRow("%d, a conversation not the user's", req) << req << QStringLiteral("not-mine") << noPermission;
            QTest::addRow("%d, a broken record", req) << req << QStringLiteral("broken") << args;
        }
        QTest::newRow("1002, no range") << 1002 << QStringLiteral("no-range") << args;
        QTest::newRow("1002, order 2") << 1002 << QStringLiteral("order") << args;
        QTest::newRow("1006, an unknown group") << 1006 << QStringLiteral("no-group") << QStringLiteral("GroupIDNotFoundError");
        QTest::newRow("1004, a signal") << 1004 << QStringLiteral("signal") << args;
        QTest::newRow("2004, another user's ID") << 2004 << QStringLiteral("other-user") << noPermission;
        QTest::newRow("2003, another user's ID") << 2003 << QStringLiteral("other-user") << noPermission;
    }
    void refusalsKeepTheLink()
    {
        QFETCH(int, req);
        QFETCH(QString, kind);
        QFETCH(QString, errMsg);
        StockLink sdk;
        QVERIFY(sdk.open(*h, carol));
        const QString user = kind == QLatin1String("other-user") ? alice.userID : carol.userID;
        QString conv = DirectID(carol, bob);
        if (kind == QLatin1String("not-mine"))
            conv = direct();
        else if (kind == QLatin1String("no-group"))
            conv = QStringLiteral("sg_nosuchgroup");
        QByteArray data;
        switch (req) {
        case 1002:
            data = pbText(1, user);
            if (kind != QLatin1String("no-range"))
                data += pbBytes(2, pbText(1, conv) + pbInt(2, 1) + pbInt(3, 3) + pbInt(4, 10));
            if (kind == QLatin1String("order"))
                data += pbInt(3, 2);
            break;
        case 1005:
            data = pbText(1, user) + pbBytes(2, pbText(2, conv) + packedSeqs({1}));
            break;
        case 1006:
        case 1007:
            data = pbText(1, user) + pbText(2, conv);
            break;
        case 1004:
            data = encodeOut(OutMsg{carol.userID, bob.userID, {}, QStringLiteral("t-1"), QStringLiteral("carol")});
            break;
        default:
            data = pbText(1, user) + pbInt(2, 1);
        }
        if (kind == QLatin1String("broken"))
            data = pbText(1, user) + QByteArray("\x12\x7f", 2); // a field longer than the record
        const auto reply = sdk.request(req, data);
        QVERIFY(reply);
        QCOMPARE(num(reply->at("reqIdentifier")), req);
        QCOMPARE(text(*reply, "errMsg"), errMsg);
        QVERIFY(num(reply->at("errCode")) != 0);
        QVERIFY(reply->at("data").is_null());
        QVERIFY(sdk.alive());
        QCOMPARE(h->server.linkCount(carol.userID), 1);
    }

    // The background state is answered without a record; the link stays.
    void backgroundState()
    {
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        const auto reply = sdk.request(2004, pbText(1, alice.userID) + pbInt(2, 1));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        QVERIFY(reply->at("data").is_null());
        QVERIFY(sdk.alive());
    }

    // Sign-out is answered with the empty record, then the link is closed.
    void signOutAnswersThenCloses()
    {
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        const auto reply = sdk.request(2003, pbText(1, alice.userID) + pbInt(2, 5));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        QCOMPARE(text(*reply, "data"), QString());
        QVERIFY(!reply->at("data").is_null());
        QVERIFY(sdk.link.waitClosed());
        QCOMPARE(h->server.linkCount(alice.userID), 0);
    }

    // The friend log: the first sync is full, a sync at the version held is empty, then
    // what changed comes as inserted, updated and deleted; another log ID is full again.
    void incrementalFriends()
    {
        h->server.makeFriends(alice.userID, bob.userID);
        auto r = friendsSince(alice, QString(), 0);
        QCOMPARE(r.errCode(), 0);
        json::object d = r.data();
        QVERIFY(d.at("full").as_bool());
        QCOMPARE(idsOf(d.at("insert"), "friendUser"), QStringList{bob.userID});
        const QString versionID = text(d, "versionID");
        QVERIFY(!versionID.isEmpty());
        qint64 version = num(d.at("version"));

        d = friendsSince(alice, versionID, version).data();
        QVERIFY(!d.at("full").as_bool());
        QVERIFY(d.at("insert").as_array().empty() && d.at("update").as_array().empty()
                && d.at("delete").as_array().empty());
        QCOMPARE(num(d.at("version")), version);

        h->server.makeFriends(alice.userID, carol.userID);
        QCOMPARE(h->call(QStringLiteral("/api/friend/set_friend_remark"),
                         {{"ownerUserID", jstr(alice.userID)}, {"friendUserID", jstr(bob.userID)}, {"remark", "B"}},
                         alice.token)
                     .errCode(),
                 0);
        d = friendsSince(alice, versionID, version).data();
        QVERIFY(!d.at("full").as_bool());
        QVERIFY(num(d.at("version")) > version);
        QCOMPARE(idsOf(d.at("insert"), "friendUser"), QStringList{carol.userID});
        QCOMPARE(idsOf(d.at("update"), "friendUser"), QStringList{bob.userID});
        QCOMPARE(text(d.at("update").as_array()[0].as_object(), "remark"), QStringLiteral("B"));
        version = num(d.at("version"));

        QCOMPARE(h->call(QStringLiteral("/api/friend/delete_friend"),
                         {{"ownerUserID", jstr(alice.userID)}, {"friendUserID", jstr(carol.userID)}}, alice.token)
                     .errCode(),
                 0);
        d = friendsSince(alice, versionID, version).data();
        QCOMPARE(idsOf(d.at("delete"), "userID"), QStringList{carol.userID});
        QVERIFY(d.at("insert").as_array().empty());

        d = friendsSince(alice, QStringLiteral("0123456789abcdef01234567"), version).data();
        QVERIFY(d.at("full").as_bool());
        QCOMPARE(idsOf(d.at("insert"), "friendUser"), QStringList{bob.userID});
        // Only the owner reads the log.
        QCOMPARE(h->call(QStringLiteral("/api/friend/get_incremental_friends"),
                         {{"userID", jstr(alice.userID)}, {"versionID", ""}, {"version", 0}}, bob.token)
                     .errMsg(),
                 QStringLiteral("NoPermissionError"));
    }

    // The joined-group log, as the friend log: joins, changes and leaving.
    void incrementalJoinedGroups()
    {
        const Reply first = groupsSince(bob, QString(), 0);
        QCOMPARE(first.errCode(), 0);
        auto d = first.data();
        QVERIFY(d.at("full").as_bool());
        QCOMPARE(idsOf(d.at("insert"), "groupID"), QStringList{groupID});
        const QString versionID = text(d, "versionID");
        qint64 version = num(d.at("version"));

        const QString second = h->server.addGroup(QStringLiteral("second"), {alice.userID, bob.userID});
        QCOMPARE(h->call(QStringLiteral("/api/group/set_group_info"),
                         {{"groupInfoForSet", json::object{{"groupID", jstr(groupID)}, {"groupName", "renamed"}}}},
                         alice.token)
                     .errCode(),
                 0);
        d = groupsSince(bob, versionID, version).data();
        QVERIFY(!d.at("full").as_bool());
        QCOMPARE(idsOf(d.at("insert"), "groupID"), QStringList{second});
        QCOMPARE(idsOf(d.at("update"), "groupID"), QStringList{groupID});
        QCOMPARE(text(d.at("update").as_array()[0].as_object(), "groupName"), QStringLiteral("renamed"));
        version = num(d.at("version"));

        QCOMPARE(h->call(QStringLiteral("/api/group/quit_group"),
                         {{"groupID", jstr(second)}, {"userID", jstr(bob.userID)}}, bob.token)
                     .errCode(),
                 0);
        d = groupsSince(bob, versionID, version).data();
        QCOMPARE(idsOf(d.at("delete"), "groupID"), QStringList{second});
        QVERIFY(d.at("insert").as_array().empty());
    }

    // Full ID lists, in ascending order, and none when the client's hash already matches.
    void fullIdLists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("listKey");
        QTest::newRow("friends") << QStringLiteral("/api/friend/get_full_friend_user_ids") << QStringLiteral("userIDs");
        QTest::newRow("joined groups") << QStringLiteral("/api/group/get_full_join_group_ids")
                                       << QStringLiteral("groupIDs");
    }
    void fullIdLists()
    {
        QFETCH(QString, path);
        QFETCH(QString, listKey);
        h->server.makeFriends(alice.userID, bob.userID);
        h->server.makeFriends(alice.userID, carol.userID);
        h->server.addGroup(QStringLiteral("second"), {alice.userID, carol.userID});
        QStringList expected;
        if (listKey == QLatin1String("userIDs")) {
            expected = {bob.userID, carol.userID};
        } else {
            const Reply joined = h->call(QStringLiteral("/api/group/get_joined_group_list"),
                                         {{"fromUserID", jstr(alice.userID)},
                                          {"pagination", json::object{{"pageNumber", 1}, {"showNumber", 100}}}},
                                         alice.token);
            expected = idsOf(joined.data().at("groups"), "groupID");
        }
        std::sort(expected.begin(), expected.end());
        QCOMPARE(expected.size(), 2);
        const std::string key = listKey.toStdString();

        Reply r = h->call(path, {{"userID", jstr(alice.userID)}, {"idHash", 0}}, alice.token);
        QCOMPARE(r.errCode(), 0);
        QCOMPARE(idsOf(r.data().at(key), ""), expected);
        QVERIFY(!r.data().at("equal").as_bool());
        QVERIFY(!text(r.data(), "versionID").isEmpty());

        r = h->call(path, {{"userID", jstr(alice.userID)}, {"idHash", expectedIdHash(expected)}}, alice.token);
        QCOMPARE(r.errCode(), 0);
        QVERIFY(r.data().at("equal").as_bool());
        QVERIFY(r.data().at(key).as_array().empty());

        QCOMPARE(h->call(path, {{"userID", jstr(alice.userID)}}, bob.token).errMsg(), QStringLiteral("NoPermissionError"));
    }

    // The friends among the IDs named; others are left out.
    void designatedFriends()
    {
        h->server.makeFriends(alice.userID, bob.userID);
        Reply r = h->call(QStringLiteral("/api/friend/get_designated_friends"),
                          {{"ownerUserID", jstr(alice.userID)},
                           {"friendUserIDs", json::array{jstr(carol.userID), jstr(bob.userID)}}},
                          alice.token);
        QCOMPARE(r.errCode(), 0);
        const json::object data = r.data();
        const json::array &list = data.at("friendsInfo").as_array();
        QCOMPARE(idsOf(list, "friendUser"), QStringList{bob.userID});
        QCOMPARE(text(list[0].as_object(), "ownerUserID"), alice.userID);
        r = h->call(QStringLiteral("/api/friend/get_designated_friends"),
                    {{"ownerUserID", jstr(alice.userID)}, {"friendUserIDs", json::array{jstr(bob.userID)}}}, bob.token);
        QCOMPARE(r.errMsg(), QStringLiteral("NoPermissionError"));
        r = h->call(QStringLiteral("/api/friend/get_designated_friends"),
                    {{"ownerUserID", jstr(alice.userID)},
                     {"friendUserIDs", json::array{jstr(bob.userID), jstr(bob.userID)}}},
                    alice.token);
        QCOMPARE(r.errMsg(), QStringLiteral("ArgsError"));
    }

    // The refusals carry the real server's names and codes, over HTTP and the gateway.
    void realErrorNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown user") << QStringLiteral("user") << 1101 << QStringLiteral("UserIDNotFoundError");
        QTest::newRow("unknown group") << QStringLiteral("group") << 1201 << QStringLiteral("GroupIDNotFoundError");
        QTest::newRow("not a friend") << QStringLiteral("friend") << 1303 << QStringLiteral("NotPeersFriend");
        QTest::newRow("muted member") << QStringLiteral("member-muted") << 1402 << QStringLiteral("MutedInGroup");
        QTest::newRow("muted group") << QStringLiteral("group-muted") << 1403 << QStringLiteral("MutedGroup");
    }
    void realErrorNames()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, name);
        Reply http;
        std::optional<json::object> ack;
        StockLink sdk;
        QVERIFY(sdk.open(*h, bob));
        const auto sendToGroup = [&] {
            return sdk.request(1003,
                               encodeOut(OutMsg{bob.userID, {}, groupID, QStringLiteral("c-1"), QStringLiteral("hi")}));
        };
        if (kind == QLatin1String("user")) {
            http = h->call(QStringLiteral("/api/friend/add_friend"),
                           {{"fromUserID", jstr(bob.userID)}, {"toUserID", "999999"}}, bob.token);
            ack = sdk.request(1003, encodeOut(OutMsg{bob.userID, QStringLiteral("999999"), {}, QStringLiteral("c-1"),
                                                     QStringLiteral("hi")}));
        } else if (kind == QLatin1String("group")) {
            http = h->call(QStringLiteral("/api/group/quit_group"),
                           {{"groupID", "nosuchgroup"}, {"userID", jstr(bob.userID)}}, bob.token);
            ack = sdk.request(1003, encodeOut(OutMsg{bob.userID, {}, QStringLiteral("nosuchgroup"),
                                                     QStringLiteral("c-1"), QStringLiteral("hi")}));
        } else if (kind == QLatin1String("friend")) {
            http = h->call(QStringLiteral("/api/friend/delete_friend"),
                           {{"ownerUserID", jstr(bob.userID)}, {"friendUserID", jstr(carol.userID)}}, bob.token);
        } else {
            const bool member = kind == QLatin1String("member-muted");
            http = member ? h->call(QStringLiteral("/api/group/mute_group_member"),
                                    {{"groupID", jstr(groupID)}, {"userID", jstr(bob.userID)}, {"mutedSeconds", 600}},
                                    alice.token)
                          : h->call(QStringLiteral("/api/group/mute_group"), {{"groupID", jstr(groupID)}}, alice.token);
            QCOMPARE(http.errCode(), 0);
            http = {};
            ack = sendToGroup();
        }
        if (!http.object.empty()) {
            QCOMPARE(http.errCode(), code);
            QCOMPARE(http.errMsg(), name);
        }
        if (ack) {
            QCOMPARE(num(ack->at("errCode")), code);
            QCOMPARE(text(*ack, "errMsg"), name);
        }
        QVERIFY(!http.object.empty() || ack);
    }

private:
    QString direct() const { return DirectID(alice, bob); }
    static QString DirectID(const Account &a, const Account &b)
    {
        return a.userID < b.userID ? QStringLiteral("si_%1_%2").arg(a.userID, b.userID)
                                   : QStringLiteral("si_%1_%2").arg(b.userID, a.userID);
    }
    Reply friendsSince(const Account &who, const QString &versionID, qint64 version)
    {
        return h->call(QStringLiteral("/api/friend/get_incremental_friends"),
                       {{"userID", jstr(who.userID)}, {"versionID", jstr(versionID)}, {"version", version}}, who.token);
    }
    Reply groupsSince(const Account &who, const QString &versionID, qint64 version)
    {
        return h->call(QStringLiteral("/api/group/get_incremental_join_groups"),
                       {{"userID", jstr(who.userID)}, {"versionID", jstr(versionID)}, {"version", version}}, who.token);
    }

    std::unique_ptr<Harness> h;
    Account alice;
    Account bob;
    Account carol;
    QString groupID;
};

ZINDLE_TEST(TestDevServerStockClient)
#include "tst_devserver_stock_client.moc"
