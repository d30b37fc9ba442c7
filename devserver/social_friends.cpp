// Friends, friend requests and blacklists (/api/friend/*), their version and ID-hash sync,
// and the direct-message rules of the own service (/svc/dm). The actor is the token's
// user; a body ID naming the actor must be that user.

#include "social.h"
#include "version_sync.h"

namespace devserver {

namespace {

namespace note {
// These numbers go to s.notify as the type of the notice. Within this file each one is sent from a
// single handler, so a changed value changes what receivers see for that step.
constexpr int ApplyAccepted = 1201;
constexpr int ApplyRefused = 1202;
constexpr int Applied = 1203;
constexpr int FriendDeleted = 1205;
constexpr int RemarkSet = 1206;
constexpr int BlackAdded = 1207;
constexpr int BlackDeleted = 1208;
} // namespace note

// The key has a direction: "a|b" is a request from a to b and "b|a" one from b to a, so the two
// can be on record at once. A second request in the same direction lands on the same key.
QString applyKey(const QString &from, const QString &to) { return from + QLatin1Char('|') + to; }

// Drops the first three characters of the pair's direct chat ID and puts "n_" in front of the
// rest, so the notices of two users share one conversation tied to their direct chat.
QString notificationConv(const QString &a, const QString &b)
{
    return QStringLiteral("n_") + DevServerPrivate::singleConversation(a, b).mid(3);
}

// Reads the owner's list only, so the order of the arguments matters: blocks(s, a, b) may be true
// while blocks(s, b, a) is false. The value() calls add no empty list for an owner who has none.
bool blocks(const DevServerPrivate &s, const QString &owner, const QString &other)
{
    return s.db.blacks.value(owner).contains(other);
}

// Nicknames and faces are looked up at the time of the call, not stored with the request, so an
// old request shows the current profiles. A user no longer on record gives a default-built User,
// not an error.
json::object applyJson(const DevServerPrivate &s, const FriendApply &a)
{
    const User from = s.db.users.value(a.fromUserID);
    const User to = s.db.users.value(a.toUserID);
    json::object o;
    o["fromUserID"] = jstr(a.fromUserID);
    o["fromNickname"] = jstr(from.nickname);
    o["fromFaceURL"] = jstr(from.faceURL);
    o["toUserID"] = jstr(a.toUserID);
    o["toNickname"] = jstr(to.nickname);
    o["toFaceURL"] = jstr(to.faceURL);
    o["handleResult"] = a.handleResult;
    o["reqMsg"] = jstr(a.reqMsg);
    o["createTime"] = a.createTime;
    // No handler is stored with the request. It is derived: empty while handleResult is 0, then
    // the addressee, because addFriendResponse lets nobody else answer.
    o["handlerUserID"] = jstr(a.handleResult == 0 ? QString() : a.toUserID);
    o["handleMsg"] = jstr(a.handleMsg);
    o["handleTime"] = a.handleTime;
    o["ex"] = jstr(a.ex);
    return o;
}

// The requests of one side, newest first, in pages.
HttpResponse applyList(DevServerPrivate &s, const RouteCall &call, bool toMe)
{
    const QString me = call.who.userID;
    s.requireSelf(call.who, call.args().text("userID"));
    const Page page = Page::of(call.args());
    QList<FriendApply> all;
    // Walks the requests of all users and keeps those with the asker on the wanted side, so the
    // cost grows with the whole table and not with the asker's share of it.
    for (const FriendApply &a : std::as_const(s.db.applies)) {
        if ((toMe ? a.toUserID : a.fromUserID) == me)
            all.append(a);
    }
    // The key breaks ties between equal times. Without it, requests made in the same millisecond
    // could change places between two calls, and one could be missed or repeated across pages.
    std::sort(all.begin(), all.end(), [](const FriendApply &x, const FriendApply &y) {
        return x.createTime != y.createTime ? x.createTime > y.createTime
                                            : applyKey(x.fromUserID, x.toUserID) < applyKey(y.fromUserID, y.toUserID);
    });
    json::array list;
    for (const FriendApply &a : page.slice(all))
        list.push_back(applyJson(s, a));
    // The total counts all matches and not the page: with 45 requests and a page size of 20, page
    // 3 carries 5 entries and still says 45.
    json::object data{{"total", qint64(all.size())}};
    // The two directions answer under names that differ in the case of the first letter, so they
    // must not be merged into one spelling.
    data[toMe ? "FriendRequests" : "friendRequests"] = std::move(list);
    return s.ok(std::move(data));
}

// One friend of the owner as friend lists carry it.
json::object friendInfoJson(const DevServerPrivate &s, const QString &me, const QString &friendID,
                            const Friend &record)
{
    json::object entry;
    entry["ownerUserID"] = jstr(me);
    entry["remark"] = jstr(record.remark);
    entry["createTime"] = record.createTime;
    User shown = s.db.users.value(friendID);
    shown.ex = QString(); // the friend's own extras are read through get_users_info
    // Looked up again as an iterator because value() above cannot tell a missing user from an
    // empty one. For a missing user the extras stay empty; otherwise they are rebuilt below from
    // the stored record.
    const auto full = s.db.users.constFind(friendID);
    if (full != s.db.users.constEnd()) {
        // What a friend list carries of the extras: the public choices only.
        json::object ex = extrasOf(*full);
        json::object kept;
        // A list of what may pass, so a new key in the extras stays out of friend lists until it
        // is added here. Keys the friend has not set are left out of the result.
        for (const char *key : {"bio", "findable", "addPolicy", "groupInvite"}) {
            if (const json::value *v = ex.if_contains(key))
                kept[key] = *v;
        }
        // The friend's "blocked" array is cut down to entries equal to the list owner's ID. From
        // ["me", "x", "y"] only ["me"] remains, so the owner can see that they are named but
        // learns of nobody else.
        if (const json::value *v = ex.if_contains("blocked"); v && v->is_array()) {
            json::array mineOnly;
            for (const json::value &b : v->get_array()) {
                if (b.is_string() && qstr(b.get_string()) == me)
                    mineOnly.push_back(b);
            }
            kept["blocked"] = std::move(mineOnly);
        }
        // Only the copy in shown is given the reduced extras; the stored user keeps the full text.
        shown.ex = QString::fromUtf8(toBytes(kept));
    }
    entry["friendUser"] = s.userJson(shown);
    entry["addSource"] = 1;
    entry["operatorUserID"] = jstr(me);
    entry["ex"] = "";
    return entry;
}

HttpResponse friendList(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    s.requireSelf(call.who, call.args().text("userID"));
    const Page page = Page::of(call.args());
    // The friends are copied into a list first, since they must be sorted as a whole before a page
    // can be cut from them.
    QList<QPair<QString, Friend>> all;
    const auto mine = s.db.friends.value(me);
    for (auto it = mine.begin(); it != mine.end(); ++it)
        all.append({it.key(), it.value()});
    // Newest friendship first, with the friend's ID settling equal times, so that consecutive
    // pages neither overlap nor leave gaps while the list is unchanged.
    std::sort(all.begin(), all.end(), [](const auto &x, const auto &y) {
        return x.second.createTime != y.second.createTime ? x.second.createTime > y.second.createTime
                                                           : x.first < y.first;
    });
    json::array list;
    for (const auto &[friendID, record] : page.slice(all))
        list.push_back(friendInfoJson(s, me, friendID, record));
    return s.ok(json::object{{"total", qint64(all.size())}, {"friendsInfo", std::move(list)}});
}

// The friends among the IDs named, in the order named; the others are left out.
HttpResponse designatedFriends(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("ownerUserID"));
    const QStringList ids = a.texts("friendUserIDs");
    if (ids.size() > 1000)
        argsError(QStringLiteral("too many friendUserIDs"));
    // A set drops repeats, so a smaller set means that some ID came twice. The whole request is
    // refused then, and the answer holds at most one entry for an ID.
    if (QSet<QString>(ids.begin(), ids.end()).size() != ids.size())
        argsError(QStringLiteral("friendUserIDs repeats an ID"));
    const auto mine = s.db.friends.value(me);
    json::array list;
    for (const QString &id : ids) {
        const auto it = mine.constFind(id);
        if (it != mine.constEnd())
            list.push_back(friendInfoJson(s, me, id, *it));
    }
    return s.ok(json::object{{"friendsInfo", std::move(list)}});
}

// The owner's friends as friend lists carry them, for version sync.
const SyncedList kFriends{&DevServerPrivate::friendVersions, [](DevServerPrivate &s, const QString &me) {
                              // Items are keyed by friend ID and built by the same friendInfoJson
                              // as the paged lists, so a client gets entries of the same form
                              // whichever way it reads them.
                              ListItems items;
                              const auto mine = s.db.friends.value(me);
                              for (auto it = mine.begin(); it != mine.end(); ++it)
                                  items[it.key()] = friendInfoJson(s, me, it.key(), it.value());
                              return items;
                          }};

HttpResponse addFriend(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("fromUserID"));
    const QString to = a.text("toUserID");
    const QString reqMsg = a.optText("reqMsg");
    const QString ex = a.optText("ex");
    if (reqMsg.size() > 255 || ex.size() > 1024)
        argsError(QStringLiteral("reqMsg or ex is too long"));
    // Refused before the lookup, so naming oneself gives its own error whatever the state of the
    // account.
    if (to == me)
        throw ApiError{Err::CanNotAddYourself, QString()};
    const auto target = s.db.users.constFind(to);
    if (target == s.db.users.constEnd() || target->status == QLatin1String("deleted"))
        throw ApiError{Err::UserNotFound, QString()};
    // Both directions are asked because deleteFriend removes one side only. If b deleted a while a
    // still lists b, the two are not friends both ways, and either may send a new request.
    if (s.areFriends(me, to) && s.areFriends(to, me))
        throw ApiError{Err::RelationshipAlready, QString()};
    // Looks at the addressee's blacklist. The sender's own blacklist does not stop the request.
    if (blocks(s, to, me))
        throw ApiError{Err::BlockedByPeer, QString()};
    const json::object extras = extrasOf(*target); // kept: the policy points into it
    // Only the text "closed" refuses. A missing policy, one that is not a string, or another text
    // lets the request through.
    const json::value *policy = extras.if_contains("addPolicy");
    if (policy && policy->is_string() && policy->get_string() == "closed")
        throw ApiError{Err::NoPermission, QStringLiteral("the user takes no friend requests")};
    // A repeat refreshes the pending request (or opens a new one after an answer).
    FriendApply apply;
    apply.fromUserID = me;
    apply.toUserID = to;
    apply.reqMsg = reqMsg;
    apply.ex = ex;
    apply.createTime = s.nowMs();
    // insert replaces a value under the same key. An earlier request in this direction, answered
    // or not, is overwritten, and its answer no longer counts in importFriend.
    s.db.applies.insert(applyKey(me, to), apply);
    s.db.saveApply(apply);
    s.notify(notificationConv(me, to), note::Applied, me, to, QString(),
             json::object{{"request", applyJson(s, apply)}}, {me, to});
    return s.ok();
}

