// Taking a chat out of view after a block or a removed friend (why the user may not
// write in a chat is the people rules' blockNote).

#include "home/home_standing.h"

#include "home/home_page_state.h"

namespace mv {

HomeStanding::HomeStanding(HomePageState &home) : m_home(home) {}

void HomeStanding::leaveBlockedChat(const QString &userID)
{
    const QString k = m_home.key(userID, false);
    if (const ThreadPtr thread = m_home.peerThread(userID))
        thread->hidden = true;
    m_home.changeScreen([&](HomeScreenModel &s) {
        s.replyTo.reset();
        s.editing.reset();
        s.selection.clear();
        if (s.activeKey == k) {
            s.activeKey.reset();
            s.chatOpen = false;
            s.sidePage.reset();
        }
    });
}

void HomeStanding::sealPeer(const QString &userID)
{
    if (userID.isEmpty() || userID == m_home.myID())
        return;
    AccountSession &account = m_home.account();
    account.people().seal(userID);
    account.threads().restoredPeers().remove(userID);
    m_home.strangers().forgetOpened(userID);
    account.threads().erasedPeers().insert(userID);
    account.threads().saveErasedPeers();
    const ThreadPtr thread = m_home.peerThread(userID);
    if (thread) {
        thread->messages.clear();
        thread->hidden = true;
    }
    if (thread && m_home.screen().activeKey == thread->key())
        m_home.changeScreen([](HomeScreenModel &s) {
            s.activeKey.reset();
            s.chatOpen = false;
        });
}

} // namespace mv
