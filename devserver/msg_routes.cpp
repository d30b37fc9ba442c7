// The IM server's message endpoints (/api/msg/*): newest sequences, pulls by seq, read
// cursors and marks, revocation, deletion for oneself and clearing a conversation. The
// acting user is always the token's.

#include "args.h"
#include "core.h"
#include "social.h"

#include <QRandomGenerator>

namespace devserver {

namespace {

// Ranges one pull may ask for; a longer list is an argument error, so a client with more
// conversations pulls them in batches.
constexpr size_t kMaxSeqRanges = 1000;

// The conversations a read asks about ("conversationIDs", or all of the user's when
// none are named), after the body's user is checked to be the token's.
QStringList askedConversations(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    d.requireSelf(c.who, a.text("userID"));
    QStringList ids = a.optTexts("conversationIDs");
    if (ids.size() > kMaxIDs)
        argsError(QStringLiteral("too many conversationIDs"));
    // The kMaxIDs limit applies to the IDs named in the body; the full list from conversationsOf
    // is returned whatever its length. An empty list in the body counts as naming none.
    return ids.isEmpty() ? d.conversationsOf(c.who.userID) : ids;
}

// Answers with two maps over the same conversation IDs: the newest seq there is, and the first seq
// the caller may still see.
HttpResponse newestSeq(DevServerPrivate &d, const RouteCall &c)
{
    const QString me = c.who.userID;
    const QStringList ids = askedConversations(d, c);
    json::object maxSeqs;
    json::object minSeqs;
    for (const QString &id : std::as_const(ids)) {
        d.participants(id, me);
        // A lookup with constFind adds nothing to the table, so a conversation without a record
        // answers 0 in both maps.
        const auto it = d.db.conversations.constFind(id);
        const bool any = it != d.db.conversations.constEnd();
        maxSeqs[json::string_view(id.toStdString())] = any ? it->maxSeq : qint64(0);
        // minSeq is the caller's own and may lie above maxSeq: after clearing a conversation whose
        // newest seq is 12 it is 13 until another message arrives.
        minSeqs[json::string_view(id.toStdString())] = any ? it->users.value(me).minSeq : qint64(0);
    }
    return d.ok(json::object{{"maxSeqs", std::move(maxSeqs)}, {"minSeqs", std::move(minSeqs)}});
}

// Each range is resolved on its own by pullWindow, which also tells whether the conversation is a
// notification one; that decides which of the two reply maps takes the entry.
HttpResponse pullBySeq(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString me = c.who.userID;
    d.requireSelf(c.who, a.text("userID"));
    const qint64 order = a.optInteger("order");
    if (order != 0 && order != 1)
        argsError(QStringLiteral("order must be 0 or 1"));
    const json::array &ranges = a.array("seqRanges", true);
    if (ranges.size() > kMaxSeqRanges)
        argsError(QStringLiteral("too many seqRanges"));
    json::object msgs;
    json::object notices;
    for (const json::value &rv : ranges) {
        if (!rv.is_object())
            argsError(QStringLiteral("seqRanges has the wrong type"));
        const Args r(rv.get_object());
        // The braces fill SeqWindow by position, so these reads must stay in the order of its
        // fields.
        const SeqWindow w{r.text("conversationID"), r.integer("begin"), r.integer("end"), r.integer("num")};
        const DevServerPrivate::Window pulled = d.pullWindow(me, w);
        json::array list;
        for (const MsgRecord &m : pulled.msgs)
            list.push_back(m.toJson());
        // The order is not given to pullWindow, so it changes how the chosen messages are listed
        // and not which ones are chosen: seqs 4, 5, 6 go out as 6, 5, 4.
        if (order == 1)
            std::reverse(list.begin(), list.end());
        // isEnd says that the window reached the lowest seq open to the caller: with a floor of 5,
        // a window starting at 5 ends the history and one starting at 6 does not.
        json::object entry{{"Msgs", std::move(list)}, {"isEnd", pulled.lo <= pulled.floor}};
        (pulled.notification ? notices : msgs)[json::string_view(w.conversationID.toStdString())] = std::move(entry);
    }
    return d.ok(json::object{{"msgs", std::move(msgs)}, {"notificationMsgs", std::move(notices)}});
}

HttpResponse readAndMaxSeqs(DevServerPrivate &d, const RouteCall &c)
{
    const QString me = c.who.userID;
    const QStringList ids = askedConversations(d, c);
    json::object seqs;
    for (const QString &id : std::as_const(ids)) {
        const ReadState state = d.readState(me, id);
        seqs[json::string_view(id.toStdString())] = json::object{
            {"hasReadSeq", state.hasReadSeq}, {"maxSeq", state.maxSeq}, {"maxSeqTime", state.maxSeqTime}};
    }
    return d.ok(json::object{{"seqs", std::move(seqs)}});
}

// Moves the caller's read cursor, in one-to-one conversations also flags the listed messages as
// read, and then pushes a receipt that carries the resulting cursor.
HttpResponse markRead(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString me = c.who.userID;
    d.requireSelf(c.who, a.text("userID"));
    const QString id = a.text("conversationID");
    const QList<qint64> seqList = a.has("seqs") ? a.integers("seqs") : QList<qint64>();
    const qint64 hasRead = a.optInteger("hasReadSeq");
    const QStringList people = d.participants(id, me);
    Conversation &conv = d.db.conversation(id);
    // Checked before anything is changed. The newest seq itself is allowed, and so is 0, which
    // leaves the cursor where it is.
    if (hasRead < 0 || hasRead > conv.maxSeq)
        argsError(QStringLiteral("hasReadSeq must not be above the conversation's newest seq"));
    ConvUser &cu = conv.users[me];
    // The cursor moves forward only: at 8, a late request with 5 leaves it at 8, and the receipt
    // below then says 8 as well.
    cu.hasReadSeq = std::max(cu.hasReadSeq, hasRead);
    d.db.saveConvUser(id, me);
    // The isRead flag is kept on the shared message record, which fits a conversation with a
    // single reader on the other side; for groups the cursor alone is kept.
    if (id.startsWith(QLatin1String("si_"))) {
        for (qint64 s : seqList) {
            auto it = conv.messages.find(s);
            // Unknown seqs, the caller's own messages and those already read are passed over, so
            // repeating a request writes no message again.
            if (it != conv.messages.end() && it->second.sendID != me && !it->second.isRead) {
                it->second.isRead = true;
                d.db.saveMessage(id, it->second);
            }
        }
    }
    // Read positions are told to the reader's other links and the peer, not stored.
    json::object detail{{"conversationID", jstr(id)}, {"markAsReadUserID", jstr(me)}, {"hasReadSeq", cu.hasReadSeq}};
    json::array list;
    for (qint64 s : seqList)
        list.push_back(s);
    // The seqs go out as the client sent them, including those that changed no message.
    detail["seqs"] = std::move(list);
    MsgRecord notice;
    notice.sendID = me;
    notice.clientMsgID = QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16));
    notice.sessionType = id.startsWith(QLatin1String("sg_")) ? GroupChat : SingleChat;
    notice.msgFrom = 200;
    notice.contentType = content::HasReadReceipt;
    // The detail is JSON serialized into a string inside the JSON content, so a reader has to
    // parse twice.
    notice.content = toBytes(json::object{{"detail", json::string(json::serialize(detail))}});
    notice.sendTime = d.nowMs();
    notice.createTime = notice.sendTime;
    notice.status = MsgSucceeded;
    // mid(3) drops the "si_" or "sg_" prefix, so "si_a_b" is announced in "n_a_b". The peer is
    // told in one-to-one conversations; elsewhere the receipt goes to the reader alone.
    d.push(QStringLiteral("n_") + id.mid(3), notice, id.startsWith(QLatin1String("si_")) ? people : QStringList{me},
           nullptr, true);
    return d.ok();
}

