// The message actions over the account's session: deleting, clearing and wiping, group
// notice lines, pins, reactions, forwarding, member moderation and reports.

#include "home/message_actions.h"
#include "home/home_page_state.h"

#include "chat/dust_relay.h"
#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/day_label.h"
#include "core/detached.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "home/channel_flow.h"
#include "home/forward_picker.h"
#include "home/home_areas.h"
#include "home/home_rules.h"
#include "ui/kit/mute_countdown.h"
#include "home/message_actions_rules.h"
#include "services/cards.h"
#include "services/group_invite.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "services/report_api.h"
#include "services/social_api.h"
#include "bridge/file_exchange.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/message_stage.h"
#include "ui/kit/report_dialog.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QWidget>

#include <algorithm>

namespace mv {

// The port is the set of questions and dialogs the actions need; here it is filled with the real
// ones. The lambdas look up context() or m_home when they run, not now, so a dialog gets the
// screen that exists at that moment. setPort() can later replace single entries.
MessageActions::MessageActions(HomePageState &home) : m_home(home)
{
    m_port.menu = [this](QList<QWidget *> entries, MessagePeek peek, QWidget *header) {
        return showMessageMenuAny(context(), std::move(entries), std::move(peek), header);
    };
    m_port.askDelete = [this](QString question, std::optional<QString> both, std::optional<QString> senders) {
        return askDeleteMessages(context(), std::move(question), std::move(both), std::move(senders));
    };
    m_port.confirm = [this](QString title, QString body, QString action, bool danger) {
        return m_home.confirm(std::move(title), std::move(body), std::move(action), danger);
    };
    m_port.confirmTwice = [this](QString title, QString body, QString action) {
        return confirmTwice(context(), std::move(title), std::move(body), std::move(action));
    };
    m_port.reportReason = [this](QString title) { return showReportDialog(context(), std::move(title)); };
    m_port.readers = [this](QList<ReaderEntry> readers, int limit) {
        return showReadersDialog(context(), std::move(readers), limit);
    };
    m_port.copyText = [](QString text) {
        if (QClipboard *clip = QGuiApplication::clipboard())
            clip->setText(text);
    };
    m_port.muteSeconds = [this](QRectF anchor) { return pickMuteSeconds(context(), anchor); };
    // The save is started on its own and not awaited, so the caller goes on at once and gets no
    // result back from it.
    m_port.saveAlbum = [this](QList<TextMessage> album) { startDetached(m_home.media().saveAlbum(std::move(album))); };
    // The port's order of arguments differs from pickForwardTargets(): it takes note, preview,
    // action, max, targets, title, and they are handed on as targets, title, preview, note,
    // action, max. Four of them are plain QString, so a mix-up here would still compile and show
    // the texts in the wrong places.
    m_port.pickTargets = [this](QString note, QString preview, QString action, int max, QList<ForwardTarget> targets,
                                QString title) {
        return pickForwardTargets(context(), std::move(targets), std::move(title), std::move(preview),
                                  std::move(note), std::move(action), max);
    };
}

MessageActions::~MessageActions() = default;

namespace {

// A member the caller set replaces the one held.
template <typename F> void takeSet(F &held, const F &given)
{
    if (given)
        held = given;
}

} // namespace

// Members left empty in the given port keep what is held, so calls add up: setting menu in one
// call and confirm in the next leaves both replaced. It also means that an entry cannot be emptied
// this way.
void MessageActions::setPort(const Port &port)
{
    takeSet(m_port.menu, port.menu);
    takeSet(m_port.askDelete, port.askDelete);
    takeSet(m_port.confirm, port.confirm);
    takeSet(m_port.confirmTwice, port.confirmTwice);
    takeSet(m_port.muteSeconds, port.muteSeconds);
    takeSet(m_port.reportReason, port.reportReason);
    takeSet(m_port.pickTargets, port.pickTargets);
    takeSet(m_port.readers, port.readers);
    takeSet(m_port.saveAlbum, port.saveAlbum);
    takeSet(m_port.copyText, port.copyText);
}

// The cast gives null when there is no screen or the object is not a QWidget, and the dialogs are
// then called with a null context.
QWidget *MessageActions::context() const { return qobject_cast<QWidget *>(m_home.widget().screen.data()); }

QString MessageActions::senderName(const TextMessage &message) const
{
    return m_home.rules().publicName(message.sendID(), message.senderName());
}

namespace {

// The notice menu's single entry.
QList<QWidget *> noticeEntries()
{
    // The value "delete" is what noticeMenu() compares the answer with, so the two must change
    // together. Only the label beside it is translated.
    return {JbMenuAction::returning(JbIcon::Trash, L(QStringLiteral("删除")), QStringLiteral("delete"), true)};
}

} // namespace

// ---- Rules the menu needs ----

bool MessageActions::canClearGroup(const Thread &thread) const
{
    // The owner may clear whatever the policy says. Anyone else needs both: the group's
    // clearPolicy set to "admin" and a moderator's role, so a moderator under another policy gets
    // false. A group whose room is not held here gives false as well. Besides clearing, the answer
    // decides in deleteMessages() whether other members' messages may be deleted.
    if (!thread.isGroup)
        return false;
    const std::shared_ptr<const GroupRoom> group = m_home.account().people().groupOf(thread.id);
    if (!group)
        return false;
    if (group->ownerUserID == m_home.myID())
        return true;
    return group->settings.clearPolicy == QLatin1String("admin") && m_home.account().people().moderates(thread.id);
}

bool MessageActions::lockedCard(const TextMessage &message) const
{
    // An invite whose text does not parse as a GroupCard counts as locked, just like one that is
    // not open. For other messages it is the other way round: a card that is no channel card gives
    // false at the end. A channel card is locked when it is private or has no code, so a public
    // channel with an empty code is locked too.
    if (isGroupInvite(message)) {
        const std::optional<GroupCard> card = GroupCard::from(message.text());
        return !(card && card->open());
    }
    if (message.isService() || message.isMedia())
        return false;
    const std::optional<ChannelCard> channel = ChannelCard::from(message.card());
    return channel && (!channel->isPublic || channel->code.isEmpty());
}

QString MessageActions::copyTextOf(const TextMessage &message) const
{
    // An empty result means there is nothing to copy. An invite's text() is the card's own
    // payload, the same string GroupCard::from() reads, so it is not handed out raw: a public
    // group with a code gives copyText(), and the others give nothing.
    if (isGroupInvite(message)) {
        const std::optional<GroupCard> card = GroupCard::from(message.text());
        return card && card->isPublic && !card->code.isEmpty() ? card->copyText() : QString();
    }
    if (!message.isService() && !message.isMedia()) {
        if (const std::optional<ChannelCard> channel = ChannelCard::from(message.card()))
            return channel->isPublic && !channel->code.isEmpty() ? channel->fallback() : QString();
    }
    if (!message.card().isEmpty() && !ChannelCard::from(message.card()) && !GroupCard::from(message.card()))
        return {}; // a sticker card has nothing to copy
    return message.text();
}

TextMessage MessageActions::tileOf(const TextMessage &message) const
{
    if (message.mediaAlbumID().isEmpty())
        return message;
    // The pressed tile may be left from an earlier press, so it stands in for the message only
    // when both carry the same album ID. Otherwise the message itself is used.
    if (m_pressedTile && m_pressedTile->mediaAlbumID() == message.mediaAlbumID())
        return *m_pressedTile;
    return message;
}

QString MessageActions::when(int64_t time) const
{
    // A time below 1 counts as unset and gives an empty string rather than a date in 1970. When
    // dayLabel() has no label for the day, the clock stands alone without a leading space.
    if (time < 1)
        return {};
    const QString day = dayLabel(time);
    const QString clock = m_home.clock(time);
    return day.isEmpty() ? clock : day + QLatin1Char(' ') + clock;
}

// ---- Service messages ----

QCoro::Task<TextMessage> MessageActions::sendService(Thread thread, QString kind, QString text)
{
    // A missing gateway is thrown as the same GatewayException a failed send gives, so callers
    // need one handler for both. The message is sent but not put into the thread: callers stage
    // the returned record themselves once they know the screen is still there.
    const std::shared_ptr<ImGateway> gateway = m_home.gateway();
    if (!gateway)
        throw GatewayException(L(QStringLiteral("发送失败")));
    // Exactly one of the two addresses is filled. For a group "g1" the receiver is empty and the
    // group ID is "g1"; for a direct chat with "u1" the receiver is "u1" and the group ID is
    // empty.
    const TextMessage record(gateway->newMessageID(), m_home.myID(), thread.isGroup ? QString() : thread.id, text,
                             nowMs(), thread.isGroup ? thread.id : QString(), {.serviceKind = kind});
    const SendAck ack = co_await gateway->sendText(record);
    // The acknowledged time replaces the local clock's when there is one, so the row staged here
    // carries the time from the service. An answer of 0 keeps the local time.
    co_return ack.sendTime > 0 ? record.copyWith({.sendTime = ack.sendTime}) : record;
}

// ---- Deleting ----

QCoro::Task<> MessageActions::deleteSelected()
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    // The choice is collected by walking the thread, not the selection, so the messages come in
    // the thread's order and a selected ID the thread no longer holds drops out. An empty result
    // is left to deleteMessages(), which then does nothing.
    QList<TextMessage> chosen;
    for (const TextMessage &m : std::as_const(thread->messages))
        if (m_home.screen().selection.contains(m.clientMsgID()))
            chosen << m;
    co_await deleteMessages(chosen);
}

