// Editing own messages in the composer (the 5-minute window, pinned messages any
// time; the send queue sends the edit and follows up an edited pin), and the composer
// text held aside while a voice clip is recorded.

#include "home/home_composer.h"

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_rules.h"
#include "services/group_room.h"
#include "threads/thread.h"

namespace mv {

namespace {

constexpr int64_t kEditWindowMs = 300'000;

} // namespace

bool ComposerFlow::canCorrect(const TextMessage &message) const
{
    const ThreadPtr open = m_home.active();
    if (open && isChannelThread(*open))
        return m_home.areas().channels().canEdit(*open, message);
    if (message.sendID() != m_home.myID() || !message.serviceKind().isEmpty() || message.mediaKind() == QLatin1String("voice")
        || !message.card().isEmpty())
        return false;
    if (message.mediaKind().isEmpty() && message.text().trimmed().isEmpty())
        return false;
    const bool pinned = false; // pins come with message actions
    if (!pinned) {
        int64_t sent = message.sendTime();
        if (sent > 0 && sent < 1'000'000'000'000)
            sent *= 1000;
        if (sent < 1 || nowMs() - sent > kEditWindowMs)
            return false;
    }
    if (!open || !open->isGroup)
        return true;
    for (const Ref<GroupRoom> &g : m_home.account().people().groups()) {
        if (g && g->groupID == open->id)
            return g->settings.allowEdits;
    }
    return true;
}

bool ComposerFlow::editLast()
{
    const ThreadPtr open = m_home.active();
    if (!open || m_home.screen().editing || isAnnounceID(open->id))
        return false;
    const QList<TextMessage> shown = open->shown();
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        const TextMessage &m = shown.at(i);
        if (!m.serviceKind().isEmpty() || m.sendID() != m_home.myID())
            continue;
        if (!canCorrect(m))
            return false;
        beginEdit(m);
        return true;
    }
    return false;
}

void ComposerFlow::beginEdit(const TextMessage &message)
{
    if (!canCorrect(message)) {
        m_home.toast(L("这条消息已经不能修改"));
        return;
    }
    m_home.changeScreen([&](HomeScreenModel &screen) {
        screen.editing = message;
        screen.replyTo.reset();
        setVoiceClip(nullptr);
        draft().setText(message.text());
    });
}

void ComposerFlow::cancelEdit()
{
    m_home.changeScreen([&](HomeScreenModel &screen) {
        screen.editing.reset();
        if (const ThreadPtr open = m_home.active())
            open->draft.clear();
        draft().clear();
    });
}

QCoro::Task<> ComposerFlow::commitEdit(TextMessage message)
{
    CoGuard alive = m_home.mountedGuard();
    const ThreadPtr open = m_home.active();
    if (open && isChannelThread(*open)) {
        co_await m_home.areas().channels().commitEdit(open, message);
        co_return;
    }
    QString text = draft().text().trimmed();
    if (open && open->isGroup) {
        const Ref<MentionBook> book = m_home.rules().mentionBook(open.get());
        text = (book ? book : MentionBook::empty())->resolve(text).second;
    }
    if (!open || !canCorrect(message)) {
        m_home.toast(L("已超过 5 分钟，不能修改"));
        cancelEdit();
        co_return;
    }
    if (text.isEmpty() && message.mediaKind().isEmpty()) {
        m_home.toast(L("消息不能是空的"));
        co_return;
    }
    if (text == message.text()) {
        cancelEdit();
        co_return;
    }
    if (co_await m_home.sendQueue().commitEdit(open, message, text) && alive) {
        m_home.changeScreen([&](HomeScreenModel &screen) {
            screen.editing.reset();
            open->draft.clear();
            draft().clear();
        });
    }
}

void ComposerFlow::holdDraftForVoice(HomeScreenModel &screen)
{
    if (!screen.heldDraft)
        screen.heldDraft = draft().text();
    screen.emojiOpen = false;
    if (!draft().text().isEmpty())
        draft().clear();
}

void ComposerFlow::restoreHeldDraft(HomeScreenModel &screen)
{
    const std::optional<QString> held = std::exchange(screen.heldDraft, std::nullopt);
    if (!held || held->isEmpty())
        return;
    draft().setText(*held);
    if (const ThreadPtr open = m_home.active())
        open->draft = *held;
}

Ref<PickedFile> ComposerFlow::voiceClip() const
{
    const ThreadPtr open = m_home.active();
    return open ? open->voiceDraft : nullptr;
}

void ComposerFlow::setVoiceClip(Ref<PickedFile> clip)
{
    if (const ThreadPtr open = m_home.active())
        open->voiceDraft = std::move(clip);
}

} // namespace mv