// Ties the body's user to the token and leaves the permission checks and the rewriting to
// revokeMessage.
HttpResponse revoke(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    d.requireSelf(c.who, a.text("userID"));
    d.revokeMessage(c.who.userID, a.text("conversationID"), a.integer("seq"));
    return d.ok();
}

// Hides messages by noting their seqs in the caller's ConvUser entry. The stored messages are
// untouched, so the other participants still see them.
HttpResponse deleteForMe(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString me = c.who.userID;
    d.requireSelf(c.who, a.text("userID"));
    const QString id = a.text("conversationID");
    const QList<qint64> seqList = a.integers("seqs", true);
    d.participants(id, me);
    Conversation &conv = d.db.conversation(id);
    ConvUser &cu = conv.users[me];
    for (qint64 s : seqList) {
        // Seqs outside the conversation are ignored, not refused: with a newest seq of 10, both 0
        // and 11 are dropped. Without the upper bound a message could be hidden before it exists.
        if (s >= 1 && s <= conv.maxSeq)
            cu.deleted.insert(s);
    }
    d.db.saveConvUser(id, me);
    return d.ok();
}

HttpResponse clearConversations(DevServerPrivate &d, const RouteCall &c)
{
    const Args a = c.args();
    const QString me = c.who.userID;
    d.requireSelf(c.who, a.text("userID"));
    const QStringList ids = a.texts("conversationIDs", true);
    if (ids.size() > kMaxIDs)
        argsError(QStringLiteral("too many conversationIDs"));
    // "deleteSyncOpt": with "isSyncOther" the others' view is cleared too. In a group only
    // a member whom the group's clear policy lets clear may do that.
    const bool others = a.has("deleteSyncOpt") && Args(a.object("deleteSyncOpt")).optBoolean("isSyncOther");
    // The first loop checks every conversation and the second one changes them, so a refusal for
    // the last ID leaves the earlier ones uncleared. The participants found here are kept for the
    // second loop.
    QHash<QString, QStringList> people;
    for (const QString &id : ids) {
        people.insert(id, d.participants(id, me));
        if (others && id.startsWith(QLatin1String("sg_"))) {
            const Group g = d.db.groups.value(id.mid(3));
            if (!policyAllows(GroupRules::of(g.ex).clear, roleIn(g, me)))
                throw ApiError{Err::NoPermission, QStringLiteral("the clear policy does not allow it")};
        }
    }
    for (const QString &id : ids) {
        Conversation &conv = d.db.conversation(id);
        const QStringList whom = others ? people.value(id) : QStringList{me};
        for (const QString &user : whom) {
            ConvUser &cu = conv.users[user];
            // Clearing deletes no message; it moves the start of the user's view past the newest
            // one. With maxSeq 12 the view starts at 13, so the next message shows.
            cu.minSeq = conv.maxSeq + 1;
            // Only the caller's cursor follows, since the others have not read what was cleared
            // for them.
            if (user == me)
                cu.hasReadSeq = std::max(cu.hasReadSeq, conv.maxSeq);
            // deleteForMe admits no seq above maxSeq, so each seq noted here now lies below minSeq
            // and is no longer needed.
            cu.deleted.clear();
            d.db.saveConvUser(id, user);
        }
        // The user's other devices learn of the clear (conversation notice 1703), and with
        // "isSyncOther" everyone whose view was cleared.
        if (others) {
            const bool group = id.startsWith(QLatin1String("sg_"));
            QString peer;
            // Finds the other side of a one-to-one conversation; it stays empty when the caller is
            // the only participant. The value is not used for a group.
            for (const QString &user : whom)
                if (user != me)
                    peer = user;
            d.notify(QStringLiteral("n_") + id.mid(3), content::ClearConversation, me, group ? QString() : peer,
                     group ? id.mid(3) : QString(), json::object{{"conversationIDs", json::array{jstr(id)}}}, whom);
        } else {
            // A clear for oneself is announced in the caller's notification conversation with
            // themselves ("n_u1_u1" for user u1), so the other participants hear nothing of it.
            d.notify(QStringLiteral("n_") + me + QLatin1Char('_') + me, content::ClearConversation, me, me, QString(),
                     json::object{{"conversationIDs", json::array{jstr(id)}}}, {me});
        }
    }
    return d.ok();
}

} // namespace

