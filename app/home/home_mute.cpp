// Muting a chat from its header menu or its info page: the thread's own flag, kept in
// the account's thread store (the save also sends the muted list to the push service),
// and a toast that says which way it went. A muted chat raises no alert and no sound
// and its unread messages stay out of the badges.

#include "home/home_page_state.h"

#include "core/lang.h"

namespace mv {

void HomePageState::setThreadMuted(const ThreadPtr &thread, bool muted)
{
    if (!thread || !m_mounted)
        return;
    setState([&] { thread->muted = muted; });
    remember();
    toast(muted ? L(QStringLiteral("已开启免打扰")) : L(QStringLiteral("已关闭免打扰")));
}

} // namespace mv
