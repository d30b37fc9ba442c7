// Every message that reaches the chat list: the pushed-message handler, staging into
// its thread (deduplicated, control messages applied, visibility decided), the replay
// of a thread's control messages (edits, hides, direct pins and auto-delete), merging a
// fetched copy into a kept one, direct-chat wipes and presence signals.

#include "home/home_page_state.h"

#include "core/chat_api_exception.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/group_notice_texts.h"
#include "core/json.h"
#include "home/home_rules.h"
#include "services/friend_request.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/social_api.h"

#include <algorithm>

namespace mv {

namespace {

constexpr int kDirectPinCap = 20;
constexpr int64_t kGreetingWindowMs = 60'000;

std::optional<json::object> bodyOf(const QString &text)
{
    const auto v = parseJson(text);
    if (!v || !v->is_object())
        return std::nullopt;
    return v->get_object();
}

// An integer or a decimal text; anything else 0.
int64_t looseInt(const json::value *v) { return !v || v->is_double() ? 0 : jsonInt(*v); }

// The array under the key of a JSON object text; empty when there is none.
json::array arrayIn(const QString &body, std::string_view key)
{
    const auto o = bodyOf(body);
    const json::value *v = o ? o->if_contains(key) : nullptr;
    return v && v->is_array() ? v->get_array() : json::array{};
}

// The auto-delete period of a "ttl" body: 1, 7, 15 or 30 days, any other number 0, none
// when the body has no "days".
std::optional<int> ttlDaysOf(const QString &text)
{
    const auto o = bodyOf(text);
    if (!o)
        return std::nullopt;
    const json::value *days = o->if_contains("days");
    if (!days)
        return std::nullopt;
    const int64_t n = looseInt(days);
    return (n == 1 || n == 7 || n == 15 || n == 30) ? int(n) : 0;
}

bool hasMessage(const Thread &thread, const QString &id)
{
    return std::any_of(thread.messages.cbegin(), thread.messages.cend(),
                       [&](const TextMessage &m) { return m.clientMsgID() == id; });
}

} // namespace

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
    // A call signal goes to the call session first (none in this build) and is staged.

    // Staging changes the row of the message's chat; a sender's name learnt from it shows
    // in other chats' rows too.
    bool changed = false;
    const QString sender = message.sendID();
    const QString nameBefore = m_account->people().learnedName(sender);
    setRowsState({threadKey(message)}, [&] {
        changed = stage(message, true);
        if (m_account->people().learnedName(sender) != nameBefore)
            setState();
    });

    const bool fromOther = message.sendID() != myID();
    if (message.groupID().isEmpty() && fromOther && isFriendHello(message))
        startDetached(m_account->sessionSync().syncFriends());
    if (kind == QLatin1String("hide") && fromOther && !m_hidesAcked.contains(message.clientMsgID())) {
        m_hidesAcked.insert(message.clientMsgID());
        startDetached(ackHide(message));
    }
    if (!m_pendingWipes.isEmpty())
        startDetached(flushWipes());
    if (m_unknownGroupSeen) {
        m_unknownGroupSeen = false;
        startDetached(reload());
    }
    if (!changed)
        return;
    remember();
    alerts().alertFor(message);
}

void HomePageState::notePresence(const TextMessage &message)
{
    const QString sender = message.sendID();
    if (sender.isEmpty() || sender == myID())
        return;
    const bool here = message.text() == QLatin1String("here");
    if (m_account->presence().noteSignal(sender, here) && viewingPeer() == sender)
        tickPresence(true);
}

QCoro::Task<> HomePageState::ackHide(TextMessage message)
{
    CoGuard alive(this);
    // Only what the note was allowed to remove is deleted on the server.
    const std::optional<QList<int64_t>> reach = m_hideReach.take(message.clientMsgID());
    const QList<int64_t> seqs = reach.value_or(QList<int64_t>());
    const ThreadPtr *found = m_threads.find(threadKey(message));
    if (seqs.isEmpty() || !found || !m_social)
        co_return;
    try {
        co_await m_social->deleteForMe(conversationOf(**found), seqs);
    } catch (const ChatApiException &) {
        // The next pull shows them again, and the note removes them again.
    }
}

