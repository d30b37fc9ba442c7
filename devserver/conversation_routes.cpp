// The user's conversations as the IM server keeps them (/api/conversation/*) and the
// JavaScript client's conversation reads (/api/jssdk/*): one record per conversation the
// user is in (a direct chat or a group), its version sync, the conversations whose
// messages do not notify, and the conversations with their newest message, profiles and
// read state. The JavaScript reads take and answer JSON, or a protobuf record when the
// request is one (the reply's data then is that record in Base64). The owner is always
// the token's user.

#include "args.h"
#include "social.h"
#include "version_sync.h"
#include "wire.h"

#include <algorithm>
#include <span>

namespace devserver {

namespace {

constexpr qint64 kDefaultActive = 100; // conversations of an active read when none or too many are asked
constexpr qint64 kMaxActive = 500;

// The conversation's record as the owner holds it. Nothing on this service changes how a
// conversation notifies, is pinned or is destroyed: those fields keep their defaults.
json::object conversationJson(DevServerPrivate &s, const QString &me, const QString &conversationID)
{
    const bool group = conversationID.startsWith(QLatin1String("sg_"));
    QString peer;
    if (!group) {
        const QStringList pair = conversationID.mid(3).split(QLatin1Char('_'));
        peer = pair.value(0) == me ? pair.value(1) : pair.value(0);
    }
    const auto conv = s.db.conversations.constFind(conversationID);
    const qint64 minSeq = conv == s.db.conversations.constEnd() ? 0 : conv->users.value(me).minSeq;
    json::object o;
    o["ownerUserID"] = jstr(me);
    o["conversationID"] = jstr(conversationID);
    o["recvMsgOpt"] = 0;
    o["conversationType"] = group ? GroupChat : SingleChat; // as the session types
    o["userID"] = jstr(peer);
    o["groupID"] = jstr(group ? conversationID.mid(3) : QString());
    o["isPinned"] = false;
    o["attachedInfo"] = "";
    o["isPrivateChat"] = false;
    o["groupAtType"] = 0;
    o["ex"] = "";
    o["burnDuration"] = 0;
    o["minSeq"] = minSeq;
    o["maxSeq"] = 0;
    o["msgDestructTime"] = 0;
    o["latestMsgDestructTime"] = 0;
    o["isMsgDestruct"] = false;
    return o;
}

const SyncedList kConversations{&DevServerPrivate::conversationVersions, [](DevServerPrivate &s, const QString &me) {
                                    ListItems items;
                                    for (const QString &id : s.chatConversationsOf(me))
                                        items[id] = conversationJson(s, me, id);
                                    return items;
                                }};

HttpResponse notNotifyConversationIDs(DevServerPrivate &s, const RouteCall &call)
{
    s.requireSelf(call.who, call.args().text("userID"));
    // Every conversation here notifies (none can be set otherwise).
    return s.ok(json::object{{"conversationIDs", json::array{}}});
}

// ---------------------------------------------------------------- the JavaScript client's reads

// The protobuf form of a record given as JSON: names[i] is field i + 1. Texts, numbers and
// flags are written (proto3 defaults left out); other values are not fields of these records.
QByteArray recordOf(const json::object &o, std::span<const char *const> names)
{
    wire::Writer w;
    int field = 0;
    for (const char *name : names) {
        ++field;
        const json::value *v = o.if_contains(name);
        if (!v)
            continue;
        if (v->is_string())
            w.string(field, qstr(v->get_string()));
        else if (v->is_bool())
            w.boolean(field, v->get_bool());
        else if (v->is_int64())
            w.int64(field, v->get_int64());
        else if (v->is_uint64())
            w.int64(field, qint64(v->get_uint64()));
    }
    return w.data();
}

constexpr const char *kConversationFields[] = {
    "ownerUserID", "conversationID", "recvMsgOpt", "conversationType", "userID", "groupID",
    "isPinned", "attachedInfo", "isPrivateChat", "groupAtType", "ex", "burnDuration",
    "minSeq", "maxSeq", "msgDestructTime", "latestMsgDestructTime", "isMsgDestruct"};
constexpr const char *kUserFields[] = {"userID", "nickname", "faceURL", "ex", "createTime", "appMangerLevel",
                                       "globalRecvMsgOpt"};
constexpr const char *kFriendFields[] = {"ownerUserID", "friendUserID", "remark", "createTime",
                                         "addSource", "operatorUserID", "ex", "isPinned"};
constexpr const char *kGroupFields[] = {
    "groupID", "groupName", "notification", "introduction", "faceURL", "ownerUserID",
    "createTime", "memberCount", "ex", "status", "creatorUserID", "groupType",
    "needVerification", "lookMemberInfo", "applyMemberFriend", "notificationUpdateTime", "notificationUserID",
    "displayIsRead"};

// One conversation with what a conversation list shows of it.
struct ConversationView {
    json::object conversation;
    std::optional<MsgRecord> lastMsg;     // the message at the newest seq, as the owner sees it
    std::optional<json::object> user;     // direct chats: the peer's profile
    std::optional<json::object> friendOf; // direct chats with a friend: the friendship
    std::optional<json::object> group;    // group chats
    ReadState seqs;
};

ConversationView conversationView(DevServerPrivate &s, const QString &me, const QString &conversationID,
                                  const ReadState &seqs)
{
    ConversationView v;
    v.conversation = conversationJson(s, me, conversationID);
    v.seqs = seqs;
    if (seqs.maxSeq > 0) {
        const PulledMsgs newest = s.pullSeqs(me, conversationID, {seqs.maxSeq}, false, nullptr);
        if (!newest.msgs.isEmpty())
            v.lastMsg = newest.msgs.first();
    }
    const QString groupID = textAt(v.conversation, "groupID");
    if (!groupID.isEmpty()) {
        v.group = s.groupJson(s.db.groups.value(groupID));
        return v;
    }
    const QString peer = textAt(v.conversation, "userID");
    if (const auto user = s.db.users.constFind(peer); user != s.db.users.constEnd())
        v.user = userSeenBy(s, *user, me);
    const auto friends = s.db.friends.value(me);
    if (const auto f = friends.constFind(peer); f != friends.constEnd()) {
        v.friendOf = json::object{{"ownerUserID", jstr(me)},   {"friendUserID", jstr(peer)},
                                  {"remark", jstr(f->remark)}, {"createTime", f->createTime},
                                  {"addSource", 1},            {"operatorUserID", jstr(me)},
                                  {"ex", ""},                  {"isPinned", false}};
    }
    return v;
}

// What a conversation leaves unread: its newest seq less the read seq.
qint64 unreadOf(const ReadState &seqs) { return std::max<qint64>(0, seqs.maxSeq - seqs.hasReadSeq); }

// The reply {unreadCount, conversations} in the request's form.
HttpResponse conversationsReply(DevServerPrivate &s, const RouteCall &call, qint64 unread,
                                const QList<ConversationView> &views)
{
    if (isProtobufBody(call.request)) {
        wire::Writer w;
        w.int64(1, unread);
        for (const ConversationView &v : views) {
            wire::Writer m;
            m.message(1, recordOf(v.conversation, kConversationFields));
            if (v.lastMsg)
                m.message(2, v.lastMsg->encode());
            if (v.user)
                m.message(3, recordOf(*v.user, kUserFields));
            if (v.friendOf)
                m.message(4, recordOf(*v.friendOf, kFriendFields));
            if (v.group)
                m.message(5, recordOf(*v.group, kGroupFields));
            m.int64(6, v.seqs.maxSeq);
            m.int64(7, v.seqs.hasReadSeq);
            w.message(2, m.data());
        }
        return s.ok(jstr(QString::fromLatin1(w.data().toBase64())));
    }
    const auto orNull = [](const std::optional<json::object> &o) { return o ? json::value(*o) : json::value(nullptr); };
    json::array list;
    for (const ConversationView &v : views) {
        list.push_back(json::object{{"conversation", v.conversation},
                                    {"lastMsg", v.lastMsg ? json::value(v.lastMsg->toJson()) : json::value(nullptr)},
                                    {"user", orNull(v.user)},
                                    {"friend", orNull(v.friendOf)},
                                    {"group", orNull(v.group)},
                                    {"maxSeq", v.seqs.maxSeq},
                                    {"readSeq", v.seqs.hasReadSeq}});
    }
    return s.ok(json::object{{"unreadCount", unread}, {"conversations", std::move(list)}});
}

// The request's owner and its list (conversation IDs) or number (count), from JSON or
// protobuf ({1: ownerUserID, 2: repeated conversationID | count}). An owner named must be
// the token's user.
struct JsRequest {
    QStringList conversationIDs;
    qint64 count = 0;
};

JsRequest readJsRequest(DevServerPrivate &s, const RouteCall &call, bool listed)
{
    JsRequest out;
    QString owner;
    if (isProtobufBody(call.request)) {
        try {
            if (listed) {
                const ConversationsRequest req = decodeConversationsRequest(call.request.body);
                owner = req.userID;
                out.conversationIDs = req.conversationIDs;
            } else {
                const UserFlagRequest req = decodeUserFlagRequest(call.request.body);
                owner = req.userID;
                out.count = req.value;
            }
        } catch (const wire::WireError &) {
            argsError(QStringLiteral("the body is not a valid record"));
        }
    } else {
        const Args a = call.args();
        owner = a.optText("ownerUserID");
        if (listed)
            out.conversationIDs = a.texts("conversationIDs");
        else
            out.count = a.optInteger("count");
    }
    if (!owner.isEmpty())
        s.requireSelf(call.who, owner);
    if (out.conversationIDs.size() > kMaxIDs)
        argsError(QStringLiteral("too many conversationIDs"));
    return out;
}

// The named conversations that are the owner's (others left out), in the order named.
HttpResponse namedConversations(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    const JsRequest req = readJsRequest(s, call, true);
    const QStringList mine = s.chatConversationsOf(me);
    QList<ConversationView> views;
    QSet<QString> seen;
    qint64 unread = 0;
    for (const QString &id : req.conversationIDs) {
        if (seen.contains(id) || !mine.contains(id))
            continue;
        seen.insert(id);
        views.append(conversationView(s, me, id, s.readState(me, id)));
        unread += unreadOf(views.last().seqs);
    }
    return conversationsReply(s, call, unread, views);
}

// The owner's conversations with messages, newest first, the first count of them; the
// unread count is over all of them.
HttpResponse activeConversations(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    qint64 count = readJsRequest(s, call, false).count;
    if (count <= 0 || count > kMaxActive)
        count = kDefaultActive;
    QList<std::pair<QString, ReadState>> active;
    qint64 unread = 0;
    for (const QString &id : s.chatConversationsOf(me)) {
        const ReadState seqs = s.readState(me, id);
        if (seqs.maxSeq <= 0)
            continue;
        active.append({id, seqs});
        unread += unreadOf(seqs);
    }
    std::stable_sort(active.begin(), active.end(),
                     [](const auto &x, const auto &y) { return x.second.maxSeqTime > y.second.maxSeqTime; });
    QList<ConversationView> views;
    for (const auto &[id, seqs] : active.mid(0, qsizetype(count)))
        views.append(conversationView(s, me, id, seqs));
    return conversationsReply(s, call, unread, views);
}

} // namespace

void registerConversationRoutes(RouteTable &table)
{
    const auto post = [&table](const char *path, RouteHandler handler) {
        table.add("POST", QString::fromLatin1(path), Auth::ImToken, std::move(handler));
    };
    post("/api/conversation/get_incremental_conversations", incrementalRoute(kConversations, false));
    post("/api/conversation/get_not_notify_conversation_ids", notNotifyConversationIDs);
    post("/api/jssdk/get_conversations", namedConversations);
    post("/api/jssdk/get_active_conversations", activeConversations);
}

} // namespace devserver
