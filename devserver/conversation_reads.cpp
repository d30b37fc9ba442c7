// Reads of one conversation as a member sees it: windows of seqs, listed seqs, the read
// and newest seqs, the newest message. The HTTP API (/api/msg/*) and the gateway answer
// from the same reads, so both tell a client the same thing.

#include "args.h"
#include "core.h"

namespace devserver {

namespace {

// An unknown id yields one shared empty conversation, so callers need no null check. Otherwise the
// reference points into db.conversations, so do not insert or remove conversations while holding
// it.
const Conversation &conversationOr(const Store &db, const QString &id)
{
    static const Conversation kEmpty;
    const auto found = db.conversations.constFind(id);
    return found == db.conversations.constEnd() ? kEmpty : *found;
}

// The lowest seq this user may see, never below 1: a minSeq of 0 gives 1, a minSeq of 40 gives 40.
qint64 floorOf(const Conversation &c, const QString &userID)
{
    return std::max<qint64>(1, c.users.value(userID).minSeq);
}

} // namespace

DevServerPrivate::Window DevServerPrivate::pullWindow(const QString &userID, const SeqWindow &window)
{
    if (window.conversationID.isEmpty())
        argsError(QStringLiteral("conversationID is required"));
    if (window.begin < 0 || window.end < window.begin || window.num <= 0)
        argsError(QStringLiteral("seq range is invalid"));
    Window out;
    // Called before the lookup, since conversationOr checks no membership and accepts any id.
    participants(window.conversationID, userID, &out.notification);
    const Conversation &conv = conversationOr(db, window.conversationID);
    out.floor = floorOf(conv, userID);
    out.maxSeq = conv.maxSeq;
    // Clamps the range to what the user can see. With floor 1, maxSeq 100 and a request for 0 to
    // 500 with num 20, it becomes 1 to 100 and is then cut to 81 to 100. With maxSeq 0, hi falls
    // below lo and the loop does not run.
    out.lo = std::max(window.begin, out.floor);
    out.hi = std::min(window.end, conv.maxSeq);
    // A range wider than num gives its last num messages.
    if (out.hi - out.lo + 1 > window.num)
        out.lo = out.hi - window.num + 1;
    // Seqs without a stored message are skipped and not made up for, so fewer than num messages
    // may come back.
    for (qint64 s = out.lo; s <= out.hi; ++s) {
        const auto it = conv.messages.find(s);
        if (it != conv.messages.end())
            out.msgs.append(viewOf(conv, it->second, userID));
    }
    return out;
}

PulledMsgs DevServerPrivate::pullSeqs(const QString &userID, const QString &conversationID, QList<qint64> seqs,
                                      bool descending, bool *notification)
{
    if (conversationID.isEmpty())
        argsError(QStringLiteral("conversationID is required"));
    participants(conversationID, userID, notification);
    const Conversation &conv = conversationOr(db, conversationID);
    const qint64 floor = floorOf(conv, userID);
    // Sorting and removing duplicates returns each message once, and makes first() and last() the
    // lowest and highest seq asked for.
    std::sort(seqs.begin(), seqs.end());
    seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
    PulledMsgs out;
    for (qint64 s : std::as_const(seqs)) {
        if (s < floor || s > conv.maxSeq)
            continue;
        const auto it = conv.messages.find(s);
        if (it != conv.messages.end())
            out.msgs.append(viewOf(conv, it->second, userID));
    }
    if (descending)
        std::reverse(out.msgs.begin(), out.msgs.end());
    if (!seqs.isEmpty()) {
        // Judged by the seqs asked for, not by the messages found. With maxSeq 10, asking for 3, 8
        // and 12 in ascending order skips 12 but still sets isEnd, with endSeq 10. An empty list
        // leaves both fields untouched.
        out.isEnd = descending ? seqs.first() <= floor : seqs.last() >= conv.maxSeq;
        if (out.isEnd)
            out.endSeq = descending ? floor : conv.maxSeq;
    }
    return out;
}

ReadState DevServerPrivate::readState(const QString &userID, const QString &conversationID)
{
    participants(conversationID, userID);
    const Conversation &conv = conversationOr(db, conversationID);
    ReadState out;
    out.maxSeq = conv.maxSeq;
    // Capped so that the read seq never exceeds the newest one.
    out.hasReadSeq = std::min(conv.users.value(userID).hasReadSeq, conv.maxSeq);
    out.maxSeqTime = conv.messages.empty() ? 0 : conv.messages.rbegin()->second.sendTime;
    return out;
}

std::optional<MsgRecord> DevServerPrivate::lastMessage(const QString &userID, const QString &conversationID)
{
    participants(conversationID, userID);
    const Conversation &conv = conversationOr(db, conversationID);
    const qint64 floor = floorOf(conv, userID);
    const QSet<qint64> deleted = conv.users.value(userID).deleted;
    // Walks from the newest message down and stops at the floor. With messages 5 to 9, floor 5,
    // and 8 and 9 deleted by this user, it returns 7; if all are deleted, nothing.
    for (auto it = conv.messages.rbegin(); it != conv.messages.rend() && it->first >= floor; ++it) {
        if (!deleted.contains(it->first))
            return it->second;
    }
    return std::nullopt;
}

} // namespace devserver
