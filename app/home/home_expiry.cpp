// Auto-delete: expired messages of chats with a period are deleted for me on the server
// and removed by the account's sync (session/thread_sync.h); their pins are taken away here.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/social_api.h"

namespace mv {

QCoro::Task<> HomePageState::applyAutoDelete()
{
    // The sync deletes what expired; the pins of what went are taken away here.
    QCoro::Task<> run = m_account->threadSync().applyAutoDelete(
        [this](ThreadPtr thread, QSet<QString> deletedIDs) { return dropExpiredPins(thread, deletedIDs); });
    co_await std::move(run);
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
