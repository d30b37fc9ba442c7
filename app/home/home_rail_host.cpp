// The rail host: what the navigation rail and its quick actions read of the signed-in
// home screen and how they move it (back, moments, a recent chat, every chat, another
// account).

#include "home/home_rail_host.h"

#include "core/detached.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "home/home_detail_host.h"
#include "home/home_page_state.h"
#include "home/home_rail.h"
#include "home/home_rules.h"
#include "home/home_shadow_inbox.h"
#include "services/channel_info.h"

#include <algorithm>

namespace mv {

void RailHost::back()
{
    if (m_home.m_chatOpen)
        m_home.leaveChat();
    else
        m_home.closeGroupsLayer();
}

// The moments hub arrives with the moments feed; until then there is no badge.
int64_t RailHost::momentsUnread() const { return 0; }

int64_t RailHost::chatsUnread() const
{
    const QString open = m_home.m_chatOpen ? m_home.m_activeKey.value_or(QString()) : QString();
    return ReadState::unreadBesides(m_home.m_threads, open);
}

QList<RailAccount> RailHost::accounts() const
{
    QList<RailAccount> out;
    for (const Ref<SavedAccount> &a : m_home.m_savedAccounts) {
        if (!a || a->email == m_home.widget().session.email)
            continue;
        out.append(RailAccount{a, m_home.shadowInbox().unread().value().value(a->email, 0)});
    }
    return out;
}

QCoro::Task<> RailHost::switchAccount(Ref<SavedAccount> account)
{
    if (!account)
        co_return;
    co_await m_home.switchAccount(account);
}

QList<Ref<MvRailChat>> RailHost::recents() const
{
    QList<std::pair<int64_t, ThreadPtr>> candidates;
    for (const ThreadPtr &t : m_home.m_threads.values()) {
        if (!t || t->hidden || m_home.isChannelPreview(*t))
            continue;
        if (t->shown().isEmpty() && t->baseTime < 1)
            continue;
        candidates.append({m_home.activity(*t), t});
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
        } else if (!t->isGroup && t->id == m_home.myID()) {
            chat.title = L(QStringLiteral("收藏夹"));
            chat.icon = 2;
        } else {
            const QString title = t->title.trimmed();
            chat.title = title == QStringLiteral("该账号已注销") ? L(title) : title;
        }
        chat.face = t->face;
        chat.unread = t->unread;
        chat.current = m_home.m_chatOpen && m_home.m_activeKey.value_or(QString()) == chat.key;
        out.append(std::make_shared<const MvRailChat>(chat));
    }
    return out;
}

void RailHost::allChats()
{
    HomePageState &h = m_home;
    h.setState([&] {
        h.m_groupsLayer = false;
        h.m_chatOrigin.reset();
        h.m_sidePage.reset();
        h.m_emojiOpen = false;
        h.m_chatOpen = false;
        h.m_tab = 0;
    });
    h.tickPresence();
}

void RailHost::openChat(const QString &threadKey)
{
    HomePageState &h = m_home;
    const ThreadPtr t = h.m_threads.value(threadKey);
    if (!t)
        return;
    h.setState([&] {
        h.m_groupsLayer = false;
        h.m_chatOrigin.reset();
        h.m_sidePage.reset();
        h.m_tab = 0;
    });
    if (!t->isGroup && isAnnounceID(t->id))
        startDetached(h.openAnnounce());
    else
        h.openThread(t);
}

void RailHost::moments() { startDetached(m_home.openMoments()); }

} // namespace mv