// Works in stages: ask, play the dust effect, revoke one by one, remove the rest for me in one
// request, then tell the others what to hide. The thread is taken once at the start, so switching
// chats while a request runs does not turn the deletion on another chat. A refused request does
// not stop the stages after it; the first refusal is kept and shown at the end.
QCoro::Task<> MessageActions::deleteMessages(QList<TextMessage> messages)
{
    const ThreadPtr thread = m_home.active();
    if (!thread || messages.isEmpty())
        co_return;
    if (isChannelThread(*thread)) {
        // The channel's own question (published posts only) is asked there.
        co_await m_home.areas().channels().deletePosts(thread, messages);
        co_return;
    }
    // Taken before the first question is awaited: while a dialog or request is open the screen may
    // go away, and the tests after the awaits need a guard that began while it was there.
    CoGuard alive = m_home.mountedGuard();
    const QString me = m_home.myID();
    const bool group = thread->isGroup;
    const bool saved = !group && m_home.rules().isSavedThread(*thread);
    const bool mayClear = group && canClearGroup(*thread);
    std::optional<QString> first;
    if (!group && !saved)
        first = L(QStringLiteral("同时删除对方的消息"));
    else if (mayClear)
        first = L(QStringLiteral("为所有人删除"));
    // Without the right to clear, other people's messages drop out before the question, so its
    // wording fits what is left: of five chosen with one of my own, it asks about a single
    // message. The toast appears only when nothing remains.
    if (group && !mayClear) {
        messages.removeIf([&](const TextMessage &m) { return m.sendID() != me; });
        if (messages.isEmpty()) {
            m_home.toast(L(QStringLiteral("只能删除自己的消息")));
            co_return;
        }
    }
    // Worked out once and used twice: its size picks the wording of the second checkbox, and the
    // same list later widens the deletion, so what is removed matches the people the question was
    // about.
    const QStringList senders = deleteSenders(messages);
    std::optional<QString> memberOption;
    if (mayClear && !senders.isEmpty())
        memberOption = senders.size() == 1 ? L(QStringLiteral("同时删除此人在本群的全部消息"))
                                           : L(QStringLiteral("同时删除这些人在本群的全部消息"));
    const QString question =
        messages.size() == 1 ? L(QStringLiteral("是否删除这条消息？")) : L(QStringLiteral("是否删除所选消息？"));
    const std::optional<DeleteMessagesChoice> choice = co_await m_port.askDelete(question, first, memberOption);
    if (!alive || !choice)
        co_return;
    // The tick counts only if the box was offered. The widening reads thread->messages after the
    // dialog has closed, so messages that arrived while it was open are included; it looks only
    // among the messages the thread holds here.
    if (choice->senders && memberOption)
        messages = messagesOfSenders(thread->messages, senders);
    // Checked after the dialog, not before, since another deletion may have started while the
    // question was open. Messages already being deleted are skipped, so they are not revoked
    // twice; if that leaves none, the call ends quietly.
    messages.removeIf([&](const TextMessage &m) { return m_deleting.contains(m.clientMsgID()); });
    if (messages.isEmpty())
        co_return;
    QStringList ids;
    for (const TextMessage &m : std::as_const(messages))
        ids << m.clientMsgID();
    // The IDs are marked before the next await, so a second call that gets this far during the
    // effect or the requests finds them and leaves them out.
    for (const QString &id : std::as_const(ids))
        m_deleting.insert(id);
    // Whatever happens below, the IDs leave the guard at the end.
    const auto release = std::shared_ptr<void>(nullptr, [this, ids, guard = CoGuard(m_home.mountedGuard())](void *) {
        for (const QString &id : ids)
            m_deleting.remove(id);
    });
    // A message with no seq yet that has not failed is kept out of the effect: its step may turn
    // out to be StillSending, and then its row stays on the screen.
    QStringList dusted;
    for (const TextMessage &m : std::as_const(messages))
        if (m.seq() >= 1 || m.localStatus() == QLatin1String("failed"))
            dusted << m.clientMsgID();
    // The effect is awaited before any row is dropped, since it needs the rows still in place.
    // Without a relay the deletion goes straight on.
    if (!dusted.isEmpty()) {
        if (const std::shared_ptr<DustRelay> relay = m_home.dustRelay())
            co_await relay->play(dusted);
        if (!alive)
            co_return;
    }
    // The answer to the first checkbox is honoured only if that box was offered, so a dialog that
    // returns both set cannot widen a deletion in the saved chat or for an ordinary member.
    const bool forOthers = choice->both && first.has_value();
    const QString conversation = m_home.account().threads().conversationOf(*thread);
    QStringList hideIDs;
    QList<int64_t> hideSeqList;
    std::optional<QString> firstError;
    // Revokes go one by one; what is removed for me goes in one request, so that the
    // rows leave together.
    QList<TextMessage> forMe;
    for (const TextMessage &m : std::as_const(messages)) {
        // deleteStepFor() decides for each message on its own, so one selection can mix all
        // outcomes. StillSending leaves the row alone, DropLocal removes it here without a
        // request, Revoke goes to the service at once, and whatever is left is gathered for the
        // single request below.
        const DeleteStep step = deleteStepFor(m, me, group, mayClear, forOthers);
        if (step == DeleteStep::StillSending) {
            m_home.toast(L(QStringLiteral("有消息还在同步，稍后再删")));
            continue;
        }
        if (step == DeleteStep::DropLocal) {
            m_home.setRowsState({thread->key()}, [&] {
                thread->messages.removeIf([&](const TextMessage &o) { return o.clientMsgID() == m.clientMsgID(); });
            });
            continue;
        }
        if (step != DeleteStep::Revoke) {
            forMe << m;
            // hideIDs and hideSeqList are filled side by side, so the same index names the same
            // message in both. Add to or clear them only together.
            if (step == DeleteStep::DeleteAndHide) {
                hideIDs << m.clientMsgID();
                hideSeqList << m.seq();
            }
            continue;
        }
        try {
            const std::shared_ptr<SocialApi> social = m_home.social();
            if (!social)
                co_return;
            // The row is dropped right after its own revoke succeeds. If the third of five is
            // refused, the first two are already gone, the third stays, and the loop goes on with
            // the fourth.
            co_await social->revokeMine(conversation, m.seq());
            if (!alive)
                co_return;
            const QString id = m.clientMsgID();
            m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().drop(id); });
        } catch (const ChatApiException &e) {
            if (!alive)
                co_return;
            if (!firstError)
                firstError = e.message;
        }
    }
    if (!forMe.isEmpty()) {
        try {
            const std::shared_ptr<SocialApi> social = m_home.social();
            if (!social)
                co_return;
            // One request carries all the numbers, so it succeeds or fails as a whole, and the
            // rows are dropped in a single update after it has succeeded.
            QList<int64_t> seqs;
            for (const TextMessage &m : std::as_const(forMe))
                seqs << m.seq();
            co_await social->deleteForMe(conversation, seqs);
            if (!alive)
                co_return;
            m_home.setRowsState({thread->key()}, [&] {
                for (const TextMessage &m : std::as_const(forMe))
                    m_home.account().threads().drop(m.clientMsgID());
            });
        } catch (const ChatApiException &e) {
            if (!alive)
                co_return;
            // Nothing was removed: the other side is not told to hide anything either.
            hideIDs.clear();
            hideSeqList.clear();
            if (!firstError)
                firstError = e.message;
        }
    }
    if (!hideIDs.isEmpty()) {
        try {
            const QString kind = QStringLiteral("hide");
            const QString body = hideBody(hideIDs, hideSeqList);
            const TextMessage sent = co_await sendService(*thread, kind, body);
            if (!alive)
                co_return;
            m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().stage(sent, false); });
        } catch (const GatewayException &e) {
            // What was deleted stays deleted; the selection stays for another try.
            if (alive)
                m_home.toast(m_home.rules().blockedText(e.message));
            co_return;
        }
    }
    // Reached after refused requests too, so the selection is cleared even when some messages
    // stayed. The first refusal is shown last, once the screen has settled.
    m_home.changeScreen([](HomeScreenModel &screen) { screen.selection.clear(); });
    m_home.remember();
    if (firstError)
        m_home.toast(*firstError);
}

