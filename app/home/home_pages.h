#pragma once
// HomePages: the settings sections and the side pages of the home screen. In the split
// layout a section shows in the detail pane and a side page beside the list; in the
// single pane a section's page is pushed over the home screen and its answer acted on.
// It also scans a QR code from the "新建" menu. The controller owns it and it works
// through the controller's public operations and its screen record.

#include <QCoroTask>
#include <QString>
#include <QVariant>

class QWidget;

namespace mv {

class HomePageState;
enum class SettingsSection : int;
enum class SidePage : int;

// The screen's `chatOrigin` of a chat picked from the groups or channels list.
inline const QString kGroupsOrigin = QStringLiteral("groups");

class HomePages {
public:
    // Made with the controller, which outlives it.
    explicit HomePages(HomePageState &home);

    // ---- The detail pane: sections and side pages (home_pages.cpp) ----
    // Two panes side by side: sections and side pages show in the detail pane.
    bool settingsSplit() const;
    // The page of a settings section and of a side page, as the detail pane hosts them.
    QWidget *settingsChild(SettingsSection section);
    QWidget *sideChild(SidePage page);
    void showSettings(SettingsSection section);
    // The section or side page shown closes with the answer its page gave.
    void closeSettings(QVariant answer = {});
    QCoro::Task<> afterSettings(SettingsSection section, QVariant answer);
    void closeSide(QVariant answer = {});
    // The groups list that opened the shown chat listed channels.
    bool layerShowsChannels() const { return m_layerShowsChannels; }

    // ---- The settings list's entries (home_settings_open.cpp) ----
    QCoro::Task<> openMyStickers();
    QCoro::Task<> editProfile();
    QCoro::Task<> openMyProfile();
    QCoro::Task<> openNotifications();
    QCoro::Task<> openSecurity();
    QCoro::Task<> openDevices();
    QCoro::Task<> openPrivacy();
    QCoro::Task<> openBlacklist();
    QCoro::Task<> openAppearance();
    QCoro::Task<> openLanguage();
    QCoro::Task<> openVersion();
    QCoro::Task<> openDownloadSettings();
    // The downloads page from outside the settings (the list header's button, the file
    // page): in the split window in the detail pane of the tab shown, else pushed.
    QCoro::Task<> openDownloads();

    // ---- Scanning a QR code (home_scan.cpp) ----
    QCoro::Task<> scanFriend();
    // Whether the scanned text was an invite (handled here); anything else names a user.
    QCoro::Task<bool> openInviteScan(QString payload);

private:
    HomePageState &m_home;
    bool m_layerShowsChannels = false;
};

} // namespace mv
