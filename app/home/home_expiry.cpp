// Auto-delete: expired messages of chats with a period are deleted for me on the server,
// removed here, and their pins taken away.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/social_api.h"

namespace mv {

namespace {
constexpr int64_t kDayMs = 86'400'000;
} // namespace

int HomePageState::autoDeleteOf(const Thread &thread) const
{
    if (rules().isSavedThread(thread))
        return 0;
    if (!thread.isGroup)
        return thread.autoDeleteDays;
    const Ref<GroupRoom> group = m_account->people().groupOf(thread.id);
    return group ? int(group->settings.autoDeleteDays) : 0;
}

bool HomePageState::cleanedWithHistory(const TextMessage &message) const
{
    const QString &status = message.localStatus();
    if (status == QLatin1String("pending") || status == QLatin1String("failed"))
        return false;
    static const QStringList kinds{QStringLiteral("notice"), QStringLiteral("ttl"),    QStringLiteral("create"),
                                   QStringLiteral("wipe"),   QStringLiteral("invite"), QStringLiteral("created")};
    return message.serviceKind().isEmpty() || kinds.contains(message.serviceKind());
}

QCoro::Task<> HomePageState::applyAutoDelete()
{
    CoGuard alive(this);
    const int64_t now = nowMs();
    const QList<ThreadPtr> snapshot = m_threads.values();
    for (const ThreadPtr &thread : snapshot) {
        const int days = autoDeleteOf(*thread);
        if (days < 1)
            continue;
        const int64_t before = now - int64_t(days) * kDayMs;
        QSet<QString> expired;
        QList<int64_t> seqs;
        for (const auto &m : std::as_const(thread->messages)) {
            if (m.sendTime() <= 0 || m.sendTime() >= before || !m.localStatus().isEmpty() || !cleanedWithHistory(m))
                continue;
            expired.insert(m.clientMsgID());
            if (m.seq() >= 1)
                seqs.append(m.seq());
        }
        if (expired.isEmpty())
            continue;
        if (!seqs.isEmpty()) {
            try {
                co_await m_social->deleteForMe(conversationOf(*thread), seqs);
            } catch (const ChatApiException &) {
                if (!alive)
                    co_return;
                continue; // tried again by the next run
            }
            if (!alive)
                co_return;
        }
        if (!m_mounted)
            co_return;
        setState([&] {
            thread->messages.removeIf([&](const TextMessage &m) { return expired.contains(m.clientMsgID()); });
            thread->unread = m_account->reads().countUnread(*thread);
        });
        remember();
        co_await dropExpiredPins(thread, expired);
        if (!alive)
            co_return;
    }
}

bool HomePageState::mayManagePins(const QString &groupID) const
{
    if (const Ref<GroupRoom> group = m_account->people().groupOf(groupID); group && group->ownerUserID == myID())
        return true;
    const Ref<GroupMember> me = m_account->people().memberOf(groupID, myID());
    return me && me->roleLevel >= 60;
}

QCoro::Task<> HomePageState::dropExpiredPins(ThreadPtr thread, QSet<QString> deletedIDs)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (deletedIDs.isEmpty() || !m_mounted)
        co_return;
    if (!thread->isGroup)
        co_return; // a direct chat's pins are dropped once pins exist
    // A group's pins are shared by every member: only a member who may manage them
    // writes, the pins to drop are read from a fresh copy of the group, and the write is
    // a change on a fresh read, so that pins or settings changed meanwhile are kept.
    if (!m_account->people().groupOf(thread->id) || !mayManagePins(thread->id))
        co_return;
    std::optional<GroupRoom> fresh;
    try {
        fresh = co_await m_social->findGroup(thread->id);
    } catch (const ChatApiException &) {
        co_return; // the next run tries again
    }
    if (!alive || !fresh)
        co_return;
    GroupChange change;
    for (const auto &p : fresh->settings.pins)
        if (deletedIDs.contains(p.id))
            change.pinsRemoved.append(p.id);
    if (change.pinsRemoved.isEmpty())
        co_return;
    try {
        const GroupRoom saved = co_await m_social->changeGroup(thread->id, change);
        if (!shown)
            co_return;
        setState([&] {
            m_account->people().updateGroup(saved);
        });
    } catch (const ChatApiException &) {
        // The pins stay; the next run tries again.
    }
}

} // namespace mv
