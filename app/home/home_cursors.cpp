// Read cursors: the server's per-conversation read positions, applied to the threads by
// the account's sync (session/thread_sync.h), and what the screen does after them.

#include "home/home_page_state.h"

#include "bridge/bridge.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "home/home_rules.h"
#include "home/home_shadow_inbox.h"

namespace mv {

QCoro::Task<> HomePageState::applyCursors(QStringList conversationIDs)
{
    if (!m_social)
        co_return;
    CoGuard alive = mountedGuard();
    QCoro::Task<std::optional<ThreadSync::CursorsApplied>> run = m_account->threadSync().applyCursors(
        [this](const QString &threadKey) { return showing(threadKey); }, std::move(conversationIDs));
    const std::optional<ThreadSync::CursorsApplied> applied = co_await std::move(run);
    if (!alive || !applied)
        co_return;
    // Only the rows whose count moved are built again; none moved: nothing to build.
    if (!applied->changed.isEmpty())
        setRowsState(applied->changed, {});
    for (const QString &k : applied->cleared) {
        bridgeClearAlerts(k);
        if (alerts().banner() && alerts().banner()->threadKey == k)
            setState([&] { alerts().banner().reset(); });
    }
    syncBadge();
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
        // Only the chat read is asked for; one not known here asks for all.
        const ThreadPtr *thread = m_account->threads().all().find(threadKey);
        const QString conversationID = thread && *thread ? m_account->threads().conversationOf(**thread) : QString();
        mv::startDetached(applyCursors(conversationID.isEmpty() ? QStringList() : QStringList{conversationID}));
    }
    // Another account of this device read it: its background count is taken anew.
    for (const QString &id : std::as_const(others))
        mv::startDetached(m_accountSwitch->shadowInbox().refresh(id));
}

} // namespace mv
