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
    // The arg call binds to the literal alone, so a percent sign in the gateway URL is not taken
    // for a place marker. Both values go in with one call, so a "%2" inside the user ID would not
    // be replaced by the token.
    return h.server.gatewayUrl()
           + QStringLiteral("?sendID=%1&token=%2&platformID=5&operationID=op-dial&isBackground=false&isMsgResp=true"
                            "&sdkType=js")
                 .arg(a.userID, a.token);
}

// The reply record's map entries {1: key, 2: value} of one field.
QList<std::pair<QString, QByteArray>> mapEntries(const QByteArray &record, int field)
{
    // Protobuf writes a map as a repeated field, one small record per entry. The entries come out
    // in wire order with the values still encoded, since each request has its own value type.
    QList<std::pair<QString, QByteArray>> out;
    for (const Field &f : readFields(record)) {
        // Type 2 is the length-delimited wire type. Other fields of the reply are passed over, so
        // one reply can be read once for each map it holds.
        if (f.number != field || f.type != 2)
            continue;
        const QList<Field> entry = readFields(f.bytes);
        out.append({QString::fromUtf8(fieldBytes(entry, 1)), fieldBytes(entry, 2)});
    }
    return out;
}

// Gives the first entry under the key, or empty bytes when there is none. A missing entry and an
// empty one therefore look alike; pullsNotificationsApart uses this to show that a conversation is
// absent from a map.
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
        // Field 14 of a message record is its seq. The order of the records is kept, so a test can
        // tell an ascending reply from a descending one. The end flag in field 2 is skipped here
        // and read by the tests themselves.
        if (f.number == 1 && f.type == 2)
            out.append(fieldValue(readFields(f.bytes), 14));
    }
    return out;
}

// The packed form of a repeated number: one length-delimited field 3 holding all the varints in a
// row. Seqs 1 and 3 become the bytes 1a 02 01 03.
QByteArray packedSeqs(const QList<quint64> &seqs)
{
    QByteArray run;
    for (quint64 s : seqs)
        run += varint(s);
    return pbBytes(3, run);
}

