// Editing own messages in the composer (the 5-minute window, pinned messages any
// time; the send queue sends the edit and follows up an edited pin), and the composer
// text held aside while a voice clip is recorded.

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "services/group_room.h"
#include "threads/thread.h"

namespace mv {

namespace {

constexpr int64_t kEditWindowMs = 300'000;

} // namespace

bool HomePageState::canCorrect(const TextMessage &message) const
{
    const ThreadPtr open = active();
    if (open && isChannelThread(*open))
        return false; // a channel's own edit rule comes with channels
    if (message.sendID() != myID() || !message.serviceKind().isEmpty() || message.mediaKind() == QLatin1String("voice")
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
    for (const Ref<GroupRoom> &g : m_account->people().groups()) {
        if (g && g->groupID == open->id)
            return g->settings.allowEdits;
    }
    return true;
}

bool HomePageState::editLast()
{
    const ThreadPtr open = active();
    if (!open || m_screen.editing || isAnnounceID(open->id))
        return false;
    const QList<TextMessage> shown = open->shown();
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        const TextMessage &m = shown.at(i);
        if (!m.serviceKind().isEmpty() || m.sendID() != myID())
            continue;
        if (!canCorrect(m))
            return false;
        beginEdit(m);
        return true;
    }
    return false;
}

void HomePageState::beginEdit(const TextMessage &message)
{
    if (!canCorrect(message)) {
        toast(L("这条消息已经不能修改"));
        return;
    }
    setState([&] {
        m_screen.editing = message;
        m_screen.replyTo.reset();
        setVoiceClip(nullptr);
        composerDraft().setText(message.text());
    });
}

void HomePageState::cancelEdit()
{
    setState([&] {
        m_screen.editing.reset();
        if (const ThreadPtr open = active())
            open->draft.clear();
        composerDraft().clear();
    });
}

QCoro::Task<> HomePageState::commitEdit(TextMessage message)
{
    CoGuard alive = mountedGuard();
    const ThreadPtr open = active();
    if (open && isChannelThread(*open)) {
        co_return; // editing a channel post comes with channels
    }
    QString text = composerDraft().text().trimmed();
    if (open && open->isGroup) {
        const Ref<MentionBook> book = rules().mentionBook(open.get());
        text = (book ? book : MentionBook::empty())->resolve(text).second;
    }
    if (!open || !canCorrect(message)) {
        toast(L("已超过 5 分钟，不能修改"));
        cancelEdit();
        co_return;
    }
    if (text.isEmpty() && message.mediaKind().isEmpty()) {
        toast(L("消息不能是空的"));
        co_return;
    }
    if (text == message.text()) {
        cancelEdit();
        co_return;
    }
    if (co_await m_sendQueue->commitEdit(open, message, text) && alive) {
        setState([&] {
            m_screen.editing.reset();
            open->draft.clear();
            composerDraft().clear();
        });
    }
}

void HomePageState::holdDraftForVoice()
{
    if (!m_screen.heldDraft)
        m_screen.heldDraft = composerDraft().text();
    m_screen.emojiOpen = false;
    if (!composerDraft().text().isEmpty())
        composerDraft().clear();
}

void HomePageState::restoreHeldDraft()
{
    const std::optional<QString> held = std::exchange(m_screen.heldDraft, std::nullopt);
    if (!held || held->isEmpty())
        return;
    composerDraft().setText(*held);
    if (const ThreadPtr open = active())
        open->draft = *held;
}

Ref<PickedFile> HomePageState::voiceClip() const
{
    const ThreadPtr open = active();
    return open ? open->voiceDraft : nullptr;
}

void HomePageState::setVoiceClip(Ref<PickedFile> clip)
{
    if (const ThreadPtr open = active())
        open->voiceDraft = std::move(clip);
}

} // namespace mv
