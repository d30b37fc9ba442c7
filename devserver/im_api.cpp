// The IM server's HTTP API (/api): users, friends, groups read by the client, history,
// read cursors and message removal. The acting user is always the token's.

#include "args.h"
#include "core.h"
#include "services_state.h"

#include <QRandomGenerator>

namespace devserver {

namespace {

constexpr qsizetype kMaxIDs = 1000;

struct Page {
    qint64 number = 1;
    qint64 size = 0;
};

Page pageOf(const Args &a)
{
    const Args p(a.object("pagination"));
    Page page{p.integer("pageNumber"), p.integer("showNumber")};
    if (page.number < 1 || page.size < 1 || page.size > 1000)
        argsError(QStringLiteral("pagination is out of range"));
    return page;
}

template<typename T>
QList<T> pageSlice(const QList<T> &all, const Page &page)
{
    const qint64 from = (page.number - 1) * page.size;
    if (from >= all.size())
        return {};
    return all.mid(qsizetype(from), qsizetype(page.size));
}

} // namespace

HttpResponse DevServerPrivate::imApi(const HttpRequest &request, const QString &path)
{
    if (request.method != "POST")
        return HttpResponse{404, "text/plain", "404 page not found"};
    static const QStringList known = {
        QStringLiteral("/user/get_users_info"),
        QStringLiteral("/user/update_user_info"),
        QStringLiteral("/friend/get_friend_list"),
        QStringLiteral("/group/get_joined_group_list"),
        QStringLiteral("/group/get_groups_info"),
        QStringLiteral("/group/get_group_member_list"),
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

        // ------------------------------------------------------------ users
        if (path == QLatin1String("/user/get_users_info")) {
            const QStringList ids = a.texts("userIDs", true);
            if (ids.size() > kMaxIDs)
                argsError(QStringLiteral("too many userIDs"));
            json::array list;
            QSet<QString> seen;
            for (const QString &id : ids) {
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                const auto it = db.users.constFind(id);
                if (it != db.users.constEnd())
                    list.push_back(profileSeenBy(*this, userJson(*it), me));
            }
            return ok(json::object{{"usersInfo", std::move(list)}});
        }
        if (path == QLatin1String("/user/update_user_info")) {
            const Args info(a.object("userInfo"));
            requireSelf(who, info.text("userID"));
            User &user = db.users[me];
            const QString nickname = info.optText("nickname");
            const QString faceURL = info.optText("faceURL");
            const QString ex = info.optText("ex");
            if (nickname.size() > 64)
                argsError(QStringLiteral("nickname is too long"));
            if (faceURL.size() > 1024 || ex.size() > 65536)
                argsError(QStringLiteral("faceURL or ex is too long"));
            // Empty values leave the stored value as it is, as the IM server does.
            if (!nickname.isEmpty())
                user.nickname = nickname;
            if (!faceURL.isEmpty())
                user.faceURL = faceURL;
            if (!ex.isEmpty())
                user.ex = ex;
            db.saveUser(user);
            const json::object detail{{"userID", jstr(me)}};
            notify(QStringLiteral("n_") + me + QLatin1Char('_') + me, content::UserInfoUpdated, me, me, QString(),
                   detail, {me});
            const auto friendIDs = db.friends.value(me).keys();
            for (const QString &f : friendIDs) {
                const QString conv = QStringLiteral("n_") + singleConversation(me, f).mid(3);
                notify(conv, content::UserInfoUpdated, me, f, QString(), detail, {f});
            }
            return ok();
        }

        // ------------------------------------------------------------ friends
        if (path == QLatin1String("/friend/get_friend_list")) {
            requireSelf(who, a.text("userID"));
            const Page page = pageOf(a);
            QList<QPair<QString, Friend>> all;
            const auto mine = db.friends.value(me);
            for (auto it = mine.begin(); it != mine.end(); ++it)
                all.append({it.key(), it.value()});
            std::sort(all.begin(), all.end(), [](const auto &x, const auto &y) {
                return x.second.createTime != y.second.createTime ? x.second.createTime > y.second.createTime
                                                                   : x.first < y.first;
            });
            json::array list;
            for (const auto &[friendID, record] : pageSlice(all, page)) {
                json::object entry;
                entry["ownerUserID"] = jstr(me);
                entry["remark"] = jstr(record.remark);
                entry["createTime"] = record.createTime;
                entry["friendUser"] = userJson(db.users.value(friendID));
                entry["addSource"] = 1;
                entry["operatorUserID"] = jstr(me);
                entry["ex"] = "";
                list.push_back(std::move(entry));
            }
            return ok(json::object{{"total", qint64(all.size())}, {"friendsInfo", std::move(list)}});
        }

        // ------------------------------------------------------------ groups (reads)
        if (path == QLatin1String("/group/get_joined_group_list")) {
            requireSelf(who, a.text("fromUserID"));
            const Page page = pageOf(a);
            QList<QString> ids;
            for (const Group &g : std::as_const(db.groups)) {
                if (g.status == 0 && g.members.contains(me))
                    ids.append(g.groupID);
            }
            std::sort(ids.begin(), ids.end());
            json::array list;
            for (const QString &id : pageSlice(ids, page))
                list.push_back(groupJson(db.groups.value(id)));
            return ok(json::object{{"total", qint64(ids.size())}, {"groups", std::move(list)}});
        }
        if (path == QLatin1String("/group/get_groups_info")) {
            const QStringList ids = a.texts("groupIDs", true);
            if (ids.size() > kMaxIDs)
                argsError(QStringLiteral("too many groupIDs"));
            json::array list;
            for (const QString &id : ids) {
                const auto it = db.groups.constFind(id);
                if (it != db.groups.constEnd())
                    list.push_back(groupJson(*it));
            }
            return ok(json::object{{"groupInfos", std::move(list)}});
        }
        if (path == QLatin1String("/group/get_group_member_list")) {
            const QString groupID = a.text("groupID");
            const Page page = pageOf(a);
            const qint64 filter = a.optInteger("filter");
            const auto it = db.groups.constFind(groupID);
            if (it == db.groups.constEnd())
                throw ApiError{Err::GroupNotFound, QString()};
            if (!it->members.contains(me))
                throw ApiError{Err::NotInGroupYet, QString()};
            QList<Member> members;
            for (const Member &m : it->members) {
                if (filter == 0 || (filter == 1 && m.roleLevel == 100) || (filter == 2 && m.roleLevel == 60)
                    || (filter == 3 && m.roleLevel == 20) || (filter == 4 && m.roleLevel >= 60)
                    || (filter == 5 && m.roleLevel < 100))
                    members.append(m);
            }
            std::sort(members.begin(), members.end(), [](const Member &x, const Member &y) {
                return x.roleLevel != y.roleLevel ? x.roleLevel > y.roleLevel : x.joinTime < y.joinTime;
            });
            json::array list;
            for (const Member &m : pageSlice(members, page)) {
                const User u = db.users.value(m.userID);
                json::object o;
                o["groupID"] = jstr(groupID);
                o["userID"] = jstr(m.userID);
                o["nickname"] = jstr(m.nickname.isEmpty() ? u.nickname : m.nickname);
                o["faceURL"] = jstr(u.faceURL);
                o["roleLevel"] = m.roleLevel;
                o["joinTime"] = m.joinTime;
                o["joinSource"] = 2;
                o["inviterUserID"] = jstr(it->ownerUserID);
                o["operatorUserID"] = jstr(it->ownerUserID);
                o["muteEndTime"] = 0;
                o["ex"] = "";
                list.push_back(std::move(o));
            }
            return ok(json::object{{"total", qint64(members.size())}, {"members", std::move(list)}});
        }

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
