// What the screen does with the account's standing (the session's `standing()`): a
// group put on hold closes its open chat, and a stopped account shows why and signs out.

#include "home/home_page_state.h"

#include "zindle/build_settings.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/jb_dialogs.h"

#include <QWidget>

namespace mv {

void HomePageState::onHoldsRead(bool differs)
{
    if (!m_mounted)
        return;
    const ThreadPtr open = active();
    if (m_screen.activeKey && open && open->isGroup
        && m_account->standing().groupHolds().value(open->id) == QLatin1String("locked")) {
        setState([&] {
            m_screen.activeKey.reset();
            m_screen.chatOpen = false;
        });
        startDetached(showJbNotice(qobject_cast<QWidget *>(m_inputs.screen.data()), L("系统错误"),
                                   L("系统错误，请联系客服：%s", QString::fromUtf8(zindle::build::kSupportEmail))));
    } else if (differs) {
        setState();
    }
}

QCoro::Task<> HomePageState::endSession(QString title, QString body)
{
    CoGuard shown = mountedGuard();
    co_await showJbNotice(qobject_cast<QWidget *>(m_inputs.screen.data()), title, body);
    if (!shown)
        co_return;
    co_await m_accountSwitch->finishLogout();
}

} // namespace mv