// ---- Staging ----

QString HomePageState::peerOfMessage(const TextMessage &message) const
{
    if (!message.groupID().isEmpty())
        return {};
    return message.sendID() == myID() ? message.recvID() : message.sendID();
}

bool HomePageState::friendNotice(const TextMessage &message) const
{
    // Only a direct chat turns a "friend-" ID or the became-friends sentence into a line:
    // in a group anyone could type them.
    return message.groupID().isEmpty() && isFriendHello(message);
}

bool HomePageState::mayClearGroup(const QString &groupID, const QString &userID) const
{
    for (const auto &g : m_account->people().groups()) {
        if (g->groupID != groupID)
            continue;
        if (g->ownerUserID == userID)
            return true;
        if (g->settings.clearPolicy != QLatin1String("admin"))
            return false;
        const Ref<GroupMember> member = m_account->people().memberOf(groupID, userID);
        return member && member->roleLevel >= 60;
    }
    return false;
}

QSet<QString> HomePageState::hideTargets(const Thread &thread, const TextMessage &note) const
{
    const QStringList ids = hideIds(note.text());
    QSet<QString> out;
    // My own notes (from another device) and a direct peer's notes act as written; in a
    // group only a member whom the clear policy lets removes others' messages, anyone
    // else only their own.
    if (note.sendID() == myID() || !thread.isGroup || mayClearGroup(thread.id, note.sendID())) {
        out = QSet<QString>(ids.cbegin(), ids.cend());
        return out;
    }
    for (const auto &m : thread.messages)
        if (m.sendID() == note.sendID() && ids.contains(m.clientMsgID()))
            out.insert(m.clientMsgID());
    return out;
}