// Only asks; eraseHistory() does the work and does not ask again or test the right to clear a
// group. Clearing a group or a direct chat also takes the messages from other people and is
// confirmed twice, while the saved chat touches only my own and is confirmed once.
QCoro::Task<> MessageActions::historyChoices(ThreadPtr thread)
{
    if (!thread)
        co_return;
    CoGuard alive = m_home.mountedGuard();
    bool yes = false;
    if (thread->isGroup) {
        if (!canClearGroup(*thread)) {
            m_home.toast(L(QStringLiteral("只有群主和有权限的管理员可以清理")));
            co_return;
        }
        const QString title = L(QStringLiteral("全部清理"));
        const QString body = L(QStringLiteral("群里的消息会全部清掉。"));
        yes = co_await m_port.confirmTwice(title, body, title);
    } else if (m_home.rules().isSavedThread(*thread)) {
        const QString title = L(QStringLiteral("是否清空聊天记录"));
        const QString body = L(QStringLiteral("收藏夹里的消息会全部清掉。"));
        const QString action = L(QStringLiteral("确认"));
        yes = co_await m_port.confirm(title, body, action, true);
    } else {
        const QString title = L(QStringLiteral("删除聊天记录"));
        const QString body = L(QStringLiteral("你和对方两边的全部聊天记录都会删除。"));
        const QString action = L(QStringLiteral("删除"));
        yes = co_await m_port.confirmTwice(title, body, action);
    }
    if (!alive || !yes)
        co_return;
    co_await eraseHistory(thread);
}

