// The rail host: what the navigation rail and its quick actions read of the signed-in
// home screen and how they move it (back, moments, a recent chat, every chat, another
// account).

#include "home/home_page_state.h"

#include "core/detached.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "home/home_detail_host.h"
#include "home/home_rail.h"
#include "home/home_rules.h"
#include "home/home_shadow_inbox.h"
#include "services/channel_info.h"

#include <algorithm>

namespace mv {

void HomePageState::railBack()
{
    if (m_chatOpen)
        leaveChat();
    else
        closeGroupsLayer();
}

// The moments hub arrives with the moments feed; until then there is no badge.
int64_t HomePageState::railMomentsUnread() const { return 0; }

int64_t HomePageState::railChatsUnread() const
{
    const QString open = m_chatOpen ? m_activeKey.value_or(QString()) : QString();
    return ReadState::unreadBesides(m_threads, open);
}

QList<RailAccount> HomePageState::railAccounts() const
{
    QList<RailAccount> out;
    for (const Ref<SavedAccount> &a : m_savedAccounts) {
        if (!a || a->email == m_inputs.session.email)
            continue;
        out.append(RailAccount{a, shadowInbox().unread().value().value(a->email, 0)});
    }
    return out;
}

QCoro::Task<> HomePageState::railSwitchAccount(Ref<SavedAccount> account)
{
    if (!account)
        co_return;
    co_await switchAccount(account);
}

QList<Ref<MvRailChat>> HomePageState::railRecents()
{
    QList<std::pair<int64_t, ThreadPtr>> candidates;
    for (const ThreadPtr &t : m_threads.values()) {
        if (!t || t->hidden || isChannelPreview(*t))
            continue;
        if (t->shown().isEmpty() && t->baseTime < 1)
            continue;
        candidates.append({threadActivity(*t), t});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Ref<MvRailChat>> out;
    for (const auto &[at, t] : candidates) {
        if (out.size() >= 6)
            break;
        Q_UNUSED(at);
        MvRailChat chat;
        chat.key = t->key();
        if (!t->isGroup && isAnnounceID(t->id)) {
            chat.title = L(QStringLiteral("官方公告"));
            chat.icon = 1;
        } else if (!t->isGroup && t->id == myID()) {
            chat.title = L(QStringLiteral("收藏夹"));
            chat.icon = 2;
        } else {
            const QString title = t->title.trimmed();
            chat.title = title == QStringLiteral("该账号已注销") ? L(title) : title;
        }
        chat.face = t->face;
        chat.unread = t->unread;
        chat.current = m_chatOpen && m_activeKey.value_or(QString()) == chat.key;
        out.append(std::make_shared<const MvRailChat>(chat));
    }
    return out;
}

void HomePageState::railAllChats()
{
    setState([&] {
        m_groupsLayer = false;
        m_chatOrigin.reset();
        m_sidePage.reset();
        m_emojiOpen = false;
        m_chatOpen = false;
        m_tab = 0;
    });
    tickPresence();
}

void HomePageState::railOpenChat(const QString &threadKey)
{
    const ThreadPtr t = m_threads.value(threadKey);
    if (!t)
        return;
    setState([&] {
        m_groupsLayer = false;
        m_chatOrigin.reset();
        m_sidePage.reset();
        m_tab = 0;
    });
    if (!t->isGroup && isAnnounceID(t->id))
        startDetached(openAnnounce());
    else
        openThread(t);
}

void HomePageState::railMoments() { startDetached(openMoments()); }

} // namespace mv
