// Seeing a mention of me in a group chat: it leaves the thread's list of unread mentions.

#include "home/home_page_state.h"

namespace mv {

void HomePageState::seeMention(const ThreadPtr &thread, const QString &messageID)
{
    if (!thread || !thread->mentions.contains(messageID))
        return;
    setState([&] { thread->mentions.removeOne(messageID); });
    remember();
}

} // namespace mv