HttpResponse addFriendResponse(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("toUserID"));
    const QString from = a.text("fromUserID");
    const qint64 result = a.integer("handleResult");
    if (result != 1 && result != -1)
        argsError(QStringLiteral("handleResult must be 1 or -1"));
    // The key is built with the actor as addressee, so a user can only reach requests that were
    // sent to them; the sender cannot accept on the other's behalf.
    auto it = s.db.applies.find(applyKey(from, me));
    if (it == s.db.applies.end())
        throw ApiError{Err::RecordNotFound, QStringLiteral("no such request")};
    // An answer is final for this record: after a refusal the sender has to call addFriend again,
    // which puts a fresh record under the key.
    if (it->handleResult != 0)
        throw ApiError{Err::DuplicateKey, QStringLiteral("the request was answered already")};
    it->handleResult = int(result);
    it->handleMsg = a.optText("handleMsg");
    it->handleTime = s.nowMs();
    // A copy is taken so that the save, the new friendship and the notice work on a settled record
    // and do not lean on the iterator after other calls have had access to the data.
    const FriendApply answered = *it;
    s.db.saveApply(answered);
    // A refusal changes nothing but the request record. Both users are told of either result
    // through the notice below.
    if (result == 1)
        s.makeFriends(from, me);
    s.notify(notificationConv(me, from), result == 1 ? note::ApplyAccepted : note::ApplyRefused, me, from, QString(),
             json::object{{"request", applyJson(s, answered)}}, {me, from});
    return s.ok();
}

