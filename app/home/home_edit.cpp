// Editing own messages (the 5-minute window, pinned messages any time), the "edit"
// service message, the follow-ups of an edited pin, and the composer text held aside
// while a voice clip is recorded.

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/json.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "services/group_room.h"
#include "services/social_api.h"
#include "threads/thread.h"

namespace mv {

namespace {

constexpr int64_t kEditWindowMs = 300'000;
constexpr int kPinLabelMax = 80;

// The text of an "edit" service message: {"target", "text"} in this order.
QString editBody(const QString &target, const QString &text)
{
    json::object o;
    o["target"] = target.toStdString();
    o["text"] = text.toStdString();
    return QString::fromStdString(json::serialize(o));
}

} // namespace

bool HomePageState::canCorrect(const TextMessage &message) const
{
    const ThreadPtr open = active();
    if (open && isChannelThread(*open))
        return canEditChannelPost(*open, message);
    if (message.sendID() != myID() || !message.serviceKind().isEmpty() || message.mediaKind() == QLatin1String("voice")
        || !message.card().isEmpty())
        return false;
    if (message.mediaKind().isEmpty() && message.text().trimmed().isEmpty())
        return false;
    const bool pinned = open && isPinned(*open, message.clientMsgID());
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
    if (!open || m_editing || isAnnounceID(open->id))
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
        m_editing = message;
        m_replyTo.reset();
        setVoiceClip(nullptr);
        composerDraft().setText(message.text());
    });
}

void HomePageState::cancelEdit()
{
    setState([&] {
        m_editing.reset();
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
        co_await commitChannelEdit(open, message);
        co_return;
    }
    QString text = composerDraft().text().trimmed();
    if (open && open->isGroup) {
        const Ref<MentionBook> book = mentionBook(open.get());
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
    setState([&] { m_sendBusy = true; });
    try {
        ImGateway *gateway = m_gateway.get();
        if (!gateway)
            throw GatewayException(L("还没有连上消息网关"));
        SendTextOptions o;
        if (open->isGroup)
            o.groupID = open->id;
        else
            o.recvUserID = open->id;
        o.serviceKind = QStringLiteral("edit");
        const TextMessage sent = co_await gateway->sendText(editBody(message.clientMsgID(), text), o);
        if (alive) {
            setState([&] {
                m_account->threads().stage(sent, false);
                m_editing.reset();
                open->draft.clear();
                composerDraft().clear();
            });
            remember();
            if (isPinned(*open, message.clientMsgID()))
                startDetached(afterPinnedEdit(open, message, text, m_account->threads().isLatestPin(*open, message.clientMsgID())));
        }
    } catch (const GatewayException &e) {
        if (alive)
            toast(blockedText(e.message));
    } catch (const std::exception &) {
        if (alive)
            toast(L("发送失败"));
    }
    if (alive)
        setState([&] { m_sendBusy = false; });
}

QCoro::Task<> HomePageState::afterPinnedEdit(ThreadPtr thread, TextMessage message, QString newText, bool latest)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    QString label = newText;
    if (!message.mediaKind().isEmpty() && message.text().trimmed().isEmpty()) {
        const QString trimmed = newText.trimmed();
        label = trimmed.isEmpty() ? message.mediaLabel() : message.mediaLabel() + QLatin1Char(' ') + trimmed;
    }
    if (label.size() > kPinLabelMax)
        label = label.left(kPinLabelMax);
    const QString editor = m_myNickname.trimmed().isEmpty() ? L("有人") : m_myNickname.trimmed();
    if (latest && mounted()) {
        setState([&] {
            ++m_pinEditTick;
            m_pinEditNotes.insert(key(thread->id, thread->isGroup),
                                  message.clientMsgID() + QLatin1Char('|') + QString::number(m_pinEditTick));
        });
    }
    const QString notice = storeL(QStringLiteral("%s 修改了置顶消息「%s」"), editor, label);
    if (thread->isGroup) {
        Ref<GroupRoom> group;
        for (const Ref<GroupRoom> &g : m_account->people().groups()) {
            if (g && g->groupID == thread->id)
                group = g;
        }
        if (!group || !(m_account->people().moderates(group->groupID) || group->ownerUserID == myID()))
            co_return;
        GroupRoom edited = *group;
        for (GroupPin &p : edited.settings.pins) {
            if (p.id == message.clientMsgID())
                p = GroupPin{p.id, label, p.name, p.seq};
        }
        if (SocialApi *social = m_social.get()) {
            try {
                co_await social->saveGroupPrefs(*group, edited);
            } catch (const ChatApiException &) {
            }
        }
        if (!alive)
            co_return;
        if (latest)
            co_await postNotice(thread->id, notice);
        co_return;
    }
    QString name = publicName(message.sendID(), message.senderName());
    int64_t seq = message.seq();
    for (const Ref<GroupPin> &p : std::as_const(thread->pins)) {
        if (p && p->id == message.clientMsgID()) {
            name = p->name;
            seq = p->seq;
        }
    }
    co_await sendDirectPin(thread, message.clientMsgID(), name, false, label, true, seq);
    if (!alive || !latest)
        co_return;
    ImGateway *gateway = m_gateway.get();
    if (!gateway)
        co_return;
    try {
        SendTextOptions o;
        o.recvUserID = thread->id;
        o.serviceKind = QStringLiteral("notice");
        const TextMessage sent = co_await gateway->sendText(notice, o);
        if (shown) {
            setState([&] { m_account->threads().stage(sent, false); });
            remember();
        }
    } catch (const GatewayException &) {
    }
}

void HomePageState::holdDraftForVoice()
{
    if (!m_heldDraft)
        m_heldDraft = composerDraft().text();
    m_emojiOpen = false;
    if (!composerDraft().text().isEmpty())
        composerDraft().clear();
}

void HomePageState::restoreHeldDraft()
{
    const std::optional<QString> held = std::exchange(m_heldDraft, std::nullopt);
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
