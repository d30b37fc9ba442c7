// Taking a chat out of view after a block or a removed friend (why the user may not
// write in a chat is the people rules' blockNote).

#include "home/home_page_state.h"

#include "core/lang.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "services/account_guard.h"
#include "services/channel_info.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"

namespace mv {

void HomePageState::leaveBlockedChat(const QString &userID)
{
    const QString k = key(userID, false);
    if (const ThreadPtr thread = peerThread(userID))
        thread->hidden = true;
    m_screen.replyTo.reset();
    m_screen.editing.reset();
    m_screen.selection.clear();
    if (m_screen.activeKey == k) {
        m_screen.activeKey.reset();
        m_screen.chatOpen = false;
        m_screen.sidePage.reset();
    }
}

void HomePageState::sealPeer(const QString &userID)
{
    if (userID.isEmpty() || userID == myID())
        return;
    m_account->people().seal(userID);
    m_account->threads().restoredPeers().remove(userID);
    m_strangers->forgetOpened(userID);
    m_account->threads().erasedPeers().insert(userID);
    m_account->threads().saveErasedPeers();
    const ThreadPtr thread = peerThread(userID);
    if (thread) {
        thread->messages.clear();
        thread->hidden = true;
    }
    if (thread && m_screen.activeKey == thread->key()) {
        m_screen.activeKey.reset();
        m_screen.chatOpen = false;
    }
}

} // namespace mv
