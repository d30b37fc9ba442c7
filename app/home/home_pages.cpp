// The detail pane's routing: a settings section or a side page shown and closed, what
// follows their answers, and the pages the pane hosts.

#include "home/home_pages.h"

#include "core/detached.h"
#include "core/lang.h"
#include "home/channel_pages.h"
#include "home/home_areas.h"
#include "home/home_detail_host.h"
#include "home/home_page_state.h"
#include "home/home_people_openers.h"
#include "home/home_settings_pages.h"
#include "home/home_stickers.h"
#include "media/downloads_page.h"
#include "home/home_sound_prefs.h"
#include "pages/settings/notifications_page.h"
#include "services/channel_info.h"
#include "services/group_room.h"

#include <QPointer>
#include <QWidget>

namespace mv {

HomePages::HomePages(HomePageState &home) : m_home(home) {}

bool HomePages::settingsSplit() const { return m_home.screen().pane.split; }

void HomePages::showSettings(SettingsSection section)
{
    const std::optional<SettingsSection> before = m_home.screen().settingsSection;
    m_home.changeScreen([&](HomeScreenModel &s) {
        s.sidePage.reset();
        s.settingsSection = section;
    });
    if (before && *before != section)
        startDetached(afterSettings(*before, {}));
}

void HomePages::closeSettings(QVariant answer)
{
    if (!m_home.mounted() || !m_home.screen().settingsSection)
        return;
    const SettingsSection section = *m_home.screen().settingsSection;
    m_home.changeScreen([&](HomeScreenModel &s) { s.settingsSection.reset(); });
    startDetached(afterSettings(section, std::move(answer)));
}

QCoro::Task<> HomePages::afterSettings(SettingsSection section, QVariant answer)
{
    // The screen may be gone when a reload ends (the controller and this with it).
    CoGuard alive = m_home.mountedGuard();
    if (!alive)
        co_return;
    HomePageState &home = m_home;
    if (section == SettingsSection::security && answer.typeId() == QMetaType::QString) {
        const QString email = answer.toString();
        if (!email.isEmpty() && email != home.widget().session.email) {
            emit home.replaceHome(email);
            co_return;
        }
    }
    switch (section) {
    case SettingsSection::privacy:
        co_await home.reloads().reload();
        if (alive)
            co_await home.account().sessionSync().syncFriends();
        break;
    case SettingsSection::profile:
    case SettingsSection::blacklist:
    case SettingsSection::devices:
    case SettingsSection::security:
        co_await home.reloads().reload();
        break;
    default:
        break;
    }
}

void HomePages::closeSide(QVariant answer)
{
    if (!m_home.mounted() || !m_home.screen().sidePage)
        return;
    const SidePage page = *m_home.screen().sidePage;
    m_home.changeScreen([&](HomeScreenModel &s) { s.sidePage.reset(); });
    switch (page) {
    case SidePage::groups:
        if (answer.canConvert<GroupRoom>()) {
            // The picked chat shows in the pane: the groups list is not put back over it.
            m_home.changeScreen([&](HomeScreenModel &s) {
                s.chatOrigin = kGroupsOrigin;
                s.tab = 1;
                m_layerShowsChannels = false;
            });
        }
        m_home.peopleOpeners().afterSide(page, answer);
        break;
    case SidePage::channels:
        if (answer.canConvert<ChannelInfo>()) {
            m_home.changeScreen([&](HomeScreenModel &s) {
                s.chatOrigin = kGroupsOrigin;
                s.tab = 1;
                m_layerShowsChannels = true;
            });
            m_home.areas().channelPages().openPicked(answer.value<ChannelInfo>());
        }
        break;
    case SidePage::createGroup:
        m_home.peopleOpeners().afterSide(page, answer);
        break;
    case SidePage::addFriend:
    case SidePage::applies:
    case SidePage::info:
        m_home.peopleOpeners().afterSide(page, answer);
        break;
    case SidePage::downloads:
        break;
    }
}

QWidget *HomePages::settingsChild(SettingsSection section)
{
    // The notifications page changes the controller's values through its callbacks.
    if (section == SettingsSection::notifications)
        return new NotificationsPage(notificationInputs(m_home));
    // My stickers from the settings list: its pack sheets offer no sending.
    if (section == SettingsSection::stickers)
        return m_home.areas().stickers().myStickersPage({});
    SettingsPageInputs in{m_home.widget().seams, m_home.widget().session, m_home.account().me().nickname(),
                          &m_home.account()};
    // In the pane a blocked person's chat opens at once; a pushed blacklist closes with
    // "chat:" + the ID instead and its opener opens the chat.
    if (settingsSplit()) {
        const QPointer<HomePageState> home = &m_home;
        in.openChat = [home](QString userID) {
            if (home)
                home->peopleOpeners().openHiddenPeer(userID);
        };
    }
    return settingsPage(section, in);
}

QWidget *HomePages::sideChild(SidePage page)
{
    if (page == SidePage::info && !m_home.threads().value(m_home.screen().sideThreadKey))
        return new QWidget;
    if (page == SidePage::downloads)
        return new DownloadsPage(m_home.widget().seams ? m_home.widget().seams->downloads : nullptr);
    if (page == SidePage::channels)
        return m_home.areas().channelPages().sidePage();
    if (page == SidePage::info || page == SidePage::addFriend || page == SidePage::applies
        || page == SidePage::createGroup || page == SidePage::groups)
        return m_home.peopleOpeners().sidePage(page);
    return makePlaceholderPage(sidePageTitle(page));
}

} // namespace mv
