// Sending text from the composer: the checks before a send (length, write blocks,
// channels, strangers, a pasted invite) and the mentions resolved; the send queue
// makes the parts and sends them.

#include "home/home_composer.h"

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_rules.h"
#include "home/home_stickers.h"
#include "home/home_stranger_gate.h"
#include "services/cards.h"
#include "services/friend_request.h"
#include "threads/thread.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/toolkit/text_tools.h"

#include <QWidget>

#include <algorithm>

namespace mv {

MentionDraft &ComposerFlow::draft()
{
    return *holder();
}

const std::shared_ptr<MentionDraft> &ComposerFlow::holder()
{
    if (!m_draft)
        m_draft = std::make_shared<MentionDraft>();
    return m_draft;
}

QCoro::Task<> ComposerFlow::send()
{
    CoGuard alive = m_home.mountedGuard();
    if (m_home.screen().editing) {
        co_await commitEdit(*m_home.screen().editing);
        co_return;
    }
    const ThreadPtr thread = m_home.active();
    const QString typed = draft().text().trimmed();
    if (!thread || typed.isEmpty())
        co_return;
    if (typed.size() > kLongTextMaxUnits) {
        // Refused as a whole, the composer kept: the user sends it a bit at a time.
        m_home.toast(longTextRefusal());
        co_return;
    }
    if (const auto note = m_home.rules().blockNote(*thread)) {
        m_home.toast(*note);
        co_return;
    }
    if (isChannelThread(*thread)) {
        co_await m_home.areas().channels().sendText(thread, typed);
        co_return;
    }
    if (!m_home.strangers().strangerMayWrite(*thread)) {
        m_home.toast(L("对方只接收好友的消息"));
        co_return;
    }
    if (!m_home.screen().replyTo && !m_home.strangers().isStrangerChat(*thread)) {
        if (const std::optional<InviteLink> invite = pastedInvite(typed)) {
            clearDraft(thread);
            const bool handled = co_await m_home.areas().stickers().sendPastedInvite(thread, *invite, typed);
            if (handled || !alive)
                co_return;
        }
    }
    const std::optional<TextMessage> reply = m_home.screen().replyTo;
    MentionMap mentions;
    QString text = typed;
    if (thread->isGroup) {
        const Ref<MentionBook> book = m_home.rules().mentionBook(thread.get());
        std::tie(mentions, text) = (book ? book : MentionBook::empty())->resolve(typed);
    }
    m_home.changeScreen([&](HomeScreenModel &screen) {
        thread->draft.clear();
        if (m_home.active() == thread) {
            draft().clear();
            screen.replyTo.reset();
            screen.emojiOpen = false;
        }
    });
    co_await m_home.sendQueue().sendText(thread, text, mentions, reply);
}

void ComposerFlow::clearDraft(const ThreadPtr &thread)
{
    if (!m_home.mounted())
        return;
    m_home.changeScreen([&](HomeScreenModel &screen) {
        if (thread)
            thread->draft.clear();
        draft().clear();
        screen.emojiOpen = false;
    });
}

bool ComposerFlow::replyOff(const Thread &thread) const
{
    if (!thread.isGroup)
        return m_home.rules().isGone(thread.id);
    return m_home.rules().blockNote(thread).has_value();
}

} // namespace mv