// Friendship only with consent: an accepted request between the two is on record and
// neither blocked the other.
HttpResponse importFriend(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("ownerUserID"));
    const QStringList ids = a.texts("friendUserIDs", true);
    if (ids.size() > 100)
        argsError(QStringLiteral("too many friendUserIDs"));
    // All IDs are checked before the first friendship is made. If the third of five fails, the
    // call ends with nothing changed.
    for (const QString &id : ids) {
        if (id == me || !s.db.users.contains(id))
            throw ApiError{Err::UserNotFound, QString()};
        // Either direction counts, since it does not matter who asked. value() gives a
        // default-built request where none is on record, so no separate lookup is needed.
        const bool accepted = s.db.applies.value(applyKey(me, id)).handleResult == 1
                              || s.db.applies.value(applyKey(id, me)).handleResult == 1;
        if (!accepted || blocks(s, me, id) || blocks(s, id, me))
            throw ApiError{Err::NoPermission, QStringLiteral("no accepted request between the two")};
    }
    for (const QString &id : ids)
        s.makeFriends(me, id);
    return s.ok();
}

HttpResponse deleteFriend(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("ownerUserID"));
    const QString other = a.text("friendUserID");
    // The check also lets the operator[] calls below find an existing entry.
    if (!s.db.friends.value(me).contains(other))
        throw ApiError{Err::NotFriend, QString()};
    // One-sided: the other user's list still holds the actor, and the notice goes to the actor
    // alone, so the other is not told.
    s.db.friends[me].remove(other);
    s.db.dropFriend(me, other);
    s.notify(notificationConv(me, other), note::FriendDeleted, me, me, QString(),
             json::object{{"friendUserID", jstr(other)}}, {me});
    return s.ok();
}

