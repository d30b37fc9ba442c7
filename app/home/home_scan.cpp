// The QR codes of the home screen: scanning one from the "新建" menu (an invite goes to
// its channel or group, anything else names a user for the add-friend page) and
// showing my own card.

#include "home/home_scan.h"

#include "account/qr_scan_page.h"
#include "account/qr_sheet.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "home/home_pages.h"
#include "services/social_api.h"

#include <QWidget>

namespace mv {

namespace {

QWidget *screenWidget(const HomePageState &home) { return qobject_cast<QWidget *>(home.widget().screen.data()); }

} // namespace

QCoro::Task<> HomePages::scanFriend()
{
    QWidget *screen = screenWidget(m_home);
    const std::shared_ptr<SocialApi> social = m_home.social();
    if (!screen || !social)
        co_return;
    CoGuard alive = m_home.mountedGuard();
    // Scanned contact cards come back as their owners' user IDs. (Made in a statement of
    // its own: GCC 12 destroys a temporary inside a co_await expression twice.)
    std::function<QCoro::Task<QString>(QString)> cardOwner = [social](QString code) -> QCoro::Task<QString> {
        co_return co_await social->cardOwner(std::move(code));
    };
    const std::optional<QString> result = co_await scanMvQr(screen, std::move(cardOwner));
    if (!alive || !result || result->isEmpty())
        co_return;
    // Anything but an invite names a user for the add-friend page once it exists.
    co_await openInviteScan(*result);
}

QCoro::Task<bool> HomePages::openInviteScan(QString payload)
{
    if (payload == QLatin1String("expired:")) {
        m_home.toast(L(QStringLiteral("该邀请已过期")));
        co_return true;
    }
    // A channel's ("join:") and a group's ("group:") invite open once invites exist.
    co_return payload.startsWith(QLatin1String("join:")) || payload.startsWith(QLatin1String("group:"));
}

QCoro::Task<void> showOwnQr(HomePageState *home)
{
    QWidget *screen = home ? screenWidget(*home) : nullptr;
    const std::shared_ptr<SocialApi> social = home ? home->social() : nullptr;
    if (!screen || !social)
        co_return;
    const QString name = home->account().me().nickname().trimmed().isEmpty() ? home->myID() : home->account().me().nickname().trimmed();
    const QString userID = home->myID();
    co_await showUserQr(screen, *social, name, userID);
}

} // namespace mv