bool HomePageState::stage(const TextMessage &message, bool live)
{
    const QString kind = message.serviceKind();
    const QString me = myID();
    // Typing signals are not messages, and a group I left takes nothing more.
    if (kind == QLatin1String("typing"))
        return false;
    if (!message.groupID().isEmpty() && m_leftGroups.contains(message.groupID()))
        return false;

    const QString peer = peerOfMessage(message);
    const QString threadKeyOfIt = threadKey(message);
    auto threadOf = [&]() -> ThreadPtr {
        if (!message.groupID().isEmpty()) {
            QString title = message.groupID();
            if (const Ref<GroupRoom> group = m_account->people().groupOf(message.groupID()))
                title = group->title();
            return ensureThread(message.groupID(), true, title);
        }
        return ensureThread(peer, false, rules().friendTitle(peer));
    };

    // A wipe of a direct chat.
    if (kind == QLatin1String("wipe") && message.groupID().isEmpty()) {
        ThreadPtr t = threadOf();
        const bool raised = message.sendTime() > t->wipeAt;
        if (raised)
            t->wipeAt = message.sendTime();
        applyDirectWipe(*t);
        if (live && raised && message.sendID() != me)
            m_pendingWipes.insert(conversationOf(*t));
        if (t->hidden && m_activeKey == t->key()) {
            m_activeKey.reset();
            m_chatOpen = false;
        }
        return false;
    }

    // A message from a friend reopens a peer that was sealed or erased.
    const bool peerIsFriend = !peer.isEmpty() && m_account->people().isFriend(peer);
    if (peerIsFriend) {
        m_account->people().sealed().remove(peer);
        if (m_erasedPeers.remove(peer))
            saveErasedPeers();
    }

    // Strangers.
    const SocialBook &people = m_account->people();
    const bool strangerMessage = people.friendsLoaded() && !peer.isEmpty() && message.sendID() == peer && !peerIsFriend
                                 && !people.isBlocked(peer) && kind.isEmpty();
    bool strangerGreeting = false;
    if (strangerMessage) {
        if (live) {
            strangerGreeting = true;
        } else if (const Ref<FriendRequest> ask = m_account->people().askedBy(peer)) {
            strangerGreeting = ask->createTime <= 0 || ask->createTime <= message.sendTime() + kGreetingWindowMs;
        }
    }
    if (strangerGreeting) {
        if (m_erasedPeers.contains(peer) && !m_account->people().askedBy(peer)) {
            m_heldHellos[peer].append(message);
            if (!m_heldHelloAt.contains(peer))
                m_heldHelloAt.insert(peer, nowMs());
            m_account->sessionSync().onServerNotice(1201);
            return false;
        }
        m_strangers->welcomeStranger(peer);
    }
    if (!peer.isEmpty() && m_erasedPeers.contains(peer))
        return false;

    // The thread it goes to, made when it is the first message of that chat.
    ThreadPtr thread = threadOf();

    // Control messages.
    static const QStringList controls{QStringLiteral("react"), QStringLiteral("edit"), QStringLiteral("pin"),
                                      QStringLiteral("hide"), QStringLiteral("group_join")};
    if (controls.contains(kind)) {
        const bool known = hasMessage(*thread, message.clientMsgID());
        if (!known)
            insertByTime(thread->messages, message);
        if (live && kind == QLatin1String("react")) {
            if (const auto react = reactPayload(message.text())) {
                m_reactionCue = react->target + QLatin1Char('|') + react->emoji;
                m_reactionCueAt = nowMs();
            }
        }
        if (kind == QLatin1String("hide") && live && !known && message.sendID() != me) {
            // What this note may remove is settled now, before its targets go.
            const QSet<QString> targets = hideTargets(*thread, message);
            const QList<int64_t> named = hideSeqs(message.text());
            QList<int64_t> reach;
            if (targets.size() == hideIds(message.text()).size() || !thread->isGroup) {
                reach = named;
            } else {
                for (const auto &m : std::as_const(thread->messages))
                    if (targets.contains(m.clientMsgID()) && m.seq() > 0 && named.contains(m.seq()))
                        reach.append(m.seq());
            }
            m_hideReach.insert(message.clientMsgID(), reach);
        }
        replayThread(*thread);
        if (live && kind == QLatin1String("edit") && message.sendID() != me) {
            const auto edit = editPayload(message.text());
            if (edit && !edit->target.isEmpty() && isLatestPin(*thread, edit->target)) {
                m_sendQueue->notePinEdit(threadKeyOfIt, edit->target);
            }
        }
        return false;
    }

    // A message already held is merged.
    auto held = std::find_if(thread->messages.begin(), thread->messages.end(),
                             [&](const TextMessage &m) { return m.clientMsgID() == message.clientMsgID(); });
    if (held != thread->messages.end()) {
        TextMessage merged = mergeKept(*held, message);
        // A became-friends line stays a line when its server copy comes back as text.
        if (friendNotice(message) && merged.serviceKind().isEmpty())
            merged = merged.copyWith({.serviceKind = QStringLiteral("notice")});
        const bool differs = held->seq() != merged.seq() || held->isRead() != merged.isRead() ||
                             held->serviceKind() != merged.serviceKind() ||
                             held->senderName() != merged.senderName() || held->mediaURL() != merged.mediaURL() ||
                             held->localStatus() != merged.localStatus() || held->text() != merged.text() ||
                             held->sendTime() != merged.sendTime();
        if (differs) {
            // The server's copy carries the server's send time: the message moves to its
            // place among the others (held ones were placed by this device's clock).
            const bool retimed = held->sendTime() != merged.sendTime();
            const qsizetype at = held - thread->messages.begin();
            thread->messages[at] = merged;
            if (retimed)
                placeByTime(thread->messages, at);
        }
        Greetings::pinGreetings(*thread);
        m_account->people().keepName(message.sendID(), message.senderName());
        return false;
    }

    // A new message.
    if (!thread->isGroup && thread->wipeAt > 0 && message.sendTime() > 0 && message.sendTime() < thread->wipeAt)
        return false;
    const bool notice = friendNotice(message);
    insertByTime(thread->messages, notice && kind != QLatin1String("notice")
                                       ? message.copyWith({.serviceKind = QStringLiteral("notice")})
                                       : message);
    Greetings::pinGreetings(*thread);

    if (thread->isGroup) {
        if (message.sendID() != me && (live || message.seq() > thread->readSeq) &&
            !thread->mentions.contains(message.clientMsgID()) && rules().mentionsMe(message))
            thread->mentions.append(message.clientMsgID());
        if (thread->title.isEmpty() || thread->title == thread->id)
            if (const auto hint = groupNameHint(message.text()))
                thread->title = *hint;
        Ref<GroupRoom> group = m_account->people().groupOf(thread->id);
        if (group && group->name.trimmed().isEmpty())
            group = nullptr;
        if (!group)
            m_unknownGroupSeen = true;
        else if (thread->title.isEmpty() || thread->title == thread->id)
            thread->title = group->title();
    }

    // Visibility.
    bool suppressed = false;
    const bool revive = live && message.sendTime() > thread->dismissedAt && message.sendID() != me && !notice;
    const bool blockedPeer = !peer.isEmpty() && m_account->people().isBlocked(peer);
    if (thread->dismissedAt > 0 && !revive) {
        thread->hidden = true;
        suppressed = true;
    } else if (revive && thread->dismissedAt > 0) {
        thread->dismissedAt = 0;
        thread->hidden = false;
    } else if (notice && message.sendTime() > thread->wipeAt && !m_erasedPeers.contains(peer)) {
        thread->hidden = false;
    } else if (!live && !peer.isEmpty() && m_restoredPeers.contains(peer) &&
               (m_restoredPeers.remove(peer), !blockedPeer)) {
        thread->hidden = false;
    } else if (live && blockedPeer) {
        thread->hidden = true;
    } else if (live && !peer.isEmpty() && !strangerGreeting &&
               (m_erasedPeers.contains(peer) || (thread->hidden && !peerIsFriend))) {
        thread->hidden = true;
        suppressed = true;
    } else if (live) {
        thread->hidden = false;
        if (message.clientMsgID().startsWith(QLatin1String("greet-")) && !viewing(*thread))
            thread->greetAlert = true;
    } else if (!blockedPeer) {
        thread->hidden = false;
    }
    if (revive && thread->dismissedAt <= 0)
        thread->hidden = false;

    m_account->people().keepName(message.sendID(), message.senderName());
    replayThread(*thread);
    syncUnread(*thread);
    return !suppressed;
}

