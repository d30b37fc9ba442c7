#include "home/home_settings_pages.h"

#include "account/account_security_page.h"
#include "home/home_appearance_page.h"
#include "home/home_detail_host.h"
#include "media/downloads_page.h"
#include "core/detached.h"
#include "pages/people/peer_page.h"
#include "pages/settings/blacklist_page.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/edit_profile_page.h"
#include "pages/settings/language_page.h"
#include "moments/pages/moments_privacy_page.h"
#include "pages/settings/privacy_page.h"
#include "shell/default_seams.h"
#include "session/presence_book.h"
#include "session/device_book.h"
#include "session/account_session.h"
#include "session/my_profile.h"
#include "session/social_book.h"
#include "ui/toolkit/navigator.h"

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
            profile.openFace = [](QWidget *context, QString faceURL, QString name) {
                startDetached(openFace(context, std::move(faceURL), std::move(name)));
            };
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
            QPointer<AccountSession> account = in.account;
            privacy.momentsPrivacy = [account]() -> QWidget * {
                return new MomentsPrivacyPage(account ? account->moments() : nullptr);
            };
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
            // The list page itself, once made: pushed, it closes with the chat asked for.
            auto shown = std::make_shared<QPointer<QWidget>>();
            const std::function<void(QString)> openChat = in.openChat;
            blacklist.onOpenChat = [shown, openChat](QString userID) {
                if (openChat) {
                    openChat(userID);
                } else if (Route *route = *shown ? Navigator::routeOf(*shown) : nullptr) {
                    route->close(QStringLiteral("chat:") + userID);
                }
            };
            QPointer<AccountSession> account = in.account;
            const QString myID = in.session.userID;
            blacklist.personPage = [account, myID](const Person &person,
                                                   std::function<void(QString)> openChat) -> QWidget * {
                if (!account)
                    return nullptr;
                PeerPage::Inputs peer;
                peer.social = account->social();
                peer.person = person;
                peer.isFriend = account->people().friendOf(person.userID) != nullptr;
                peer.blocked = true;
                peer.myID = myID;
                peer.onOpenChat = std::move(openChat);
                return new PeerPage(std::move(peer));
            };
            auto *page = new BlacklistPage(blacklist);
            *shown = page;
            return page;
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
