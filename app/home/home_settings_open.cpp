// The settings section openers: in the split layout each shows its section in the
// detail pane; in the single pane it pushes the section's page over the home screen
// and acts on its answer. Section pages that are not built yet open as a
// neutral page.

#include "home/home_pages.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "home/home_detail_host.h"
#include "home/home_page_state.h"
#include "home/home_people_openers.h"
#include "ui/toolkit/navigator.h"

#include <QWidget>

namespace mv {

namespace {

// Pushes the section's page over the home screen; its answer, or none.
QCoro::Task<std::optional<std::any>> pushSection(HomePageState &home, SettingsSection section, QString route)
{
    auto *screen = qobject_cast<QWidget *>(home.widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    if (!nav)
        co_return std::nullopt;
    RouteResult<std::any> result = nav->push<std::any>(home.pages().settingsChild(section), RouteOptions::page(route));
    co_return co_await result;
}

} // namespace

QCoro::Task<> HomePages::editProfile()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::profile);
        co_return;
    }
    co_await openMyProfile();
}

QCoro::Task<> HomePages::openMyProfile()
{
    HomePageState &home = m_home;
    CoGuard alive = home.mountedGuard();
    co_await pushSection(home, SettingsSection::profile, QStringLiteral("/profile"));
    if (alive)
        co_await home.reloads().reload();
}

QCoro::Task<> HomePages::openNotifications()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::notifications);
        co_return;
    }
    co_await pushSection(home, SettingsSection::notifications, QStringLiteral("/notifications"));
}

QCoro::Task<> HomePages::openSecurity()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::security);
        co_return;
    }
    CoGuard alive = home.mountedGuard();
    const std::optional<std::any> answer =
        co_await pushSection(home, SettingsSection::security, QStringLiteral("/security"));
    if (!alive || !answer)
        co_return;
    if (const QString *email = std::any_cast<QString>(&*answer); email && *email != home.widget().session.email)
        emit home.replaceHome(*email);
}

QCoro::Task<> HomePages::openDevices()
{
    HomePageState &home = m_home;
    if (!home.account().devices().thisID())
        co_return;
    CoGuard alive = home.mountedGuard();
    co_await home.account().devices().sync(home.widget().fresh);
    if (!alive || home.account().signedOut())
        co_return;
    if (settingsSplit()) {
        showSettings(SettingsSection::devices);
        co_return;
    }
    co_await pushSection(home, SettingsSection::devices, QStringLiteral("/devices"));
    if (alive)
        co_await home.reloads().reload();
}

QCoro::Task<> HomePages::openPrivacy()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::privacy);
        co_return;
    }
    CoGuard alive = home.mountedGuard();
    co_await pushSection(home, SettingsSection::privacy, QStringLiteral("/privacy"));
    if (!alive)
        co_return;
    co_await home.reloads().reload();
    if (alive)
        co_await home.account().sessionSync().syncFriends();
}

QCoro::Task<> HomePages::openBlacklist()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::blacklist);
        co_return;
    }
    CoGuard alive = home.mountedGuard();
    const std::optional<std::any> answer =
        co_await pushSection(home, SettingsSection::blacklist, QStringLiteral("/blacklist"));
    if (!alive)
        co_return;
    // "chat:" + an ID: the person page asked for the chat with that blocked person.
    const QString *said = answer ? std::any_cast<QString>(&*answer) : nullptr;
    if (said && said->startsWith(QLatin1String("chat:")))
        home.peopleOpeners().openHiddenPeer(said->mid(5));
    co_await home.reloads().reload();
}

QCoro::Task<> HomePages::openAppearance()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::appearance);
        co_return;
    }
    co_await pushSection(home, SettingsSection::appearance, QStringLiteral("/appearance"));
}

QCoro::Task<> HomePages::openLanguage()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::language);
        co_return;
    }
    co_await pushSection(home, SettingsSection::language, QStringLiteral("/language"));
}

QCoro::Task<> HomePages::openDownloadSettings()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::downloads);
        co_return;
    }
    co_await pushSection(home, SettingsSection::downloads, QStringLiteral("/downloads"));
}

QCoro::Task<> HomePages::openDownloads()
{
    HomePageState &home = m_home;
    // On the settings tab the settings list's own downloads row is the place; on any
    // other tab the detail pane shows the page (a settings section would only show once
    // the user went to the settings tab).
    if (settingsSplit() && home.screen().tab != 2) {
        home.changeScreen([](HomeScreenModel &s) { s.sidePage = SidePage::downloads; });
        co_return;
    }
    co_await openDownloadSettings();
}

QCoro::Task<> HomePages::openMyStickers()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::stickers);
        co_return;
    }
    co_await pushSection(home, SettingsSection::stickers, QStringLiteral("/stickers"));
}

QCoro::Task<> HomePages::openVersion()
{
    HomePageState &home = m_home;
    if (settingsSplit()) {
        showSettings(SettingsSection::version);
        co_return;
    }
    co_await pushSection(home, SettingsSection::version, QStringLiteral("/version"));
}

} // namespace mv