TextMessage HomePageState::mergeKept(const TextMessage &kept, const TextMessage &fetched) const
{
    TextMessageChanges c;
    if (kept.clientMsgID().startsWith(QLatin1String("greet-")) && kept.sendTime() >= 1 &&
        (fetched.sendTime() <= 0 || fetched.sendTime() > kept.sendTime()))
        c.sendTime = kept.sendTime();
    if (fetched.mediaKind().isEmpty())
        c.mediaKind = kept.mediaKind();
    if (fetched.mediaName().isEmpty())
        c.mediaName = kept.mediaName();
    if (fetched.mediaAlbumID().isEmpty())
        c.mediaAlbumID = kept.mediaAlbumID();
    if (fetched.senderName().isEmpty())
        c.senderName = kept.senderName();
    if (fetched.text().isEmpty())
        c.text = kept.text();
    c.mediaURL = keptMediaUrl(kept.mediaURL(), fetched.mediaURL());
    if (fetched.mediaSize() < 1)
        c.mediaSize = kept.mediaSize();
    if (fetched.mediaSeconds() < 1)
        c.mediaSeconds = kept.mediaSeconds();
    if (fetched.mediaWidth() < 1)
        c.mediaWidth = kept.mediaWidth();
    if (fetched.mediaHeight() < 1)
        c.mediaHeight = kept.mediaHeight();
    if (fetched.mediaAlbumCount() < 1) {
        c.mediaAlbumIndex = kept.mediaAlbumIndex();
        c.mediaAlbumCount = kept.mediaAlbumCount();
    }
    if (kept.localBytes() && !kept.localBytes()->isEmpty())
        c.localBytes = *kept.localBytes();
    if (fetched.seq() < 1)
        c.localStatus = fetched.localStatus().isEmpty() ? kept.localStatus() : fetched.localStatus();
    else
        c.localStatus = fetched.localStatus() == QLatin1String("failed") ? QStringLiteral("failed") : QString();
    return fetched.copyWith(c);
}

