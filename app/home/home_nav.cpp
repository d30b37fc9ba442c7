// Chat navigation of the home controller: opening a chat from the list, a menu, a
// search hit, a notification or a link; closing and leaving it; Escape with its order
// of undo steps; notification keys (also of chats this account does not hold); the
// shown chat's read marking; the tab switch and the detail pane's routing.

#include "home/home_page_state.h"
#include "threads/thread_store.h"

#include "bridge/bridge.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/local_store.h"
#include "core/saved_accounts.h"
#include "home/home_detail_host.h"
#include "home/home_nav.h"
#include "home/home_rules.h"
#include "home/home_settings_pages.h"
#include "home/home_stranger_gate.h"
#include "services/channel_info.h"
#include "services/group_room.h"
#include "ui/kit/jb_dialogs.h"
#include "zindle/build_settings.h"

#include <QWidget>

#include <algorithm>

namespace mv {

namespace {

const QString kGroupsOrigin = QStringLiteral("groups");
const QString kFriendsOrigin = QStringLiteral("friends");

int64_t highestSeq(const Thread &thread)
{
    int64_t top = 0;
    for (const TextMessage &m : thread.messages)
        top = std::max(top, m.seq());
    return top;
}

QWidget *screenOf(const HomePageState &home) { return qobject_cast<QWidget *>(home.widget().screen.data()); }

} // namespace

QString HomePageState::clock(int64_t time) const { return clockLabel(time); }

bool HomePageState::settingsSplit() const { return m_screen.pane.split; }

void HomePageState::pushNext(const QString &threadKey)
{
    if (m_screen.chatOpen && threadKey != m_screen.activeKey.value_or(QString()) && !m_screen.pane.split)
        ++m_screen.chatSwitchSerial;
}

void HomePageState::openThread(const ThreadPtr &thread, bool keepTab)
{
    if (!thread || !m_mounted)
        return;
    if (thread->isGroup && m_account->standing().groupHolds().value(thread->id) == QLatin1String("locked")) {
        startDetached(showJbNotice(screenOf(*this), L(QStringLiteral("系统错误")),
                                   L(QStringLiteral("系统错误，请联系客服：%s"),
                                     QString::fromUtf8(zindle::build::kSupportEmail))));
        return;
    }
    const QString k = key(thread->id, thread->isGroup);
    if (k != m_screen.activeKey.value_or(QString())) {
        if (const ThreadPtr old = active()) {
            if (!m_screen.editing)
                old->draft = m_screen.heldDraft ? *m_screen.heldDraft : (m_readComposer ? m_readComposer() : old->draft);
        }
        m_screen.heldDraft.reset();
        m_screen.selection.clear();
        m_screen.editing.reset();
        m_screen.replyTo.reset();
        m_screen.activeKey = k;
        if (m_writeComposer)
            m_writeComposer(thread->draft);
    }
    setState([&] {
        m_screen.emojiOpen = false;
        if (m_screen.chatOrigin.value_or(QString()) != kGroupsOrigin)
            m_screen.sidePage.reset();
        m_screen.activeKey = k;
        m_threads.insert(k, thread);
        thread->readSeq = std::max(thread->readSeq, highestSeq(*thread));
        thread->unread = 0;
        thread->greetAlert = false;
        thread->hidden = false;
        thread->dismissedAt = 0;
        m_screen.chatOpen = true;
        if (thread->isGroup && !keepTab && m_screen.chatOrigin.value_or(QString()) != kGroupsOrigin)
            m_screen.tab = 0;
        if (alerts().banner() && alerts().banner()->threadKey == k)
            alerts().banner().reset();
    });
    startDetached(markSeen(thread));
    bridgeClearAlerts(k);
    syncBadge();
    if (thread->isGroup) {
        startDetached(loadPinRole(thread->id));
        startDetached(loadSeen(thread->id));
    }
    if (m_strangers->isStrangerChat(*thread)) {
        startDetached(m_strangers->ensureDmOpen(thread->id));
        startDetached(m_account->threadSync().readOutgoing());
    }
    tickPresence(true);
    remember();
}

void HomePageState::closeChat()
{
    if (const ThreadPtr old = active(); old && !m_screen.editing)
        old->draft = m_screen.heldDraft ? *m_screen.heldDraft : (m_readComposer ? m_readComposer() : old->draft);
    m_screen.heldDraft.reset();
    setState([&] {
        m_screen.selection.clear();
        m_screen.editing.reset();
        m_screen.replyTo.reset();
        m_screen.emojiOpen = false;
        m_screen.chatOpen = false;
        m_screen.activeKey.reset();
    });
    if (m_writeComposer)
        m_writeComposer(QString());
    tickPresence();
    remember();
}

void HomePageState::swipeBack()
{
    m_composerFlow->stopVoicePlayer();
    setState([&] {
        m_screen.emojiOpen = false;
        m_screen.chatOpen = false;
    });
    tickPresence();
}

void HomePageState::leaveChat()
{
    setState([&] {
        m_screen.emojiOpen = false;
        m_screen.chatOpen = false;
        const QString origin = m_screen.chatOrigin.value_or(QString());
        m_screen.chatOrigin.reset();
        if (origin == kFriendsOrigin) {
            m_screen.tab = 1;
            m_screen.sidePage.reset();
            m_screen.activeKey.reset();
        } else if (origin == kGroupsOrigin) {
            m_screen.tab = 1;
            m_screen.activeKey.reset();
            if (settingsSplit())
                m_screen.sidePage = m_layerShowsChannels ? SidePage::channels : SidePage::groups;
        }
    });
    tickPresence();
}

bool HomePageState::escape()
{
    if (chatDeskEscape())
        return true;
    if (!m_screen.selection.isEmpty()) {
        setState([&] { m_screen.selection.clear(); });
        return true;
    }
    if (m_screen.editing) {
        m_composerFlow->cancelEdit();
        return true;
    }
    if (m_screen.replyTo) {
        setState([&] { m_screen.replyTo.reset(); });
        return true;
    }
    if (m_screen.emojiOpen) {
        setState([&] { m_screen.emojiOpen = false; });
        return true;
    }
    const bool split = settingsSplit();
    if (split && m_screen.sidePage) {
        closeSide();
        return true;
    }
    if (split && m_screen.tab == 2 && m_screen.settingsSection) {
        closeSettings();
        return true;
    }
    if (!active())
        return false;
    if (!split) {
        if (!m_screen.chatOpen)
            return false;
        leaveChat();
        return true;
    }
    closeChat();
    return true;
}

QCoro::Task<> HomePageState::openFromAlert(QString key)
{
    if (!m_mounted || key.isEmpty())
        co_return;
    const AlertKey parsed = parseAlertKey(key, myID());
    switch (parsed.kind) {
    case AlertKey::Kind::None:
        co_return;
    case AlertKey::Kind::Account:
        co_await m_accountSwitch->openForAccount(key);
        co_return;
    case AlertKey::Kind::Announce:
        co_return; // the announcements open from an alert once their page exists
    default:
        break;
    }
    if (!m_restored) {
        m_pendingOpenKey = key;
        co_return;
    }
    switch (parsed.kind) {
    case AlertKey::Kind::Link:
        co_return; // links open once links and invites exist
    case AlertKey::Kind::Applies:
        bridgeClearAlerts(QStringLiteral("applies"));
        setState([&] {
            m_screen.tab = 1;
            m_screen.settingsSection.reset();
            m_screen.sidePage.reset();
            if (!settingsSplit())
                m_screen.chatOpen = false;
        });
        co_return; // the requests page opens here once it exists
    case AlertKey::Kind::Keepalive:
        co_await openNotifications();
        co_return;
    case AlertKey::Kind::Channel:
        co_return; // a channel opens once channels exist
    default:
        break;
    }
    ThreadPtr thread = m_threads.value(key);
    if (!thread)
        thread = m_threads.value(this->key(parsed.id, parsed.isGroup));
    if (!thread || (!thread->isGroup && !m_account->people().isFriend(thread->id) && thread->messages.isEmpty())) {
        co_await openUnknown(parsed.id, parsed.isGroup, thread);
        co_return;
    }
    openAlertThread(thread);
}

void HomePageState::openAlertThread(const ThreadPtr &thread)
{
    if (!thread)
        return;
    setState([&] { m_screen.tab = 0; });
    openThread(thread);
    // The chat is pulled again 2 s and 6 s after the open, while it stays on screen.
    const QPointer<HomePageState> self = this;
    for (const int64_t delay : {2000, 6000}) {
        mv::clock().schedule(
            delay,
            [self, thread] {
                if (!self || !self->m_mounted || self->active() != thread || !self->viewing(*thread))
                    return;
                startDetached([](HomePageState *home, ThreadPtr t) -> QCoro::Task<> {
                    CoGuard alive(home);
                    co_await home->reloads().pullHistory(true);
                    if (!alive || !home->m_mounted || home->active() != t)
                        co_return;
                    home->setState([&] { home->syncUnread(*t); });
                    co_await home->markSeen(t);
                }(self.data(), thread));
            },
            this);
    }
}

QCoro::Task<> HomePageState::openUnknown(QString id, bool isGroup, ThreadPtr thread)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    const QString k = key(id, isGroup);
    QList<Ref<SavedAccount>> accounts = m_savedAccounts;
    if (accounts.isEmpty()) {
        const QList<SavedAccount> stored = co_await LocalStore::readAccounts();
        if (!alive)
            co_return;
        for (const SavedAccount &a : stored)
            accounts.append(std::make_shared<const SavedAccount>(a));
    }
    Ref<SavedAccount> found;
    for (const Ref<SavedAccount> &account : accounts) {
        if (!account || account->email == m_inputs.session.email || account->userID.isEmpty())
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
        co_await m_accountSwitch->switchAccount(found, k);
        co_return;
    }
    if (!isGroup) {
        if (id.isEmpty())
            co_return;
        ThreadPtr t = m_threads.value(k);
        if (!t) {
            t = std::make_shared<Thread>(id, false, rules().friendTitle(id));
            m_threads.insert(k, t);
        }
        openAlertThread(t);
        co_return;
    }
    if (thread)
        openAlertThread(thread);
}