// The unpacked form of the same field: each number has its own tag, field 3 with wire type 0,
// which is 3 << 3 = 24. Seqs 1 and 2 become 18 01 18 02. Protobuf readers have to take both forms,
// which is why both are tried.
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
    // Written by hand so that the bytes hashed are exact, with no spaces: a and b give ["a","b"].
    // The list must hold at least one ID, since joining none would give [""], and no ID may need
    // JSON escaping. The order of the IDs changes the hash, so the caller sorts first.
    const QByteArray json = "[\"" + ids.join(QStringLiteral("\",\"")).toUtf8() + "\"]";
    const QByteArray sum = QCryptographicHash::hash(json, QCryptographicHash::Md5);
    quint64 out = 0;
    // The first byte ends up highest: 01 then 02 gives 0x0102. The cast to quint8 matters because
    // a plain char of 0x80 or more may be negative, and its sign bits would then overwrite the
    // bytes already gathered.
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
        // For a list of plain texts the key is not looked at, so callers pass "" there.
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
        // Kept as the sender ID that request() uses when the caller names none.
        me = a.userID;
        // Connected before dialling, because the dial's answer can arrive as soon as the link is
        // up and would otherwise be missed. The handler holds this, so the object must stay where
        // it is while the socket lives.
        QObject::connect(&link.ws, &QWebSocket::textMessageReceived, &link.ws,
                         [this](const QString &t) { texts << t; });
        // A failed dial returns at once without the wait. A dial that connects but brings no text
        // within five seconds counts as failed too.
        if (!link.open(stockDialUrl(h, a)) || !QTest::qWaitFor([this] { return !texts.isEmpty(); }, 5'000))
            return false;
        // A refused dial also sends a text, so having one is not enough: it must be a JSON object
        // with errCode 0.
        const auto answer = devserver::parseJson(texts.first().toUtf8());
        return answer && answer->is_object() && num(answer->as_object().at("errCode")) == 0;
    }

    // One request and its answer (matched by msgIncr); none when the link closed first.
    std::optional<json::object> request(int req, const QByteArray &data, const QString &sendID = {})
    {
        // The counter goes up before use, so the first request on a link is "sdk-1" and its
        // operation ID "op-sdk-1". readAndNewestSeqsRightAfterConnecting checks that exact text.
        const QString incr = QStringLiteral("sdk-%1").arg(++counter);
        // Noted before sending, so the search below starts at the frames that came after the
        // request.
        const qsizetype from = link.frames.size();
        // The protobuf record travels as base64 text inside a JSON frame. The reply carries its
        // own data the same way, and frameData undoes it.
        link.send(json::object{{"reqIdentifier", req},
                               {"msgIncr", jstr(incr)},
                               {"sendID", jstr(sendID.isEmpty() ? me : sendID)},
                               {"operationID", jstr(QStringLiteral("op-") + incr)},
                               {"data", jstr(QString::fromLatin1(data.toBase64()))}});
        // Matching on msgIncr keeps a push that arrives in between from being taken for the
        // answer. The result is an index into link.frames, and the caller gets a copy of that
        // frame.
        const auto i = link.waitFor([&incr](const json::object &f) { return text(f, "msgIncr") == incr; }, 5'000,
                                    from);
        return i ? std::optional(link.frames[*i]) : std::nullopt;
    }

    // The link is still served: a keep-alive text ping gets its pong.
    bool alive()
    {
        // The dial's answer is already in texts, so the pong is recognised by the list growing,
        // not by its being non-empty.
        const qsizetype before = texts.size();
        link.ws.sendTextMessage(QStringLiteral(R"({"type":"ping"})"));
        // A closed link also ends the wait, so a dropped connection fails at once instead of after
        // five seconds. That is why closed is tested again before the pong is compared.
        const bool answered = QTest::qWaitFor([&] { return texts.size() > before || link.closed; }, 5'000);
        return answered && !link.closed && texts.last() == QStringLiteral(R"({"type":"pong"})");
    }

    Link link;
    // Text frames in order of arrival: the dial's answer first, then the pongs. Answers to
    // request() are read from link.frames instead.
    QStringList texts;
    QString me;
    // Counts per link, so two links both begin at "sdk-1". That does no harm, as each link
    // searches its own frames.
    int counter = 0;
};

// Each slot starts from the state that init builds, and the expected numbers come from it: a
// direct chat between alice and bob with seqs 1 to 3, all sent by bob and read by alice up to 1,
// and a group of the two with one message from alice. Changing init means going through the
// expected seqs, versions and unread counts in the slots. The private helpers at the end wrap the
// calls that several slots share.
class TestDevServerStockClient : public ServiceTest {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(fresh(3));
        // Carol is left out of the group and of the direct chat, so she can serve as the outsider
        // in the refusal tests and as the newcomer in the sync tests.
        groupID = h->server.addGroup(QStringLiteral("g"), {alice.userID, bob.userID});
        // Three from bob to alice, one in the group; alice has read the first.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(h->server.postText(bob.userID, alice.userID, {}, QStringLiteral("hi %1").arg(i),
                                       QStringLiteral("b-%1").arg(i)) == i);
        // Posted after the three direct messages, which makes the group the newest conversation.
        // jsConversationReads relies on that order.
        QVERIFY(h->server.postText(alice.userID, {}, groupID, QStringLiteral("hello all"), QStringLiteral("a-g1")) > 0);
        // A read seq of 1 differs from both zero and the newest seq, so a mix-up of the fields
        // would show. It leaves alice 3 - 1 = 2 unread.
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
        // The request record has the user ID in field 1 and, if wanted, conversation IDs in field
        // 2. Leaving field 2 out asks for all of them.
        const auto reply = sdk.request(1006, pbText(1, alice.userID));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("reqIdentifier")), 1006);
        QCOMPARE(num(reply->at("errCode")), 0);
        QCOMPARE(text(*reply, "operationID"), QStringLiteral("op-sdk-1"));
        const QByteArray data = frameData(*reply);
        QStringList convs;
        for (const auto &[id, seqs] : mapEntries(data, 1))
            convs << id;
        // Looks for the two conversations without ruling out others; the exact list is checked in
        // readAndNewestSeqsListChatsOnly. On failure the IDs received are printed.
        QVERIFY2(convs.contains(direct()) && convs.contains(QStringLiteral("sg_") + groupID), qPrintable(convs.join(',')));
        const QList<Field> seqs = readFields(entryOf(data, 1, direct()));
        QCOMPARE(fieldValue(seqs, 1), quint64(3)); // maxSeq
        QCOMPARE(fieldValue(seqs, 2), quint64(1)); // hasReadSeq
        QVERIFY(fieldValue(seqs, 3) > 0);          // maxSeqTime
        QVERIFY(sdk.alive());
        // The pong shows the link works from the client's side; this count shows that the service
        // still holds it as well.
        QCOMPARE(h->server.linkCount(alice.userID), 1);

        // Named conversations: those alone.
        const auto named = sdk.request(1006, pbText(1, alice.userID) + pbText(2, QStringLiteral("sg_") + groupID));
        QVERIFY(named);
        // One entry means that the direct chat, which was not named, is absent from the reply.
        QCOMPARE(mapEntries(frameData(*named), 1).size(), 1);
        QCOMPARE(fieldValue(readFields(entryOf(frameData(*named), 1, QStringLiteral("sg_") + groupID)), 1), quint64(1));
    }

    // The conversation holds seqs 1 to 3. The end flag follows the direction: ascending, it is
    // true once the newest, 3, is reached; descending, once the first, 1, is reached. So 1 to 2
    // ascending and 3 to 2 descending both give false.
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
        // Three seqs fit the range but only two are allowed. The newest two are kept, 2 and 3, not
        // the first two, and as 3 is among them the end flag is true.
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
        // The range record: conversation ID, begin, end and the most messages wanted, in fields 1
        // to 4. Both ends count as part of the range.
        const QByteArray range = pbText(1, direct()) + pbInt(2, quint64(begin)) + pbInt(3, quint64(end))
                                 + pbInt(4, quint64(count));
        const auto reply = sdk.request(1002, pbText(1, alice.userID) + pbBytes(2, range) + pbInt(3, quint64(order)));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        const QByteArray pulled = entryOf(frameData(*reply), 1, direct());
        QCOMPARE(seqsOf(pulled), seqs);
        // Field 2 of the pulled record is the end flag. It is read as a number, so it is turned
        // into a bool before the comparison.
        QCOMPARE(fieldValue(readFields(pulled), 2) != 0, isEnd);
        // The records are whole messages: sender and text.
        const QList<Field> first = readFields(fieldBytes(readFields(pulled), 1));
        QCOMPARE(QString::fromUtf8(fieldBytes(first, 1)), bob.userID);
        // The text is matched only up to "hi ", because the first record is seq 1, 2 or 3
        // depending on the row.
        QVERIFY(fieldBytes(first, 12).contains("hi "));
        QVERIFY(sdk.alive());
    }

    // Notifications come in their own map, as the push carries them.
    void pullsNotificationsApart()
    {
        // Revoking seq 3 makes the service file a notice. It is the first on the notification side
        // of this chat, so it can be pulled as seq 1 below.
        QVERIFY(h->server.revoke(bob.userID, direct(), 3));
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        // The notification conversation has the same ID with another prefix: mid(3) cuts off
        // "si_", so "si_a_b" becomes "n_a_b".
        const QString notices = QStringLiteral("n_") + direct().mid(3);
        const QByteArray range = pbText(1, notices) + pbInt(2, 1) + pbInt(3, 1) + pbInt(4, 10);
        // The order field is left out here. In protobuf a number not sent reads as 0, which is the
        // ascending order.
        const auto reply = sdk.request(1002, pbText(1, alice.userID) + pbBytes(2, range));
        QVERIFY(reply);
        // Map 1 of the reply holds chat messages and map 2 notifications. The notice must be
        // missing from the first and present in the second.
        QVERIFY(entryOf(frameData(*reply), 1, notices).isEmpty());
        const QByteArray pulled = entryOf(frameData(*reply), 2, notices);
        QCOMPARE(seqsOf(pulled), QList<quint64>{1});
        const QList<Field> record = readFields(fieldBytes(readFields(pulled), 1));
        // Field 11 is the content type; 2101 marks the notice of a revoked message.
        QCOMPARE(fieldValue(record, 11), quint64(2101));
        // The tips carry the real names, "sesstionType" spelt as the protocol spells it.
        const auto content = devserver::parseJson(fieldBytes(record, 12));
        QVERIFY(content && content->is_object());
        // The detail is JSON text inside the content's JSON, so it has to be parsed a second time.
        const auto tips = devserver::parseJson(text(content->as_object(), "detail").toUtf8());
        QVERIFY(tips && tips->is_object());
        QCOMPARE(text(tips->as_object(), "revokerUserID"), bob.userID);
        QCOMPARE(num(tips->as_object().at("sesstionType")), 1);
        // The notice points at the revoked message by its client ID. Seq 3 was posted by init as
        // "b-3".
        QCOMPARE(text(tips->as_object(), "clientMsgID"), QStringLiteral("b-3"));
    }

    // Each row gives the seqs asked, the seqs expected and the end flag, for a chat whose newest
    // seq is 3. Packed and unpacked lists must be read alike.
    void pullsBySeqList_data()
    {
        QTest::addColumn<bool>("packed");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<quint64>>("asked");
        QTest::addColumn<QList<quint64>>("seqs");
        QTest::addColumn<bool>("isEnd");
        QTest::newRow("packed, ascending, newest asked") << true << 0 << QList<quint64>{1, 3} << QList<quint64>{1, 3} << true;
        QTest::newRow("unpacked, ascending") << false << 0 << QList<quint64>{1, 2} << QList<quint64>{1, 2} << false;
        // The reply follows the descending order, 2 then 1. The flag is true because the first
        // message of the chat is among those asked.
        QTest::newRow("descending, first asked") << true << 1 << QList<quint64>{2, 1} << QList<quint64>{2, 1} << true;
        // Seq 9 does not exist, so only 2 comes back and no error is raised. The flag is still
        // true, since the list asked reaches past the newest.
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
        // Here the conversation ID is field 2 and the seqs are field 3, unlike the range record of
        // 1002, where the ID is field 1.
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
        // Deletes seq 3 for alice alone. Below, bob still gets 3 as the last message while alice
        // falls back to 2, so the two reads together show that the deletion is per user.
        QCOMPARE(h->call(QStringLiteral("/api/msg/delete_msgs"),
                         {{"userID", jstr(alice.userID)}, {"conversationID", jstr(direct())}, {"seqs", json::array{3}}},
                         alice.token)
                     .errCode(),
                 0);
        const QString bobCarol = DirectID(bob, carol);
        QVERIFY(h->server.postText(bob.userID, carol.userID, {}, QStringLiteral("x"), QStringLiteral("bc-1")) == 1);
        StockLink sdk;
        QVERIFY(sdk.open(*h, bob));
        // Bob clears the only message of his chat with carol, which leaves him nothing there to
        // show as its last message.
        QCOMPARE(h->call(QStringLiteral("/api/msg/clear_conversation_msg"),
                         {{"userID", jstr(bob.userID)}, {"conversationIDs", json::array{jstr(bobCarol)}}}, bob.token)
                     .errCode(),
                 0);
        auto reply = sdk.request(1007, pbText(1, bob.userID) + pbText(2, direct()) + pbText(2, bobCarol));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        // Two conversations were named and one comes back: the cleared chat is left out
        // altogether, not sent as an empty entry.
        QCOMPARE(mapEntries(frameData(*reply), 1).size(), 1);
        // In this reply a map value is the message record itself, not a record holding a list of
        // them as in the pulls, so field 14 is read directly.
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
        // Four requests with three kinds of fault give twelve rows; the six below are faults that
        // belong to one request. addRow formats its name like printf, which newRow does not.
        for (int req : {1002, 1005, 1006, 1007}) {
            QTest::addRow("%d, another user's ID", req) << req << QStringLiteral("other-user") << noPermission;
            QTest::addRow("%d, a conversation not the user's", req) << req << QStringLiteral("not-mine") << noPermission;
            QTest::addRow("%d, a broken record", req) << req << QStringLiteral("broken") << args;
        }
        QTest::newRow("1002, no range") << 1002 << QStringLiteral("no-range") << args;
        QTest::newRow("1002, order 2") << 1002 << QStringLiteral("order") << args;
        // An unknown group has an error of its own, so it is told apart from an existing
        // conversation that belongs to others.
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
        // Carol asks, because init gives her no messages and no group.
        QVERIFY(sdk.open(*h, carol));
        const QString user = kind == QLatin1String("other-user") ? alice.userID : carol.userID;
        // The default is a chat that carol does belong to, even though nothing has been posted in
        // it. Each row then spoils just one thing, and the error can be traced to that. "not-mine"
        // takes the chat of alice and bob instead.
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
            // The ranges are otherwise valid; only the order is outside the two values, 0 and 1,
            // that the pulls above use.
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
            // A complete message from carol to bob, encoded as for a normal send with 1003. The
            // refusal is therefore about the request number, not a malformed record.
            data = encodeOut(OutMsg{carol.userID, bob.userID, {}, QStringLiteral("t-1"), QStringLiteral("carol")});
            break;
        default:
            data = pbText(1, user) + pbInt(2, 1);
        }
        // Replaces whatever the switch built. Byte 0x12 opens field 2 as length-delimited and 0x7f
        // announces 127 bytes, of which none follow. The user ID before it is carol's own, so the
        // error has to be the one for bad arguments.
        if (kind == QLatin1String("broken"))
            data = pbText(1, user) + QByteArray("\x12\x7f", 2); // a field longer than the record
        const auto reply = sdk.request(req, data);
        QVERIFY(reply);
        QCOMPARE(num(reply->at("reqIdentifier")), req);
        QCOMPARE(text(*reply, "errMsg"), errMsg);
        QVERIFY(num(reply->at("errCode")) != 0);
        // A refusal has null data, unlike the empty text that a sign-out gets.
        QVERIFY(reply->at("data").is_null());
        QVERIFY(sdk.alive());
        // Checks the service's side as well: still exactly one link for carol after the refusal.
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
        // The 5 in field 2 is the same number as platformID in the dial, so the sign-out names the
        // platform this link came in on.
        const auto reply = sdk.request(2003, pbText(1, alice.userID) + pbInt(2, 5));
        QVERIFY(reply);
        QCOMPARE(num(reply->at("errCode")), 0);
        QCOMPARE(text(*reply, "data"), QString());
        // The line above sees just an empty text; this one makes sure that the field is an empty
        // string and not null.
        QVERIFY(!reply->at("data").is_null());
        // request() gives nothing when the link closes before the answer, so reaching this line
        // already shows that the answer came first.
        QVERIFY(sdk.link.waitClosed());
        QCOMPARE(h->server.linkCount(alice.userID), 0);
    }

    // The friend log: the first sync is full, a sync at the version held is empty, then
    // what changed comes as inserted, updated and deleted; another log ID is full again.
    void incrementalFriends()
    {
        h->server.makeFriends(alice.userID, bob.userID);
        // An empty log ID with version 0 is a client that holds nothing yet, so it is sent
        // everything.
        auto r = friendsSince(alice, QString(), 0);
        QCOMPARE(r.errCode(), 0);
        json::object d = r.data();
        QVERIFY(d.at("full").as_bool());
        QCOMPARE(idsOf(d.at("insert"), "friendUser"), QStringList{bob.userID});
        // The log ID stays the same through the slot while the version moves on. The client has to
        // send both back, as the last sync here shows.
        const QString versionID = text(d, "versionID");
        QVERIFY(!versionID.isEmpty());
        qint64 version = num(d.at("version"));

        d = friendsSince(alice, versionID, version).data();
        QVERIFY(!d.at("full").as_bool());
        QVERIFY(d.at("insert").as_array().empty() && d.at("update").as_array().empty()
                && d.at("delete").as_array().empty());
        QCOMPARE(num(d.at("version")), version);

        // Two changes before one sync, to see them sorted: carol is new and comes as inserted, bob
        // was already known at the version held and comes as updated.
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
        // The held version moves on here, so that the next sync covers nothing but the deletion.
        // From the older version it would span carol's arrival too.
        version = num(d.at("version"));

        QCOMPARE(h->call(QStringLiteral("/api/friend/delete_friend"),
                         {{"ownerUserID", jstr(alice.userID)}, {"friendUserID", jstr(carol.userID)}}, alice.token)
                     .errCode(),
                 0);
        d = friendsSince(alice, versionID, version).data();
        QCOMPARE(idsOf(d.at("delete"), "userID"), QStringList{carol.userID});
        QVERIFY(d.at("insert").as_array().empty());

        // The version is current but the log ID is another one, and a version means nothing
        // outside its own log. The service therefore sends the full list, which is bob alone now
        // that carol is gone.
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
        // Bob is the one syncing, while alice makes the changes with her own token. The log must
        // record changes to his list that others cause.
        const Reply first = groupsSince(bob, QString(), 0);
        QCOMPARE(first.errCode(), 0);
        auto d = first.data();
        QVERIFY(d.at("full").as_bool());
        QCOMPARE(idsOf(d.at("insert"), "groupID"), QStringList{groupID});
        const QString versionID = text(d, "versionID");
        qint64 version = num(d.at("version"));

        // A new membership and a renamed group before one sync: the first must come as inserted,
        // the second as updated with its new name.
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

        QCOMPARE(quit(bob, second), 0);
        // Synced from the version taken after the joins, so the group left comes as deleted and
        // nothing is inserted.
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
        // The friends are known from the calls above; the groups are read from the paged list, so
        // the two group calls are checked against each other.
        if (listKey == QLatin1String("userIDs")) {
            expected = {bob.userID, carol.userID};
        } else {
            const Reply joined = h->call(QStringLiteral("/api/group/get_joined_group_list"),
                                         {{"fromUserID", jstr(alice.userID)},
                                          {"pagination", json::object{{"pageNumber", 1}, {"showNumber", 100}}}},
                                         alice.token);
            expected = idsOf(joined.data().at("groups"), "groupID");
        }
        // The service gives the IDs in ascending order, and the hash depends on the order, so both
        // the list comparison and the hash need this sort.
        std::sort(expected.begin(), expected.end());
        // With two IDs the comparisons below say something about order; an empty or single list
        // would match in any order.
        QCOMPARE(expected.size(), 2);
        const std::string key = listKey.toStdString();

        // A hash of 0 stands for a client without a list. It does not match, so the whole list is
        // sent and equal is false.
        Reply r = h->call(path, {{"userID", jstr(alice.userID)}, {"idHash", 0}}, alice.token);
        QCOMPARE(r.errCode(), 0);
        QCOMPARE(idsOf(r.data().at(key), ""), expected);
        QVERIFY(!r.data().at("equal").as_bool());
        QVERIFY(!text(r.data(), "versionID").isEmpty());

        // The hash is worked out here independently of the service. If the two disagreed on how
        // the IDs are written or ordered, equal would be false and the list would be sent again.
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
        // Carol is named first but is not a friend, so bob alone comes back, without an error for
        // carol.
        Reply r = h->call(QStringLiteral("/api/friend/get_designated_friends"),
                          {{"ownerUserID", jstr(alice.userID)},
                           {"friendUserIDs", json::array{jstr(carol.userID), jstr(bob.userID)}}},
                          alice.token);
        QCOMPARE(r.errCode(), 0);
        // Held in a local because list refers into it.
        const json::object data = r.data();
        const json::array &list = data.at("friendsInfo").as_array();
        QCOMPARE(idsOf(list, "friendUser"), QStringList{bob.userID});
        QCOMPARE(text(list[0].as_object(), "ownerUserID"), alice.userID);
        r = h->call(QStringLiteral("/api/friend/get_designated_friends"),
                    {{"ownerUserID", jstr(alice.userID)}, {"friendUserIDs", json::array{jstr(bob.userID)}}}, bob.token);
        QCOMPARE(r.errMsg(), QStringLiteral("NoPermissionError"));
        // The same friend named twice is an argument error; the repeat is not quietly dropped.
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
        // A case fills one or both of these. An unknown user or group is tried over HTTP and the
        // gateway, a missing friendship over HTTP alone, and the muted cases through the gateway
        // alone. The checks at the end apply the same code and name to whatever was filled.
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
            // Init makes nobody friends, so carol is not on bob's list and deleting her has to
            // fail.
            http = h->call(QStringLiteral("/api/friend/delete_friend"),
                           {{"ownerUserID", jstr(bob.userID)}, {"friendUserID", jstr(carol.userID)}}, bob.token);
        } else {
            const bool member = kind == QLatin1String("member-muted");
            http = member ? h->call(QStringLiteral("/api/group/mute_group_member"),
                                    {{"groupID", jstr(groupID)}, {"userID", jstr(bob.userID)}, {"mutedSeconds", 600}},
                                    alice.token)
                          : h->call(QStringLiteral("/api/group/mute_group"), {{"groupID", jstr(groupID)}}, alice.token);
            QCOMPARE(http.errCode(), 0);
            // The mute call itself succeeds with code 0. It is dropped here so that the check
            // below does not compare it with the refusal expected; only bob's message after the
            // mute counts.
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
        // Makes sure something was checked. In the muted cases the gateway answer is all there is,
        // so a link that closed without one fails here.
        QVERIFY(!http.object.empty() || ack);
    }

    // Listed without names, the read and newest seqs are those of the chat conversations:
    // a notification side ("n_") is no conversation a client lists.
    void readAndNewestSeqsListChatsOnly()
    {
        QVERIFY(h->server.revoke(bob.userID, direct(), 3)); // files a notice under "n_"
        StockLink sdk;
        QVERIFY(sdk.open(*h, alice));
        const auto reply = sdk.request(1006, pbText(1, alice.userID));
        QVERIFY(reply);
        QStringList convs;
        for (const auto &[id, seqs] : mapEntries(frameData(*reply), 1))
            convs << id;
        // Both lists are sorted because the order of a protobuf map says nothing. Comparing them
        // whole then shows that there is no third entry, such as the "n_" one.
        convs.sort();
        QStringList expected{direct(), QStringLiteral("sg_") + groupID};
        expected.sort();
        QCOMPARE(convs, expected);
    }

    // The conversation log: the user's direct and group chats as records of their own; a
    // new chat comes as inserted, a cleared one as updated (its first readable seq), a
    // group left as deleted.
    void incrementalConversations()
    {
        Reply r = conversationsSince(bob, QString(), 0);
        QCOMPARE(r.errCode(), 0);
        json::object d = r.data();
        QVERIFY(d.at("full").as_bool());
        const QString sg = QStringLiteral("sg_") + groupID;
        QStringList expected{direct(), sg};
        // Only the expected list is sorted, so the service itself must send the IDs in ascending
        // order. Here "sg_" comes before "si_".
        expected.sort();
        QCOMPARE(idsOf(d.at("insert"), "conversationID"), expected);
        for (const json::value &v : d.at("insert").as_array()) {
            const json::object &c = v.as_object();
            QCOMPARE(text(c, "ownerUserID"), bob.userID);
            // The two kinds fill different fields: a direct chat has type 1 and names the peer,
            // who is alice as the log is bob's; a group chat has type 3 and the group ID. The
            // field that does not apply is empty.
            const bool isGroup = text(c, "conversationID") == sg;
            QCOMPARE(num(c.at("conversationType")), isGroup ? 3 : 1);
            QCOMPARE(text(c, "userID"), isGroup ? QString() : alice.userID);
            QCOMPARE(text(c, "groupID"), isGroup ? groupID : QString());
            QCOMPARE(num(c.at("recvMsgOpt")), 0);
        }
        const QString versionID = text(d, "versionID");
        qint64 version = num(d.at("version"));
        d = conversationsSince(bob, versionID, version).data();
        QVERIFY(!d.at("full").as_bool());
        QVERIFY(d.at("insert").as_array().empty() && d.at("update").as_array().empty()
                && d.at("delete").as_array().empty());

        // Carol's first message to bob opens a chat he did not have at the version held, so it
        // must come as inserted.
        QVERIFY(h->server.postText(carol.userID, bob.userID, {}, QStringLiteral("hey"), QStringLiteral("c-1")) == 1);
        QCOMPARE(h->call(QStringLiteral("/api/msg/clear_conversation_msg"),
                         {{"userID", jstr(bob.userID)}, {"conversationIDs", json::array{jstr(direct())}}}, bob.token)
                     .errCode(),
                 0);
        d = conversationsSince(bob, versionID, version).data();
        QVERIFY(!d.at("full").as_bool());
        QCOMPARE(idsOf(d.at("insert"), "conversationID"), QStringList{DirectID(bob, carol)});
        QCOMPARE(idsOf(d.at("update"), "conversationID"), QStringList{direct()});
        // The chat had seqs 1 to 3 when it was cleared, so the first one bob can still read is 3 +
        // 1 = 4.
        QCOMPARE(num(d.at("update").as_array()[0].as_object().at("minSeq")), 4);
        version = num(d.at("version"));

        QCOMPARE(quit(bob, groupID), 0);
        d = conversationsSince(bob, versionID, version).data();
        // The deleted entries are plain conversation IDs, which is why no key is given.
        QCOMPARE(idsOf(d.at("delete"), ""), QStringList{sg});
        QVERIFY(d.at("insert").as_array().empty());
    }

    // The reads of the user's own lists refuse a user ID (or owner) not the token's.
    void ownListsOnly_data()
    {
        // The key differs by path: the /api/jssdk reads name the user as ownerUserID, the others
        // as userID. It is a column so that one test body serves all five.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("userKey");
        QTest::newRow("incremental conversations") << "/api/conversation/get_incremental_conversations" << "userID";
        QTest::newRow("not-notify conversation IDs") << "/api/conversation/get_not_notify_conversation_ids" << "userID";
        QTest::newRow("group members") << "/api/group/get_incremental_group_members_batch" << "userID";
        QTest::newRow("js conversations") << "/api/jssdk/get_conversations" << "ownerUserID";
        QTest::newRow("js active conversations") << "/api/jssdk/get_active_conversations" << "ownerUserID";
    }
    void ownListsOnly()
    {
        QFETCH(QString, path);
        QFETCH(QString, userKey);
        const json::object one{{"groupID", jstr(groupID)}, {"versionID", ""}, {"version", 0}};
        // One body with the fields of all five calls. Each call takes those it knows and must put
        // up with the rest, or alice's request below would not give 0.
        json::object body{{"versionID", ""}, {"version", 0}, {"reqList", json::array{one}}, {"conversationIDs", json::array{jstr(direct())}}};
        body[userKey.toStdString()] = jstr(alice.userID);
        // The same body goes out with bob's token and then with alice's. As nothing else changes,
        // the refusal is due to the token not matching the user named.
        Reply r = h->call(path, body, bob.token);
        QCOMPARE(r.errMsg(), QStringLiteral("NoPermissionError"));
        r = h->call(path, body, alice.token);
        QCOMPARE(r.errCode(), 0);
        QVERIFY(r.object.at("data").is_object());
        // No token: refused before anything is read.
        QVERIFY(h->call(path, body).errCode() != 0);
    }

    // Nothing on this service makes a conversation silent: the list is there, and empty.
    void notNotifyConversationIDs()
    {
        const Reply r = h->call(QStringLiteral("/api/conversation/get_not_notify_conversation_ids"),
                                {{"userID", jstr(alice.userID)}}, alice.token);
        QCOMPARE(r.errCode(), 0);
        QVERIFY(r.data().at("conversationIDs").as_array().empty());
    }

    // The JavaScript client's conversation reads, in JSON and as protobuf records: the
    // user's conversations (others' named are left out), each with its newest message,
    // the peer's profile and friendship or the group, and its seqs; the unread count is
    // newest less read seq, summed (the active read sums over all, whatever count).
    void jsConversationReads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("protobuf");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("listed");
        // Both forms run through the same three cases, so they are held to the same expected
        // values. A count of 0 lists both conversations, a count of 1 the newest alone.
        for (bool pb : {false, true}) {
            const char *form = pb ? "protobuf" : "JSON";
            QTest::addRow("named, %s", form) << "/api/jssdk/get_conversations" << pb << qint64(0) << 2;
            QTest::addRow("active, %s", form) << "/api/jssdk/get_active_conversations" << pb << qint64(0) << 2;
            QTest::addRow("active, first only, %s", form) << "/api/jssdk/get_active_conversations" << pb << qint64(1) << 1;
        }
    }
    void jsConversationReads()
    {
        QFETCH(QString, path);
        QFETCH(bool, protobuf);
        QFETCH(qint64, count);
        QFETCH(int, listed);
        h->server.makeFriends(alice.userID, bob.userID);
        const QString sg = QStringLiteral("sg_") + groupID;
        // Four names for two expected results: the chat of bob and carol is not alice's and is
        // left out, and the direct chat, named twice, is listed once.
        const QStringList named{direct(), DirectID(bob, carol), sg, direct()};
        const JsAnswer a = jsRead(qPrintable(path), alice, protobuf, alice.userID, named, count);
        QCOMPARE(a.errMsg, QString());
        QCOMPARE(a.unread, qint64(2)); // bob's three, one read; alice's own group message
        // Compared before any element is read, because the indexes below need at least as many
        // entries as the row promises.
        QCOMPARE(a.conversations.size(), listed);
        // The named read keeps the order named; the active read puts the newest first.
        const bool active = path.endsWith(QLatin1String("active_conversations"));
        // With both listed, the active read has the group at 0 and the direct chat at 1, since the
        // group message was posted last. With one listed, d and g are the same entry, the group,
        // which is why the checks on d come after the early return.
        const JsConversation &d = a.conversations[active ? listed - 1 : 0];
        const JsConversation &g = a.conversations[active ? 0 : 1];
        QCOMPARE(g.id, sg);
        QCOMPARE(g.type, 3);
        QCOMPARE(g.groupID, groupID);
        QCOMPARE(g.groupInfoID, groupID);
        QCOMPARE(g.profileID, QString());
        QCOMPARE(g.lastSeq, quint64(1));
        QVERIFY(g.lastText.contains(QStringLiteral("hello all")));
        QCOMPARE(g.maxSeq, 1);
        // Alice never marked the group as read, yet her read seq is 1: her own message counts as
        // read by her.
        QCOMPARE(g.readSeq, 1);
        if (listed < 2)
            return;
        QCOMPARE(d.id, direct());
        QCOMPARE(d.owner, alice.userID);
        QCOMPARE(d.type, 1);
        QCOMPARE(d.userID, bob.userID);
        QCOMPARE(d.profileID, bob.userID);
        // Filled because of the makeFriends call above; init alone leaves the two without a
        // friendship.
        QCOMPARE(d.friendID, bob.userID);
        QCOMPARE(d.groupInfoID, QString());
        QCOMPARE(d.lastSeq, quint64(3));
        QVERIFY(d.lastText.contains(QStringLiteral("hi 3")));
        QCOMPARE(d.maxSeq, 3);
        QCOMPARE(d.readSeq, 1);
    }

    // A JavaScript read in a form the service does not take, or a broken record, is an
    // argument error.
    void jsConversationReadsRefuseBadBodies_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // Byte 0x0a opens field 1 as length-delimited and 0x7f announces 127 bytes that are not
        // there.
        QTest::newRow("broken record") << QByteArray("application/x-protobuf") << QByteArray("\x0a\x7f", 2);
        QTest::newRow("JSON without the list") << QByteArray("application/json") << QByteArray("{}");
        // These bytes would be a correct protobuf record, field 1 holding "x". Sent as JSON they
        // must be refused, so the content type decides how the body is read.
        QTest::newRow("not JSON") << QByteArray("application/json") << QByteArray("\x0a\x01x");
    }
    void jsConversationReadsRefuseBadBodies()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        // Posted raw, because call() takes a JSON object and could not send these bodies. The
        // token is alice's own, so the refusal is about the body.
        const Reply r = h->post(QStringLiteral("/api/jssdk/get_conversations"), body,
                                {{"operationID", "op-js"}, {"token", alice.token.toLatin1()}, {"Content-Type", contentType}});
        QCOMPARE(r.errMsg(), QStringLiteral("ArgsError"));
    }

    // The members' log of each group asked: the first sync is full and carries the group;
    // then members who join or leave come as inserted or deleted, with the group when it
    // changed. Groups the asker is not in, or that do not exist, are left out.
    void incrementalGroupMembers()
    {
        Reply r = membersSince(groupID, QString(), 0);
        QCOMPARE(r.errCode(), 0);
        // The reply is keyed by group ID. The group's part is copied out, so it outlives the reply
        // it came from.
        json::object g = r.data().at("respList").as_object().at(groupID.toStdString()).as_object();
        QVERIFY(g.at("full").as_bool());
        QStringList members{alice.userID, bob.userID};
        members.sort();
        QCOMPARE(idsOf(g.at("insert"), "userID"), members);
        QCOMPARE(text(g.at("insert").as_array()[0].as_object(), "groupID"), groupID);
        QCOMPARE(text(g.at("group").as_object(), "groupID"), groupID);
        const QString versionID = text(g, "versionID");
        qint64 version = num(g.at("version"));

        g = membersSince(groupID, versionID, version).data().at("respList").as_object().at(groupID.toStdString()).as_object();
        QVERIFY(!g.at("full").as_bool());
        QVERIFY(g.at("insert").as_array().empty() && g.at("update").as_array().empty()
                && g.at("delete").as_array().empty());
        // With nothing changed the group record is null, so a client does not have to replace the
        // one it holds.
        QVERIFY(g.at("group").is_null());

        QCOMPARE(h->call(QStringLiteral("/api/group/invite_user_to_group"),
                         {{"groupID", jstr(groupID)}, {"reason", ""}, {"invitedUserIDs", json::array{jstr(carol.userID)}}},
                         alice.token)
                     .errCode(),
                 0);
        g = membersSince(groupID, versionID, version).data().at("respList").as_object().at(groupID.toStdString()).as_object();
        QCOMPARE(idsOf(g.at("insert"), "userID"), QStringList{carol.userID});
        // A new member changes the group as well, so its record comes along: alice, bob and now
        // carol make 3.
        QCOMPARE(num(g.at("group").as_object().at("memberCount")), 3);
        version = num(g.at("version"));

        QCOMPARE(quit(carol, groupID), 0);
        g = membersSince(groupID, versionID, version).data().at("respList").as_object().at(groupID.toStdString()).as_object();
        // Members who left come as plain IDs, not as member records.
        QCOMPARE(idsOf(g.at("delete"), ""), QStringList{carol.userID});
        QVERIFY(g.at("insert").as_array().empty());

        // A real group that bob, who does the asking, does not belong to.
        const QString notBobs = h->server.addGroup(QStringLiteral("other"), {alice.userID, carol.userID});
        for (const QString &other : {notBobs, QStringLiteral("nosuchgroup")}) {
            r = membersSince(other, QString(), 0);
            QCOMPARE(r.errCode(), 0);
            // Both groups are left out of a reply that succeeds, so the answer does not tell a
            // group that exists from one that does not.
            QVERIFY(r.data().at("respList").as_object().empty());
        }
    }