// Checks the caller's right to revoke, turns the stored message into a revoke record under the
// same seq, and then notifies the participants. The checks all come before the first change, so a
// refused call leaves the message as it was.
void DevServerPrivate::revokeMessage(const QString &me, const QString &id, qint64 seq)
{
    const QStringList people = participants(id, me);
    Conversation &conv = db.conversation(id);
    auto it = conv.messages.find(seq);
    if (it == conv.messages.end())
        throw ApiError{Err::RecordNotFound, QStringLiteral("no message with this seq")};
    MsgRecord &m = it->second;
    if (m.contentType == content::Revoke)
        throw ApiError{Err::MsgAlreadyRevoke, QStringLiteral("msg already revoke")};
    const bool group = id.startsWith(QLatin1String("sg_"));
    // Outside groups the role is 0, so there the sender alone can pass the check below.
    const int role = group ? db.groups.value(id.mid(3)).members.value(me).roleLevel : 0;
    const bool own = m.sendID == me;
    if (!own && role < 60)
        throw ApiError{Err::NoPermission, QStringLiteral("only the sender or a group admin may revoke")};
    // These fields are used twice: as the detail inside the stored record and as the content
    // handed to notify.
    json::object tips;
    // The names are the real server's, "sesstionType" spelt as the protocol spells it.
    tips["revokerUserID"] = jstr(me);
    tips["revokerRole"] = role;
    tips["clientMsgID"] = jstr(m.clientMsgID);
    tips["revokerNickname"] = jstr(db.users.value(me).nickname);
    tips["revokeTime"] = nowMs();
    tips["sourceMessageSendTime"] = m.sendTime;
    tips["sourceMessageSendID"] = jstr(m.sendID);
    tips["sourceMessageSenderNickname"] = jstr(m.senderNickname);
    tips["sesstionType"] = m.sessionType;
    tips["seq"] = m.seq;
    tips["conversationID"] = jstr(id);
    // Tells whether someone other than the sender revoked it; an admin who revokes their own
    // message gets false.
    tips["isAdminRevoke"] = !own;
    // The original stays in its place, shown revoked to later pulls.
    m.contentType = content::Revoke;
    m.content = toBytes(json::object{{"detail", json::string(json::serialize(tips))}});
    // The push text and the mentions belong to the replaced content, so they are emptied with it
    // before the record is saved.
    m.offlinePushInfo.clear();
    m.atUserIDList.clear();
    db.saveMessage(id, m);
    // Everyone hears of it through a notification of its own: a fresh client message ID
    // and seq in the "n_" conversation, the revoked ID only in its detail.
    QString recv;
    // A single participant means a conversation with oneself. Otherwise the receiver is the one
    // who is not the caller: for [u1, u2] and caller u2 it is u1.
    if (!group)
        recv = people.size() == 1 ? me : (people[0] == me ? people[1] : people[0]);
    notify(QStringLiteral("n_") + id.mid(3), content::Revoke, me, recv, group ? id.mid(3) : QString(), tips, people);
}

// The handlers are local to this file and reached through this table. Each route asks for the IM
// token, from which the handlers take the acting user as c.who.
void registerMsgRoutes(RouteTable &table)
{
    table.add("POST", QStringLiteral("/api/msg/newest_seq"), Auth::ImToken, newestSeq);
    table.add("POST", QStringLiteral("/api/msg/pull_msg_by_seq"), Auth::ImToken, pullBySeq);
    table.add("POST", QStringLiteral("/api/msg/get_conversations_has_read_and_max_seq"), Auth::ImToken, readAndMaxSeqs);
    table.add("POST", QStringLiteral("/api/msg/mark_conversation_as_read"), Auth::ImToken, markRead);
    table.add("POST", QStringLiteral("/api/msg/revoke_msg"), Auth::ImToken, revoke);
    table.add("POST", QStringLiteral("/api/msg/delete_msgs"), Auth::ImToken, deleteForMe);
    table.add("POST", QStringLiteral("/api/msg/clear_conversation_msg"), Auth::ImToken, clearConversations);
}

} // namespace devserver
