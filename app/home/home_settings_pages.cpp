#include "home/home_settings_pages.h"

#include "account/account_security_page.h"
#include "home/home_appearance_page.h"
#include "home/home_detail_host.h"
#include "media/downloads_page.h"
#include "pages/settings/blacklist_page.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/edit_profile_page.h"
#include "pages/settings/language_page.h"
#include "pages/settings/privacy_page.h"
#include "session/presence_book.h"
#include "session/device_book.h"
#include "session/account_session.h"
#include "session/my_profile.h"

#include <QPointer>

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
        if (in.account) {
            const MyProfile &me = in.account->me();
            EditProfileInputs profile;
            profile.api = in.account->social();
            profile.nickname = me.nickname();
            profile.bio = me.bio();
            profile.userID = in.session.userID;
            profile.email = in.session.email;
            profile.faceURL = me.face();
            // openFace: the full-size avatar viewer comes with the people pages.
            return new EditProfilePage(profile);
        }
        break;
    case SettingsSection::devices:
        if (in.account)
            return new DevicesPage(in.account->social(), in.account->devices().thisID().value_or(QString()));
        break;
    case SettingsSection::privacy:
        if (in.account) {
            const MyProfile &me = in.account->me();
            PrivacyInputs privacy;
            privacy.api = in.account->social();
            // The stored nickname as it is: empty stays empty (the user ID is only shown
            // in its place, never written as a nickname).
            privacy.nickname = me.nickname();
            privacy.bio = me.bio();
            privacy.findable = me.findable();
            privacy.policy = me.addFriendPolicy();
            privacy.groupInvite = me.groupInvitePolicy();
            // momentsPrivacy: the moments privacy page comes with moments.
            QPointer<AccountSession> account = in.account;
            privacy.onSeenPrivacy = [account](SeenPrivacy value) {
                if (account)
                    account->presence().setMyPrivacy(value);
            };
            return new PrivacyPage(privacy);
        }
        break;
    case SettingsSection::blacklist:
        if (in.account) {
            BlacklistInputs blacklist;
            blacklist.api = in.account->social();
            blacklist.userID = in.session.userID;
            // personPage: the person page of a blocked person comes with the people pages;
            // onOpenChat: opening the hidden chat with a blocked person comes with the chat
            // info pages. Until then a row opens nothing.
            return new BlacklistPage(blacklist);
        }
        break;
    case SettingsSection::language:
        return new LanguagePage;
    case SettingsSection::notifications: // built by the home pages with the controller's callbacks
    case SettingsSection::stickers:
        break;
    }
    return makePlaceholderPage(sectionTitle(section));
}

} // namespace mv