QCoro::Task<> MessageActions::eraseHistory(ThreadPtr thread)
{
    if (!thread)
        co_return;
    CoGuard alive = m_home.mountedGuard();
    // The effect is played only when this thread is the open one; for any other, its rows are not
    // on the screen and there is nothing to wait for.
    if (m_home.screen().activeKey.value_or(QString()) == thread->key()) {
        QStringList ids;
        for (const TextMessage &m : std::as_const(thread->messages))
            ids << m.clientMsgID();
        if (const std::shared_ptr<DustRelay> relay = m_home.dustRelay(); relay && !ids.isEmpty())
            co_await relay->play(ids);
        if (!alive)
            co_return;
    }
    const bool saved = !thread->isGroup && m_home.rules().isSavedThread(*thread);
    // In a direct chat the wipe line goes out before the clear, so the other side is told as well.
    // A refusal is shown but does not stop my own clear below.
    if (!thread->isGroup && !saved) {
        const std::optional<QString> refused = co_await sendWipe(thread);
        if (!alive)
            co_return;
        if (refused)
            m_home.toast(*refused);
    }
    try {
        const std::shared_ptr<SocialApi> social = m_home.social();
        if (!social)
            co_return;
        // In a group the clear reaches every member (the server checks the clear policy).
        co_await social->clearConversation(m_home.account().threads().conversationOf(*thread), thread->isGroup);
        if (!alive)
            co_return;
        // The wipe line that sendWipe() has just staged must survive this removal, so lines of
        // that kind are kept. The unread count is synced afterwards, when the thread holds only
        // what remains.
        m_home.setRowsState({thread->key()}, [&] {
            thread->messages.removeIf([](const TextMessage &m) { return m.serviceKind() != QLatin1String("wipe"); });
            m_home.syncUnread(*thread);
        });
        m_home.remember();
        // The notice comes after the removal on purpose: postNotice() stages a line of kind
        // "notice", which the removal above would sweep away if it were already there.
        if (thread->isGroup) {
            const QString nick = m_home.rules().myNickname().trimmed();
            // The filler goes out as its source text and is translated where it is shown.
            const QString who = nick.isEmpty() ? QStringLiteral("群主") : nick;
            const QString line = storeL(QStringLiteral("%s 清空了聊天记录"), who);
            co_await postNotice(thread->id, line);
            if (!alive)
                co_return;
            // The clear went to every member, so the pinned messages are gone for all of
            // them: the group's pins go too, or everyone keeps a bar of pins to nothing.
            const std::shared_ptr<const GroupRoom> group = m_home.account().people().groupOf(thread->id);
            // The room is looked up after the notice was awaited, so the edit starts from the pins
            // held now. The held room is const and shared: a copy is edited, both are handed to
            // the service, and the reload then brings the held one up to date.
            if (group && !group->settings.pins.isEmpty()) {
                GroupRoom edited = *group;
                edited.settings.pins.clear();
                co_await social->saveGroupPrefs(*group, edited);
                if (alive)
                    co_await m_home.reloads().reload(true);
            }
        }
    } catch (const ChatApiException &e) {
        if (alive)
            m_home.toast(e.message);
    }
}

