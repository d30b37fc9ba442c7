/*
 * Keeps the account's ThreadBook in step with the server: pages of history around what a chat
 * holds, recent messages, read cursors, expired messages and the requests that staging left
 * behind. Data comes from the session's SocialApi, goes into the book through merging and replay
 * or through staging, and is then announced with `changed` and queued for writing with `saveSoon`.
 * The session or this object may go away while a coroutine is suspended, so members are touched
 * after a `co_await` only once its CoGuard still holds. The paging marks, kept per conversation,
 * are shared by the neighbour pages and the group fill.
 */
#include "session/thread_sync.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/conversation_id.h"
#include "services/friend_request.h"
#include "services/history.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/read_state.h"
#include "session/social_book.h"
#include "session/thread_book.h"

#include <algorithm>

namespace mv {

namespace {

constexpr int64_t kSyncPageSeqs = 40;
// With the pass limit below, one group fill asks for at most 25 × 80 = 2000 sequences.
constexpr int64_t kSyncPastSeqs = 80;
constexpr int kSyncPastPasses = 25;
constexpr int64_t kSyncDayMs = 86'400'000;

// Messages without a sequence carry 0 and are passed over, so 0 as a result means that no held
// message has one; sequences themselves start at 1.
int64_t syncLowestSeq(const Thread &thread)
{
    int64_t low = 0;
    for (const auto &m : thread.messages)
        if (m.seq() > 0 && (low == 0 || m.seq() < low))
            low = m.seq();
    return low;
}

int64_t syncHighestSeq(const Thread &thread)
{
    int64_t high = 0;
    for (const auto &m : thread.messages)
        high = std::max(high, m.seq());
    return high;
}

// Watches a chat while a page of its history is on its way, so that deletes and
// clears made meanwhile win over the page: the server may have answered before them.
class PageWatch {
public:
    PageWatch(ThreadBook &book, ThreadPtr thread, QObject *context)
        : m_thread(std::move(thread)), m_dropped(std::make_shared<QSet<QString>>())
    {
        // Notice and wipe lines are left out because they stay when a history is cleared; counted
        // here, one of them would make a cleared chat look as if it still held something.
        for (const auto &m : std::as_const(m_thread->messages))
            if (ThreadBook::cleanedWithHistory(m))
                m_held.insert(m.clientMsgID());
        // The set is shared with the slot, which therefore never reaches into the watch itself. It
        // also records IDs the chat did not hold, since the page may carry such a message.
        m_link = QObject::connect(&book, &ThreadBook::dropped, context,
                                  [dropped = m_dropped](const QString &id) { dropped->insert(id); });
    }
    ~PageWatch() { QObject::disconnect(m_link); }
    PageWatch(const PageWatch &) = delete;
    PageWatch &operator=(const PageWatch &) = delete;