void HomePageState::seeShownChat()
{
    if (!m_mounted)
        return;
    const ThreadPtr t = active();
    if (!t || t->unread <= 0 || !watching(*t))
        return;
    startDetached(markSeen(t));
    setRowsState({t->key()}, [&] { syncUnread(*t); });
    bridgeClearAlerts(t->key());
    syncBadge();
}

// ---- Tabs and the detail pane ----------------------------------------------------------

void HomePageState::onTab(int tab)
{
    setState([&] {
        if (tab != m_screen.tab)
            m_screen.sidePage.reset();
        m_screen.tab = tab;
    });
}

void HomePageState::showSettings(SettingsSection section)
{
    const std::optional<SettingsSection> before = m_screen.settingsSection;
    setState([&] {
        m_screen.sidePage.reset();
        m_screen.settingsSection = section;
    });
    if (before && *before != section)
        startDetached(afterSettings(*before, {}));
}

void HomePageState::closeSettings(QVariant answer)
{
    if (!m_mounted || !m_screen.settingsSection)
        return;
    const SettingsSection section = *m_screen.settingsSection;
    setState([&] { m_screen.settingsSection.reset(); });
    startDetached(afterSettings(section, std::move(answer)));
}

QCoro::Task<> HomePageState::afterSettings(SettingsSection section, QVariant answer)
{
    // The screen may be gone when a reload ends (this state with it).
    CoGuard alive = mountedGuard();
    if (!alive)
        co_return;
    if (section == SettingsSection::security && answer.typeId() == QMetaType::QString) {
        const QString email = answer.toString();
        if (!email.isEmpty() && email != m_inputs.session.email) {
            emit replaceHome(email);
            co_return;
        }
    }
    switch (section) {
    case SettingsSection::privacy:
        co_await m_reload->reload();
        if (alive)
            co_await m_account->sessionSync().syncFriends();
        break;
    case SettingsSection::profile:
    case SettingsSection::blacklist:
    case SettingsSection::devices:
    case SettingsSection::security:
        co_await m_reload->reload();
        break;
    default:
        break;
    }
}

