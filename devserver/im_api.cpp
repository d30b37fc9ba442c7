// The IM server's HTTP API (/api): history, read cursors and message removal (users,
// friends and groups are in social_*.cpp). The acting user is always the token's.

#include "args.h"
#include "core.h"
#include "services_state.h"

#include <QRandomGenerator>

namespace devserver {

namespace {

constexpr qsizetype kMaxIDs = 1000;

} // namespace

HttpResponse DevServerPrivate::imApi(const HttpRequest &request, const QString &path)
{
    if (request.method != "POST")
        return HttpResponse{404, "text/plain", "404 page not found"};
    static const QStringList known = {
        QStringLiteral("/msg/newest_seq"),
        QStringLiteral("/msg/pull_msg_by_seq"),
        QStringLiteral("/msg/get_conversations_has_read_and_max_seq"),
        QStringLiteral("/msg/mark_conversation_as_read"),
        QStringLiteral("/msg/revoke_msg"),
        QStringLiteral("/msg/delete_msgs"),
        QStringLiteral("/msg/clear_conversation_msg"),
    };
    if (!known.contains(path))
        return HttpResponse{404, "text/plain", "404 page not found"};
    try {
        requireOperationID(request);
        const Identity who = requireToken(request);
        const json::object body = Args::objectOf(request.body);
        const Args a(body);
        const QString me = who.userID;

        // ------------------------------------------------------------ history
        if (path == QLatin1String("/msg/newest_seq")) {
            requireSelf(who, a.text("userID"));
            QStringList ids = a.optTexts("conversationIDs");
            if (ids.size() > kMaxIDs)
                argsError(QStringLiteral("too many conversationIDs"));
            if (ids.isEmpty())
                ids = conversationsOf(me);
            json::object maxSeqs;
            json::object minSeqs;
            for (const QString &id : std::as_const(ids)) {
                participants(id, me);
                const auto it = db.conversations.constFind(id);
                const bool any = it != db.conversations.constEnd();
                maxSeqs[json::string_view(id.toStdString())] = any ? it->maxSeq : qint64(0);
                minSeqs[json::string_view(id.toStdString())] = any ? it->users.value(me).minSeq : qint64(0);
            }
            return ok(json::object{{"maxSeqs", std::move(maxSeqs)}, {"minSeqs", std::move(minSeqs)}});
        }
        if (path == QLatin1String("/msg/pull_msg_by_seq")) {
            requireSelf(who, a.text("userID"));
            const qint64 order = a.optInteger("order");
            if (order != 0 && order != 1)
                argsError(QStringLiteral("order must be 0 or 1"));
            const json::array &ranges = a.array("seqRanges", true);
            if (ranges.size() > 1000)
                argsError(QStringLiteral("too many seqRanges"));
            json::object msgs;
            json::object notices;
            for (const json::value &rv : ranges) {
                if (!rv.is_object())
                    argsError(QStringLiteral("seqRanges has the wrong type"));
                const Args r(rv.get_object());
                const QString id = r.text("conversationID");
                const qint64 begin = r.integer("begin");
                const qint64 end = r.integer("end");
                const qint64 num = r.integer("num");
                if (begin < 0 || end < begin || num <= 0)
                    argsError(QStringLiteral("seq range is invalid"));
                bool notification = false;
                participants(id, me, &notification);
                static const Conversation kEmpty;
                const auto found = db.conversations.constFind(id);
                const Conversation &c = found == db.conversations.constEnd() ? kEmpty : *found;
                const ConvUser cu = c.users.value(me);
                const qint64 floor = std::max<qint64>(1, cu.minSeq);
                qint64 lo = std::max(begin, floor);
                const qint64 hi = std::min(end, c.maxSeq);
                // A range wider than num gives its last num messages.
                if (hi - lo + 1 > num)
                    lo = hi - num + 1;
                json::array list;
                for (qint64 s = lo; s <= hi; ++s) {
                    const auto it = c.messages.find(s);
                    if (it != c.messages.end())
                        list.push_back(viewOf(c, it->second, me).toJson());
                }
                if (order == 1)
                    std::reverse(list.begin(), list.end());
                json::object entry{{"Msgs", std::move(list)}, {"isEnd", lo <= floor}};
                (notification ? notices : msgs)[json::string_view(id.toStdString())] = std::move(entry);
            }
            return ok(json::object{{"msgs", std::move(msgs)}, {"notificationMsgs", std::move(notices)}});
        }
        if (path == QLatin1String("/msg/get_conversations_has_read_and_max_seq")) {
            requireSelf(who, a.text("userID"));
            QStringList ids = a.optTexts("conversationIDs");
            if (ids.size() > kMaxIDs)
                argsError(QStringLiteral("too many conversationIDs"));
            if (ids.isEmpty())
                ids = conversationsOf(me);
            json::object seqs;
            for (const QString &id : std::as_const(ids)) {
                participants(id, me);
                const auto it = db.conversations.constFind(id);
                qint64 maxSeq = 0, hasRead = 0, last = 0;
                if (it != db.conversations.constEnd()) {
                    maxSeq = it->maxSeq;
                    hasRead = std::min(it->users.value(me).hasReadSeq, maxSeq);
                    last = it->messages.empty() ? qint64(0) : it->messages.rbegin()->second.sendTime;
                }
                seqs[json::string_view(id.toStdString())] =
                    json::object{{"hasReadSeq", hasRead}, {"maxSeq", maxSeq}, {"maxSeqTime", last}};
            }
            return ok(json::object{{"seqs", std::move(seqs)}});
        }
        if (path == QLatin1String("/msg/mark_conversation_as_read")) {
            requireSelf(who, a.text("userID"));
            const QString id = a.text("conversationID");
            const QList<qint64> seqList = a.has("seqs") ? a.integers("seqs") : QList<qint64>();
            const qint64 hasRead = a.optInteger("hasReadSeq");
            const QStringList people = participants(id, me);
            Conversation &c = db.conversation(id);
            if (hasRead < 0 || hasRead > c.maxSeq)
                argsError(QStringLiteral("hasReadSeq must not be above the conversation's newest seq"));
            ConvUser &cu = c.users[me];
            cu.hasReadSeq = std::max(cu.hasReadSeq, hasRead);
            db.saveConvUser(id, me);
            if (id.startsWith(QLatin1String("si_"))) {
                for (qint64 s : seqList) {
                    auto it = c.messages.find(s);
                    if (it != c.messages.end() && it->second.sendID != me && !it->second.isRead) {
                        it->second.isRead = true;
                        db.saveMessage(id, it->second);
                    }
                }
            }
            // Read positions are told to the reader's other links and the peer, not stored.
            json::object detail{{"conversationID", jstr(id)}, {"markAsReadUserID", jstr(me)},
                                {"hasReadSeq", cu.hasReadSeq}};
            json::array list;
            for (qint64 s : seqList)
                list.push_back(s);
            detail["seqs"] = std::move(list);
            MsgRecord notice;
            notice.sendID = me;
            notice.clientMsgID = QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16));
            notice.sessionType = id.startsWith(QLatin1String("sg_")) ? GroupChat : SingleChat;
            notice.msgFrom = 200;
            notice.contentType = content::HasReadReceipt;
            notice.content = toBytes(json::object{{"detail", json::string(json::serialize(detail))}});
            notice.sendTime = nowMs();
            notice.createTime = notice.sendTime;
            notice.status = MsgSucceeded;
            push(QStringLiteral("n_") + id.mid(3), notice, id.startsWith(QLatin1String("si_")) ? people : QStringList{me},
                 nullptr, true);
            return ok();
        }
        if (path == QLatin1String("/msg/revoke_msg")) {
            requireSelf(who, a.text("userID"));
            const QString id = a.text("conversationID");
            const qint64 seq = a.integer("seq");
            const QStringList people = participants(id, me);
            Conversation &c = db.conversation(id);
            auto it = c.messages.find(seq);
            if (it == c.messages.end())
                throw ApiError{Err::RecordNotFound, QStringLiteral("no message with this seq")};
            MsgRecord &m = it->second;
            if (m.contentType == content::Revoke)
                throw ApiError{Err::MsgAlreadyRevoke, QStringLiteral("msg already revoke")};
            int role = 0;
            if (id.startsWith(QLatin1String("sg_")))
                role = db.groups.value(id.mid(3)).members.value(me).roleLevel;
            const bool own = m.sendID == me;
            if (!own && role < 60)
                throw ApiError{Err::NoPermission, QStringLiteral("only the sender or a group admin may revoke")};
            json::object tips;
            tips["revokerID"] = jstr(me);
            tips["revokerRole"] = role;
            tips["clientMsgID"] = jstr(m.clientMsgID);
            tips["revokerNickname"] = jstr(db.users.value(me).nickname);
            tips["revokeTime"] = nowMs();
            tips["sourceMessageSendTime"] = m.sendTime;
            tips["sourceMessageSendID"] = jstr(m.sendID);
            tips["sourceMessageSenderNickname"] = jstr(m.senderNickname);
            tips["sessionType"] = m.sessionType;
            tips["seq"] = m.seq;
            tips["isAdminRevoke"] = !own;
            m.contentType = content::Revoke;
            m.content = toBytes(json::object{{"detail", json::string(json::serialize(tips))}});
            m.offlinePushInfo.clear();
            m.atUserIDList.clear();
            db.saveMessage(id, m);
            push(id, m, people, nullptr, false);
            return ok();
        }
        if (path == QLatin1String("/msg/delete_msgs")) {
            requireSelf(who, a.text("userID"));
            const QString id = a.text("conversationID");
            const QList<qint64> seqList = a.integers("seqs", true);
            participants(id, me);
            Conversation &c = db.conversation(id);
            ConvUser &cu = c.users[me];
            for (qint64 s : seqList) {
                if (s >= 1 && s <= c.maxSeq)
                    cu.deleted.insert(s);
            }
            db.saveConvUser(id, me);
            return ok();
        }
        // /msg/clear_conversation_msg
        requireSelf(who, a.text("userID"));
        const QStringList ids = a.texts("conversationIDs", true);
        if (ids.size() > kMaxIDs)
            argsError(QStringLiteral("too many conversationIDs"));
        for (const QString &id : ids)
            participants(id, me);
        for (const QString &id : ids) {
            Conversation &c = db.conversation(id);
            ConvUser &cu = c.users[me];
            cu.minSeq = c.maxSeq + 1;
            cu.hasReadSeq = std::max(cu.hasReadSeq, c.maxSeq);
            cu.deleted.clear();
            db.saveConvUser(id, me);
        }
        return ok();
    } catch (const ApiError &e) {
        return fail(e);
    }
}

} // namespace devserver