// Gives nothing on success and the text of the refusal otherwise, and shows no toast itself,
// because the callers differ: eraseHistory() shows every refusal, while wipeDirectChat() keeps one
// of them silent. The thread must not be null; both callers check it first.
QCoro::Task<std::optional<QString>> MessageActions::sendWipe(ThreadPtr thread)
{
    CoGuard alive = m_home.mountedGuard();
    try {
        // Sent as its source text: the peer translates it when shown.
        const QString kind = QStringLiteral("wipe");
        const QString body = storeL(QStringLiteral("清空了聊天记录"));
        const TextMessage sent = co_await sendService(*thread, kind, body);
        if (alive)
            m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().stage(sent, false); });
        co_return std::nullopt;
    } catch (const GatewayException &e) {
        co_return m_home.rules().blockedText(e.message);
    }
}

QCoro::Task<> MessageActions::wipeDirectChat(ThreadPtr thread)
{
    // Unlike eraseHistory() this also takes the chat out of sight, and it is for direct chats
    // only. A ChatApiException from the clear is not caught here: it reaches whoever awaits this
    // call, and the thread then keeps its messages and stays visible.
    if (!thread || thread->isGroup)
        co_return;
    CoGuard alive = m_home.mountedGuard();
    // The refusal is compared below with the translated wording, so the silence holds only while
    // blockedText() returns exactly that text. If one of the two is reworded, the toast appears.
    const std::optional<QString> refused = co_await sendWipe(thread);
    if (!alive)
        co_return;
    // Silent when the peer blocked me; the clear goes on either way.
    if (refused && *refused != L(QStringLiteral("你已经被对方拉黑")))
        m_home.toast(*refused);
    const std::shared_ptr<SocialApi> social = m_home.social();
    if (!social)
        co_return;
    co_await social->clearConversation(m_home.account().threads().conversationOf(*thread));
    if (!alive)
        co_return;
    // Emptying, hiding and closing happen in one screen change, so no state in between is shown.
    // The chat pane is closed only if it shows this very thread; another chat opened in the
    // meantime stays open.
    const QString key = thread->key();
    m_home.changeScreen([&](HomeScreenModel &screen) {
        // The wipe line stays: it keeps older copies out when they are pulled again.
        thread->messages.removeIf([](const TextMessage &m) { return m.serviceKind() != QLatin1String("wipe"); });
        thread->hidden = true;
        thread->dismissedAt = nowMs();
        if (screen.activeKey.value_or(QString()) == key) {
            screen.activeKey.reset();
            screen.chatOpen = false;
        }
    });
    m_home.remember();
}

QCoro::Task<> MessageActions::postNotice(QString groupID, QString text)
{
    // The thread is looked up by the group's ID instead of taken from the open chat, so the line
    // lands in the right group even if the user has moved on. A failed send is shown and swallowed
    // here: the clear or pin it reports has already succeeded, and the caller carries on with its
    // remaining steps.
    CoGuard alive = m_home.mountedGuard();
    const ThreadPtr thread = m_home.account().threads().ensure(groupID, true, groupID);
    try {
        const QString kind = QStringLiteral("notice");
        const TextMessage sent = co_await sendService(*thread, kind, text);
        if (!alive)
            co_return;
        m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().stage(sent, false); });
        m_home.remember();
    } catch (const GatewayException &e) {
        if (alive)
            m_home.toast(e.message);
    }
}

QCoro::Task<> MessageActions::noticeMenu(TextMessage message, MessagePeek peek)
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    // In a group the menu opens only for those who may clear it; for anyone else the press does
    // nothing. Outside a group there is no such limit.
    if (thread->isGroup && !canClearGroup(*thread))
        co_return;
    CoGuard alive = m_home.mountedGuard();
    const QList<QWidget *> rows = noticeEntries();
    const std::optional<std::any> answer = co_await m_port.menu(rows, peek, nullptr);
    // A closed menu gives no answer, and an answer that is not a string becomes an empty one, so
    // anything but "delete" ends here.
    if (!alive || !answer || menuValueAs<QString>(answer).value_or(QString()) != QLatin1String("delete"))
        co_return;
    // A group's notice vanishes for everyone, so it has its own question and goes to
    // deleteNotice(). Elsewhere deleteMessages() asks its usual question, which is why none is put
    // here.
    if (thread->isGroup) {
        const QString title = L(QStringLiteral("删除这条提示？"));
        const QString body = L(QStringLiteral("群里的人都会看不到这条提示。"));
        const QString action = L(QStringLiteral("删除"));
        const bool yes = co_await m_port.confirm(title, body, action, true);
        if (alive && yes)
            co_await deleteNotice(thread, message);
        co_return;
    }
    {
        const QList<TextMessage> one{message};
        co_await deleteMessages(one);
    }
}

