#include "home/home_settings_pages.h"

#include "account/account_security_page.h"
#include "home/home_appearance_page.h"
#include "home/home_detail_host.h"
#include "media/downloads_page.h"

namespace mv {

QWidget *settingsPage(SettingsSection section, const SettingsPageInputs &in)
{
    const Seams seams = in.seams ? in.seams : Seams(makeShellSeams());
    switch (section) {
    case SettingsSection::security:
        return new AccountSecurityPage(seams, in.session);
    case SettingsSection::appearance:
        return new AppearancePage;
    case SettingsSection::version:
        if (QWidget *page = seams->versionPage ? seams->versionPage(in.session, in.nickname) : nullptr)
            return page;
        break;
    case SettingsSection::downloads:
        return new DownloadsPage(seams->downloads);
    case SettingsSection::profile:
    case SettingsSection::notifications:
    case SettingsSection::devices:
    case SettingsSection::privacy:
    case SettingsSection::blacklist:
    case SettingsSection::language:
    case SettingsSection::stickers:
        break;
    }
    return makePlaceholderPage(sectionTitle(section));
}

} // namespace mv
