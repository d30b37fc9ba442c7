// What the screen does with the account's standing (the session's `standing()`): a
// group put on hold closes its open chat, and a stopped account shows why and signs out.

#include "home/home_standing.h"

#include "zindle/build_settings.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "home/home_page_state.h"
#include "ui/kit/jb_dialogs.h"

#include <QWidget>

namespace mv {

void HomeStanding::onHoldsRead(bool differs)
{
    if (!m_home.mounted())
        return;
    const ThreadPtr open = m_home.active();
    if (m_home.screen().activeKey && open && open->isGroup
        && m_home.account().standing().groupHolds().value(open->id) == QLatin1String("locked")) {
        m_home.changeScreen([](HomeScreenModel &s) {
            s.activeKey.reset();
            s.chatOpen = false;
        });
        startDetached(showJbNotice(qobject_cast<QWidget *>(m_home.widget().screen.data()), L("系统错误"),
                                   L("系统错误，请联系客服：%s", QString::fromUtf8(zindle::build::kSupportEmail))));
    } else if (differs) {
        m_home.setState();
    }
}

QCoro::Task<> HomeStanding::endSession(QString title, QString body)
{
    HomePageState &home = m_home;
    CoGuard shown = home.mountedGuard();
    QWidget *over = qobject_cast<QWidget *>(home.widget().screen.data());
    co_await showJbNotice(over, title, body);
    if (!shown)
        co_return;
    co_await home.accounts().finishLogout();
}

} // namespace mv
