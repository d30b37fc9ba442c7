// The channel book's reads and views: how far I read each channel, the posts shown on
// this device reported once per session in batches, and the view counts of the open
// channel refreshed at most every 15 s.

#include "session/channel_book.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "services/channel_api.h"
#include "session/account_session.h"

#include <algorithm>

namespace mv {

QCoro::Task<> ChannelBook::markSeen(ThreadPtr thread)
{
    if (!thread)
        co_return;
    m_session.threads().setUnread(*thread, 0);
    const auto it = m_channels.constFind(thread->id);
    if (thread->isGroup || it == m_channels.constEnd() || it->mine())
        co_return;
    int64_t top = 0;
    for (const TextMessage &m : thread->messages)
        top = std::max(top, m.seq());
    if (it->read >= top)
        co_return;
    ChannelInfo read = *it;
    read.read = top;
    read.unread = 0;
    m_channels.insert(read.id, read);
    const std::shared_ptr<ChannelApi> client = (api(), m_api);
    CoGuard alive(this);
    try {
        co_await client->read(read.id, top);
    } catch (const ChatApiException &) {
        co_return; // the local mark stays ahead; the next read reports it again
    }
    if (alive && m_port.tellRead)
        m_port.tellRead(thread->key(), top);
}

QCoro::Task<> ChannelBook::refreshViews(ThreadPtr thread, bool force)
{
    if (!thread || thread->isGroup || !isChannelID(thread->id))
        co_return;
    const QString id = thread->id;
    const int64_t now = nowMs();
    if (!force && now - m_viewsAt.value(id, 0) < kViewsRefreshMs)
        co_return;
    m_viewsAt.insert(id, now);
    QList<int64_t> seqs;
    for (const TextMessage &m : thread->messages) {
        if (m.seq() > 0)
            seqs.append(m.seq());
    }
    std::sort(seqs.begin(), seqs.end());
    seqs = seqs.mid(std::max<qsizetype>(0, seqs.size() - kViewsAsked));
    if (seqs.isEmpty())
        co_return;
    const std::shared_ptr<ChannelApi> client = (api(), m_api);
    CoGuard alive(this);
    QMap<int64_t, int64_t> counts;
    try {
        const QList<int64_t> none;
        counts = co_await client->views(id, none, seqs);
    } catch (const ChatApiException &) {
        co_return;
    }
    if (alive)
        applyViews(id, counts);
}

void ChannelBook::sawPost(const QString &channelID, int64_t seq)
{
    if (seq < 1 || m_seen[channelID].contains(seq))
        return;
    m_seen[channelID].insert(seq);
    m_unsent[channelID].insert(seq);
    if (m_viewsQueued)
        return;
    m_viewsQueued = true;
    clock().schedule(kViewsBatchMs, [this] { startDetached(flushViews()); }, this);
}

QCoro::Task<> ChannelBook::flushViews()
{
    m_viewsQueued = false;
    QMap<QString, QList<int64_t>> batch;
    for (auto it = m_unsent.cbegin(); it != m_unsent.cend(); ++it) {
        QList<int64_t> seqs(it->cbegin(), it->cend());
        std::sort(seqs.begin(), seqs.end());
        if (!seqs.isEmpty())
            batch.insert(it.key(), seqs);
    }
    m_unsent.clear();
    const std::shared_ptr<ChannelApi> client = (api(), m_api);
    CoGuard alive(this);
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        const QString id = it.key();
        for (qsizetype from = 0; from < it->size(); from += kViewsChunk) {
            const QList<int64_t> chunk = it->mid(from, kViewsChunk);
            QMap<int64_t, int64_t> counts;
            try {
                const QList<int64_t> none;
                counts = co_await client->views(id, chunk, none);
            } catch (const ChatApiException &) {
                if (!alive)
                    co_return;
                // Reported again when their rows are built again.
                for (int64_t seq : chunk)
                    m_seen[id].remove(seq);
                continue;
            }
            if (!alive)
                co_return;
            applyViews(id, counts);
        }
    }
}

void ChannelBook::applyViews(const QString &channelID, const QMap<int64_t, int64_t> &views)
{
    if (views.isEmpty() || m_session.stopped())
        return;
    const ThreadPtr *thread = m_session.threads().all().find(threadKeyOf(channelID, false));
    if (!thread || !*thread)
        return;
    bool changed = false;
    for (const TextMessage &m : (*thread)->messages) {
        if (m.seq() < 1 || !views.contains(m.seq()))
            continue;
        const int64_t count = views.value(m.seq());
        if (viewsOf(channelID, m.clientMsgID()) != count) {
            m_views[channelID].insert(m.clientMsgID(), count);
            changed = true;
        }
    }
    if (changed)
        emit marksChanged(channelID);
}

void ChannelBook::forgetViews(const QString &channelID)
{
    m_views.remove(channelID);
    m_seen.remove(channelID);
    m_unsent.remove(channelID);
    m_viewsAt.remove(channelID);
}

} // namespace mv