QCoro::Task<> MessageActions::deleteNotice(ThreadPtr thread, TextMessage message)
{
    if (!thread)
        co_return;
    CoGuard alive = m_home.mountedGuard();
    const bool mine = message.sendID() == m_home.myID();
    try {
        // A notice with no seq is just dropped from the thread, with no request and no hide line.
        // My own is revoked. Someone else's, say with seq 42, is removed for me by that number,
        // its row is dropped, and a hide line with its ID and 42 goes to the group.
        if (message.seq() >= 1) {
            const std::shared_ptr<SocialApi> social = m_home.social();
            if (!social)
                co_return;
            const QString conversation = m_home.account().threads().conversationOf(*thread);
            if (mine)
                co_await social->revokeMine(conversation, message.seq());
            else
            {
                const QList<int64_t> seqs{message.seq()};
                co_await social->deleteForMe(conversation, seqs);
            }
        }
        if (!alive)
            co_return;
        const QString id = message.clientMsgID();
        m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().drop(id); });
        // Sent only after the removal went through, since a refused request throws past this
        // point. A revoked notice of my own needs no hide line.
        if (message.seq() >= 1 && !mine) {
            const QString kind = QStringLiteral("hide");
            const QString body = hideBody({message.clientMsgID()}, {message.seq()});
            const TextMessage sent = co_await sendService(*thread, kind, body);
            if (!alive)
                co_return;
            m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().stage(sent, false); });
        }
        m_home.remember();
    } catch (const ChatApiException &e) {
        if (alive)
            m_home.toast(e.message);
    } catch (const GatewayException &e) {
        if (alive)
            m_home.toast(m_home.rules().blockedText(e.message));
    }
}

// ---- Pins ----

bool MessageActions::isPinned(const Thread &thread, const QString &messageID) const
{
    // Without this test a message that has no ID would match a pin that has none either. A group's
    // pins come from its shared settings; a direct chat's are kept on the thread, where an entry
    // may be null and is skipped.
    if (messageID.isEmpty())
        return false;
    if (thread.isGroup) {
        for (const auto &g : m_home.account().people().groups())
            if (g && g->groupID == thread.id)
                for (const GroupPin &p : g->settings.pins)
                    if (p.id == messageID)
                        return true;
        return false;
    }
    return std::any_of(thread.pins.cbegin(), thread.pins.cend(),
                       [&](const std::shared_ptr<const GroupPin> &p) { return p && p->id == messageID; });
}

QCoro::Task<> MessageActions::pinMessage(TextMessage message)
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    // Groups and direct chats pin in different ways. A group's pin is saved in its settings,
    // announced with a notice and read back by a reload. In a direct chat nothing is saved: the
    // pin travels as a service message, and sendDirectPin() does the rest.
    CoGuard alive = m_home.mountedGuard();
    const QString preview = pinPreview(message);
    const QString name = senderName(message);
    if (thread->isGroup) {
        const std::shared_ptr<const GroupRoom> group = m_home.account().people().groupOf(thread->id);
        if (!group) {
            m_home.toast(L(QStringLiteral("群信息还在同步")));
            co_return;
        }
        if (isPinned(*thread, message.clientMsgID())) {
            m_home.toast(L(QStringLiteral("这条已经置顶了")));
            co_return;
        }
        // Tested before adding, so a group already at the limit refuses the next pin. The toast
        // names the number 20 in its text, so it must change along with kPinLimit.
        if (group->settings.pins.size() >= kPinLimit) {
            m_home.toast(L(QStringLiteral("最多同时置顶 20 条")));
            co_return;
        }
        QList<GroupPin> pins = group->settings.pins;
        // The new pin is appended and the list then put in chat order, so pinning an old message
        // does not leave it last in the bar.
        pins << GroupPin{message.clientMsgID(), preview, name, message.seq()};
        GroupRoom edited = *group;
        edited.settings.pins = pinsInChatOrder(pins, thread->messages);
        try {
            const std::shared_ptr<SocialApi> social = m_home.social();
            if (!social)
                co_return;
            // Saved before the notice, so a refusal throws past it and the group is not told of a
            // pin that was not made.
            co_await social->saveGroupPrefs(*group, edited);
            if (!alive)
                co_return;
            const QString nick = m_home.rules().myNickname().trimmed();
            const QString who = nick.isEmpty() ? QStringLiteral("有人") : nick;
            const QString line = storeL(QStringLiteral("%s 置顶了「%s」"), who, preview);
            co_await postNotice(thread->id, line);
            if (!alive)
                co_return;
            // The new pin exists so far only in the edited copy. The reload brings it into the
            // held room, which isPinned() reads, and the success toast waits for that.
            co_await m_home.reloads().reload(true);
            if (alive)
                m_home.toast(L(QStringLiteral("已置顶到群里")));
        } catch (const ChatApiException &e) {
            if (alive)
                m_home.toast(e.message);
        }
        co_return;
    }
    if (isPinned(*thread, message.clientMsgID())) {
        m_home.toast(L(QStringLiteral("这条已经置顶了")));
        co_return;
    }
    if (thread->pins.size() >= kPinLimit) {
        m_home.toast(L(QStringLiteral("最多同时置顶 20 条")));
        co_return;
    }
    co_await sendDirectPin(thread, message.clientMsgID(), name, false, preview, false, message.seq());
}

