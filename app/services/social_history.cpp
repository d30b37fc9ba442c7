// SocialApi: history pulls, read cursors, the per-group read marks of the profile, and
// message removal.

#include "services/social_api_p.h"

#include "core/chat_api_exception.h"
#include "core/lang.h"

#include <algorithm>
#include <functional>

namespace mv {

namespace {

constexpr int64_t kRecentCount = 50;  // messages of every conversation in a sync
constexpr int64_t kAroundSpan = 30;   // messages each side of a wanted one
constexpr int64_t kSearchWindow = 80; // messages per request of the backward search
// Ranges in one pull: the IM server answers a longer list with an argument error.
constexpr size_t kRangesPerPull = 1000;

json::object seqRange(const QString &conversationID, int64_t begin, int64_t end, int64_t num)
{
    json::object r;
    r["conversationID"] = jstr(conversationID);
    r["begin"] = begin;
    r["end"] = end;
    r["num"] = num;
    return r;
}

json::array seqArray(const QList<int64_t> &seqs)
{
    json::array out;
    out.reserve(size_t(seqs.size()));
    for (const int64_t s : seqs)
        out.push_back(s);
    return out;
}

// Every message entry of a pull reply's "msgs" (conversation ID to {Msgs or msgs}).
void forEachPulled(const json::value &msgs, const std::function<void(const json::object &)> &each)
{
    const json::object *byConversation = msgs.if_object();
    if (!byConversation)
        return;
    for (const auto &conversation : *byConversation) {
        const json::object *entry = conversation.value().if_object();
        if (!entry)
            continue;
        const json::value *list = entry->if_contains("Msgs");
        if (!list || list->is_null())
            list = entry->if_contains("msgs");
        if (!list || !list->is_array())
            continue;
        for (const json::value &m : list->get_array()) {
            if (const json::object *o = m.if_object())
                each(*o);
        }
    }
}

void bySendTime(QList<TextMessage> &messages)
{
    std::stable_sort(messages.begin(), messages.end(),
                     [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); });
}

// The messages of a pull: revoked and deleted ones left out, by sendTime ascending.
QList<TextMessage> messagesFromPull(const json::object &reply)
{
    QList<TextMessage> out;
    forEachPulled(jsonAt(reply, "msgs"), [&](const json::object &m) {
        if (serverMessageState(m) != ServerMessageState::Normal)
            return;
        if (auto message = textFromServer(m))
            out.append(std::move(*message));
    });
    bySendTime(out);
    return out;
}

// Adds one pull of the sync to the history: messages, the ones deleted for this user and
// the revoked ones (each revoked ID once).
void takeRecent(const json::object &reply, ChatHistory &history)
{
    forEachPulled(jsonAt(reply, "msgs"), [&](const json::object &m) {
        const QString clientMsgID = jsonText(m, "clientMsgID");
        switch (serverMessageState(m)) {
        case ServerMessageState::Deleted:
            if (clientMsgID.isEmpty())
                break;
            history.deletedIDs.append(clientMsgID);
            return;
        case ServerMessageState::Revoked:
            if (const QString revoked = revokedIDOfServerMessage(m); !revoked.isEmpty()) {
                if (!history.revokedIDs.contains(revoked))
                    history.revokedIDs.append(revoked);
                return;
            }
            break;
        case ServerMessageState::Normal:
            break;
        }
        if (auto message = textFromServer(m))
            history.messages.append(std::move(*message));
    });
    // A real server files each revocation as a notification of its own ("n_"
    // conversations, under "notificationMsgs"); one whose push was missed is
    // repaired from here. A group's invited and joined notices show as lines of its
    // chat when pushed, so one whose push was missed (it came while the group
    // was still counted as left, or while offline) is taken from here too. Other
    // notifications are not messages of a chat.
    forEachPulled(jsonAt(reply, "notificationMsgs"), [&](const json::object &m) {
        const ServerMessageState state = serverMessageState(m);
        if (state == ServerMessageState::Normal) {
            const int64_t type = asInt(jsonAt(m, "contentType"));
            if (type == 1509 || type == 1510)
                if (auto message = textFromServer(m))
                    history.messages.append(std::move(*message));
            return;
        }
        if (state != ServerMessageState::Revoked)
            return;
        if (const QString revoked = revokedIDOfServerMessage(m); !revoked.isEmpty()
            && !history.revokedIDs.contains(revoked))
            history.revokedIDs.append(revoked);
    });
}

QCoro::Task<QList<TextMessage>> pullRange(social::StatePtr st, QString conversationID, int64_t first, int64_t last)
{
    if (conversationID.isEmpty() || last < first || first < 1)
        co_return QList<TextMessage>{};
    json::object body;
    body["userID"] = jstr(st->session.userID);
    body["seqRanges"] = json::array{seqRange(conversationID, first, last, last - first + 1)};
    body["order"] = 0;
    const json::object reply = co_await social::im(st, QStringLiteral("/msg/pull_msg_by_seq"), std::move(body));
    co_return messagesFromPull(reply);
}

QCoro::Task<json::object> newestSeqs(social::StatePtr st)
{
    return social::im(st, QStringLiteral("/msg/newest_seq"), social::jsonWith("userID", jstr(st->session.userID)));
}

// The seq of a message found by its client message ID, searching back from the newest
// message 80 at a time; 0 when it is not found (revoked and deleted ones never are).
QCoro::Task<int64_t> findSeq(social::StatePtr st, QString conversationID, QString clientMsgID)
{
    if (conversationID.isEmpty() || clientMsgID.isEmpty())
        co_return 0;
    const json::object newest = co_await newestSeqs(st);
    const json::object *maxSeqs = jsonAt(newest, "maxSeqs").if_object();
    if (!maxSeqs)
        co_return 0;
    int64_t end = asInt(jsonAt(*maxSeqs, conversationID.toStdString()));
    while (end > 0) {
        const int64_t start = end > kSearchWindow ? end - (kSearchWindow - 1) : 1;
        const QList<TextMessage> window = co_await pullRange(st, conversationID, start, end);
        for (const TextMessage &m : window) {
            if (m.clientMsgID() == clientMsgID)
                co_return m.seq();
        }
        if (start == 1)
            break;
        end = start - 1;
    }
    co_return 0;
}

QCoro::Task<QList<TextMessage>> around(social::StatePtr st, QString conversationID, int64_t seq)
{
    const int64_t first = seq > kAroundSpan ? seq - kAroundSpan : 1;
    return pullRange(std::move(st), std::move(conversationID), first, seq + kAroundSpan);
}

} // namespace

