// Auto-delete: expired messages of chats with a period are deleted for me on the server
// and removed by the account's sync (session/thread_sync.h); their pins are taken away here.

#include "home/home_expiry.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "home/home_page_state.h"
#include "services/group_room.h"
#include "services/social_api.h"

namespace mv {

HomeExpiry::HomeExpiry(HomePageState &home) : m_home(home) {}

QCoro::Task<> HomeExpiry::applyAutoDelete()
{
    // The sync deletes what expired; the pins of what went are taken away here.
    QCoro::Task<> run = m_home.account().threadSync().applyAutoDelete(
        [this](ThreadPtr thread, QSet<QString> deletedIDs) { return dropExpiredPins(thread, deletedIDs); });
    co_await std::move(run);
}

QCoro::Task<> HomeExpiry::dropExpiredPins(ThreadPtr thread, QSet<QString> deletedIDs)
{
    HomePageState &home = m_home;
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    if (deletedIDs.isEmpty() || !home.mounted())
        co_return;
    if (!thread->isGroup) {
        // The message is gone for this device only: its pin leaves this device's bar,
        // never the other side's.
        for (const auto &p : std::as_const(thread->pins))
            if (p && deletedIDs.contains(p->id))
                home.account().threads().hidePin(thread->key(), p->id);
        home.setState();
        co_return;
    }
    // A group's pins are shared by every member: only a member who may manage them
    // writes, the pins to drop are read from a fresh copy of the group, and the write is
    // a change on a fresh read, so that pins or settings changed meanwhile are kept.
    SocialBook &people = home.account().people();
    if (!people.groupOf(thread->id) || !people.managesPins(thread->id))
        co_return;
    const std::shared_ptr<SocialApi> social = home.social();
    std::optional<GroupRoom> fresh;
    try {
        fresh = co_await social->findGroup(thread->id);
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
        const GroupRoom saved = co_await social->changeGroup(thread->id, change);
        if (!shown)
            co_return;
        home.setState([&] { home.account().people().updateGroup(saved); });
    } catch (const ChatApiException &) {
        // The pins stay; the next run tries again.
    }
}

} // namespace mv