QCoro::Task<> MessageActions::sendDirectPin(ThreadPtr thread, QString messageID, QString name, bool remove,
                                            QString text, bool quiet, int64_t seq)
{
    // Serves pinning and unpinning alike: the remove flag travels in the body and picks the toast.
    // thread->pins is not edited here; the sent line is only staged in the thread. With quiet set,
    // neither success nor refusal is shown.
    if (!thread)
        co_return;
    CoGuard alive = m_home.mountedGuard();
    try {
        const QString kind = QStringLiteral("pin");
        const QString body = pinBody(messageID, text, name, remove, seq);
        const TextMessage sent = co_await sendService(*thread, kind, body);
        if (!alive)
            co_return;
        m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().stage(sent, false); });
        m_home.remember();
        if (!quiet)
            m_home.toast(remove ? L(QStringLiteral("已取消置顶")) : L(QStringLiteral("已置顶")));
    } catch (const GatewayException &e) {
        if (alive && !quiet)
            m_home.toast(m_home.rules().blockedText(e.message));
    }
}

QCoro::Task<> MessageActions::unpin(GroupPin pin)
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    // For a channel the given pin is not looked at: its pin is taken off by passing 0 in place of
    // a post.
    if (isChannelThread(*thread)) {
        co_await m_home.areas().channels().pin(thread, 0);
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    if (thread->isGroup) {
        const std::shared_ptr<const GroupRoom> group = m_home.account().people().groupOf(thread->id);
        if (!group)
            co_return;
        GroupRoom edited = *group;
        // Matched by ID alone; if the pin has gone in the meantime, the list is saved as it is.
        // Unlike pinning, taking a pin off posts no notice to the group.
        edited.settings.pins.removeIf([&](const GroupPin &p) { return p.id == pin.id; });
        try {
            const std::shared_ptr<SocialApi> social = m_home.social();
            if (!social)
                co_return;
            co_await social->saveGroupPrefs(*group, edited);
            if (alive)
                co_await m_home.reloads().reload(true);
        } catch (const ChatApiException &e) {
            if (alive)
                m_home.toast(e.message);
        }
        co_return;
    }
    co_await sendDirectPin(thread, pin.id, pin.name, true, pin.text, false, 0);
}

QCoro::Task<> MessageActions::openPinned(GroupPin pin)
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    if (isChannelThread(*thread)) {
        // A loaded pinned post is jumped to; paging a channel's older posts to find one
        // is not built yet.
        if (std::any_of(thread->messages.cbegin(), thread->messages.cend(),
                        [&](const TextMessage &m) { return m.clientMsgID() == pin.id; }))
            m_home.jumpTo(pin.id);
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    const auto holds = [&] {
        return std::any_of(thread->messages.cbegin(), thread->messages.cend(),
                           [&](const TextMessage &m) { return m.clientMsgID() == pin.id; });
    };
    // A message already loaded is jumped to without a request. Otherwise the messages around it
    // are fetched and merged first, because the jump needs its row in the thread.
    if (holds()) {
        m_home.jumpTo(pin.id);
        co_return;
    }
    try {
        const std::shared_ptr<SocialApi> social = m_home.social();
        if (!social)
            co_return;
        const QList<TextMessage> around =
            co_await social->messagesAround(m_home.account().threads().conversationOf(*thread), pin.id, pin.seq);
        if (!alive)
            co_return;
        // The answer may hold neighbours without the pinned message itself, so the ID is looked
        // for instead of testing for an empty list. Only an answer without it hides the pin; a
        // failed request goes to the handler below and leaves the pin where it was.
        const bool found = std::any_of(around.cbegin(), around.cend(),
                                       [&](const TextMessage &m) { return m.clientMsgID() == pin.id; });
        if (found) {
            m_home.setRowsState({thread->key()}, [&] { ThreadBook::mergeMessages(thread, around); });
            m_home.remember();
            m_home.jumpTo(pin.id);
            co_return;
        }
        m_home.toast(L(QStringLiteral("这条内容不在当前记录里")));
        // The message may only be gone for me (deleted here, expired): the pin is taken
        // off this device's bar, never off everyone's.
        m_home.account().threads().hidePin(thread->key(), pin.id);
        m_home.setState();
        m_home.remember();
    } catch (const ChatApiException &e) {
        if (alive)
            m_home.toast(e.message);
    }
}

// ---- Reactions ----

bool MessageActions::reactionsOpen(const QString &groupID) const
{
    // An empty ID stands for a chat that is not a group, where reactions are open. A group whose
    // room is not held yet counts as open too, so the ban takes effect only once its settings are
    // known.
    if (groupID.isEmpty())
        return true;
    const std::shared_ptr<const GroupRoom> group = m_home.account().people().groupOf(groupID);
    return !group || group->settings.allowReactions;
}

QCoro::Task<> MessageActions::toggleReaction(TextMessage message, QString emoji)
{
    const ThreadPtr thread = m_home.active();
    if (!thread || message.clientMsgID().isEmpty() || emoji.isEmpty())
        co_return;
    if (isChannelThread(*thread)) {
        co_await m_home.areas().channels().react(thread, message, emoji);
        co_return;
    }
    if (!reactionsOpen(thread->isGroup ? thread->id : QString())) {
        m_home.toast(L(QStringLiteral("群主关闭了消息表情")));
        co_return;
    }
    CoGuard alive = m_home.mountedGuard();
    // Read before the new line is staged, because reactionOf() looks through the thread's messages
    // and would then count the one just sent.
    const QString current = reactionOf(thread->messages, m_home.myID(), message.clientMsgID());
    try {
        const QString kind = QStringLiteral("react");
        // The same body goes out for putting a reaction on and for tapping it again; it does not
        // say which is meant.
        const QString body = reactBody(message.clientMsgID(), emoji);
        const TextMessage sent = co_await sendService(*thread, kind, body);
        if (!alive)
            co_return;
        const QString cue = message.clientMsgID() + QLatin1Char('|') + emoji;
        m_home.setRowsState({thread->key()}, [&] { m_home.account().threads().stage(sent, false); });
        // The cue is set only when the reaction changes. With A already held, tapping A again sets
        // none, while tapping B, or tapping A with nothing held, does.
        if (current != emoji)
            m_home.changeScreen([&](HomeScreenModel &screen) {
                screen.reactionCue = cue;
                screen.reactionCueAt = nowMs();
            });
        m_home.remember();
    } catch (const GatewayException &e) {
        if (alive)
            m_home.toast(m_home.rules().blockedText(e.message));
    }
}

