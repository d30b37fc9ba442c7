/*
 * Turns message records and the bodies of requests and replies into tagged binary fields and back,
 * and message records into JSON as well. Encoders build from the inside out: a nested record is
 * finished in its own Writer, then put whole into the outer one. Decoders loop over a Reader and
 * must consume each field's value, by reading or skipping it, before asking for the next field.
 * The message encoder serves the pull, push and last-message replies, so a change to its fields
 * reaches all of them. Nothing is shared between calls.
 */
#include "msg_record.h"

#include "wire.h"

namespace devserver {

using wire::Reader;
using wire::Writer;

namespace {

// One entry {1: key, 2: value} of a map field; the value a record or a number.
void putEntry(Writer &w, int field, const QString &key, const QByteArray &record)
{
    // A map has no form of its own on the wire: it is a repeated field with one entry per key, so
    // this is called once for each pair.
    Writer entry;
    entry.string(1, key);
    entry.message(2, record);
    w.message(field, entry.data());
}

// The type of the last argument picks the overload: bytes go in as a nested record, a qint64 as a
// plain number.
void putEntry(Writer &w, int field, const QString &key, qint64 number)
{
    Writer entry;
    entry.string(1, key);
    entry.int64(2, number);
    w.message(field, entry.data());
}

} // namespace

// The field numbers are the contract with decode() and with peers, so both functions must change
// together. Number 13 is used by neither.
QByteArray MsgRecord::encode() const
{
    Writer w;
    w.string(1, sendID);
    w.string(2, recvID);
    w.string(3, groupID);
    w.string(4, clientMsgID);
    w.string(5, serverMsgID);
    w.int64(6, senderPlatformID);
    w.string(7, senderNickname);
    w.string(8, senderFaceURL);
    w.int64(9, sessionType);
    w.int64(10, msgFrom);
    w.int64(11, contentType);
    w.bytes(12, content);
    w.int64(14, seq);
    w.int64(15, sendTime);
    w.int64(16, createTime);
    w.int64(17, status);
    w.boolean(18, isRead);
    for (const auto &[name, value] : options) {
        Writer entry;
        entry.string(1, name);
        // Key and value are written by hand, so an option that is off still goes out as an
        // explicit 0.
        entry.key(2, wire::Varint);
        entry.varint(value ? 1 : 0);
        w.message(19, entry.data());
    }
    // These bytes are an already encoded record and pass through untouched; only toJson() looks
    // inside.
    if (!offlinePushInfo.isEmpty())
        w.message(20, offlinePushInfo);
    // One field per ID, in list order. Text and nested records share the length-delimited form, so
    // decode() can read these back as text.
    for (const QString &id : atUserIDList)
        w.message(21, id.toUtf8());
    w.string(22, attachedInfo);
    w.string(23, ex);
    return w.data();
}

// Fields may come in any order. A single field that comes twice keeps its last value, while
// options and mentioned user IDs add up.
MsgRecord MsgRecord::decode(const QByteArray &bytes)
{
    MsgRecord m;
    Reader r(bytes);
    int field = 0;
    int type = 0;
    // Both helpers capture the reader and the type by reference, so they act on the field the loop
    // has just read. A value of an unexpected type is skipped and the target keeps what it had.
    auto text = [&](QString &into) {
        if (type == wire::Length)
            into = r.utf8();
        else
            r.skip(type);
    };
    auto number = [&](qint64 &into) {
        // Varints are read unsigned; the cast brings negative numbers back, so 2^64 - 1 becomes
        // -1.
        if (type == wire::Varint)
            into = qint64(r.varint());
        else
            r.skip(type);
    };
    while (r.next(field, type)) {
        switch (field) {
        case 1: text(m.sendID); break;
        case 2: text(m.recvID); break;
        case 3: text(m.groupID); break;
        case 4: text(m.clientMsgID); break;
        case 5: text(m.serverMsgID); break;
        case 6: number(m.senderPlatformID); break;
        case 7: text(m.senderNickname); break;
        case 8: text(m.senderFaceURL); break;
        case 9: number(m.sessionType); break;
        case 10: number(m.msgFrom); break;
        case 11: number(m.contentType); break;
        case 12:
            if (type == wire::Length)
                m.content = r.lengthDelimited();
            else
                r.skip(type);
            break;
        case 14: number(m.seq); break;
        case 15: number(m.sendTime); break;
        case 16: number(m.createTime); break;
        case 17: number(m.status); break;
        case 18: {
            // The helper fills a qint64, so the flag goes through a local; any number but 0 counts
            // as read.
            qint64 v = 0;
            number(v);
            m.isRead = v != 0;
            break;
        }
        case 19:
            if (type == wire::Length) {
                // The entry's key and value may come in either order; a missing key leaves an
                // empty name and a missing value leaves false.
                const QByteArray entry = r.lengthDelimited();
                Reader er(entry);
                QString name;
                bool value = false;
                int f = 0;
                int t = 0;
                while (er.next(f, t)) {
                    if (f == 1 && t == wire::Length)
                        name = er.utf8();
                    else if (f == 2 && t == wire::Varint)
                        value = er.varint() != 0;
                    else
                        er.skip(t);
                }
                // Repeated names are kept as they come; option() and toJson() settle them in
                // favour of the last.
                m.options.emplace_back(name, value);
            } else {
                r.skip(type);
            }
            break;
        case 20:
            if (type == wire::Length)
                m.offlinePushInfo = r.lengthDelimited();
            else
                r.skip(type);
            break;
        case 21:
            if (type == wire::Length)
                m.atUserIDList.append(r.utf8());
            else
                r.skip(type);
            break;
        case 22: text(m.attachedInfo); break;
        case 23: text(m.ex); break;
        // Unknown numbers are stepped over, so extra fields do not stop decoding, but they are
        // lost when the record is encoded again.
        default: r.skip(type); break;
        }
    }
    return m;
}

// An option that is not listed counts as on. The loop runs to the end on purpose of the rule that
// the last entry wins: true followed by false for one name gives false.
bool MsgRecord::option(const QString &name) const
{
    bool value = true;
    for (const auto &[key, v] : options) {
        if (key == name)
            value = v;
    }
    return value;
}

// Reads the nested push record leniently: a wire error ends the reading here and does not reach
// the caller, so one bad record cannot spoil the JSON of the whole message.
static json::object pushInfoJson(const QByteArray &bytes)
{
    json::object out;
    QString title, desc, ex, sound;
    bool badge = false;
    try {
        Reader r(bytes);
        int f = 0;
        int t = 0;
        while (r.next(f, t)) {
            // The range test matters because the last branch of the choice below takes whatever is
            // left as the sound; without it, any other text field would land there.
            if (t == wire::Length && f >= 1 && f <= 4) {
                const QString v = r.utf8();
                (f == 1 ? title : f == 2 ? desc : f == 3 ? ex : sound) = v;
            } else if (f == 5 && t == wire::Varint) {
                badge = r.varint() != 0;
            } else {
                r.skip(t);
            }
        }
    } catch (const wire::WireError &) {
    }
    // All five keys are set in every case: what was read before an error is kept, the rest stays
    // empty or false.
    out["title"] = jstr(title);
    out["desc"] = jstr(desc);
    out["ex"] = jstr(ex);
    out["iOSPushSound"] = jstr(sound);
    out["iOSBadgeCount"] = badge;
    return out;
}

json::object MsgRecord::toJson() const
{
    json::object o;
    o["sendID"] = jstr(sendID);
    o["recvID"] = jstr(recvID);
    o["groupID"] = jstr(groupID);
    o["clientMsgID"] = jstr(clientMsgID);
    o["serverMsgID"] = jstr(serverMsgID);
    o["senderPlatformID"] = senderPlatformID;
    o["senderNickname"] = jstr(senderNickname);
    o["senderFaceURL"] = jstr(senderFaceURL);
    o["sessionType"] = sessionType;
    o["msgFrom"] = msgFrom;
    o["contentType"] = contentType;
    // Content is raw bytes that need not be valid text, so it travels as base64, which is plain
    // ASCII and survives the Latin-1 conversion unchanged.
    o["content"] = jstr(QString::fromLatin1(content.toBase64()));
    o["seq"] = seq;
    o["sendTime"] = sendTime;
    o["createTime"] = createTime;
    o["status"] = status;
    o["isRead"] = isRead;
    json::object opts;
    // Assigning by name lets a later duplicate replace an earlier one, the same outcome as in
    // option(). The temporary string lives to the end of the statement, so the view on it holds
    // during the insertion.
    for (const auto &[name, value] : options)
        opts[json::string_view(name.toStdString())] = value;
    o["options"] = std::move(opts);
    // A message without push details gives null, not an object of empty values.
    if (offlinePushInfo.isEmpty())
        o["offlinePushInfo"] = nullptr;
    else
        o["offlinePushInfo"] = pushInfoJson(offlinePushInfo);
    o["atUserIDList"] = jstrList(atUserIDList);
    o["attachedInfo"] = jstr(attachedInfo);
    o["ex"] = jstr(ex);
    return o;
}

// The server's ID comes first here, as field 1, whereas in a message record the client's ID has
// the lower number.
QByteArray encodeSendReply(const QString &serverMsgID, const QString &clientMsgID, qint64 sendTime)
{
    Writer w;
    w.string(1, serverMsgID);
    w.string(2, clientMsgID);
    w.int64(3, sendTime);
    return w.data();
}

// A push has the shape of a pull reply with a single conversation, so one decoder can serve both.
// The flag chooses between field 2 for notifications and field 1 for messages; the end mark is
// false and the end number 0.
QByteArray encodePush(const QString &conversationID, const QList<MsgRecord> &messages, bool notification)
{
    const QList<std::pair<QString, PulledMsgs>> one{{conversationID, PulledMsgs{messages, false, 0}}};
    return notification ? encodePullReply({}, one) : encodePullReply(one, {});
}

// The result is empty when the request has no user ID in field 1.
QString decodeNewestSeqRequest(const QByteArray &bytes)
{
    QString userID;
    Reader r(bytes);
    int f = 0;
    int t = 0;
    while (r.next(f, t)) {
        if (f == 1 && t == wire::Length)
            userID = r.utf8();
        else
            r.skip(t);
    }
    return userID;
}

// The two maps are written independently, so a conversation may stand in one and not in the other;
// an empty list writes no entries.
QByteArray encodeNewestSeqReply(const QList<std::pair<QString, qint64>> &maxSeqs,
                                const QList<std::pair<QString, qint64>> &minSeqs)
{
    Writer w;
    auto put = [&w](int field, const QList<std::pair<QString, qint64>> &map) {
        for (const auto &[key, value] : map)
            putEntry(w, field, key, value);
    };
    put(1, maxSeqs);
    put(2, minSeqs);
    return w.data();
}

namespace {

// Walks a record's fields; each handler reads the value of its field or skips it.
template <typename Handle> void readRecord(const QByteArray &bytes, Handle handle)
{
    Reader r(bytes);
    int f = 0;
    int t = 0;
    while (r.next(f, t)) {
        if (!handle(r, f, t))
            r.skip(t);
    }
}

// A repeated integer field, packed (one length-delimited run) or one value per key.
void readIntegers(Reader &r, int type, QList<qint64> &into)
{
    // Unpacked lists come one value per field, so each call appends one number; appending also
    // lets both forms mix in one record.
    if (type == wire::Varint) {
        into.append(qint64(r.varint()));
        return;
    }
    if (type != wire::Length) {
        r.skip(type);
        return;
    }
    // Inside the run the numbers stand back to back without keys, so it is read to its end: the
    // three bytes 1, 2, 3 give three numbers, and an empty run gives none.
    const QByteArray packed = r.lengthDelimited();
    Reader values(packed);
    while (!values.atEnd())
        into.append(qint64(values.varint()));
}

// A pull request {1: userID, 2: repeated item record, 3: order}; readItem reads one item.
template <typename ReadItem> void readPullRequest(const QByteArray &bytes, QString &userID, qint64 &order, ReadItem readItem)
{
    readRecord(bytes, [&](Reader &r, int f, int t) {
        if (f == 1 && t == wire::Length)
            userID = r.utf8();
        else if (f == 2 && t == wire::Length)
            readItem(r.lengthDelimited());
        else if (f == 3 && t == wire::Varint)
            order = qint64(r.varint());
        else
            return false;
        return true;
    });
}

} // namespace

PullRangesRequest decodePullRangesRequest(const QByteArray &bytes)
{
    PullRangesRequest out;
    readPullRequest(bytes, out.userID, out.order, [&out](const QByteArray &item) {
        SeqWindow w;
        // Fields 2, 3 and 4 are the begin, end and count of the window; the range test keeps other
        // numbers out of the last branch of the choice.
        readRecord(item, [&w](Reader &e, int g, int u) {
            if (g == 1 && u == wire::Length)
                w.conversationID = e.utf8();
            else if (g >= 2 && g <= 4 && u == wire::Varint)
                (g == 2 ? w.begin : g == 3 ? w.end : w.num) = qint64(e.varint());
            else
                return false;
            return true;
        });
        out.ranges.append(w);
    });
    return out;
}

// Same outer request as for ranges, but the conversation ID inside an item is field 2 and the
// numbers are field 3.
PullSeqsRequest decodePullSeqsRequest(const QByteArray &bytes)
{
    PullSeqsRequest out;
    readPullRequest(bytes, out.userID, out.order, [&out](const QByteArray &item) {
        std::pair<QString, QList<qint64>> conv;
        // Field 3 is accepted whatever its type, because readIntegers() consumes every form
        // itself, skipping the ones it cannot use.
        readRecord(item, [&conv](Reader &e, int g, int u) {
            if (g == 2 && u == wire::Length)
                conv.first = e.utf8();
            else if (g == 3)
                readIntegers(e, u, conv.second);
            else
                return false;
            return true;
        });
        out.conversations.append(conv);
    });
    return out;
}

ConversationsRequest decodeConversationsRequest(const QByteArray &bytes)
{
    ConversationsRequest out;
    readRecord(bytes, [&out](Reader &r, int f, int t) {
        // Both known fields are length-delimited, so one test turns away everything else before a
        // byte of the value is read.
        if (t != wire::Length || (f != 1 && f != 2))
            return false;
        if (f == 1)
            out.userID = r.utf8();
        else
            out.conversationIDs.append(r.utf8());
        return true;
    });
    return out;
}

UserFlagRequest decodeUserFlagRequest(const QByteArray &bytes)
{
    UserFlagRequest out;
    // Field 2 is kept as the number received, not narrowed to true or false.
    readRecord(bytes, [&out](Reader &r, int f, int t) {
        if (f == 1 && t == wire::Length)
            out.userID = r.utf8();
        else if (f == 2 && t == wire::Varint)
            out.value = qint64(r.varint());
        else
            return false;
        return true;
    });
    return out;
}

// Nests four levels: the reply holds map entries, an entry holds a conversation ID and a list, and
// the list holds the encoded messages in field 1, then the end mark and the end number. A
// conversation without messages still gets its entry.
QByteArray encodePullReply(const QList<std::pair<QString, PulledMsgs>> &msgs,
                           const QList<std::pair<QString, PulledMsgs>> &notifications)
{
    Writer w;
    const auto put = [&w](int field, const QList<std::pair<QString, PulledMsgs>> &map) {
        for (const auto &[conversationID, pulled] : map) {
            Writer list;
            for (const MsgRecord &m : pulled.msgs)
                list.message(1, m.encode());
            list.boolean(2, pulled.isEnd);
            list.int64(3, pulled.endSeq);
            putEntry(w, field, conversationID, list.data());
        }
    };
    put(1, msgs);
    put(2, notifications);
    return w.data();
}

// One map in field 1, from conversation ID to a small record of the highest number, the read
// number and the time of the highest.
QByteArray encodeReadStatesReply(const QList<std::pair<QString, ReadState>> &states)
{
    Writer w;
    for (const auto &[conversationID, state] : states) {
        Writer seqs;
        seqs.int64(1, state.maxSeq);
        seqs.int64(2, state.hasReadSeq);
        seqs.int64(3, state.maxSeqTime);
        putEntry(w, 1, conversationID, seqs.data());
    }
    return w.data();
}

// The message is itself the value of the map entry, without the list that surrounds messages in a
// pull reply.
QByteArray encodeLastMessagesReply(const QList<std::pair<QString, MsgRecord>> &messages)
{
    Writer w;
    for (const auto &[conversationID, message] : messages)
        putEntry(w, 1, conversationID, message.encode());
    return w.data();
}

} // namespace devserver