QCoro::Task<QList<TextMessage>> SocialApi::pullSeqRange(QString conversationID, int64_t firstSeq, int64_t lastSeq)
{
    return pullRange(m_state, std::move(conversationID), firstSeq, lastSeq);
}

QCoro::Task<ChatHistory> SocialApi::recentMessages()
{
    return [](social::StatePtr st) -> QCoro::Task<ChatHistory> {
        const json::object newest = co_await newestSeqs(st);
        const json::object *maxSeqs = jsonAt(newest, "maxSeqs").if_object();
        if (!maxSeqs || maxSeqs->empty())
            co_return ChatHistory{};
        ChatHistory history;
        json::array ranges;
        for (const auto &entry : *maxSeqs) {
            const QString id = qstr(entry.key());
            history.conversationIDs.append(id);
            const int64_t newestSeq = asInt(entry.value());
            if (newestSeq < 1)
                continue;
            const int64_t begin = newestSeq > kRecentCount - 1 ? newestSeq - (kRecentCount - 1) : 1;
            ranges.push_back(seqRange(id, begin, newestSeq, kRecentCount));
        }
        // The server takes a bounded number of ranges per pull: the conversations go in
        // batches, one after another, and their answers are merged in order.
        for (size_t from = 0; from < ranges.size(); from += kRangesPerPull) {
            const size_t to = std::min(ranges.size(), from + kRangesPerPull);
            json::object body;
            body["userID"] = jstr(st->session.userID);
            body["seqRanges"] = json::array(ranges.begin() + std::ptrdiff_t(from), ranges.begin() + std::ptrdiff_t(to));
            body["order"] = 0;
            const json::object reply = co_await social::im(st, QStringLiteral("/msg/pull_msg_by_seq"), std::move(body));
            takeRecent(reply, history);
        }
        bySendTime(history.messages);
        co_return history;
    }(m_state);
}

QCoro::Task<QList<TextMessage>> SocialApi::messagesAround(QString conversationID, QString clientMsgID, int64_t seq)
{
    return [](social::StatePtr st, QString conversationID, QString clientMsgID,
              int64_t seq) -> QCoro::Task<QList<TextMessage>> {
        int64_t at = seq;
        if (at <= 0)
            at = co_await findSeq(st, conversationID, clientMsgID);
        if (at < 1)
            co_return QList<TextMessage>{};
        QList<TextMessage> list = co_await around(st, conversationID, at);
        const bool present = std::any_of(list.cbegin(), list.cend(),
                                         [&](const TextMessage &m) { return m.clientMsgID() == clientMsgID; });
        if (clientMsgID.isEmpty() || present)
            co_return list;
        // The seq given was stale: look the message up and pull around where it is.
        const int64_t found = co_await findSeq(st, conversationID, clientMsgID);
        if (found < 1)
            co_return QList<TextMessage>{};
        co_return co_await around(st, conversationID, found);
    }(m_state, std::move(conversationID), std::move(clientMsgID), seq);
}