    // Everything the chat held went while the page was away (its history was cleared,
    // or all of it deleted): the page cannot tell what survived, so it is not used.
    bool emptied() const
    {
        // A chat that held nothing to begin with cannot have been cleared, so its first page is
        // used.
        if (m_held.isEmpty())
            return false;
        return std::none_of(m_thread->messages.cbegin(), m_thread->messages.cend(),
                            [&](const TextMessage &m) { return m_held.contains(m.clientMsgID()); });
    }
    // The page without the messages deleted here since it was asked for.
    QList<TextMessage> kept(QList<TextMessage> page) const
    {
        // Two signs of a delete are needed: the `dropped` signal, and a message held at the start
        // that is gone now. The second covers removals made straight on the list, as
        // applyAutoDelete does, which raise no signal there.
        QSet<QString> now;
        for (const auto &m : std::as_const(m_thread->messages))
            now.insert(m.clientMsgID());
        page.removeIf([&](const TextMessage &m) {
            const QString &id = m.clientMsgID();
            return m_dropped->contains(id) || (m_held.contains(id) && !now.contains(id));
        });
        return page;
    }

private:
    ThreadPtr m_thread;
    QSet<QString> m_held;
    std::shared_ptr<QSet<QString>> m_dropped;
    QMetaObject::Connection m_link;
};

} // namespace

ThreadSync::ThreadSync(AccountSession &session) : QObject(&session), m_session(session) {}

ThreadSync::~ThreadSync() = default;

// The lowest sequence paging has covered in the conversation; nullopt when none is recorded, in
// which case loadNeighbor starts from the lowest held message.
std::optional<int64_t> ThreadSync::pagedFrom(const QString &conversationID) const
{
    const int64_t *at = m_pagedFrom.find(conversationID);
    return at ? std::optional<int64_t>(*at) : std::nullopt;
}

// The highest sequence that newer pages have actually brought, or nullopt before the first of
// them.
std::optional<int64_t> ThreadSync::pagedTo(const QString &conversationID) const
{
    const int64_t *at = m_pagedTo.find(conversationID);
    return at ? std::optional<int64_t>(*at) : std::nullopt;
}

// Loads one page next to what has been paged so far, one page at a time for the whole object. The
// result is 1 when messages came, 2 when the request failed or an older page was empty with
// earlier sequences left, and 0 when there was nothing to ask or the answer was not used. The
// range starts at the paging mark or the held edge, not at anchorSeq, which only has to be
// positive.
QCoro::Task<int> ThreadSync::loadNeighbor(ThreadPtr thread, int64_t anchorSeq, bool older)
{
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> social = m_session.social();
    if (!thread || m_paging || anchorSeq <= 0 || !social)
        co_return 0;
    const int64_t low = syncLowestSeq(*thread);
    const int64_t high = syncHighestSeq(*thread);
    if (low <= 0)
        co_return 0;
    ThreadBook &book = m_session.threads();
    const QString conv = book.conversationOf(*thread);
    int64_t first = 0;
    int64_t last = 0;
    if (older) {
        // With 100 as the lowest held sequence and no mark, this asks for 60 to 99 and the mark
        // becomes 60; the next page is 20 to 59, then 1 to 19, and a mark of 1 ends it.
        const int64_t from = m_pagedFrom.contains(conv) ? m_pagedFrom.value(conv) : low;
        if (from <= 1)
            co_return 0;
        last = from - 1;
        first = std::max<int64_t>(1, from - kSyncPageSeqs);
    } else {
        const int64_t from = m_pagedTo.contains(conv) ? m_pagedTo.value(conv) : high;
        first = from + 1;
        last = from + kSyncPageSeqs;
    }
    m_paging = true;
    // Releases the paging flag on every way out, the exception path included. It is declared after
    // `alive`, so it is destroyed first and can still ask the guard whether the object exists.
    struct Clear {
        ThreadSync *self;
        CoGuard &alive;
        ~Clear()
        {
            if (alive)
                self->m_paging = false;
        }
    } clear{this, alive};
    QList<TextMessage> page;
    // Must be made before the request is sent, so that it sees the chat as it was when the page
    // was asked for.
    const PageWatch watch(book, thread, this);
    try {
        page = co_await social->pullSeqRange(conv, first, last);
    } catch (const ChatApiException &) {
        co_return 2;
    }
    if (!alive)
        co_return 0;
    // Cleared meanwhile: nothing counts as paged; the next page asks again.
    if (watch.emptied())
        co_return 0;
    // The mark moves even when the page is empty. A stretch of sequences with no messages left
    // would otherwise be asked for again each time and block everything before it.
    if (older) {
        m_pagedFrom.insert(conv, first);
    } else {
        // Only as far as what actually came: later messages of an empty or short page
        // are fetched by the next page instead of being skipped.
        int64_t reached = 0;
        // If 201 to 240 was asked for and the highest that came is 215, the mark becomes 215 and
        // the next page starts at 216.
        for (const auto &m : page)
            reached = std::max(reached, m.seq());
        if (reached > m_pagedTo.value(conv, high))
            m_pagedTo.insert(conv, reached);
    }
    // An empty older page that did not reach sequence 1 gives 2: the mark has moved, so another
    // call asks for the stretch before it.
    if (page.isEmpty())
        co_return (older && first > 1) ? 2 : 0;
    page = watch.kept(std::move(page));
    if (page.isEmpty())
        co_return 1; // what came was deleted here meanwhile
    // Replay follows the merge because the page may bring edits, pins or hides that act on
    // messages already held, or the messages that held ones act on.
    ThreadBook::mergeMessages(thread, page);
    book.replay(*thread);
    emit changed({thread->key()});
    book.saveSoon();
    co_return 1;
}

// Walks a group's history backwards in steps of 80 until sequence 1, an empty answer, a clear, a
// failure or the pass limit. It does nothing for a group the book does not hold.
QCoro::Task<> ThreadSync::fillGroupPast(QString groupID)
{
    CoGuard alive(this);
    ThreadBook &book = m_session.threads();
    const ThreadPtr *found = book.all().find(threadKeyOf(groupID, true));
    const std::shared_ptr<SocialApi> social = m_session.social();
    if (!found || !social)
        co_return;
    // Takes its own reference, as `found` points into the book's map, which may change while the
    // coroutine is suspended.
    ThreadPtr thread = *found;
    const QString conv = groupConversationID(groupID);
    try {
        for (int pass = 0; pass < kSyncPastPasses; ++pass) {
            const int64_t low = syncLowestSeq(*thread);
            if (low == 1) {
                m_pagedFrom.insert(conv, 1);
                co_return;
            }
            // A lowest held sequence of 500 gives 420 to 499; a chat without sequences starts with
            // 1 to 80.
            const int64_t last = low > 0 ? low - 1 : kSyncPastSeqs;
            const int64_t first = std::max<int64_t>(1, last - kSyncPastSeqs + 1);
            // Made anew for each pass, so that it also covers the messages the earlier passes
            // merged.
            const PageWatch watch(book, thread, this);
            const QList<TextMessage> fetched = co_await social->pullSeqRange(conv, first, last);
            if (!alive)
                co_return;
            // Cleared meanwhile: the next opening fills on.
            if (watch.emptied())
                co_return;
            m_pagedFrom.insert(conv, first);
            if (fetched.isEmpty())
                co_return;
            ThreadBook::mergeMessages(thread, watch.kept(fetched));
            book.replay(*thread);
            emit changed({thread->key()});
            if (first == 1) {
                book.saveSoon();
                co_return;
            }
        }
        book.saveSoon();
    } catch (const ChatApiException &) {
        // The next opening fills on.
    }
}

// True when the server's answer held anything and was applied. A ChatApiException is not caught
// here and reaches the caller.
QCoro::Task<bool> ThreadSync::pullRecent()
{
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> social = m_session.social();
    if (!social)
        co_return false;
    const ChatHistory history = co_await social->recentMessages();
    if (!alive)
        co_return false;
    if (history.conversationIDs.isEmpty() && history.messages.isEmpty() && history.revokedIDs.isEmpty() &&
        history.deletedIDs.isEmpty())
        co_return false;
    ThreadBook &book = m_session.threads();
    for (const QString &id : history.conversationIDs)
        book.ensureFromConversation(id);
    // A revocation shows as revoked; a message deleted for me only just goes.
    for (const QString &id : history.revokedIDs)
        book.drop(id);
    // Drops come before staging; the other way round they would also take out messages this same
    // answer brings.
    for (const QString &id : history.deletedIDs)
        book.drop(id);
    for (const auto &m : history.messages)
        book.stage(m, false);
    emit changed({});
    book.saveSoon();
    co_return true;
}

// Applies the server's read positions and returns which chats changed; nullopt means no answer was
// applied, unlike a result with empty lists. It neither emits `changed` nor queues a write, so
// both are up to the caller.
QCoro::Task<std::optional<ThreadSync::CursorsApplied>>
ThreadSync::applyCursors(std::function<bool(const QString &threadKey)> keep, QStringList conversationIDs)
{
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> social = m_session.social();
    if (!social)
        co_return std::nullopt;
    QHash<QString, ReadCursor> cursors;
    try {
        cursors = co_await social->readCursors(std::move(conversationIDs));
    } catch (const ChatApiException &) {
        co_return std::nullopt; // the next trigger tries again
    }
    if (!alive)
        co_return std::nullopt;
    ThreadBook &book = m_session.threads();
    CursorsApplied out;
    for (auto it = cursors.cbegin(); it != cursors.cend(); ++it) {
        const ThreadPtr t = book.threadForConversation(it.key());
        // The chat on screen keeps its own reading.
        if (!t || (keep && keep(t->key())))
            continue;
        const int64_t before = t->unread;
        // The larger position wins, so a cursor older than what was read here cannot make messages
        // unread again.
        t->readSeq = std::max(t->readSeq, it.value().hasReadSeq);
        book.syncUnread(*t);
        // A chat going from 3 unread to 0 is in both lists, one going from 3 to 1 only in
        // `changed`.
        if (before > 0 && t->unread == 0)
            out.cleared.append(t->key());
        if (t->unread != before)
            out.changed.append(t->key());
    }
    co_return out;
}

// Removes messages older than each chat's auto-delete period, on the server first and then here.
// Were the local copy removed first and the request to fail, the next run would no longer find the
// sequences to delete.
QCoro::Task<> ThreadSync::applyAutoDelete(std::function<QCoro::Task<>(ThreadPtr, QSet<QString>)> dropPins)
{
    CoGuard alive(this);
    ThreadBook &book = m_session.threads();
    const int64_t now = nowMs();
    // A copy of the list, since chats may come and go in the book while the loop waits for the
    // server.
    const QList<ThreadPtr> snapshot = book.all().values();
    for (const ThreadPtr &thread : snapshot) {
        const int days = book.autoDeleteOf(*thread);
        if (days < 1)
            continue;
        const int64_t before = now - int64_t(days) * kSyncDayMs;
        QSet<QString> expired;
        QList<int64_t> seqs;
        for (const auto &m : std::as_const(thread->messages)) {
            // Kept are messages without a send time, those with a local status set, and lines that
            // a history clean leaves in place.
            if (m.sendTime() <= 0 || m.sendTime() >= before || !m.localStatus().isEmpty() ||
                !ThreadBook::cleanedWithHistory(m))
                continue;
            expired.insert(m.clientMsgID());
            if (m.seq() >= 1)
                seqs.append(m.seq());
        }
        if (expired.isEmpty())
            continue;
        // Messages that have no sequence are removed here only; if none has one, no request is
        // made.
        if (!seqs.isEmpty()) {
            const std::shared_ptr<SocialApi> social = m_session.social();
            if (!social)
                co_return;
            try {
                co_await social->deleteForMe(book.conversationOf(*thread), seqs);
            } catch (const ChatApiException &) {
                if (!alive)
                    co_return;
                continue; // tried again by the next run
            }
            if (!alive)
                co_return;
        }
        // Removal goes by the IDs collected before the request, so messages that arrived meanwhile
        // stay.
        thread->messages.removeIf([&](const TextMessage &m) { return expired.contains(m.clientMsgID()); });
        // Recounted through the book, so that the unread total follows the messages just removed.
        book.setUnread(*thread, m_session.reads().countUnread(*thread));
        emit changed({});
        book.saveSoon();
        if (dropPins) {
            QCoro::Task<> dropping = dropPins(thread, expired);
            co_await std::move(dropping);
            if (!alive)
                co_return;
        }
    }
}

// The work is moved into shared ownership because a lambda coroutine reads its captures from the
// function object, which must outlive the whole run, including the wait for earlier tails.
QCoro::Task<> ThreadSync::runTail(std::function<QCoro::Task<>()> work)
{
    return runTailJob(std::make_shared<std::function<QCoro::Task<>()>>(std::move(work)));
}

QCoro::Task<> ThreadSync::runTailJob(std::shared_ptr<std::function<QCoro::Task<>()>> job)
{
    CoGuard alive(this);
    // Each tail runs after the one before it.
    std::shared_ptr<SharedResult<void>> before = m_tailRun;
    auto mine = std::make_shared<SharedResult<void>>();
    // There is no suspension between reading the previous tail and taking its place, so two calls
    // cannot end up waiting on the same one.
    m_tailRun = mine;
    co_await mine->join([&] { return tailAfter(before, job); });
    // Only the last tail clears the slot; if a newer one has taken it, clearing would let the next
    // call start without waiting.
    if (alive && m_tailRun == mine)
        m_tailRun.reset();
}

// Uses no members after the wait, so it needs no guard. A failure of the job itself passes on to
// whoever awaits it.
QCoro::Task<> ThreadSync::tailAfter(std::shared_ptr<SharedResult<void>> previous,
                                    std::shared_ptr<std::function<QCoro::Task<>()>> job)
{
    if (previous) {
        try {
            co_await previous->join([]() -> QCoro::Task<> { co_return; });
        } catch (...) {
            // The earlier tail's failure is its own.
        }
    }
    co_await (*job)();
}

QCoro::Task<> ThreadSync::flushWipes()
{
    CoGuard alive(this);
    ThreadBook &book = m_session.threads();
    // Copied and cleared before the first wait, so wipes noted while the requests run stay queued
    // for the next flush.
    const QList<QString> wipes = book.pendingWipes().values();
    book.pendingWipes().clear();
    for (const QString &conv : wipes) {
        const std::shared_ptr<SocialApi> social = m_session.social();
        if (!social)
            break;
        try {
            co_await social->clearConversation(conv);
        } catch (const ChatApiException &) {
            // Not queued again.
        }
        if (!alive)
            co_return;
    }
    book.saveSoon();
}

QCoro::Task<> ThreadSync::ackHide(TextMessage message)
{
    CoGuard alive(this);
    ThreadBook &book = m_session.threads();
    // Only what the note was allowed to remove is deleted on the server.
    const std::optional<QList<int64_t>> reach = book.hideReach().take(message.clientMsgID());
    const QList<int64_t> seqs = reach.value_or(QList<int64_t>());
    const ThreadPtr *found = book.all().find(book.threadKey(message));
    const std::shared_ptr<SocialApi> social = m_session.social();
    if (seqs.isEmpty() || !found || !social)
        co_return;
    try {
        co_await social->deleteForMe(book.conversationOf(**found), seqs);
    } catch (const ChatApiException &) {
        // The next pull shows them again, and the note removes them again.
    }
}

QCoro::Task<> ThreadSync::readOutgoing()
{
    CoGuard alive(this);
    const std::shared_ptr<SocialApi> social = m_session.social();
    if (m_readingAsks || !social)
        co_return;
    // A call made while a read is running returns at once instead of asking twice. The flag is
    // reset after an answer and after a ChatApiException, so a later call can try again.
    m_readingAsks = true;
    try {
        const QList<FriendRequest> fetched = co_await social->outgoingRequests();
        if (!alive)
            co_return;
        m_readingAsks = false;
        QList<std::shared_ptr<const FriendRequest>> refs;
        for (const auto &r : fetched)
            refs.append(std::make_shared<const FriendRequest>(r));
        m_session.people().mergeAsks(refs);
        emit changed({});
    } catch (const ChatApiException &) {
        if (alive)
            m_readingAsks = false;
    }
}

} // namespace mv
