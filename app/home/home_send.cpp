// Sending text from the composer: the checks before a send (length, write blocks,
// channels, strangers, a pasted invite) and the mentions resolved; the send queue
// makes the parts and sends them.

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "home/home_stranger_gate.h"
#include "services/cards.h"
#include "services/friend_request.h"
#include "threads/thread.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/toolkit/text_tools.h"

#include <QWidget>

#include <algorithm>

namespace mv {

MentionDraft &HomePageState::composerDraft()
{
    if (!m_composer)
        m_composer = std::make_shared<MentionDraft>();
    return *m_composer;
}

QCoro::Task<> HomePageState::send()
{
    CoGuard alive = mountedGuard();
    if (m_screen.editing) {
        co_await commitEdit(*m_screen.editing);
        co_return;
    }
    const ThreadPtr thread = active();
    const QString typed = composerDraft().text().trimmed();
    if (!thread || typed.isEmpty())
        co_return;
    if (typed.size() > kLongTextMaxUnits) {
        // Refused as a whole, the composer kept: the user sends it a bit at a time.
        toast(longTextRefusal());
        co_return;
    }
    if (const auto note = rules().blockNote(*thread)) {
        toast(*note);
        co_return;
    }
    if (isChannelThread(*thread)) {
        co_return; // posting to a channel comes with channels
    }
    if (!m_strangers->strangerMayWrite(*thread)) {
        toast(L("对方只接收好友的消息"));
        co_return;
    }
    if (!m_screen.replyTo && !m_strangers->isStrangerChat(*thread)) {
        if (pastedInvite(typed)) {
            clearDraft(thread); // a pasted invite goes out as typed until invites exist
        }
    }
    const std::optional<TextMessage> reply = m_screen.replyTo;
    MentionMap mentions;
    QString text = typed;
    if (thread->isGroup) {
        const Ref<MentionBook> book = rules().mentionBook(thread.get());
        std::tie(mentions, text) = (book ? book : MentionBook::empty())->resolve(typed);
    }
    setState([&] {
        thread->draft.clear();
        if (active() == thread) {
            composerDraft().clear();
            m_screen.replyTo.reset();
            m_screen.emojiOpen = false;
        }
    });
    co_await m_sendQueue->sendText(thread, text, mentions, reply);
}

void HomePageState::clearDraft(const ThreadPtr &thread)
{
    if (!mounted())
        return;
    setState([&] {
        if (thread)
            thread->draft.clear();
        composerDraft().clear();
        m_screen.emojiOpen = false;
    });
}

bool HomePageState::replyOff(const Thread &thread) const
{
    if (!thread.isGroup)
        return rules().isGone(thread.id);
    return rules().blockNote(thread).has_value();
}

} // namespace mv
