// SocialApi: friends, friend requests, removal notes, the blacklist and remarks.

#include "services/social_api_p.h"

#include "core/chat_api_exception.h"
#include "core/endpoints.h"
#include "core/lang.h"

#include <QSet>

#include <algorithm>

namespace mv {

namespace {

constexpr int kFriendPage = 200;
constexpr int kListPage = 100;
constexpr int kMaxPages = 100; // a stop for a service that never gives a short page

// The body of one page request; owner names the key that carries the own user ID, and number
// counts from 1.
json::object pageBody(const char *owner, const QString &me, int number, int size)
{
    json::object pagination;
    pagination["pageNumber"] = number;
    pagination["showNumber"] = size;
    json::object body;
    body[owner] = jstr(me);
    body["pagination"] = std::move(pagination);
    return body;
}

// Every page of a list of the own user: the entries under the first key holding a list.
// shared: through the shared reads; else requests of their own.
QCoro::Task<std::vector<json::object>> allPages(social::StatePtr st, QString path, QStringList keys,
                                                int size, bool shared = true)
{
    std::vector<json::object> out;
    // The cap bounds the result at 20,000 friends (100 pages of 200) or 10,000 entries of the
    // lists read by 100.
    for (int n = 1; n <= kMaxPages; ++n) {
        json::object body = pageBody("userID", st->session.userID, n, size);
        json::object reply;
        if (shared)
            reply = co_await social::im(st, path, std::move(body));
        else
            reply = co_await SocialApi::send(Endpoints::im(path), std::move(body), st->session.token);
        std::vector<json::object> page;
        for (const QString &key : keys) {
            const std::string k = key.toStdString();
            // The first key that holds a list wins, even an empty list. When none does, the page
            // counts as empty and the loop ends below.
            if (jsonAt(reply, k).is_array()) {
                page = mapList(reply, {k});
                break;
            }
        }
        const size_t got = page.size();
        for (json::object &entry : page)
            out.push_back(std::move(entry));
        const int64_t total = asInt(jsonAt(reply, "total"));
        // A short page is the last one. A total above 0 also saves a request: with size 100 and
        // total 200, two full pages reach 200 and no empty third page is asked for. Without such a
        // total only a short page or the cap ends the loop.
        if (got < size_t(size) || (total > 0 && int64_t(out.size()) >= total))
            break;
    }
    co_return out;
}

QStringList requestKeys() { return {QStringLiteral("FriendRequests"), QStringLiteral("friendRequests")}; }

QCoro::Task<QList<FriendRequest>> withCustomIDs(social::StatePtr st, QList<FriendRequest> requests)
{
    QStringList ids;
    QSet<QString> listed; // a few hundred requests: no scan of the list per ID
    for (const FriendRequest &r : requests) {
        // Both sides of a request are looked up, each ID once however many requests name it, so
        // one call serves the whole list.
        for (const QString &id : {r.fromUserID, r.toUserID}) {
            if (!id.isEmpty() && !listed.contains(id)) {
                listed.insert(id);
                ids.append(id);
            }
        }
    }
    if (ids.isEmpty())
        co_return requests;
    // Fresh, so a custom ID changed since the last lookup shows. An ID that could not be learned
    // gives an empty text, not a failure.
    const QHash<QString, QString> customs = co_await social::customIDsOf(st, ids, true);
    for (FriendRequest &r : requests) {
        r.fromCustomID = customs.value(r.fromUserID);
        r.toCustomID = customs.value(r.toUserID);
    }
    co_return requests;
}

QList<FriendRequest> requestsOf(const std::vector<json::object> &entries)
{
    QList<FriendRequest> out;
    for (const json::object &e : entries)
        out.append(FriendRequest::fromJson(e));
    return out;
}

// Requests as the server lists them: neither filtered nor given custom IDs, which the callers do
// in that order to look up only what they keep.
QCoro::Task<QList<FriendRequest>> rawRequests(social::StatePtr st, bool incoming)
{
    const QString path = incoming ? QStringLiteral("/friend/get_friend_apply_list")
                                  : QStringLiteral("/friend/get_self_friend_apply_list");
    const QStringList keys = requestKeys();
    const std::vector<json::object> entries = co_await allPages(st, path, keys, kListPage);
    co_return requestsOf(entries);
}

// A friend as the friend list gives them: the public choices of the extras only.
std::optional<Person> friendFrom(const json::object &entry, const QString &me)
{
    const json::object *user = jsonAt(entry, "friendUser").if_object();
    if (!user || jsonText(*user, "userID").isEmpty())
        return std::nullopt;
    const Person read = Person::fromUserEntry(*user, me);
    // Starts from the defaults and copies chosen fields, so parts such as the removal notes do not
    // come along from the entry.
    Person p = Person::defaults(read.userID);
    p.nickname = read.nickname;
    p.faceURL = read.faceURL;
    p.bio = read.bio;
    p.findable = read.findable;
    p.addPolicy = read.addPolicy;
    p.groupInvite = read.groupInvite;
    p.blocked = read.blocked;
    p.remark = jsonText(entry, "remark");
    return p;
}

QCoro::Task<QList<Person>> friendsOf(social::StatePtr st)
{
    const QStringList keys(1, QStringLiteral("friendsInfo"));
    const std::vector<json::object> entries =
        co_await allPages(st, QStringLiteral("/friend/get_friend_list"), keys, kFriendPage);
    QList<Person> people;
    QStringList ids;
    for (const json::object &e : entries) {
        if (std::optional<Person> p = friendFrom(e, st->session.userID)) {
            ids.append(p->userID);
            people.append(*p);
        }
    }
    if (ids.isEmpty())
        co_return people;
    const QHash<QString, QString> customs = co_await social::customIDsOf(st, ids, true);
    for (Person &p : people)
        p.customID = customs.value(p.userID);
    co_return people;
}

json::object ownerBody(const QString &me, const char *otherKey, const QString &other)
{
    json::object body;
    body["ownerUserID"] = jstr(me);
    body[otherKey] = jstr(other);
    return body;
}

// A change of one of the own profile's user-ID lists; nothing written when `always` is
// false and the lists stay as they are.
QCoro::Task<void> editLists(social::StatePtr st, std::function<bool(Person &)> change, bool always)
{
    const social::ProfileEdit edit = [change, always](const Person &stored, bool found) -> std::optional<ProfileChange> {
        Person next = stored;
        const bool changed = change(next);
        // Nothing stored means the copy holds defaults; without always, no profile is created just
        // to clear a note.
        if (!found && !always)
            return std::nullopt;
        if (!changed && !always)
            return std::nullopt;
        ProfileChange c;
        // All three lists are set whichever one changed; the others go back as just read.
        c.droppedUserIDs = next.dropped;
        c.wipedUserIDs = next.wiped;
        c.blockedUserIDs = next.blocked;
        return c;
    };
    co_await social::editOwnProfile(st, edit);
}

// Keeps the list free of repeats; true only when the ID was added, which the callers pass on as
// the changed flag.
bool appendOnce(QStringList &list, const QString &id)
{
    if (list.contains(id))
        return false;
    list.append(id);
    return true;
}

QCoro::Task<void> clearBreak(social::StatePtr st, QString userID)
{
    if (userID.isEmpty())
        co_return;
    const std::function<bool(Person &)> change = [userID](Person &p) {
        // Two statements, because a || between the calls would skip the second list whenever the
        // first held the ID.
        const bool a = p.dropped.removeAll(userID) > 0;
        const bool b = p.wiped.removeAll(userID) > 0;
        return a || b;
    };
    // Unforced, so clearing a note that is not there writes nothing.
    co_await editLists(st, change, false);
}

} // namespace

QCoro::Task<QList<Person>> SocialApi::friends() { return friendsOf(m_state); }

QCoro::Task<bool> SocialApi::isStillFriend(QString userID)
{
    // The lambda captures nothing: the coroutine keeps its own copies of the parameters, so it
    // runs on after this temporary and the SocialApi are gone. The methods below that are built on
    // such lambdas rely on the same.
    return [](social::StatePtr st, QString id) -> QCoro::Task<bool> {
        const QList<Person> all = co_await friendsOf(st);
        co_return std::any_of(all.begin(), all.end(), [&](const Person &p) { return p.userID == id; });
    }(m_state, std::move(userID));
}

QCoro::Task<QList<FriendRequest>> SocialApi::incomingRequests()
{
    return [](social::StatePtr st) -> QCoro::Task<QList<FriendRequest>> {
        QList<FriendRequest> kept;
        for (const FriendRequest &r : co_await rawRequests(st, true)) {
            // handleResult 0 is a request still unanswered; respondToRequest sends 1 for accepted
            // and -1 for refused.
            if (r.handleResult == 0 && r.toUserID == st->session.userID)
                kept.append(r);
        }
        co_return co_await withCustomIDs(st, kept);
    }(m_state);
}

QCoro::Task<QList<FriendRequest>> SocialApi::outgoingRequests()
{
    return [](social::StatePtr st) -> QCoro::Task<QList<FriendRequest>> {
        QList<FriendRequest> kept;
        for (const FriendRequest &r : co_await rawRequests(st, false)) {
            if (r.fromUserID == st->session.userID)
                kept.append(r);
        }
        co_return co_await withCustomIDs(st, kept);
    }(m_state);
}

QCoro::Task<QList<FriendRequest>> SocialApi::friendHistory()
{
    return [](social::StatePtr st) -> QCoro::Task<QList<FriendRequest>> {
        QList<FriendRequest> all = co_await rawRequests(st, true);
        all += co_await rawRequests(st, false);
        QList<FriendRequest> unique;
        QSet<QString> seen;
        for (const FriendRequest &r : all) {
            // The same request read twice gives the same key and is kept once, while a new request
            // between the same two people has another createTime and stays. Pending from a to b at
            // 1000 reads a|b|1000|0.
            const QString key = r.fromUserID + QLatin1Char('|') + r.toUserID + QLatin1Char('|')
                                + QString::number(r.createTime) + QLatin1Char('|') + QString::number(r.handleResult);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            unique.append(r);
        }
        // Stable, so requests with equal times stay in the order read, incoming before outgoing.
        std::stable_sort(unique.begin(), unique.end(),
                         [](const FriendRequest &a, const FriendRequest &b) { return a.createTime > b.createTime; });
        co_return co_await withCustomIDs(st, unique);
    }(m_state);
}

QCoro::Task<void> SocialApi::addFriend(QString userID, QString text, bool fromChat)
{
    return [](social::StatePtr st, QString userID, QString text, bool fromChat) -> QCoro::Task<void> {
        const QString me = st->session.userID;
        // Trimmed before the comparison, so the own ID typed with spaces around it is caught too.
        const QString target = userID.trimmed();
        if (target == me)
            throw ChatApiException(ErrorKind::CannotAddSelf, L(QStringLiteral("不能添加自己")));
        const std::optional<Person> them = co_await social::userByID(st, target);
        // An unfindable person reads just like a missing one, so the reply does not give them
        // away; in a chat the ID is known already and the test is skipped.
        if (!them || (!them->findable && !fromChat))
            throw ChatApiException(ErrorKind::NoSuchUser, L(QStringLiteral("没有这个用户 ID")));
        const std::optional<Person> mine = co_await social::userByID(st, me);
        const QStringList myBlocked = mine ? mine->blocked : QStringList{};
        // From a chat the two blocks are named openly, the peer's first when both exist.
        if (fromChat && them->blocked.contains(me))
            throw ChatApiException(ErrorKind::BlockedByPeer, L(QStringLiteral("你已经被对方拉黑")));
        if (fromChat && myBlocked.contains(target))
            throw ChatApiException(ErrorKind::PeerBlocked, L(QStringLiteral("对方在您的黑名单中，不能发送消息")));
        // Reached with a block only outside a chat: it then looks like a missing user, in either
        // direction.
        if (myBlocked.contains(target) || them->blocked.contains(me))
            throw ChatApiException(ErrorKind::NoSuchUser, L(QStringLiteral("没有这个用户 ID")));
        // Tested after the blocks, so a blocked sender does not learn the policy.
        if (them->addPolicy == QLatin1String("closed"))
            throw ChatApiException(ErrorKind::RequestRefused, L(QStringLiteral("对方拒绝好友申请")));
        // The old removal notes go only after every check has passed, so a refused attempt leaves
        // them. They go before the request, so a failure here means that nothing is sent.
        co_await clearBreak(st, target);
        const QString message = text.trimmed();
        json::object body;
        body["fromUserID"] = jstr(me);
        body["toUserID"] = jstr(target);
        body["reqMsg"] = jstr(message.isEmpty() ? L(QStringLiteral("申请添加您为好友")) : message);
        // The extra data is JSON held in a string, not an object; dm 1 marks a request from a
        // chat.
        body["ex"] = fromChat ? "{\"dm\":1}" : "";
        co_await social::im(st, QStringLiteral("/friend/add_friend"), std::move(body));
    }(m_state, std::move(userID), std::move(text), fromChat);
}

QCoro::Task<void> SocialApi::respondToRequest(FriendRequest request, bool accept)
{
    return [](social::StatePtr st, FriendRequest request, bool accept) -> QCoro::Task<void> {
        const QString me = st->session.userID;
        json::object body;
        body["fromUserID"] = jstr(request.fromUserID);
        body["toUserID"] = jstr(me);
        body["handleResult"] = accept ? 1 : -1;
        body["handleMsg"] = "";
        // Kept for later, because co_await is not allowed inside a catch block and the check below
        // needs it.
        std::optional<ChatApiException> failure;
        try {
            co_await social::im(st, QStringLiteral("/friend/add_friend_response"), std::move(body));
            co_return;
        } catch (const ChatApiException &e) {
            failure = e;
        }
        // Answered already (by another device, say)? Then there is nothing to do.
        std::vector<json::object> entries;
        try {
            const QStringList keys = requestKeys();
            // Not shared: a read already running could have started before the answer and show the
            // old state.
            entries = co_await allPages(st, QStringLiteral("/friend/get_friend_apply_list"), keys, kListPage, false);
        } catch (const ChatApiException &) {
            // The caller gets the failure of the answer, not that of the check.
            throw *failure;
        }
        for (const FriendRequest &r : requestsOf(entries)) {
            if (r.fromUserID != request.fromUserID || r.toUserID != me)
                continue;
            // Accepting counts as done only at 1; refusing counts as done at any answer, as the
            // request is no longer open.
            const bool done = accept ? r.handleResult == 1 : r.handleResult != 0;
            if (done)
                co_return;
            // Only the first entry of this pair decides; when it does not match, the original
            // failure is raised.
            break;
        }
        throw *failure;
    }(m_state, std::move(request), accept);
}

QCoro::Task<void> SocialApi::ensureFriend(QString userID)
{
    return [](social::StatePtr st, QString userID) -> QCoro::Task<void> {
        // Takes the import endpoint with a list of one, without the checks, note clearing or
        // message of addFriend.
        json::object body;
        body["ownerUserID"] = jstr(st->session.userID);
        body["friendUserIDs"] = social::textArray(QStringList(1, userID));
        co_await social::im(st, QStringLiteral("/friend/import_friend"), std::move(body));
    }(m_state, std::move(userID));
}

QCoro::Task<void> SocialApi::deleteFriend(QString userID)
{
    return [](social::StatePtr st, QString userID) -> QCoro::Task<void> {
        // Touches only the friend list; the removal notes are a separate call, noteFriendRemoved.
        co_await social::im(st, QStringLiteral("/friend/delete_friend"),
                            ownerBody(st->session.userID, "friendUserID", userID));
    }(m_state, std::move(userID));
}

QCoro::Task<void> SocialApi::noteFriendRemoved(QString userID)
{
    return [](social::StatePtr st, QString id) -> QCoro::Task<void> {
        const std::function<bool(Person &)> change = [id](Person &p) {
            const bool a = appendOnce(p.dropped, id);
            const bool b = appendOnce(p.wiped, id);
            return a || b;
        };
        // Forced: the profile is written even when both notes are there or no profile was stored.
        co_await editLists(st, change, true);
    }(m_state, std::move(userID));
}

QCoro::Task<void> SocialApi::clearFriendBreak(QString userID) { return clearBreak(m_state, std::move(userID)); }

QCoro::Task<void> SocialApi::block(QString userID)
{
    return [](social::StatePtr st, QString id) -> QCoro::Task<void> {
        // The server comes first: when it refuses, the exception leaves here and the profile keeps
        // its old blocks.
        co_await social::im(st, QStringLiteral("/friend/add_black"), ownerBody(st->session.userID, "blackUserID", id));
        const std::function<bool(Person &)> change = [id](Person &p) { return appendOnce(p.blocked, id); };
        co_await editLists(st, change, true);
    }(m_state, std::move(userID));
}

QCoro::Task<void> SocialApi::unblock(QString userID)
{
    return [](social::StatePtr st, QString id) -> QCoro::Task<void> {
        co_await social::im(st, QStringLiteral("/friend/remove_black"),
                            ownerBody(st->session.userID, "blackUserID", id));
        const std::function<bool(Person &)> change = [id](Person &p) { return p.blocked.removeAll(id) > 0; };
        // Written even when the ID was not in the list, as in block.
        co_await editLists(st, change, true);
    }(m_state, std::move(userID));
}

QCoro::Task<QList<Person>> SocialApi::blacklist()
{
    return [](social::StatePtr st) -> QCoro::Task<QList<Person>> {
        const QStringList keys(1, QStringLiteral("blacks"));
        const std::vector<json::object> entries =
            co_await allPages(st, QStringLiteral("/friend/get_black_list"), keys, kListPage);
        QList<Person> out;
        for (const json::object &e : entries) {
            const json::object *user = jsonAt(e, "blackUserInfo").if_object();
            if (!user || jsonText(*user, "userID").isEmpty())
                continue;
            // Only ID and nickname are filled, the rest are defaults; no custom IDs are looked up
            // here.
            Person p = Person::defaults(jsonText(*user, "userID"));
            p.nickname = jsonText(*user, "nickname");
            out.append(p);
        }
        co_return out;
    }(m_state);
}

QCoro::Task<void> SocialApi::setRemark(QString friendUserID, QString remark)
{
    return [](social::StatePtr st, QString id, QString remark) -> QCoro::Task<void> {
        json::object body = ownerBody(st->session.userID, "friendUserID", id);
        // An empty remark is sent as such, not left out.
        body["remark"] = jstr(remark.trimmed());
        co_await social::im(st, QStringLiteral("/friend/set_friend_remark"), std::move(body));
    }(m_state, std::move(friendUserID), std::move(remark));
}

} // namespace mv