HttpResponse setRemark(DevServerPrivate &s, const RouteCall &call)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("ownerUserID"));
    const QString other = a.text("friendUserID");
    const QString remark = a.optText("remark");
    if (remark.size() > 64)
        argsError(QStringLiteral("remark is too long"));
    // Has to come before the write: operator[] on a missing friend would create a default record
    // and so a friendship that nobody agreed to.
    if (!s.db.friends.value(me).contains(other))
        throw ApiError{Err::NotFriend, QString()};
    // An empty remark is accepted and clears the earlier one. The text is the owner's own, so only
    // the owner is notified.
    s.db.friends[me][other].remark = remark;
    s.db.saveFriend(me, other);
    s.notify(notificationConv(me, other), note::RemarkSet, me, me, QString(),
             json::object{{"friendUserID", jstr(other)}}, {me});
    return s.ok();
}

HttpResponse changeBlack(DevServerPrivate &s, const RouteCall &call, bool add)
{
    const Args a = call.args();
    const QString me = call.who.userID;
    s.requireSelf(call.who, a.text("ownerUserID"));
    const QString other = a.text("blackUserID");
    if (other == me)
        throw ApiError{Err::CanNotAddYourself, QString()};
    if (!s.db.users.contains(other))
        throw ApiError{Err::UserNotFound, QString()};
    if (add) {
        // Adding someone twice is no error and keeps the first time, so the entry does not move up
        // in blackList. The notice is sent all the same.
        if (!s.db.blacks.value(me).contains(other)) {
            s.db.blacks[me].insert(other, s.nowMs());
            s.db.saveBlack(me, other);
        }
    } else {
        // Unlike adding, removing is strict: an ID that is not in the list is refused and no
        // notice goes out.
        if (!s.db.blacks.value(me).contains(other))
            throw ApiError{Err::RecordNotFound, QStringLiteral("not in the blacklist")};
        s.db.blacks[me].remove(other);
        s.db.dropBlack(me, other);
    }
    // Only the owner learns of it.
    s.notify(notificationConv(me, other), add ? note::BlackAdded : note::BlackDeleted, me, me, QString(),
             json::object{{"blackUserID", jstr(other)}}, {me});
    return s.ok();
}

