#include "session/read_state.h"

#include "core/call_signal.h"

#include "core/clock.h"
#include "threads/thread_store.h"

#include <QStringList>

#include <utility>

namespace mv {

namespace {

// Several reads of one thread within this time give one read notice.
constexpr int64_t kReadNoticeMs = 1500;
// Read-position notices of the server within this time give one cursor fetch.
constexpr int64_t kCursorWaitMs = 600;
// More conversations than this in one fetch: all are fetched (the server takes at most
// 1,000 IDs in one request).
constexpr qsizetype kCursorIDsMax = 500;

} // namespace

ReadState::ReadState(QObject *parent) : QObject(parent) {}

ReadState::~ReadState() = default;

bool ReadState::noteRead(const QString &threadKey, int64_t seq)
{
    if (seq <= m_readSent.value(threadKey, 0))
        return false;
    m_readSent.insert(threadKey, seq);
    auto timer = std::make_shared<ClockTimer>();
    timer->setCallback([this, threadKey] {
        // Removing the entry ends this timer: nothing of the callback is used after it.
        ReadState *self = this;
        const QString k = threadKey;
        self->m_readTimers.remove(k);
        emit self->readSettled(k);
    });
    // Replacing the pending notice stops it.
    m_readTimers.insert(threadKey, timer);
    timer->start(kReadNoticeMs);
    return true;
}

void ReadState::cursorsChanged(const QStringList &conversationIDs)
{
    if (conversationIDs.isEmpty())
        m_cursorAll = true;
    for (const QString &id : conversationIDs)
        if (!m_cursorAll && !m_cursorIDs.contains(id))
            m_cursorIDs.append(id);
    if (m_cursorIDs.size() > kCursorIDsMax)
        m_cursorAll = true;
    if (m_cursorAll)
        m_cursorIDs.clear();
    if (!m_cursorTimer)
        m_cursorTimer = std::make_unique<ClockTimer>([this] {
            const QStringList ids = std::exchange(m_cursorIDs, {});
            m_cursorAll = false;
            emit cursorsDue(ids);
        });
    m_cursorTimer->start(kCursorWaitMs);
}

bool ReadState::cursorsWaiting() const { return m_cursorTimer && m_cursorTimer->isActive(); }

void ReadState::stop()
{
    m_cursorTimer.reset();
    m_cursorIDs.clear();
    m_cursorAll = false;
    m_readTimers.clear();
}

int64_t ReadState::countUnread(const Thread &thread) const
{
    int64_t count = 0;
    const ShownInChat shown(thread.messages, false);
    for (const TextMessage &m : thread.messages) {
        if (m.sendID() == m_userID || m.seq() <= thread.readSeq || silentKind(m.serviceKind()))
            continue;
        if (m.serviceKind() == QLatin1String("call")) {
            // Only a closing record counts, of several closing records of one call only
            // the one the chat shows, and never one of a call I placed: the peer writes
            // records of it too (its "cancel" beside mine), but I know how it ended.
            const auto call = CallSignal::tryParse(m);
            if (!call || !call->isTerminal() || call->outgoingFor(m_userID) || !shown(m))
                continue;
        }
        ++count;
    }
    return count;
}

void ReadState::syncUnread(Thread &thread, bool watched) const
{
    if (watched) {
        thread.readSeq = std::max(thread.readSeq, maxSeqOf(thread.messages));
        thread.unread = 0;
        thread.greetAlert = false;
        return;
    }
    thread.unread = countUnread(thread);
    if (thread.greetAlert && thread.unread == 0)
        thread.unread = 1;
}

int64_t ReadState::unreadBesides(const OrderedMap<QString, ThreadPtr> &threads, const QString &except)
{
    int64_t sum = 0;
    for (const auto &[k, t] : threads)
        // The key is compared last: most chats have nothing unread.
        if (t && t->unread != 0 && !t->hidden && !t->muted && (except.isEmpty() || k != except))
            sum += t->unread;
    return sum;
}

void ReadState::setReaders(const QString &groupID, QList<std::shared_ptr<const Seen>> readers)
{
    m_readers.insert(groupID, std::move(readers));
}

bool ReadState::takeBadge(int64_t total)
{
    if (total == m_badgeSent)
        return false;
    m_badgeSent = total;
    return true;
}

void ReadState::badgeSoon()
{
    if (m_badgeQueued)
        return;
    m_badgeQueued = true;
    mv::clock().schedule(0, [this] {
        m_badgeQueued = false;
        emit badgeDue();
    }, this);
}

} // namespace mv
