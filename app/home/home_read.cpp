// Read state and the chat on screen: whether a chat is really visible, telling the
// server and the push service what was read, the readers of a group and the user's
// standing in a group's roster.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "session/account_session.h"
#include "session/channel_book.h"
#include "home/home_rules.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "services/read_times.h"
#include "services/social_api.h"
#include "threads/seen.h"

namespace mv {

namespace {
} // namespace

ThreadPtr HomePageState::active() const
{
    if (!m_screen.activeKey)
        return {};
    const ThreadPtr *t = m_threads.find(*m_screen.activeKey);
    return t ? *t : ThreadPtr();
}

bool HomePageState::showing(const QString &threadKey) const
{
    if (threadKey.isEmpty() || !m_screen.activeKey || *m_screen.activeKey != threadKey)
        return false;
    // Under the lock screen nothing is seen: no read mark goes out for it.
    if (lockShown())
        return false;
    const bool split = m_paneSplit ? m_paneSplit() : true;
    if (!split && !m_screen.chatOpen)
        return false;
    // In two panes the detail pane covers the chat with a side page, or on the settings
    // tab with a settings section.
    if (split && (m_screen.sidePage || (m_screen.tab == 2 && m_screen.settingsSection)))
        return false;
    return !(m_pageAbove && m_pageAbove());
}

bool HomePageState::viewing(const Thread &thread) const { return showing(thread.key()); }

bool HomePageState::watching(const Thread &thread) const { return m_resumed && viewing(thread); }

std::optional<QString> HomePageState::viewingPeer() const
{
    if (!m_resumed)
        return std::nullopt;
    const ThreadPtr t = active();
    if (!t || t->isGroup || rules().isSavedThread(*t) || !m_account->people().isFriend(t->id) || !viewing(*t))
        return std::nullopt;
    return t->id;
}

QCoro::Task<> HomePageState::markSeen(ThreadPtr thread)
{
    if (!thread)
        co_return;
    if (!thread->isGroup && isAnnounceID(thread->id)) {
        setState([&] { m_account->threads().setUnread(*thread, 0); });
        co_return;
    }
    if (isChannelThread(*thread)) {
        CoGuard alive = mountedGuard();
        co_await m_account->channels().markSeen(thread);
        if (alive)
            setState();
        co_return;
    }
    QList<int64_t> seqs;
    int64_t top = 0;
    for (const TextMessage &m : std::as_const(thread->messages)) {
        if (m.seq() > 0) {
            seqs.append(m.seq());
            top = std::max(top, m.seq());
        }
    }
    if (seqs.isEmpty() || !m_social)
        co_return;
    CoGuard alive(this);
    try {
        co_await m_social->markConversationRead(m_account->threads().conversationOf(*thread), top, seqs);
        if (!alive)
            co_return;
        tellRead(thread->key(), top);
        if (thread->isGroup) {
            if (ReadTimes *receipts = m_account->readTimes())
                receipts->mark(thread->id, top);
            co_await m_social->rememberGroupRead(thread->id, top);
        }
    } catch (const ChatApiException &) {
        // The next read tries again.
    }
}

void HomePageState::tellRead(const QString &threadKey, int64_t seq) { m_account->reads().noteRead(threadKey, seq); }

QCoro::Task<> HomePageState::loadSeen(QString groupID)
{
    if (groupID.isEmpty() || !m_social)
        co_return;
    const QString gid = groupID;
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    try {
        const QList<GroupMember> members = co_await m_social->members(gid);
        if (!alive)
            co_return;
        QStringList ids;
        QHash<QString, const GroupMember *> byID;
        for (const GroupMember &m : members) {
            ids.append(m.userID);
            byID.insert(m.userID, &m);
        }
        const QList<Person> people = co_await m_social->findUsers(ids);
        if (!shown)
            co_return;
        QList<Ref<Seen>> readers;
        for (const Person &p : people) {
            if (p.userID == myID())
                continue;
            Seen s;
            s.userID = p.userID;
            if (const GroupMember *m = byID.value(p.userID)) {
                const QString nick = m->nickname.trimmed();
                s.name = nick.isEmpty() ? m->publicID() : nick;
            } else {
                s.name = p.title();
            }
            s.face = p.faceURL;
            s.seq = readSeqOf(p.reads, gid);
            readers.append(std::make_shared<const Seen>(s));
        }
        setState([&] { m_account->reads().setReaders(gid, std::move(readers)); });
    } catch (const ChatApiException &) {
        // The next load tries again.
    }
}

QCoro::Task<> HomePageState::loadPinRole(QString groupID, bool force)
{
    if (groupID.isEmpty())
        co_return;
    const QString gid = groupID;
    if ((force || !m_account->people().hasRoster(gid)) && m_social) {
        CoGuard alive(this);
        QList<GroupMember> members;
        try {
            members = co_await m_social->members(gid);
        } catch (const ChatApiException &) {
            co_return;
        }
        if (!alive)
            co_return;
        QList<Ref<GroupMember>> roster;
        roster.reserve(members.size());
        for (const GroupMember &m : std::as_const(members))
            roster.append(std::make_shared<const GroupMember>(m));
        m_account->people().setRoster(gid, std::move(roster));
        co_return;
    }
    m_account->people().noteRoster(gid);
}

} // namespace mv
