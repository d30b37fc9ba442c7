// Muting a chat from its header menu or its info page: the thread's own flag, kept in
// the account's thread store (the save also sends the muted list to the push service),
// and a toast that says which way it went. A muted chat raises no alert and no sound
// and its unread messages stay out of the badges.

#include "session/account_session.h"
#include "session/thread_book.h"
#include "home/home_chat_menus.h"
#include "home/home_page_state.h"

#include "core/lang.h"

namespace mv {

void ChatMenus::setThreadMuted(const ThreadPtr &thread, bool muted)
{
    if (!thread || !m_home.mounted())
        return;
    m_home.setState([&] { m_home.account().threads().setMuted(*thread, muted); });
    m_home.remember();
    m_home.toast(muted ? L(QStringLiteral("已开启免打扰")) : L(QStringLiteral("已关闭免打扰")));
}

} // namespace mv