// ---- Members ----

QCoro::Task<> MessageActions::muteMember(GroupRoom group, GroupMember member, bool mute, int64_t seconds)
{
    CoGuard alive = m_home.mountedGuard();
    try {
        const std::shared_ptr<SocialApi> social = m_home.social();
        if (!social)
            co_return;
        // The seconds matter only when muting; lifting a mute ignores them. The member data is
        // loaded again before the toast, so the list is fresh when success is announced.
        if (mute)
            co_await social->muteMember(group.groupID, member.userID, seconds);
        else
            co_await social->unmuteMember(group.groupID, member.userID);
        if (!alive)
            co_return;
        co_await m_home.loadPinRole(group.groupID, true);
        if (alive)
            m_home.toast(mute ? L(QStringLiteral("已禁言")) : L(QStringLiteral("已解除禁言")));
    } catch (const ChatApiException &e) {
        if (alive)
            m_home.toast(e.message);
    }
}

QCoro::Task<> MessageActions::kickMember(GroupRoom group, GroupMember member)
{
    CoGuard alive = m_home.mountedGuard();
    const QString title = L(QStringLiteral("踢出群聊"));
    const QString body = L(QStringLiteral("「%s」会离开这个群。"), member.title());
    const QString action = L(QStringLiteral("踢出"));
    const bool yes = co_await m_port.confirmTwice(title, body, action);
    // Nothing has been sent up to here, so a closed question or a screen that is gone leaves the
    // group untouched.
    if (!alive || !yes)
        co_return;
    try {
        const std::shared_ptr<SocialApi> social = m_home.social();
        if (!social)
            co_return;
        co_await social->kickMember(group.groupID, member.userID);
        if (!alive)
            co_return;
        co_await m_home.loadPinRole(group.groupID, true);
        if (alive)
            m_home.toast(L(QStringLiteral("已踢出群聊")));
    } catch (const ChatApiException &e) {
        if (alive)
            m_home.toast(e.message);
    }
}

QCoro::Task<> MessageActions::reportMessage(QString groupID, TextMessage message)
{
    CoGuard alive = m_home.mountedGuard();
    const QString title = L(QStringLiteral("举报这条消息"));
    const std::optional<QString> reason = co_await m_port.reportReason(title);
    // A reason of blanks only counts as cancelled. What is sent is the trimmed text.
    if (!alive || !reason || reason->trimmed().isEmpty())
        co_return;
    try {
        const QString trimmed = reason->trimmed();
        co_await ReportApi::groupMessage(m_home.widget().session, groupID, message, trimmed);
        if (alive)
            m_home.toast(L(QStringLiteral("已提交举报，我们会尽快处理")));
    } catch (const ChatApiException &e) {
        // This handler shows the service's own wording. Other exceptions fall to the general one
        // after it, which says only that there is no connection for now.
        if (alive)
            m_home.toast(e.message);
    } catch (const std::exception &) {
        if (alive)
            m_home.toast(L(QStringLiteral("暂时连不上")));
    }
}

QCoro::Task<> MessageActions::memberMenuMute(GroupRoom group, GroupMember member, MessagePeek peek)
{
    // A member muted at this moment is released straight away, with no question. A mute that has
    // run out counts as none, so the length is asked for again.
    if (mutedAt(member.muteEndTime, nowMs())) {
        co_await muteMember(group, member, false);
        co_return;
    }
    if (!m_port.muteSeconds)
        co_return;
    CoGuard alive = m_home.mountedGuard();
    const std::optional<int64_t> seconds = co_await m_port.muteSeconds(peek.bubbleRect);
    // The test is whether a length was chosen, not its value: a chosen 0 would still be sent,
    // while closing the picker sends nothing.
    if (alive && seconds)
        co_await muteMember(group, member, true, *seconds);
}

QCoro::Task<> MessageActions::copyMediaOf(TextMessage message)
{
    CoGuard alive = m_home.mountedGuard();
    // For an album this is the picture that was pressed, not the message the menu was opened for.
    // It is copied before the await, so a later press on another tile changes neither what is
    // copied nor the wording of the toast.
    const TextMessage tile = tileOf(message);
    const std::optional<QString> failure = co_await copyMedia(tile.mediaURL(), tile.mediaKind(), tile.mediaName());
    if (!alive)
        co_return;
    if (failure)
        m_home.toast(*failure);
    else
        m_home.toast(tile.mediaKind() == QLatin1String("video")
                         ? L(QStringLiteral("视频已复制，可以粘贴到任何会话"))
                         : L(QStringLiteral("图片已复制，可以粘贴到任何会话")));
}

} // namespace mv
