// Forwarding: the target list, the picker's answer, the copies sent to each target with
// their albums and quotes, the pacing of heavy runs and the result.

#include "home/message_actions.h"
#include "home/channel_flow.h"
#include "home/home_areas.h"
#include "home/home_page_state.h"

#include "core/clock.h"
#include "core/co_guard.h"
#include "core/gateway_exception.h"
#include "core/im_gateway.h"
#include "core/lang.h"
#include "home/home_rules.h"
#include "services/group_invite.h"
#include "services/group_room.h"
#include "services/person.h"

#include <algorithm>

namespace mv {

namespace {

// "转发自 %s" goes out as its source text: every receiver translates it when shown.
MessageQuote forwardQuote(const QString &from, const QString &text = {}, const QString &id = {})
{
    // The text and id stay empty for ordinary messages; sendForwarded fills them for announcements
    // only.
    return MessageQuote{storeL(QStringLiteral("转发自 %s"), from), text, id};
}

} // namespace

// Siblings are looked up among the open chat's messages. With no open chat the helper gets an
// empty list instead of a null thread.
QList<TextMessage> MessageActions::withAlbums(const QList<TextMessage> &messages) const
{
    const ThreadPtr thread = m_home.active();
    return withAlbumSiblings(messages, thread ? thread->messages : QList<TextMessage>{});
}

// Builds the picker's list: friends first, then groups, each stamped with the activity of its
// stored chat, then sorted with the most recent on top.
QList<ForwardTarget> MessageActions::forwardTargets() const
{
    QList<ForwardTarget> out;
    const SocialBook &people = m_home.account().people();
    // The lookup uses ForwardTarget::key(), so stored chats must be keyed the same way, "u:" or
    // "g:" before the ID. Both the returned pointer and the thread it points to may be null;
    // either case gives 0.
    const auto activityOf = [&](const QString &key) -> int64_t {
        const ThreadPtr *t = m_home.threads().find(key);
        return t && *t ? threadActivity(**t) : 0;
    };
    for (const auto &p : people.friends()) {
        if (!p)
            continue;
        // The colour is not set for a friend and keeps its default of -1; only groups bring one.
        ForwardTarget t{p->userID, false, p->title(), p->faceURL};
        t.activity = activityOf(t.key());
        out << t;
    }
    for (const auto &g : people.groups()) {
        if (!g)
            continue;
        const QString name = g->name.trimmed();
        // A name made only of blanks is empty after trimming, and the group ID is shown in its
        // place.
        ForwardTarget t{g->groupID, true, name.isEmpty() ? g->groupID : name, g->faceURL, g->settings.colorIndex};
        t.activity = activityOf(t.key());
        out << t;
    }
    // Being stable, the sort keeps the building order on ties. With activities friend A 0, friend
    // B 500 and group C 0, the result is B, A, C.
    std::stable_sort(out.begin(), out.end(),
                     [](const ForwardTarget &a, const ForwardTarget &b) { return a.activity > b.activity; });
    return out;
}

// Both refusals come before the picker opens, so a message that may not be forwarded never gets as
// far as choosing targets.
QCoro::Task<> MessageActions::forward(TextMessage message, bool album)
{
    if (lockedCard(message)) {
        m_home.toast(L(QStringLiteral("私有邀请卡片不能转发")));
        co_return;
    }
    // A channel's posts go on only when I own it or its owner allows it.
    if (const std::optional<ChannelInfo> source = m_home.areas().channels().channelSource(message);
        source && !channelShares(*source)) {
        m_home.toast(L(QStringLiteral("博主不允许转发这个频道的内容")));
        co_return;
    }
    // Taken before the first suspension: the home screen may go away while the picker is open, so
    // the guard is tested before m_home is used again.
    CoGuard alive = m_home.mountedGuard();
    // With album false just the given message goes, even when it belongs to an album. The size of
    // this list decides the preview, the limit note and the maximum number of targets.
    const QList<TextMessage> messages = album ? withAlbums({message}) : QList<TextMessage>{message};
    const QString preview = messages.size() == 1 ? quoteLabel(messages.first())
                                                 : L(QStringLiteral("[合集] %s 个"), QString::number(messages.size()));
    const QString note = forwardLimitNote(int(messages.size()));
    const QList<ForwardTarget> targets = co_await pickTargets(note, preview, forwardChatLimit(int(messages.size())));
    if (!alive || targets.isEmpty())
        co_return;
    // The final true also drops the reply being composed once something was sent; forwardMany
    // leaves the reply alone.
    co_await forwardTo(targets, messages, true);
}

QCoro::Task<> MessageActions::forwardSelected()
{
    const ThreadPtr thread = m_home.active();
    if (!thread)
        co_return;
    // Walking the thread's messages instead of the selection set is what gives chat order, since a
    // set has none. Selected IDs that are not in the open chat drop out here.
    QList<TextMessage> chosen;
    for (const TextMessage &m : std::as_const(thread->messages))
        if (m_home.screen().selection.contains(m.clientMsgID()) && !m.isService() && !lockedCard(m))
            chosen << m;
    co_await forwardMany(chosen);
}

QCoro::Task<> MessageActions::forwardMany(QList<TextMessage> messages)
{
    if (messages.isEmpty())
        co_return;
    CoGuard alive = m_home.mountedGuard();
    // One message takes forward's path, with its checks and its single-message preview. The
    // selection is then cleared whatever came of it, while the path for several messages keeps it
    // if the picker returns nothing.
    if (messages.size() == 1) {
        co_await forward(messages.first(), true);
        if (alive)
            m_home.changeScreen([](HomeScreenModel &screen) { screen.selection.clear(); });
        co_return;
    }
    const QList<TextMessage> widened = withAlbums(messages);
    // Counted after widening, so album siblings weigh in the note, the preview and the target
    // limit: two selected messages that widen to five count as five.
    const int count = int(widened.size());
    const QString note = forwardLimitNote(count);
    const QString preview = L(QStringLiteral("%s 条消息"), QString::number(count));
    const QList<ForwardTarget> targets = co_await pickTargets(note, preview, forwardChatLimit(count));
    if (!alive || targets.isEmpty())
        co_return;
    co_await forwardTo(targets, widened, false);
}

// An empty answer covers having no targets, no picker in the port and a picker that chose nothing.
// Callers treat them alike and stop; only the first shows a toast.
QCoro::Task<QList<ForwardTarget>> MessageActions::pickTargets(QString note, QString preview, int max)
{
    const QList<ForwardTarget> targets = forwardTargets();
    if (targets.isEmpty()) {
        m_home.toast(L(QStringLiteral("还没有可以转发的好友或群")));
        co_return {};
    }
    if (!m_port.pickTargets)
        co_return {};
    const QString action = L(QStringLiteral("转发"));
    const QString title = L(QStringLiteral("转发到"));
    co_return co_await m_port.pickTargets(note, preview, action, max, targets, title);
}

// Asks the pacer again after each step until it admits the batch. It also returns when the screen
// is gone, so the caller must test its own guard afterwards. The pacer is held by reference and
// has to outlive the wait, which it does in forwardTo's frame.
QCoro::Task<> MessageActions::forwardPace(ForwardPacer &pacer)
{
    CoGuard alive = m_home.mountedGuard();
    while (alive) {
        if (pacer.admit(nowMs()))
            co_return;
        co_await sleepMs(ForwardPacer::kStepMs);
    }
}

// Sends one copy to one target and returns it as it should be stored. Failure is reported by
// GatewayException, which forwardTo catches per target. The parameters are taken by value because
// they are used across suspensions.
QCoro::Task<TextMessage> MessageActions::sendForwarded(ForwardTarget target, TextMessage message,
                                                       std::optional<AlbumPlace> place, QString albumID,
                                                       QString forwardID)
{
    const std::shared_ptr<ImGateway> gateway = m_home.gateway();
    if (!gateway)
        throw GatewayException(L(QStringLiteral("发送失败")));
    const QString me = m_home.myID();
    // Exactly one of the two addresses is filled, and the empty one tells a group send from a
    // direct one.
    const QString to = target.group ? QString() : target.id;
    const QString group = target.group ? target.id : QString();
    // An invitation goes again as an invitation; a card (a channel post's quote comes with
    // channels) travels as it is; neither carries a quote.
    if (isGroupInvite(message) || !message.card().isEmpty()) {
        // An invitation is tested first, so a message that is both goes out as an invitation
        // without its card.
        TextMessage::Extra extra;
        if (isGroupInvite(message))
            extra.serviceKind = QStringLiteral("group_invite");
        else
            extra.card = message.card();
        const TextMessage copy(gateway->newMessageID(), me, to, message.text(), nowMs(), group, extra);
        const SendAck ack = co_await gateway->sendText(copy, forwardID);
        // A positive server time replaces the local one, so that the copy is placed by it in the
        // chat. A local 1000 with an acknowledged 1250 is stored at 1250; an acknowledged 0 leaves
        // 1000.
        co_return ack.sendTime > 0 ? copy.copyWith({.sendTime = ack.sendTime}) : copy;
    }
    MessageQuote quote;
    if (isAnnounceID(message.sendID()) || message.clientMsgID().startsWith(QLatin1String("ann:")))
        quote = forwardQuote(QStringLiteral("官方公告"), QStringLiteral("查看详情"), message.clientMsgID());
    else
        quote = forwardQuote(m_home.rules().publicName(message.sendID(), message.senderName()));
    // Media is sent by the source's existing URL and measurements, with the message text as
    // caption. The gateway builds this copy itself, unlike the text branches.
    if (message.isMedia()) {
        SendMediaOptions o;
        o.mediaKind = message.mediaKind();
        o.url = message.mediaURL();
        o.name = message.mediaName();
        o.size = message.mediaSize();
        o.seconds = message.mediaSeconds();
        o.width = message.mediaWidth();
        o.height = message.mediaHeight();
        o.caption = message.text();
        o.quote = quote;
        o.recvUserID = to;
        o.groupID = group;
        o.forwardId = forwardID;
        if (place) {
            o.albumID = albumID;
            o.albumCount = place->count;
            o.albumIndex = place->index;
        }
        co_return co_await gateway->sendMedia(o);
    }
    const TextMessage copy(gateway->newMessageID(), me, to, message.text(), nowMs(), group, {.quote = quote});
    const SendAck ack = co_await gateway->sendText(copy, forwardID);
    co_return ack.sendTime > 0 ? copy.copyWith({.sendTime = ack.sendTime}) : copy;
}

// Runs for each sent copy. It creates the chat if needed, refreshes its title, face and colour
// from the target, and unhides it so that the forward shows in the list.
ThreadPtr MessageActions::acceptForward(const ForwardTarget &target, const TextMessage &copy)
{
    const ThreadPtr thread = m_home.account().threads().ensure(target.id, target.group, target.title);
    thread->title = target.title;
    thread->face = target.face;
    thread->color = int(target.colour);
    thread->hidden = false;
    // Matching by client ID keeps a copy the thread already holds from appearing twice.
    const bool held = std::any_of(thread->messages.cbegin(), thread->messages.cend(),
                                  [&](const TextMessage &m) { return m.clientMsgID() == copy.clientMsgID(); });
    if (!held)
        insertByTime(thread->messages, copy);
    return thread;
}

void MessageActions::revealForwarded(const ForwardTarget &target)
{
    const ThreadPtr thread = m_home.account().threads().ensure(target.id, target.group, target.title);
    thread->title = target.title;
    thread->face = target.face;
    thread->color = int(target.colour);
    m_home.openThread(thread);
}

// Works through the targets one after another, sending the messages in order to each. The first
// failure ends that target but not the run; copies sent before it stay sent.
QCoro::Task<> MessageActions::forwardTo(QList<ForwardTarget> targets, QList<TextMessage> messages, bool clearReply)
{
    if (targets.isEmpty() || messages.isEmpty())
        co_return;
    CoGuard alive = m_home.mountedGuard();
    const bool heavy = heavyForward(int(messages.size()), int(targets.size()));
    if (heavy)
        m_home.toast(L(QStringLiteral("正在转发，请稍候")));
    // One ID is shared by all copies of the run, across messages and targets.
    const QString forwardID = QStringLiteral("f") + QString::number(nowUs());
    ForwardPacer pacer;
    const QHash<QString, AlbumPlace> places = forwardAlbumPlaces(messages);
    int finished = 0;
    int failed = 0;
    std::optional<QString> firstError;
    for (qsizetype j = 0; j < targets.size(); ++j) {
        const ForwardTarget target = targets.at(j);
        QHash<QString, QString> albumIDs; // source album → this target's new album
        bool ok = true;
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const TextMessage message = messages.at(i);
            std::optional<AlbumPlace> place;
            QString albumID;
            // Messages of one source album share the new ID made at its first item. The last part
            // is the number of albums already named for this target, read before the insert, so
            // the second album of the third target ends in "-2-1".
            if (const auto it = places.constFind(message.clientMsgID()); it != places.cend()) {
                place = *it;
                // The target's place in the run is part of the ID: two targets sent
                // within one microsecond still get albums of their own.
                if (!albumIDs.contains(it->albumID))
                    albumIDs.insert(it->albumID, QStringLiteral("a%1-%2-%3")
                                                     .arg(nowUs())
                                                     .arg(j)
                                                     .arg(albumIDs.size()));
                albumID = albumIDs.value(it->albumID);
            }
            // A heavy run asks the pacer before every ten messages, and i restarts with each
            // target: 25 messages wait at 0, 10 and 20, for every target.
            if (heavy && i % 10 == 0) {
                co_await forwardPace(pacer);
                if (!alive)
                    co_return;
                // Progress appears at the start of every 18th target, and j counts the targets
                // already handled, failed ones included. With 40 targets the toasts read 18/40 and
                // 36/40.
                if (i == 0 && j > 0 && j % 18 == 0)
                    m_home.toast(L(QStringLiteral("正在转发 %s/%s"), QString::number(j), QString::number(targets.size())));
            }
            try {
                const TextMessage copy = co_await sendForwarded(target, message, place, albumID, forwardID);
                if (!alive)
                    co_return;
                m_home.setRowsState({target.key()}, [&] { acceptForward(target, copy); });
            } catch (const GatewayException &e) {
                // A failure also arrives after a suspension, so the guard is needed here before
                // the rules are read through m_home.
                if (!alive)
                    co_return;
                if (!firstError)
                    firstError = m_home.rules().blockedText(e.message);
                ok = false;
                break;
            }
        }
        // A target counts as finished only if all its messages went; two sent out of three count
        // as failed.
        if (ok)
            ++finished;
        else
            ++failed;
    }
    // When no target finished, the selection and the reply are left as they were, so the user can
    // try again.
    if (finished == 0) {
        m_home.toast(firstError.value_or(L(QStringLiteral("发送失败"))));
        co_return;
    }
    m_home.changeScreen([&](HomeScreenModel &screen) {
        if (clearReply)
            screen.replyTo.reset();
        screen.selection.clear();
    });
    m_home.remember();
    // A single target reaching this point has succeeded, since its failure would have left
    // finished at 0. Its chat is opened; with several targets the screen stays where it is.
    if (targets.size() == 1) {
        revealForwarded(targets.first());
        m_home.toast(L(QStringLiteral("已转发到 %s"), targets.first().title));
    } else if (failed > 0) {
        m_home.toast(L(QStringLiteral("已转发 %s 个，%s 个没发出去：%s"), QString::number(finished),
                       QString::number(failed), firstError.value_or(L(QStringLiteral("发送失败")))));
    } else {
        m_home.toast(L(QStringLiteral("已转发到 %s 个聊天"), QString::number(finished)));
    }
}

} // namespace mv