QString HomePageState::keptMediaUrl(const QString &kept, const QString &fetched) const
{
    if (kept.isEmpty())
        return fetched;
    if (fetched.startsWith(QLatin1String("http")) && !kept.startsWith(QLatin1String("http")))
        return fetched;
    return kept;
}

// ---- Replay ----

void HomePageState::replayThread(Thread &thread)
{
    // Edits, by the author only; the last edit of a target wins.
    QHash<QString, std::pair<QString, QString>> edits; // target → (editor, text)
    for (const auto &m : std::as_const(thread.messages)) {
        if (m.serviceKind() != QLatin1String("edit"))
            continue;
        if (const auto e = editPayload(m.text()))
            edits.insert(e->target, {m.sendID(), e->text});
    }
    if (!edits.isEmpty()) {
        for (auto &m : thread.messages) {
            const auto it = edits.constFind(m.clientMsgID());
            if (it == edits.cend() || it->first != m.sendID() || m.text() == it->second)
                continue;
            m = m.copyWith({.text = it->second});
        }
    }
    // Hidden messages leave the shown list.
    applyHides(thread);
    // A group's pins live in its preferences.
    if (thread.isGroup)
        return;
    // Direct pins.
    QList<GroupPin> pins;
    for (const auto &m : std::as_const(thread.messages)) {
        if (m.serviceKind() != QLatin1String("pin"))
            continue;
        const auto p = pinPayload(m.text());
        if (!p)
            continue;
        pins.removeIf([&](const GroupPin &g) { return g.id == p->id; });
        if (!p->remove && pins.size() < kDirectPinCap)
            pins.append(GroupPin{p->id, p->text, p->name, p->seq});
    }
    thread.pins.clear();
    for (const auto &p : pinsInChatOrder(pins, thread.messages))
        thread.pins.append(std::make_shared<const GroupPin>(p));
    // A direct chat's auto-delete setting comes from its messages too.
    applyDirectTtl(thread);
}

std::optional<EditPayload> HomePageState::editPayload(const QString &body) const
{
    const auto o = bodyOf(body);
    if (!o)
        return std::nullopt;
    const QString target = jsonText(*o, "target");
    if (target.isEmpty())
        return std::nullopt;
    return EditPayload{target, jsonText(*o, "text")};
}

std::optional<PinPayload> HomePageState::pinPayload(const QString &body) const
{
    const auto o = bodyOf(body);
    if (!o)
        return std::nullopt;
    const QString id = jsonText(*o, "id");
    if (id.isEmpty())
        return std::nullopt;
    const json::value *remove = o->if_contains("remove");
    return PinPayload{id, jsonText(*o, "name"), remove && remove->is_bool() && remove->get_bool(),
                      looseInt(o->if_contains("seq")), jsonText(*o, "text")};
}

