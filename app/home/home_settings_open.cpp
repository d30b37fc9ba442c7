// The settings section openers: in the split layout each shows its section in the
// detail pane; in the single pane it pushes the section's page over the home screen
// and acts on its answer. Section pages that are not built yet open as a
// neutral page.

#include "home/home_page_state.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "home/home_detail_host.h"
#include "ui/toolkit/navigator.h"

#include <QWidget>

namespace mv {

namespace {

// Pushes the section's page over the home screen; its answer, or none.
QCoro::Task<std::optional<std::any>> pushSection(HomePageState *home, SettingsSection section, QString route)
{
    auto *screen = qobject_cast<QWidget *>(home->widget().screen.data());
    Navigator *nav = screen ? Navigator::of(screen) : nullptr;
    if (!nav)
        co_return std::nullopt;
    RouteResult<std::any> result = nav->push<std::any>(home->settingsChild(section), RouteOptions::page(route));
    co_return co_await result;
}

} // namespace

QCoro::Task<> HomePageState::editProfile()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::profile);
        co_return;
    }
    co_await openMyProfile();
}

QCoro::Task<> HomePageState::openMyProfile()
{
    CoGuard alive = mountedGuard();
    co_await pushSection(this, SettingsSection::profile, QStringLiteral("/profile"));
    if (alive)
        co_await m_reload->reload();
}

QCoro::Task<> HomePageState::openNotifications()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::notifications);
        co_return;
    }
    co_await pushSection(this, SettingsSection::notifications, QStringLiteral("/notifications"));
}

QCoro::Task<> HomePageState::openSecurity()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::security);
        co_return;
    }
    CoGuard alive = mountedGuard();
    const std::optional<std::any> answer =
        co_await pushSection(this, SettingsSection::security, QStringLiteral("/security"));
    if (!alive || !answer)
        co_return;
    if (const QString *email = std::any_cast<QString>(&*answer); email && *email != m_inputs.session.email)
        emit replaceHome(*email);
}

QCoro::Task<> HomePageState::openDevices()
{
    if (!m_account->devices().thisID())
        co_return;
    CoGuard alive = mountedGuard();
    co_await m_account->devices().sync(m_inputs.fresh);
    if (!alive || m_account->signedOut())
        co_return;
    if (settingsSplit()) {
        showSettings(SettingsSection::devices);
        co_return;
    }
    co_await pushSection(this, SettingsSection::devices, QStringLiteral("/devices"));
    if (alive)
        co_await m_reload->reload();
}

QCoro::Task<> HomePageState::openPrivacy()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::privacy);
        co_return;
    }
    CoGuard alive = mountedGuard();
    co_await pushSection(this, SettingsSection::privacy, QStringLiteral("/privacy"));
    if (!alive)
        co_return;
    co_await m_reload->reload();
    if (alive)
        co_await m_account->sessionSync().syncFriends();
}

QCoro::Task<> HomePageState::openBlacklist()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::blacklist);
        co_return;
    }
    CoGuard alive = mountedGuard();
    // The page's "chat:" answer opens the hidden chat once the blocked people's chats can.
    co_await pushSection(this, SettingsSection::blacklist, QStringLiteral("/blacklist"));
    if (!alive)
        co_return;
    co_await m_reload->reload();
}

QCoro::Task<> HomePageState::openAppearance()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::appearance);
        co_return;
    }
    co_await pushSection(this, SettingsSection::appearance, QStringLiteral("/appearance"));
}

QCoro::Task<> HomePageState::openLanguage()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::language);
        co_return;
    }
    co_await pushSection(this, SettingsSection::language, QStringLiteral("/language"));
}

QCoro::Task<> HomePageState::openDownloadSettings()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::downloads);
        co_return;
    }
    co_await pushSection(this, SettingsSection::downloads, QStringLiteral("/downloads"));
}

QCoro::Task<> HomePageState::openMyStickers()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::stickers);
        co_return;
    }
    co_await pushSection(this, SettingsSection::stickers, QStringLiteral("/stickers"));
}

QCoro::Task<> HomePageState::openVersion()
{
    if (settingsSplit()) {
        showSettings(SettingsSection::version);
        co_return;
    }
    co_await pushSection(this, SettingsSection::version, QStringLiteral("/version"));
}

} // namespace mv
