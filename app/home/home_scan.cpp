// The QR codes of the home screen: scanning one from the "新建" menu (the join flow
// routes it: an invite goes to its channel or group, anything else names a user for the
// add-friend page) and showing my own card.

#include "home/home_scan.h"

#include "account/qr_sheet.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "home/join_flow.h"
#include "home/home_pages.h"
#include "services/social_api.h"

#include <QWidget>

namespace mv {

namespace {

QWidget *screenWidget(const HomePageState &home) { return qobject_cast<QWidget *>(home.widget().screen.data()); }

} // namespace

// The scan and its routing are the join flow's.
QCoro::Task<> HomePages::scanFriend() { co_await m_home.areas().joins().scanFriend(); }

QCoro::Task<bool> HomePages::openInviteScan(QString payload)
{
    co_return co_await m_home.areas().joins().openInviteScan(std::move(payload));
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
