// Every message pushed to the chat list: handed to the thread book, which stages it
// (session/thread_book.h), then the screen's part: rows, alerts, hides acknowledged,
// wipes cleared on the server, presence signals.

#include "home/home_page_state.h"

#include "core/detached.h"
#include "home/home_areas.h"
#include "home/home_calls.h"

namespace mv {

// ---- The pushed-message handler ----

void HomePageState::onIncoming(const TextMessage &message)
{
    if (!m_mounted)
        return;
    const QString kind = message.serviceKind();
    if (kind == QLatin1String("typing")) {
        rules().noteTyping(message);
        return;
    }
    if (kind == QLatin1String("presence")) {
        notePresence(message);
        return;
    }
    rules().quietTyping(message);
    // A call signal goes to the call session first and is staged.
    areas().calls().onPushed(message);

    // Staging changes the row of the message's chat; a sender's name learnt from it shows
    // in other chats' rows too.
    bool changed = false;
    const QString sender = message.sendID();
    const QString nameBefore = m_account->people().learnedName(sender);
    setRowsState({m_account->threads().threadKey(message)}, [&] {
        changed = m_account->threads().stage(message, true);
        if (m_account->people().learnedName(sender) != nameBefore)
            setState();
    });

    const bool fromOther = message.sendID() != myID();
    if (message.groupID().isEmpty() && fromOther && isFriendHello(message))
        startDetached(m_account->sessionSync().syncFriends());
    ThreadBook &book = m_account->threads();
    if (kind == QLatin1String("hide") && fromOther && !book.hidesAcked().contains(message.clientMsgID())) {
        book.hidesAcked().insert(message.clientMsgID());
        startDetached(m_account->threadSync().ackHide(message));
    }
    if (!book.pendingWipes().isEmpty())
        startDetached(m_account->threadSync().flushWipes());
    if (book.takeUnknownGroup())
        startDetached(m_reload->reload());
    if (!changed)
        return;
    // Only the message's chat is written (and any a drop reached).
    book.saveSoon(book.threadKey(message));
    alerts().alertAfterFrame(message);
}

void HomePageState::notePresence(const TextMessage &message)
{
    const QString sender = message.sendID();
    if (sender.isEmpty() || sender == myID())
        return;
    const bool here = message.text() == QLatin1String("here");
    if (m_account->presence().noteSignal(sender, here) && viewingPeer() == sender)
        presence().tickPresence(true);
}

} // namespace mv
