// The chat list: thread keys and conversation IDs, the thread store (saving coalesced
// to one write per event-loop turn, restoring at start), the list order and search.

#include "home/home_announce.h"
#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/free_memory.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "session/channel_book.h"
#include "home/home_rules.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "services/push_sync.h"
#include "threads/thread_store.h"

#include <QCoroFuture>

#include <algorithm>

namespace mv {

QString HomePageState::key(const QString &id, bool group) const { return threadKeyOf(id, group); }

void HomePageState::bindThreadBook()
{
    ThreadBook &book = m_account->threads();
    ThreadBook::Port port;
    port.title = [this](const QString &userID) { return rules().friendTitle(userID); };
    port.mentionsMe = [this](const TextMessage &message) { return rules().mentionsMe(message); };
    port.viewing = [this](const Thread &thread) { return viewing(thread); };
    port.watching = [this](const Thread &thread) { return watching(thread); };
    // A joined channel stays listed before its first post.
    port.keptEmpty = [this](const Thread &thread) {
        return viewing(thread) || isAnnounceID(thread.id)
               || (!thread.isGroup && m_account->channels().channels().contains(thread.id));
    };
    port.pinGreetings = [this](Thread &thread) { Greetings::pinGreetings(thread); };
    port.welcomeStranger = [this](const QString &userID) { m_strangers->welcomeStranger(userID); };
    port.holdHello = [this](const QString &userID, const TextMessage &message) {
        m_friendSync->holdHello(userID, message);
        m_account->sessionSync().onServerNotice(1201);
    };
    port.closeIfOpen = [this](const QString &threadKey) {
        if (m_screen.activeKey == threadKey) {
            m_screen.activeKey.reset();
            m_screen.chatOpen = false;
        }
    };
    book.setPort(std::move(port));
    connect(&book, &ThreadBook::reacted, this, [this](const QString &cue) {
        m_screen.reactionCue = cue;
        m_screen.reactionCueAt = nowMs();
    });
    connect(&book, &ThreadBook::pinEdited, this, [this](const QString &threadKey, const QString &target) {
        m_sendQueue->notePinEdit(threadKey, target);
    });
    connect(&book, &ThreadBook::dropped, this, [this](const QString &messageID) {
        if (m_screen.replyTo && m_screen.replyTo->clientMsgID() == messageID)
            m_screen.replyTo.reset();
    });
    // What the sync changed is rebuilt while the screen is up.
    connect(&m_account->threadSync(), &ThreadSync::changed, this, [this](const QStringList &keys) {
        if (!m_mounted)
            return;
        if (keys.isEmpty())
            setState();
        else
            setRowsState(keys, {});
    });
}

// One write per event-loop turn however often a turn changes the list.
void HomePageState::remember() { m_account->threads().saveSoon(); }

void HomePageState::syncPushPrefs()
{
    // Before the store is restored the muted list would read as empty and unmute
    // everything on the push service.
    if (!m_restored || myID().isEmpty())
        return;
    QStringList muted;
    for (const auto &[k, t] : m_threads)
        if (t->muted)
            muted << k;
    startDetached(PushSync::prefs(m_account->scope(), m_account->me().alertsOn(), std::move(muted), m_account->me().alertSound()));
}

ThreadPtr HomePageState::ensureSaved()
{
    if (myID().isEmpty())
        return {};
    const ThreadPtr t = m_account->threads().ensure(myID(), false, L(QStringLiteral("收藏夹")));
    t->title = L(QStringLiteral("收藏夹"));
    if (t->dismissedAt < 1)
        t->hidden = false;
    return t;
}

QList<ChatOrder::Entry> HomePageState::chatListEntries()
{
    ensureSaved();
    areas().announce().ensure();
    const QString query = m_listSearchText.text().trimmed().toLower();
    QHash<QString, QString> friendTexts;
    if (!query.isEmpty()) {
        for (const auto &f : m_account->people().friends())
            friendTexts.insert(f->userID,
                               (f->nickname + QChar(u'\0') + mvPublicId(f->customID, f->userID)).toLower());
    }
    QList<ChatOrder::Entry> rows;
    rows.reserve(m_threads.size());
    for (const auto &[k, t] : m_threads) {
        if (!listsInChats(*t))
            continue;
        if (!query.isEmpty()) {
            const bool hit = t->title.toLower().contains(query) || t->id.contains(query) ||
                             (!t->isGroup && friendTexts.value(t->id).contains(query));
            if (!hit)
                continue;
        }
        rows.append({t, threadActivity(*t)});
    }
    return rows;
}

bool HomePageState::listsInChats(const Thread &thread) const
{
    return !thread.hidden && !m_account->channels().isPreview(thread);
}

QList<ThreadPtr> HomePageState::sortedThreads()
{
    ChatOrder order;
    order.reset(chatListEntries());
    return order.threads();
}

QCoro::Task<> HomePageState::restoreLocal()
{
    CoGuard alive = mountedGuard();
    if (!m_mounted || myID().isEmpty())
        co_return;
    // Records are read here and decoded on the worker pool; the screen stays live.
    const QList<QString> held = m_threads.keys();
    QFuture<QList<RestoredThread>> decoding =
        m_account->threads().store(myID())->restoreLater(QSet<QString>(held.cbegin(), held.cend()));
    QList<RestoredThread> restored = co_await qCoro(decoding).waitForFinished();
    if (!alive)
        co_return;
    setState([&] { m_account->threads().takeRestored(restored); });
    // What the records hold now is what the list holds: the next save writes changes only.
    m_account->threads().store(myID())->prime(m_threads.values());
    // The records read and decoded are let go with this step.
    giveBackFreedMemory();
}

void HomePageState::dropLeftThreads()
{
    if (!m_mounted)
        return;
    const QStringList gone = m_account->threads().leftThreads();
    if (gone.isEmpty())
        return;
    setState([&] {
        for (const QString &k : gone) {
            m_account->threads().remove(k);
            if (m_screen.activeKey == k) {
                m_screen.activeKey.reset();
                m_screen.chatOpen = false;
            }
        }
    });
    remember();
}

} // namespace mv
