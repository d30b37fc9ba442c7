// Moving about the home screen: Escape with its order of undo steps, the edge swipe
// back, the tab switch, the single pane's push of the next chat, and the notification
// keys (also of chats this account does not hold).

#include "session/account_session.h"
#include "session/thread_book.h"
#include "home/home_navigation.h"

#include "bridge/bridge.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "home/home_keys.h"
#include "home/home_moments.h"
#include "home/home_nav.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_page_state.h"
#include "home/join_flow.h"
#include "threads/thread_store.h"

#include <QPointer>

namespace mv {

HomeNavigation::HomeNavigation(HomePageState &home) : m_home(home) {}

void HomeNavigation::pushNext(const QString &threadKey)
{
    const HomeScreenModel &screen = m_home.screen();
    if (screen.chatOpen && threadKey != screen.activeKey.value_or(QString()) && !screen.pane.split)
        m_home.changeScreen([](HomeScreenModel &s) { ++s.chatSwitchSerial; });
}

void HomeNavigation::swipeBack()
{
    m_home.composer().stopVoicePlayer();
    m_home.changeScreen([](HomeScreenModel &s) {
        s.emojiOpen = false;
        s.chatOpen = false;
    });
    m_home.presence().tickPresence();
}

bool HomeNavigation::escape()
{
    if (m_home.keys().chatDeskEscape())
        return true;
    const HomeScreenModel &screen = m_home.screen();
    if (!screen.selection.isEmpty()) {
        m_home.changeScreen([](HomeScreenModel &s) { s.selection.clear(); });
        return true;
    }
    if (screen.editing) {
        m_home.composer().cancelEdit();
        return true;
    }
    if (screen.replyTo) {
        m_home.changeScreen([](HomeScreenModel &s) { s.replyTo.reset(); });
        return true;
    }
    if (screen.emojiOpen) {
        m_home.changeScreen([](HomeScreenModel &s) { s.emojiOpen = false; });
        return true;
    }
    const bool split = m_home.pages().settingsSplit();
    if (split && screen.sidePage) {
        m_home.pages().closeSide();
        return true;
    }
    if (split && screen.tab == 2 && screen.settingsSection) {
        m_home.pages().closeSettings();
        return true;
    }
    if (!split && screen.groupsLayer && !screen.chatOpen) {
        m_home.peopleOpeners().closeGroupsLayer();
        return true;
    }
    if (!m_home.active())
        return false;
    if (!split) {
        if (!screen.chatOpen)
            return false;
        m_home.leaveChat();
        return true;
    }
    m_home.closeChat();
    return true;
}

void HomeNavigation::onTab(int tab)
{
    m_home.changeScreen([&](HomeScreenModel &s) {
        if (tab != s.tab)
            s.sidePage.reset();
        s.tab = tab;
    });
    if (tab == 3)
        m_home.areas().moments().tabOpened();
}

std::optional<QString> HomeNavigation::takeHeldKey() { return std::exchange(m_heldKey, std::nullopt); }

QCoro::Task<> HomeNavigation::openFromAlert(QString key)
{
    HomePageState &home = m_home;
    if (!home.mounted() || key.isEmpty())
        co_return;
    const AlertKey parsed = parseAlertKey(key, home.myID());
    switch (parsed.kind) {
    case AlertKey::Kind::None:
        co_return;
    case AlertKey::Kind::Account:
        co_await home.accounts().openForAccount(key);
        co_return;
    case AlertKey::Kind::Announce:
        co_return; // the announcements open from an alert once their page exists
    default:
        break;
    }
    if (!home.restored()) {
        m_heldKey = key;
        co_return;
    }
    switch (parsed.kind) {
    case AlertKey::Kind::Link:
        co_await home.areas().joins().openLink(parsed.rest);
        co_return;
    case AlertKey::Kind::Applies:
        bridgeClearAlerts(QStringLiteral("applies"));
        home.changeScreen([&](HomeScreenModel &s) {
            s.tab = 1;
            s.settingsSection.reset();
            s.sidePage.reset();
            if (!home.pages().settingsSplit())
                s.chatOpen = false;
        });
        co_return; // the requests page opens here once it exists
    case AlertKey::Kind::Keepalive:
        co_await home.pages().openNotifications();
        co_return;
    case AlertKey::Kind::Channel:
        co_await home.areas().channels().openRef(parsed.id);
        co_return;
    default:
        break;
    }
    ThreadPtr thread = home.threads().value(key);
    if (!thread)
        thread = home.threads().value(home.key(parsed.id, parsed.isGroup));
    if (!thread || (!thread->isGroup && !home.account().people().isFriend(thread->id) && thread->messages.isEmpty())) {
        co_await openUnknown(parsed.id, parsed.isGroup, thread);
        co_return;
    }
    openAlertThread(thread);
}

void HomeNavigation::openAlertThread(const ThreadPtr &thread)
{
    if (!thread)
        return;
    m_home.changeScreen([](HomeScreenModel &s) { s.tab = 0; });
    m_home.openThread(thread);
    // The chat is pulled again 2 s and 6 s after the open, while it stays on screen.
    const QPointer<HomePageState> self = &m_home;
    for (const int64_t delay : {2000, 6000}) {
        mv::clock().schedule(
            delay,
            [self, thread] {
                if (!self || !self->mounted() || self->active() != thread || !self->viewing(*thread))
                    return;
                startDetached([](HomePageState *home, ThreadPtr t) -> QCoro::Task<> {
                    CoGuard alive(home);
                    co_await home->reloads().pullHistory(true);
                    if (!alive || !home->mounted() || home->active() != t)
                        co_return;
                    home->setState([&] { home->syncUnread(*t); });
                    co_await home->markSeen(t);
                }(self.data(), thread));
            },
            &m_home);
    }
}

QCoro::Task<> HomeNavigation::openUnknown(QString id, bool isGroup, ThreadPtr thread)
{
    HomePageState &home = m_home;
    CoGuard alive(&home);
    CoGuard shown = home.mountedGuard();
    const QString k = home.key(id, isGroup);
    QList<Ref<SavedAccount>> accounts = home.savedAccounts();
    if (accounts.isEmpty()) {
        const QList<SavedAccount> stored = co_await LocalStore::readAccounts();
        if (!alive)
            co_return;
        for (const SavedAccount &a : stored)
            accounts.append(std::make_shared<const SavedAccount>(a));
    }
    Ref<SavedAccount> found;
    for (const Ref<SavedAccount> &account : accounts) {
        if (!account || account->email == home.widget().session.email || account->userID.isEmpty())
            continue;
        const std::optional<boost::json::object> entry = ThreadStore(account->userID).readOne(k);
        if (!entry)
            continue;
        const auto *messages = entry->if_contains("messages");
        const bool hasMessages = messages && messages->is_array() && !messages->as_array().empty();
        if (hasMessages || isGroup) {
            found = account;
            break;
        }
    }
    if (!shown)
        co_return;
    if (found) {
        co_await home.accounts().switchAccount(found, k);
        co_return;
    }
    if (!isGroup) {
        if (id.isEmpty())
            co_return;
        ThreadPtr t = home.threads().value(k);
        if (!t) {
            t = std::make_shared<Thread>(id, false, home.rules().friendTitle(id));
            home.account().threads().put(k, t);
        }
        openAlertThread(t);
        co_return;
    }
    if (thread)
        openAlertThread(thread);
}

} // namespace mv