HttpResponse blackList(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    s.requireSelf(call.who, call.args().text("userID"));
    const Page page = Page::of(call.args());
    QList<QPair<QString, qint64>> all;
    const auto mine = s.db.blacks.value(me);
    for (auto it = mine.begin(); it != mine.end(); ++it)
        all.append({it.key(), it.value()});
    // The value is the time the user was blacklisted, newest first, with the ID as the tie-break
    // to keep pages steady.
    std::sort(all.begin(), all.end(), [](const auto &x, const auto &y) {
        return x.second != y.second ? x.second > y.second : x.first < y.first;
    });
    json::array list;
    for (const auto &[id, at] : page.slice(all)) {
        const User u = s.db.users.value(id);
        json::object info{{"userID", jstr(u.userID)}, {"nickname", jstr(u.nickname)}, {"faceURL", jstr(u.faceURL)}};
        list.push_back(json::object{{"ownerUserID", jstr(me)},
                                    {"createTime", at},
                                    {"blackUserInfo", std::move(info)},
                                    {"addSource", 1},
                                    {"operatorUserID", jstr(me)},
                                    {"ex", ""}});
    }
    return s.ok(json::object{{"total", qint64(all.size())}, {"blacks", std::move(list)}});
}

// ---- own service: who may start a direct chat ----

HttpResponse dmLook(DevServerPrivate &s, const RouteCall &call)
{
    const QString me = call.who.userID;
    const QStringList ids = call.args().texts("userIDs");
    if (ids.size() > 50)
        argsError(QStringLiteral("at most 50 userIDs"));
    json::object open;
    for (const QString &id : ids) {
        // An unknown ID is answered with false and not with an error, so one bad ID does not spoil
        // the answer for the others.
        const bool known = s.db.users.contains(id);
        const bool friendsOnly = s.db.dmAllow.value(id) == QLatin1String("friends");
        // True needs a known user who has not blacklisted the asker and, under "friends", has the
        // asker as a friend. The temporary string lives to the end of the statement, and the JSON
        // object copies the key, so the view does not dangle.
        open[json::string_view(id.toStdString())] =
            known && !blocks(s, id, me) && (!friendsOnly || s.areFriends(id, me));
    }
    // A user who never chose a setting has no entry, and that reads as "all".
    const QString allow = s.db.dmAllow.value(me) == QLatin1String("friends") ? QStringLiteral("friends")
                                                                             : QStringLiteral("all");
    return s.ok(json::object{{"allow", jstr(allow)}, {"open", std::move(open)}});
}

HttpResponse dmSetting(DevServerPrivate &s, const RouteCall &call)
{
    const QString allow = call.args().text("allow");
    if (allow != QLatin1String("all") && allow != QLatin1String("friends"))
        argsError(QStringLiteral("allow must be all or friends"));
    // The map is changed first because saveDmAllow is given only the user's ID and not the new
    // value.
    s.db.dmAllow.insert(call.who.userID, allow);
    s.db.saveDmAllow(call.who.userID);
    return s.ok(json::object{{"allow", jstr(allow)}});
}

} // namespace

// All routes here are POST and need the IM token, which is where call.who comes from. A handler
// shared by two routes gets its direction from a small lambda.
void registerSocialFriendRoutes(RouteTable &table)
{
    const auto post = [&table](const char *path, RouteHandler handler) {
        table.add("POST", QString::fromLatin1(path), Auth::ImToken, std::move(handler));
    };
    post("/api/friend/get_friend_list", friendList);
    post("/api/friend/get_designated_friends", designatedFriends);
    post("/api/friend/get_incremental_friends", incrementalRoute(kFriends, true));
    post("/api/friend/get_full_friend_user_ids", fullIDsRoute(kFriends, "userIDs"));
    post("/api/friend/get_friend_apply_list",
         [](DevServerPrivate &s, const RouteCall &c) { return applyList(s, c, true); });
    post("/api/friend/get_self_friend_apply_list",
         [](DevServerPrivate &s, const RouteCall &c) { return applyList(s, c, false); });
    post("/api/friend/add_friend", addFriend);
    post("/api/friend/add_friend_response", addFriendResponse);
    post("/api/friend/import_friend", importFriend);
    post("/api/friend/delete_friend", deleteFriend);
    post("/api/friend/set_friend_remark", setRemark);
    post("/api/friend/add_black", [](DevServerPrivate &s, const RouteCall &c) { return changeBlack(s, c, true); });
    post("/api/friend/remove_black", [](DevServerPrivate &s, const RouteCall &c) { return changeBlack(s, c, false); });
    post("/api/friend/get_black_list", blackList);
    post("/svc/dm", dmLook);
    post("/svc/dm/setting", dmSetting);
}

} // namespace devserver