QCoro::Task<QHash<QString, ReadCursor>> SocialApi::readCursors(QStringList conversationIDs)
{
    return [](social::StatePtr st, QStringList ids) -> QCoro::Task<QHash<QString, ReadCursor>> {
        const QString path = QStringLiteral("/msg/get_conversations_has_read_and_max_seq");
        json::object body = social::jsonWith("userID", jstr(st->session.userID));
        if (!ids.isEmpty()) {
            json::array list;
            for (const QString &id : std::as_const(ids))
                list.push_back(jstr(id));
            body["conversationIDs"] = std::move(list);
        }
        const json::object reply = co_await social::im(st, path, std::move(body));
        QHash<QString, ReadCursor> out;
        if (const json::object *seqs = jsonAt(reply, "seqs").if_object()) {
            for (const auto &entry : *seqs) {
                if (const json::object *o = entry.value().if_object())
                    out.insert(qstr(entry.key()), ReadCursor{asInt(jsonAt(*o, "hasReadSeq"))});
            }
        }
        co_return out;
    }(m_state, std::move(conversationIDs));
}

QCoro::Task<void> SocialApi::markConversationRead(QString conversationID, int64_t hasReadSeq, QList<int64_t> seqs)
{
    return [](social::StatePtr st, QString conversationID, int64_t hasReadSeq,
              QList<int64_t> seqs) -> QCoro::Task<void> {
        if (conversationID.isEmpty() || seqs.isEmpty())
            co_return;
        json::object body;
        body["userID"] = jstr(st->session.userID);
        body["conversationID"] = jstr(conversationID);
        body["seqs"] = seqArray(seqs);
        body["hasReadSeq"] = hasReadSeq;
        co_await social::im(st, QStringLiteral("/msg/mark_conversation_as_read"), std::move(body));
    }(m_state, std::move(conversationID), hasReadSeq, std::move(seqs));
}

QCoro::Task<void> SocialApi::rememberGroupRead(QString groupID, int64_t seq)
{
    return [](social::StatePtr st, QString groupID, int64_t seq) -> QCoro::Task<void> {
        if (groupID.isEmpty() || seq <= 0)
            co_return;
        // A named function: a lambda turned into one inside a co_await expression is
        // destroyed twice by g++ 12.
        const social::ProfileEdit edit = [groupID, seq](const Person &p, bool) -> std::optional<ProfileChange> {
            if (readSeqOf(p.reads, groupID) >= seq)
                return std::nullopt;
            ReadSeqs reads = p.reads;
            auto it = std::find_if(reads.begin(), reads.end(), [&](const auto &e) { return e.first == groupID; });
            if (it != reads.end())
                it->second = seq;
            else
                reads.append({groupID, seq});
            ProfileChange c;
            c.readSeqs = std::move(reads);
            return c;
        };
        co_await social::editOwnProfile(st, edit);
    }(m_state, std::move(groupID), seq);
}

QCoro::Task<void> SocialApi::revokeMine(QString conversationID, int64_t seq)
{
    return [](social::StatePtr st, QString conversationID, int64_t seq) -> QCoro::Task<void> {
        if (conversationID.isEmpty() || seq < 1)
            throw ChatApiException(L("这条消息还没有同步到服务器，请稍后再试"));
        json::object body;
        body["userID"] = jstr(st->session.userID);
        body["conversationID"] = jstr(conversationID);
        body["seq"] = seq;
        try {
            co_await social::im(st, QStringLiteral("/msg/revoke_msg"), std::move(body));
        } catch (const ChatApiException &e) {
            if (!isAlreadyRevoked(e))
                throw;
        }
    }(m_state, std::move(conversationID), seq);
}

QCoro::Task<void> SocialApi::deleteForMe(QString conversationID, QList<int64_t> seqs)
{
    return [](social::StatePtr st, QString conversationID, QList<int64_t> seqs) -> QCoro::Task<void> {
        // A message without a server seq is not on the server yet: asking to delete seq 0
        // would be refused as a whole, so refuse it here and send nothing.
        if (conversationID.isEmpty() || std::any_of(seqs.cbegin(), seqs.cend(), [](int64_t s) { return s < 1; }))
            throw ChatApiException(L("这条消息还没有同步到服务器，请稍后再试"));
        if (seqs.isEmpty())
            co_return;
        json::object body;
        body["userID"] = jstr(st->session.userID);
        body["conversationID"] = jstr(conversationID);
        body["seqs"] = seqArray(seqs);
        co_await social::im(st, QStringLiteral("/msg/delete_msgs"), std::move(body));
    }(m_state, std::move(conversationID), std::move(seqs));
}

QCoro::Task<void> SocialApi::clearConversation(QString conversationID, bool everyone)
{
    return [](social::StatePtr st, QString conversationID, bool everyone) -> QCoro::Task<void> {
        json::object body;
        body["userID"] = jstr(st->session.userID);
        body["conversationIDs"] = json::array{jstr(conversationID)};
        if (everyone)
            body["deleteSyncOpt"] = json::object{{"isSyncSelf", true}, {"isSyncOther", true}};
        co_await social::im(st, QStringLiteral("/msg/clear_conversation_msg"), std::move(body));
    }(m_state, std::move(conversationID), everyone);
}

} // namespace mv