void HomePageState::applyHides(Thread &thread)
{
    QSet<QString> gone;
    for (const auto &m : std::as_const(thread.messages))
        if (isHideNote(m))
            gone.unite(hideTargets(thread, m));
    if (gone.isEmpty())
        return;
    thread.messages.removeIf([&](const TextMessage &m) { return !isHideNote(m) && gone.contains(m.clientMsgID()); });
}

QStringList HomePageState::hideIds(const QString &body) const
{
    QStringList out;
    for (const auto &v : arrayIn(body, "ids"))
        if (const QString id = jsonText(v); !id.isEmpty())
            out << id;
    return out;
}

QList<int64_t> HomePageState::hideSeqs(const QString &body) const
{
    QList<int64_t> out;
    for (const auto &v : arrayIn(body, "seqs"))
        if (const int64_t n = looseInt(&v); n > 0)
            out << n;
    return out;
}

void HomePageState::applyDirectTtl(Thread &thread)
{
    const TextMessage *latest = nullptr;
    for (const auto &m : std::as_const(thread.messages))
        if (m.serviceKind() == QLatin1String("ttl") && (!latest || m.sendTime() >= latest->sendTime()))
            latest = &m;
    if (!latest)
        return;
    if (const auto days = ttlDaysOf(latest->text()))
        thread.autoDeleteDays = *days;
}

bool HomePageState::isLatestPin(const Thread &thread, const QString &messageID) const
{
    if (messageID.isEmpty())
        return false;
    QList<GroupPin> pins;
    if (thread.isGroup) {
        if (const Ref<GroupRoom> group = m_account->people().groupOf(thread.id))
            pins = group->settings.pins;
    } else {
        for (const auto &p : thread.pins)
            pins.append(*p);
    }
    if (pins.isEmpty())
        return false;
    return pinsInChatOrder(pins, thread.messages).last().id == messageID;
}

QList<Ref<GroupPin>> HomePageState::livePins(const Thread &thread, const QList<Ref<GroupPin>> &pins) const
{
    if (pins.isEmpty())
        return pins;
    QList<Ref<GroupPin>> out;
    for (const auto &p : pins) {
        const auto m = std::find_if(thread.messages.cbegin(), thread.messages.cend(),
                                    [&](const TextMessage &x) { return x.clientMsgID() == p->id; });
        if (m != thread.messages.cend() && m->mediaKind().isEmpty() && !m->text().trimmed().isEmpty() &&
            m->text() != p->text) {
            GroupPin copy = *p;
            copy.text = m->text().left(80);
            out.append(std::make_shared<const GroupPin>(copy));
        } else {
            out.append(p);
        }
    }
    return out;
}

QCoro::Task<> HomePageState::flushWipes()
{
    CoGuard alive(this);
    const QList<QString> wipes = m_pendingWipes.values();
    m_pendingWipes.clear();
    for (const QString &conv : wipes) {
        try {
            co_await m_social->clearConversation(conv);
        } catch (const ChatApiException &) {
            // Not queued again.
        }
        if (!alive)
            co_return;
    }
    remember();
}

void HomePageState::applyDirectWipe(Thread &thread)
{
    int64_t wipeAt = thread.wipeAt;
    for (const auto &m : std::as_const(thread.messages))
        if (m.serviceKind() == QLatin1String("wipe"))
            wipeAt = std::max(wipeAt, m.sendTime());
    thread.wipeAt = wipeAt;
    const auto isWipe = [](const TextMessage &m) { return m.serviceKind() == QLatin1String("wipe"); };
    if (wipeAt < 1)
        thread.messages.removeIf(isWipe);
    else
        thread.messages.removeIf(
            [&](const TextMessage &m) { return isWipe(m) || (m.sendTime() >= 1 && m.sendTime() < wipeAt); });
    if (thread.dismissedAt >= 1)
        thread.hidden = true;
    else if (thread.messages.isEmpty() && !viewing(thread) && !rules().isSavedThread(thread) && !isAnnounceID(thread.id))
        thread.hidden = true;
}

} // namespace mv
