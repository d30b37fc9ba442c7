/*
 * Sends a thread's text messages and edits, and keeps each message's local status in step with the
 * outcome. sendText splits a text, stores the parts as pending and passes them one by one to
 * dispatchText, which ends a part as sent or failed; retrySend puts a failed message through the
 * same path. commitEdit sends an edit as a service message and, for a pinned message, starts
 * afterPinnedEdit to renew the pin's label. These are coroutines that share the thread's message
 * list, so after a wait they test a guard before touching the queue or the thread, and report
 * changes through the changed signal.
 */
#include "home/send_queue.h"

#include "chat/mention.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/json.h"
#include "core/lang.h"
#include "services/group_room.h"
#include "services/social_api.h"
#include "session/account_session.h"
#include "session/social_book.h"
#include "session/thread_book.h"

namespace mv {

namespace {

// Counted in QString's UTF-16 units, so a character outside the basic plane takes two.
constexpr int kQueuePinLabelMax = 80;

// The text of an "edit" service message: {"target", "text"} in this order.
QString queueEditBody(const QString &target, const QString &text)
{
    json::object o;
    o["target"] = target.toStdString();
    o["text"] = text.toStdString();
    return QString::fromStdString(json::serialize(o));
}

// A service record of mine to the thread, with a new ID of the gateway.
TextMessage queueServiceRecord(ImGateway &gateway, const Thread &thread, const QString &text, const QString &kind)
{
    // One of the two address fields is filled: the peer's ID for a direct chat, the group's ID for
    // a group; the other stays empty.
    return TextMessage(gateway.newMessageID(), gateway.session().userID, thread.isGroup ? QString() : thread.id, text,
                       nowMs(), thread.isGroup ? thread.id : QString(), {.serviceKind = kind});
}

} // namespace

// The account is kept by reference and must outlive the queue.
SendQueue::SendQueue(AccountSession &account, Port port, QObject *parent)
    : QObject(parent), m_account(account), m_port(std::move(port))
{
}

SendQueue::~SendQueue() = default;

void SendQueue::setStatus(const ThreadPtr &thread, const QString &clientMsgID, const QString &status)
{
    // Writing to the list detaches it from copies held elsewhere. HeldTextIndex relies on that: it
    // keeps the list it read and knows a change by the list being a new one.
    for (TextMessage &m : thread->messages) {
        if (m.clientMsgID() == clientMsgID) {
            m = m.copyWith({.localStatus = status});
            break;
        }
    }
    // Sent even when no message had that ID.
    emit changed({thread->key()});
}

void SendQueue::setBusy(bool busy)
{
    m_busy = busy;
    // An empty set of keys: the busy state changed, not a thread's messages.
    emit changed({});
}

TextMessage SendQueue::pendingText(const Thread &thread, const QString &chunk, int index, const MentionMap &mentions,
                                   const std::optional<TextMessage> &reply) const
{
    // The ID is "m", the microseconds and the part's index; the send time is the milliseconds plus
    // the index. At 5000000 µs, part 2 gets m50000002 and 5002 ms. The added index keeps parts
    // made within one millisecond in order.
    const int64_t us = nowUs();
    TextMessage::Extra x;
    // Only the first part carries the quote, so a long reply does not repeat it.
    if (index == 0 && reply) {
        x.quote = MessageQuote{m_port.nameOf(reply->sendID(), reply->senderName()), quoteLabel(*reply),
                               reply->clientMsgID()};
    }
    x.senderName = m_port.myName();
    x.localStatus = QStringLiteral("pending");
    x.mentions = mentions;
    return TextMessage(QStringLiteral("m") + QString::number(us) + QString::number(index),
                       m_account.session().userID, thread.isGroup ? QString() : thread.id, chunk, us / 1000 + index,
                       thread.isGroup ? thread.id : QString(), std::move(x));
}

// The arguments are taken by value because they must live in the coroutine across its waits; a
// reference could outlast what it refers to.
QCoro::Task<> SendQueue::sendText(ThreadPtr thread, QString text, MentionMap mentions, std::optional<TextMessage> reply)
{
    CoGuard alive = m_port.shown();
    alive.watch(this);
    const QStringList chunks = splitLongText(text);
    // Every part exists as a pending message, written to the store, before the first
    // one goes out: the draft is gone from then on, so a part that was never made would
    // be lost for good if the program ended in the middle. Whatever happens after this,
    // each part is on the server or comes back from the store as failed, to be resent.
    QList<TextMessage> parts;
    parts.reserve(chunks.size());
    for (int i = 0; i < chunks.size(); ++i)
        parts << pendingText(*thread, chunks.at(i), i, mentionsInChunk(chunks.at(i), mentions), reply);
    // All parts go in before the one signal and the one save that follow, so neither shows half a
    // text.
    for (const TextMessage &part : std::as_const(parts))
        insertByTime(thread->messages, part);
    emit changed({thread->key()});
    m_account.threads().saveNow();
    // One after another, in order.
    for (const TextMessage &part : std::as_const(parts)) {
        if (!alive)
            co_return;
        // Waiting for each part keeps the order. A part refused by the gateway does not stop the
        // next ones: dispatchText marks it as failed and returns normally.
        co_await dispatchText(thread, part);
    }
}

QCoro::Task<> SendQueue::dispatchText(ThreadPtr thread, TextMessage message)
{
    // Two guards with different reach: alive covers the queue alone and is tested before the send,
    // shown covers the port's side as well and is tested after it. So losing the latter does not
    // hold back a send already begun, only the updates that follow.
    CoGuard alive(this);
    CoGuard shown = m_port.shown();
    shown.watch(this);
    // A channel's message leaves this path entirely; its status is not touched here.
    if (m_port.channel && m_port.channel(*thread)) {
        if (m_port.channelText)
            co_await m_port.channelText(thread, message);
        co_return;
    }
    std::optional<QString> reason;
    bool gatewayError = false;
    bool timedOut = false;
    ErrorKind kind = ErrorKind::Failed;
    try {
        // A refusal is thrown as a GatewayException so that it shares the handling of a server's
        // error below.
        if (const auto refused = co_await m_port.readyToWrite(thread, message, false))
            throw GatewayException(refused->text, refused->kind);
        if (!alive)
            co_return;
        // Fetched after the wait, since the gateway may have gone in the meantime.
        ImGateway *gateway = m_account.gateway().get();
        if (!gateway)
            throw GatewayException(L("还没有连上消息网关"));
        SendAck ack;
        std::optional<GatewayException> notFriends;
        try {
            ack = co_await gateway->sendText(message);
        } catch (const GatewayException &e) {
            // Only a direct chat's NotFriend gets a second try. The error is copied out because
            // co_await is not allowed inside a catch handler.
            if (thread->isGroup || e.kind != ErrorKind::NotFriend)
                throw;
            notFriends = e;
        }
        if (notFriends) {
            // Not friends (any more): one forced readiness step, then one more try.
            if (!alive)
                co_return;
            const auto again = co_await m_port.readyToWrite(thread, message, true);
            // When the second try cannot be made, the first error is the one reported, not the new
            // refusal.
            if (again || !alive || !m_account.gateway())
                throw *notFriends;
            ack = co_await m_account.gateway()->sendText(message);
        }
        if (!shown)
            co_return;
        // The record stays as it was made; the server's time places it among the others.
        const TextMessage sent = message.copyWith(
            {.sendTime = ack.sendTime > 0 ? ack.sendTime : message.sendTime(), .localStatus = QString()});
        // The copy keeps the client message ID, by which it takes the pending record's place. An
        // empty status means sent; an acknowledgement without a time leaves the local send time.
        replaceByID(*thread, sent);
        emit changed({thread->key()});
        m_account.threads().saveSoon();
        // Not waited for, so the next part of a long text is not held up.
        startDetached(m_port.pullHistory(false));
        co_return;
    } catch (const GatewayException &e) {
        reason = e.message;
        gatewayError = true;
        kind = e.kind;
        timedOut = kind == ErrorKind::TimedOut;
    } catch (const std::exception &) {
        // The kind stays Failed and gatewayError false, so this text is shown as it is and not
        // passed through blockedText.
        reason = L("发送失败");
    }
    if (!shown)
        co_return;
    if (timedOut) {
        // The acknowledgement may be what got lost: the history tells whether it arrived.
        try {
            // A failed pull is ignored; the list is then checked as it stands.
            co_await m_port.pullHistory(true);
        } catch (const std::exception &) {
        }
        if (!shown)
            co_return;
        // A sequence above 0 shows that the server has the message, which then counts as sent in
        // spite of the timeout.
        for (const TextMessage &m : std::as_const(thread->messages)) {
            if (m.clientMsgID() == message.clientMsgID() && m.seq() > 0) {
                // This writes to the list being walked, so m must not be used after it; the
                // coroutine ends right away.
                setStatus(thread, message.clientMsgID(), QString());
                m_account.threads().saveSoon();
                co_return;
            }
        }
    }
    // The reason is set by now: both handlers fill it, and the successful path has returned.
    const QString why = gatewayError ? m_port.blockedText(*reason) : *reason;
    const bool blockedByPeer = kind == ErrorKind::BlockedByPeer;
    if (blockedByPeer)
        m_account.people().noteBlockedBy(thread->id);
    setStatus(thread, message.clientMsgID(), QStringLiteral("failed"));
    m_account.threads().saveSoon();
    // At most one toast is shown. A plain Failed has none, and the mark on the message is the only
    // sign.
    if (blockedByPeer) {
        emit toast(L("您已被加入黑名单，不能发送消息"));
    } else if (kind == ErrorKind::Restriction) {
        emit toast(why);
        m_port.standingDue();
    } else if (kind == ErrorKind::DmOff) {
        m_port.dmOff(thread->id);
        emit toast(why);
    } else if (!thread->isGroup && m_port.stranger(*thread) && !why.isEmpty() && kind != ErrorKind::Failed) {
        emit toast(why);
    }
}

QCoro::Task<> SendQueue::retrySend(ThreadPtr thread, TextMessage message)
{
    CoGuard alive = m_port.shown();
    alive.watch(this);
    if (!thread || message.localStatus() != QLatin1String("failed"))
        co_return;
    const bool yes = co_await m_port.confirm(L("重新发送"), L("这条消息没有发出去。要再发送一次吗？"), L("发送"));
    if (!yes || !alive)
        co_return;
    // The message here is the caller's copy, so the status is set both in the thread and on the
    // copy that is sent. The client message ID stays, so the result lands on the same record.
    setStatus(thread, message.clientMsgID(), QStringLiteral("pending"));
    const TextMessage again = message.copyWith({.localStatus = QStringLiteral("pending")});
    if (!message.mediaKind().isEmpty()) {
        co_await resendMedia(thread, again);
        co_return;
    }
    co_await dispatchText(thread, again);
}

// True only when the edit went out and the guard still held afterwards. The edited record is not
// rewritten here; the service message names it by its client message ID.
QCoro::Task<bool> SendQueue::commitEdit(ThreadPtr thread, TextMessage message, QString text)
{
    CoGuard alive = m_port.shown();
    alive.watch(this);
    bool done = false;
    setBusy(true);
    try {
        ImGateway *gateway = m_account.gateway().get();
        if (!gateway)
            throw GatewayException(L("还没有连上消息网关"));
        const TextMessage edit =
            queueServiceRecord(*gateway, *thread, queueEditBody(message.clientMsgID(), text), QStringLiteral("edit"));
        co_await gateway->sendText(edit);
        if (alive) {
            m_port.stage(edit);
            emit changed({thread->key()});
            m_account.threads().saveSoon();
            done = true;
            // No value means there is no pin to renew; otherwise it tells whether the message is
            // the latest pin. The follow-up runs detached, so the edit is finished without waiting
            // for it.
            const std::optional<bool> latest = m_port.pin ? m_port.pin(*thread, message.clientMsgID()) : std::nullopt;
            if (latest)
                startDetached(afterPinnedEdit(thread, message, text, *latest));
        }
    } catch (const GatewayException &e) {
        if (alive)
            emit toast(m_port.blockedText(e.message));
    } catch (const std::exception &) {
        if (alive)
            emit toast(L("发送失败"));
    }
    if (alive)
        setBusy(false);
    co_return done;
}

// The counter makes each note differ, even for the same message: "a|1", then "a|2". A thread keeps
// only its last note.
void SendQueue::notePinEdit(const QString &threadKey, const QString &messageID)
{
    ++m_pinEditTick;
    m_pinEditNotes.insert(threadKey, messageID + QLatin1Char('|') + QString::number(m_pinEditTick));
}

QCoro::Task<> SendQueue::afterPinnedEdit(ThreadPtr thread, TextMessage message, QString newText, bool latest)
{
    CoGuard alive(this);
    CoGuard shown = m_port.shown();
    shown.watch(this);
    QString label = newText;
    // The message still holds its text from before the edit. A media message that had none gets
    // its media label in front: "[Photo]" and " cat " give "[Photo] cat".
    if (!message.mediaKind().isEmpty() && message.text().trimmed().isEmpty()) {
        const QString trimmed = newText.trimmed();
        label = trimmed.isEmpty() ? message.mediaLabel() : message.mediaLabel() + QLatin1Char(' ') + trimmed;
    }
    if (label.size() > kQueuePinLabelMax)
        label = label.left(kQueuePinLabelMax);
    const QString myName = m_port.myName().trimmed();
    const QString editor = myName.isEmpty() ? L("有人") : myName;
    // Only an edit of the latest pin is noted here and announced below; an older pin just has its
    // label renewed.
    if (latest && shown) {
        notePinEdit(thread->key(), message.clientMsgID());
        emit changed({thread->key()});
    }
    const QString notice = storeL(QStringLiteral("%s 修改了置顶消息「%s」"), editor, label);
    SocialBook &people = m_account.people();
    if (thread->isGroup) {
        std::shared_ptr<const GroupRoom> group;
        for (const std::shared_ptr<const GroupRoom> &g : people.groups()) {
            if (g && g->groupID == thread->id)
                group = g;
        }
        // Only a moderator or the owner goes on; for other members neither the pins nor the notice
        // are sent.
        if (!group || !(people.moderates(group->groupID) || group->ownerUserID == m_account.session().userID))
            co_return;
        // The held group is shared and const, so the pins are changed on a copy; the save is given
        // both.
        GroupRoom edited = *group;
        for (GroupPin &p : edited.settings.pins) {
            if (p.id == message.clientMsgID())
                p = GroupPin{p.id, label, p.name, p.seq};
        }
        if (SocialApi *social = m_account.social().get()) {
            try {
                // A failed save is dropped: the edit itself is already sent, and the notice still
                // follows.
                co_await social->saveGroupPrefs(*group, edited);
            } catch (const ChatApiException &) {
            }
        }
        if (!alive)
            co_return;
        if (latest && m_port.groupNotice)
            co_await m_port.groupNotice(thread->id, notice);
        co_return;
    }
    // The message's own name and sequence are a fallback; those of the existing pin replace them,
    // so that only the label changes.
    QString name = m_port.nameOf(message.sendID(), message.senderName());
    int64_t seq = message.seq();
    for (const std::shared_ptr<const GroupPin> &p : std::as_const(thread->pins)) {
        if (p && p->id == message.clientMsgID()) {
            name = p->name;
            seq = p->seq;
        }
    }
    if (m_port.directPin)
        co_await m_port.directPin(thread, message.clientMsgID(), name, false, label, true, seq);
    if (!alive || !latest)
        co_return;
    ImGateway *gateway = m_account.gateway().get();
    if (!gateway)
        co_return;
    try {
        const TextMessage sent = queueServiceRecord(*gateway, *thread, notice, QStringLiteral("notice"));
        co_await gateway->sendText(sent);
        // The notice has gone out either way; it is added to the thread only while the guard
        // holds.
        if (shown) {
            m_port.stage(sent);
            emit changed({thread->key()});
            m_account.threads().saveSoon();
        }
    } catch (const GatewayException &) {
    }
}

} // namespace mv
