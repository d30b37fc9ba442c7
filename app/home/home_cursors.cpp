// Read cursors and thread placement: the server's per-conversation read positions
// applied to the threads, and which thread a conversation or an incoming message
// belongs to.

#include "home/home_page_state.h"

#include "bridge/bridge.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/conversation_id.h"
#include "core/detached.h"
#include "home/home_rules.h"
#include "home/home_shadow_inbox.h"
#include "services/group_room.h"
#include "services/history.h"
#include "services/social_api.h"

namespace mv {

QCoro::Task<> HomePageState::applyCursors()
{
    if (!m_social)
        co_return;
    CoGuard alive = mountedGuard();
    QHash<QString, ReadCursor> cursors;
    try {
        cursors = co_await m_social->readCursors();
    } catch (const ChatApiException &) {
        co_return; // the next trigger tries again
    }
    if (!alive)
        co_return;
    QStringList cleared;
    QStringList changed; // the chats whose rows change
    setRowsState(changed, [&] {
        for (auto it = cursors.cbegin(); it != cursors.cend(); ++it) {
            const ThreadPtr t = threadForConversation(it.key());
            // The chat on screen keeps its own reading.
            if (!t || showing(t->key()))
                continue;
            const int64_t before = t->unread;
            t->readSeq = std::max(t->readSeq, it.value().hasReadSeq);
            syncUnread(*t);
            if (before > 0 && t->unread == 0)
                cleared.append(t->key());
            if (t->unread != before)
                changed.append(t->key());
        }
    });
    for (const QString &k : std::as_const(cleared)) {
        bridgeClearAlerts(k);
        if (alerts().banner() && alerts().banner()->threadKey == k)
            setState([&] { alerts().banner().reset(); });
    }
    syncBadge();
}

ThreadPtr HomePageState::threadForConversation(const QString &conversationID) const
{
    QString k;
    if (conversationID.startsWith(QLatin1String("sg_"))) {
        k = key(conversationID.mid(3), true);
    } else if (conversationID.startsWith(QLatin1String("si_"))) {
        // A direct ID names two users: "si_" + one + "_" + the other.
        if (!QStringView(conversationID).mid(3).contains(QLatin1Char('_')))
            return {};
        const QString peer = peerOfConversation(conversationID, myID());
        if (peer.isEmpty())
            return {};
        k = key(peer, false);
    } else {
        return {};
    }
    const ThreadPtr *t = m_threads.find(k);
    return t ? *t : ThreadPtr();
}

ThreadPtr HomePageState::threadForIncoming(const TextMessage &message) const
{
    if (!message.groupID().isEmpty()) {
        const Ref<GroupRoom> group = m_account->people().groupOf(message.groupID());
        const QString title = group ? group->title() : message.groupID();
        return std::make_shared<Thread>(message.groupID(), true, title);
    }
    const QString peer = message.sendID() == myID() ? message.recvID() : message.sendID();
    return std::make_shared<Thread>(peer, false, rules().friendTitle(peer));
}

void HomePageState::onRemoteRead(const QString &threadKey, const QString &to)
{
    if (!m_mounted || threadKey.isEmpty())
        return;
    bool mine = false;
    QStringList others;
    for (const QString &entry : to.split(QLatin1Char(','))) {
        const QString id = entry.trimmed();
        if (id.isEmpty())
            continue;
        if (id == myID())
            mine = true;
        else if (!others.contains(id))
            others.append(id);
    }
    if (mine || others.isEmpty()) {
        bridgeClearAlerts(threadKey);
        mv::startDetached(applyCursors());
    }
    // Another account of this device read it: its background count is taken anew.
    for (const QString &id : std::as_const(others))
        mv::startDetached(shadowInbox().refresh(id));
}

} // namespace mv