private:
    QString direct() const { return DirectID(alice, bob); }
    // Gives the same ID whichever account is named first, because the smaller user ID goes in
    // front. The comparison is by text, not by number: "9" and "10" give "si_10_9".
    static QString DirectID(const Account &a, const Account &b)
    {
        return a.userID < b.userID ? QStringLiteral("si_%1_%2").arg(a.userID, b.userID)
                                   : QStringLiteral("si_%1_%2").arg(b.userID, a.userID);
    }
    // The user leaves the group; gives the error code.
    qint64 quit(const Account &who, const QString &group)
    {
        return h->call(QStringLiteral("/api/group/quit_group"), {{"groupID", jstr(group)}, {"userID", jstr(who.userID)}},
                       who.token)
            .errCode();
    }

    // One incremental sync of the user's list at path, from the version held.
    Reply since(const char *path, const Account &who, const QString &versionID, qint64 version)
    {
        // The three logs take the same body, which is why one helper serves them all. Pass an
        // empty versionID and 0 for a first sync, and afterwards the pair taken from the last
        // reply.
        return h->call(QString::fromLatin1(path),
                       {{"userID", jstr(who.userID)}, {"versionID", jstr(versionID)}, {"version", version}}, who.token);
    }
    Reply friendsSince(const Account &who, const QString &versionID, qint64 version)
    {
        return since("/api/friend/get_incremental_friends", who, versionID, version);
    }
    Reply groupsSince(const Account &who, const QString &versionID, qint64 version)
    {
        return since("/api/group/get_incremental_join_groups", who, versionID, version);
    }
    Reply conversationsSince(const Account &who, const QString &versionID, qint64 version)
    {
        return since("/api/conversation/get_incremental_conversations", who, versionID, version);
    }
    // One group's member sync in the batch form, as bob.
    Reply membersSince(const QString &group, const QString &versionID, qint64 version)
    {
        // The call takes a list of groups, each with its own log ID and version. One is sent, and
        // its answer is found in respList under the group's ID.
        const json::object one{{"groupID", jstr(group)}, {"versionID", jstr(versionID)}, {"version", version}};
        return h->call(QStringLiteral("/api/group/get_incremental_group_members_batch"),
                       {{"userID", jstr(bob.userID)}, {"reqList", json::array{one}}}, bob.token);
    }

    // The JavaScript client's conversation reads, asked in JSON or as a protobuf record,
    // both answers read into one form.
    struct JsConversation {
        QString id;
        // 1 for a direct chat, 3 for a group.
        qint64 type = 0;
        QString owner;
        QString userID;   // of the conversation record
        QString groupID;  // of the conversation record
        // Stays 0 when the conversation has no newest message, as message seqs start at 1.
        quint64 lastSeq = 0;
        QString lastText; // the newest message's content
        QString profileID; // the peer's profile
        QString friendID;  // the friendship with the peer
        // Taken from the group record that comes with the conversation, while groupID above is
        // from the conversation record. Keeping both lets a test see that the group itself was
        // sent.
        QString groupInfoID;
        qint64 maxSeq = 0;
        qint64 readSeq = 0;
    };
    struct JsAnswer {
        QString errMsg;
        // Starts at -1 so that a refused read, which leaves it untouched, is not mistaken for one
        // with nothing unread.
        qint64 unread = -1;
        QList<JsConversation> conversations;
    };
    // Sends one read in the form chosen and brings either answer into a JsAnswer, so the tests
    // compare the same fields for both. After a refusal only errMsg is set.
    JsAnswer jsRead(const char *path, const Account &who, bool protobuf, const QString &owner,
                    const QStringList &ids, qint64 count)
    {
        Reply r;
        if (protobuf) {
            QByteArray record = pbText(1, owner);
            if (std::string_view(path).ends_with("get_active_conversations"))
                record += pbInt(2, quint64(count));
            for (const QString &id : ids)
                record += pbText(2, id);
            r = h->post(QString::fromLatin1(path), record,
                        {{"operationID", "op-js"}, {"token", who.token.toLatin1()},
                         {"Content-Type", "application/x-protobuf"}});
        } else {
            // In JSON the active read sends a count and the named read sends the IDs.
            json::object body{{"ownerUserID", jstr(owner)}};
            if (std::string_view(path).ends_with("get_active_conversations"))
                body["count"] = count;
            else
                body["conversationIDs"] = devserver::jstrList(ids);
            r = h->call(QString::fromLatin1(path), body, who.token);
        }
        JsAnswer out;
        out.errMsg = r.errMsg();
        // Stops here on a refusal, whose data need not have the fields read below.
        if (r.errCode() != 0)
            return out;
        if (protobuf) {
            // Even for a protobuf request the reply's envelope is JSON, which is why errCode and
            // errMsg are read the same way for both forms. The record sits in data as base64.
            const QList<Field> reply = readFields(QByteArray::fromBase64(text(r.object, "data").toLatin1()));
            out.unread = qint64(fieldValue(reply, 1));
            for (const Field &f : reply) {
                // Field 2 repeats, once per conversation. Field 1, the unread total, was read
                // above and is skipped.
                if (f.number != 2 || f.type != 2)
                    continue;
                // One entry: the conversation, its newest message, the peer's profile, the
                // friendship and the group are records in fields 1 to 5, and the newest and read
                // seqs are numbers in fields 6 and 7.
                const QList<Field> m = readFields(f.bytes);
                const QList<Field> conv = readFields(fieldBytes(m, 1));
                const QList<Field> last = readFields(fieldBytes(m, 2));
                JsConversation c;
                c.owner = QString::fromUtf8(fieldBytes(conv, 1));
                c.id = QString::fromUtf8(fieldBytes(conv, 2));
                c.type = qint64(fieldValue(conv, 4));
                c.userID = QString::fromUtf8(fieldBytes(conv, 5));
                c.groupID = QString::fromUtf8(fieldBytes(conv, 6));
                c.lastSeq = fieldValue(last, 14);
                c.lastText = QString::fromUtf8(fieldBytes(last, 12));
                c.profileID = QString::fromUtf8(fieldBytes(readFields(fieldBytes(m, 3)), 1));
                c.friendID = QString::fromUtf8(fieldBytes(readFields(fieldBytes(m, 4)), 2));
                c.groupInfoID = QString::fromUtf8(fieldBytes(readFields(fieldBytes(m, 5)), 1));
                c.maxSeq = qint64(fieldValue(m, 6));
                c.readSeq = qint64(fieldValue(m, 7));
                out.conversations.append(c);
            }
            return out;
        }
        const json::object data = r.data();
        out.unread = num(data.at("unreadCount"));
        // In JSON a part that does not apply, such as the peer's profile of a group chat, may be
        // null. It becomes an empty text, so both forms give the same result.
        const auto idOf = [](const json::value &v, const char *key) {
            return v.is_object() ? text(v.get_object(), key) : QString();
        };
        for (const json::value &v : data.at("conversations").as_array()) {
            const json::object &m = v.as_object();
            const json::object &conv = m.at("conversation").as_object();
            JsConversation c;
            c.owner = text(conv, "ownerUserID");
            c.id = text(conv, "conversationID");
            c.type = num(conv.at("conversationType"));
            c.userID = text(conv, "userID");
            c.groupID = text(conv, "groupID");
            // Without a newest message the defaults stay, seq 0 and no text.
            if (m.at("lastMsg").is_object()) {
                c.lastSeq = quint64(num(m.at("lastMsg").as_object().at("seq")));
                // JSON cannot carry raw bytes, so the content comes as base64 and is decoded here;
                // the protobuf form above has the bytes as they are.
                c.lastText = QString::fromLatin1(
                    QByteArray::fromBase64(text(m.at("lastMsg").as_object(), "content").toLatin1()));
            }
            c.profileID = idOf(m.at("user"), "userID");
            c.friendID = idOf(m.at("friend"), "friendUserID");
            c.groupInfoID = idOf(m.at("group"), "groupID");
            c.maxSeq = num(m.at("maxSeq"));
            c.readSeq = num(m.at("readSeq"));
            out.conversations.append(c);
        }
        return out;
    }

    // The group that init makes anew for each slot, with alice and bob as members. Its
    // conversation ID is this with "sg_" in front.
    QString groupID;
};

ZINDLE_TEST(TestDevServerStockClient)
#include "tst_devserver_stock_client.moc"