void HomePageState::closeSide(QVariant answer)
{
    if (!m_mounted || !m_screen.sidePage)
        return;
    const SidePage page = *m_screen.sidePage;
    setState([&] { m_screen.sidePage.reset(); });
    switch (page) {
    case SidePage::groups:
        if (answer.canConvert<GroupRoom>()) {
            // The picked chat shows in the pane: the groups list is not put back over it.
            setState([&] {
                m_screen.chatOrigin = kGroupsOrigin;
                m_screen.tab = 1;
                m_layerShowsChannels = false;
            });
            // The picked group opens once the group pages exist.
        }
        break;
    case SidePage::channels:
        if (answer.canConvert<ChannelInfo>()) {
            setState([&] {
                m_screen.chatOrigin = kGroupsOrigin;
                m_screen.tab = 1;
                m_layerShowsChannels = true;
            });
            // The picked channel opens once channels exist.
        }
        break;
    case SidePage::createGroup:
        break; // the new group opens once group creation exists
    case SidePage::addFriend:
        if (answer.typeId() == QMetaType::Bool && answer.toBool()) {
            toast(L(QStringLiteral("已发送申请，对方同意后会出现在好友里")));
            startDetached(m_reload->reload());
        }
        break;
    case SidePage::applies:
        startDetached(m_reload->reload());
        break;
    case SidePage::info:
        break; // what the info page answers is acted on once the info pages exist
    case SidePage::downloads:
        break;
    }
}

QWidget *HomePageState::settingsChild(SettingsSection section)
{
    return settingsPage(section, {m_inputs.seams, m_inputs.session, m_account->me().nickname()});
}

QWidget *HomePageState::sideChild(SidePage page)
{
    if (page == SidePage::info && !m_threads.value(m_screen.sideThreadKey))
        return new QWidget;
    return makePlaceholderPage(sidePageTitle(page));
}

} // namespace mv
