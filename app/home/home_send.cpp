// Sending text: the composer's send action, the dispatch of one message with its
// failure handling, the resend of a failed message under the same client ID, and the
// readiness check before writing to someone who is not a friend.

#include "home/home_page_state.h"

#include "chat/mention.h"
#include "core/chat_api_exception.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/friendly_error.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "home/home_stranger_gate.h"
#include "services/cards.h"
#include "services/friend_request.h"
#include "services/social_api.h"
#include "threads/thread.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/toolkit/text_tools.h"

#include <QWidget>

#include <algorithm>

namespace mv {

namespace {

void setStatus(Thread &thread, const QString &clientMsgID, const QString &status)
{
    for (TextMessage &m : thread.messages) {
        if (m.clientMsgID() == clientMsgID) {
            m = m.copyWith({.localStatus = status});
            return;
        }
    }
}

} // namespace

MentionDraft &HomePageState::composerDraft()
{
    if (!m_composer)
        m_composer = std::make_shared<MentionDraft>();
    return *m_composer;
}

TextMessage HomePageState::pendingText(const Thread &thread, const QString &chunk, int index,
                                       const MentionMap &mentions, const std::optional<TextMessage> &reply) const
{
    const int64_t us = nowUs();
    TextMessage::Extra x;
    if (index == 0 && reply) {
        x.quote = MessageQuote{publicName(reply->sendID(), reply->senderName()), quoteLabel(*reply),
                               reply->clientMsgID()};
    }
    x.senderName = m_myNickname;
    x.localStatus = QStringLiteral("pending");
    x.mentions = mentions;
    return TextMessage(QStringLiteral("m") + QString::number(us) + QString::number(index), myID(),
                       thread.isGroup ? QString() : thread.id, chunk, us / 1000 + index,
                       thread.isGroup ? thread.id : QString(), std::move(x));
}

QCoro::Task<> HomePageState::send()
{
    CoGuard alive = mountedGuard();
    if (m_editing) {
        co_await commitEdit(*m_editing);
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
    if (const auto note = blockNote(*thread)) {
        toast(*note);
        co_return;
    }
    if (isChannelThread(*thread)) {
        co_await sendChannelText(thread, typed);
        co_return;
    }
    if (!strangerMayWrite(*thread)) {
        toast(L("对方只接收好友的消息"));
        co_return;
    }
    if (!m_replyTo && !isStrangerChat(*thread)) {
        if (pastedInvite(typed)) {
            clearDraft(thread);
            const bool sent = co_await sendPastedInvite(thread, typed);
            if (sent || !alive)
                co_return;
        }
    }
    const std::optional<TextMessage> reply = m_replyTo;
    MentionMap mentions;
    QString text = typed;
    if (thread->isGroup) {
        const Ref<MentionBook> book = mentionBook(thread.get());
        std::tie(mentions, text) = (book ? book : MentionBook::empty())->resolve(typed);
    }
    const QStringList chunks = splitLongText(text);
    // Every part exists as a pending message, written to the store, before the first
    // one goes out: the draft is gone from then on, so a part that was never made would
    // be lost for good if the program ended in the middle. Whatever happens after this,
    // each part is on the server or comes back from the store as failed, to be resent.
    QList<TextMessage> parts;
    parts.reserve(chunks.size());
    for (int i = 0; i < chunks.size(); ++i)
        parts << pendingText(*thread, chunks.at(i), i, mentionsInChunk(chunks.at(i), mentions), reply);
    setState([&] {
        thread->draft.clear();
        if (active() == thread) {
            composerDraft().clear();
            m_replyTo.reset();
            m_emojiOpen = false;
        }
        for (const TextMessage &part : std::as_const(parts))
            insertByTime(thread->messages, part);
    });
    m_account->threads().saveNow();
    // One after another, in order.
    for (const TextMessage &part : std::as_const(parts)) {
        if (!alive)
            co_return;
        co_await dispatchText(thread, part);
    }
}

QCoro::Task<> HomePageState::dispatchText(ThreadPtr thread, TextMessage message)
{
    CoGuard alive(this);
    CoGuard shown = mountedGuard();
    if (isChannelThread(*thread)) {
        co_await dispatchChannelText(thread, message);
        co_return;
    }
    std::optional<QString> reason;
    bool gatewayError = false;
    bool timedOut = false;
    ErrorKind kind = ErrorKind::Failed;
    try {
        if (const auto refused = co_await readyToWrite(thread, message))
            throw GatewayException(refused->text, refused->kind);
        if (!alive)
            co_return;
        ImGateway *gateway = m_gateway.get();
        if (!gateway)
            throw GatewayException(L("还没有连上消息网关"));
        SendAck ack;
        std::optional<GatewayException> notFriends;
        try {
            ack = co_await gateway->sendText(message);
        } catch (const GatewayException &e) {
            if (thread->isGroup || e.kind != ErrorKind::NotFriend)
                throw;
            notFriends = e;
        }
        if (notFriends) {
            // Not friends (any more): one forced readiness step, then one more try.
            if (!alive)
                co_return;
            const auto again = co_await readyToWrite(thread, message, true);
            if (again || !alive || !m_gateway.get())
                throw *notFriends;
            ack = co_await m_gateway->sendText(message);
        }
        if (!shown)
            co_return;
        // The record stays as it was made; the server's time places it among the others.
        const TextMessage sent = message.copyWith(
            {.sendTime = ack.sendTime > 0 ? ack.sendTime : message.sendTime(), .localStatus = QString()});
        setState([&] { replaceByID(*thread, sent); });
        remember();
        startDetached(pullHistory(false));
        co_return;
    } catch (const GatewayException &e) {
        reason = e.message;
        gatewayError = true;
        kind = e.kind;
        timedOut = kind == ErrorKind::TimedOut;
    } catch (const std::exception &) {
        reason = L("发送失败");
    }
    if (!shown)
        co_return;
    if (timedOut) {
        // The acknowledgement may be what got lost: the history tells whether it arrived.
        try {
            co_await pullHistory(true);
        } catch (const std::exception &) {
        }
        if (!shown)
            co_return;
        for (const TextMessage &m : std::as_const(thread->messages)) {
            if (m.clientMsgID() == message.clientMsgID() && m.seq() > 0) {
                setState([&] { setStatus(*thread, message.clientMsgID(), QString()); });
                remember();
                co_return;
            }
        }
    }
    const QString why = gatewayError ? blockedText(*reason) : *reason;
    const bool blockedByPeer = kind == ErrorKind::BlockedByPeer;
    setState([&] {
        if (blockedByPeer)
            m_account->people().noteBlockedBy(thread->id);
        setStatus(*thread, message.clientMsgID(), QStringLiteral("failed"));
    });
    remember();
    if (blockedByPeer) {
        toast(L("您已被加入黑名单，不能发送消息"));
    } else if (kind == ErrorKind::Restriction) {
        toast(why);
        startDetached(checkStanding());
    } else if (kind == ErrorKind::DmOff) {
        m_strangers->noteDmOpen(thread->id, false);
        toast(why);
    } else if (!thread->isGroup && isStrangerChat(*thread) && !why.isEmpty() && kind != ErrorKind::Failed) {
        toast(why);
    }
}

QCoro::Task<> HomePageState::retrySend(TextMessage message)
{
    CoGuard alive = mountedGuard();
    const ThreadPtr thread = active();
    if (!thread || message.localStatus() != QLatin1String("failed"))
        co_return;
    const bool yes = co_await confirm(L("重新发送"), L("这条消息没有发出去。要再发送一次吗？"), L("发送"));
    if (!yes || !alive)
        co_return;
    setState([&] { setStatus(*thread, message.clientMsgID(), QStringLiteral("pending")); });
    const TextMessage again = message.copyWith({.localStatus = QStringLiteral("pending")});
    if (!message.mediaKind().isEmpty()) {
        const QByteArray bytes = message.localBytes().value_or(QByteArray());
        const QString path = m_account->threads().mediaPaths().value(message.clientMsgID());
        if (bytes.isEmpty() && path.isEmpty()) {
            toast(L("文件已经不在这台设备上，不能重发"));
            setState([&] { setStatus(*thread, message.clientMsgID(), QStringLiteral("failed")); });
            co_return;
        }
        const QString kind = message.mediaKind();
        QString mime = QStringLiteral("image/jpeg");
        if (kind == QLatin1String("video"))
            mime = QStringLiteral("video/mp4");
        else if (kind == QLatin1String("voice"))
            mime = QStringLiteral("audio/mp4");
        else if (kind == QLatin1String("file"))
            mime = QStringLiteral("application/octet-stream");
        else if (message.mediaName().toLower().endsWith(QLatin1String(".png")))
            mime = QStringLiteral("image/png");
        const QString name = message.mediaName().isEmpty() ? kind : message.mediaName();
        co_await dispatchMedia(thread, again, bytes, kind, name, message.mediaSize(), mime, path);
        co_return;
    }
    co_await dispatchText(thread, again);
}

void HomePageState::clearDraft(const ThreadPtr &thread)
{
    if (!mounted())
        return;
    setState([&] {
        if (thread)
            thread->draft.clear();
        composerDraft().clear();
        m_emojiOpen = false;
    });
}

bool HomePageState::replyOff(const Thread &thread) const
{
    if (!thread.isGroup)
        return isGone(thread.id);
    return blockNote(thread).has_value();
}

} // namespace mv
