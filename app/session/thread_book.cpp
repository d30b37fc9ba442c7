#include "session/thread_book.h"

#include <QPointer>

#include "core/account_scope.h"
#include "core/clock.h"
#include "core/conversation_id.h"
#include "core/group_notice_texts.h"
#include "core/json.h"
#include "core/local_store.h"
#include "core/stored_setting.h"
#include "services/friend_request.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"
#include "session/read_state.h"
#include "session/social_book.h"
#include "threads/thread_store.h"

#include <algorithm>

namespace mv {

namespace {

constexpr int kBookDirectPinCap = 20;
constexpr int64_t kBookGreetingWindowMs = 60'000;

const AccountSetting<QStringList, setting_format::JsonTexts> kBookLeftGroups{keys::leftGroupsPrefix};
const AccountSetting<QStringList, setting_format::JsonTexts> kBookErasedPeers{keys::erasedPeersPrefix};
const AccountSetting<QStringList, setting_format::JsonTexts> kBookHiddenPins{keys::hiddenPinsPrefix};

std::optional<json::object> bookBodyOf(const QString &text)
{
    const auto v = parseJson(text);
    if (!v || !v->is_object())
        return std::nullopt;
    return v->get_object();
}

// An integer or a decimal text; anything else 0.
int64_t bookLooseInt(const json::value *v) { return !v || v->is_double() ? 0 : jsonInt(*v); }

// The array under the key of a JSON object text; empty when there is none.
json::array bookArrayIn(const QString &body, std::string_view key)
{
    const auto o = bookBodyOf(body);
    const json::value *v = o ? o->if_contains(key) : nullptr;
    return v && v->is_array() ? v->get_array() : json::array{};
}

// The auto-delete period of a "ttl" body: 1, 7, 15 or 30 days, any other number 0, none
// when the body has no "days".
std::optional<int> bookTtlDaysOf(const QString &text)
{
    const auto o = bookBodyOf(text);
    if (!o)
        return std::nullopt;
    const json::value *days = o->if_contains("days");
    if (!days)
        return std::nullopt;
    const int64_t n = bookLooseInt(days);
    return (n == 1 || n == 7 || n == 15 || n == 30) ? int(n) : 0;
}

bool bookHasMessage(const Thread &thread, const QString &id)
{
    return std::any_of(thread.messages.cbegin(), thread.messages.cend(),
                       [&](const TextMessage &m) { return m.clientMsgID() == id; });
}

} // namespace

ThreadBook::ThreadBook(QObject *parent) : QObject(parent) {}

ThreadBook::~ThreadBook() = default;

ThreadPtr ThreadBook::ensure(const QString &id, bool isGroup, const QString &title)
{
    const QString k = threadKeyOf(id, isGroup);
    if (const ThreadPtr *t = m_threads.find(k))
        return *t;
    auto t = std::make_shared<Thread>(id, isGroup, title);
    m_threads.insert(k, t);
    ++m_members;
    return t;
}

ThreadStore *ThreadBook::store(const QString &userID)
{
    if (!m_store || m_storeUser != userID) {
        m_store = std::make_unique<ThreadStore>(userID);
        m_storeUser = userID;
    }
    return m_store.get();
}

void ThreadBook::saveSoon()
{
    m_dirtyAll = true;
    queueSave();
}

void ThreadBook::saveSoon(const QString &threadKey)
{
    m_dirty.insert(threadKey);
    queueSave();
}

void ThreadBook::queueSave()
{
    if (m_saveQueued)
        return;
    m_saveQueued = true;
    mv::clock().schedule(0, [this] {
        if (!m_writeLater) {
            saveNow();
            return;
        }
        // A write made meanwhile (saveNow) leaves nothing to do.
        m_writeLater([self = QPointer<ThreadBook>(this)] {
            if (self && self->m_saveQueued)
                self->saveNow();
        });
    }, this);
}

void ThreadBook::saveNow()
{
    m_saveQueued = false;
    if (m_userID.isEmpty())
        return;
    ThreadStore *records = store(m_userID);
    if (!m_restored) {
        if (records->hasRecords()) {
            m_writeHeld = true;
            return;
        }
        m_restored = true; // nothing stored yet that a write could replace
    }
    if (saveNamed(*records)) {
        emit saved(records->lastChanged());
        return;
    }
    QList<ThreadPtr> kept;
    kept.reserve(m_threads.size());
    for (const auto &[k, t] : m_threads)
        if (!m_keep || m_keep(*t))
            kept.append(t);
    records->save(kept);
    m_dirty.clear();
    m_dirtyAll = false;
    m_membersSaved = m_members;
    m_sizeSaved = m_threads.size();
    emit saved(records->lastChanged());
}

bool ThreadBook::saveNamed(ThreadStore &records)
{
    // Only when the chats held are the ones the last full write saw and every change
    // since named its chat.
    if (m_dirty.isEmpty() || m_dirtyAll || m_members != m_membersSaved || m_threads.size() != m_sizeSaved)
        return false;
    QList<ThreadPtr> changed;
    changed.reserve(m_dirty.size());
    for (const QString &k : std::as_const(m_dirty)) {
        const ThreadPtr *t = m_threads.find(k);
        if (!t)
            return false;
        const bool keep = !m_keep || m_keep(**t);
        // A chat the owner's rule now keeps or leaves out changes the list itself.
        if (keep != records.holds(k))
            return false;
        if (keep)
            changed.append(*t);
    }
    if (!records.saveOnly(changed))
        return false;
    m_dirty.clear();
    return true;
}

// ---- Keys ----

QString ThreadBook::threadKey(const TextMessage &message) const
{
    if (!message.groupID().isEmpty())
        return threadKeyOf(message.groupID(), true);
    return threadKeyOf(peerOfMessage(message), false);
}

QString ThreadBook::conversationOf(const Thread &thread) const
{
    return thread.isGroup ? groupConversationID(thread.id) : directConversationID(m_userID, thread.id);
}

QString ThreadBook::peerOfMessage(const TextMessage &message) const
{
    if (!message.groupID().isEmpty())
        return {};
    return message.sendID() == m_userID ? message.recvID() : message.sendID();
}

ThreadPtr ThreadBook::ensureFromConversation(const QString &conversationID)
{
    const QString gid = groupOfConversation(conversationID);
    if (conversationID.startsWith(QLatin1String("sg_"))) {
        if (gid.isEmpty() || m_leftGroups.contains(gid))
            return {};
        return ensure(gid, true, gid);
    }
    if (!conversationID.startsWith(QLatin1String("si_")))
        return {};
    const QString peer = peerOfConversation(conversationID, m_userID);
    if (peer.isEmpty())
        return {};
    if (peer == m_userID) {
        // The saved-messages thread exists once its opener made it; this only finds it.
        const ThreadPtr *t = m_threads.find(threadKeyOf(peer, false));
        return t ? *t : ThreadPtr();
    }
    if (m_erasedPeers.contains(peer) || m_people->isBlocked(peer))
        return {};
    ThreadPtr t = ensure(peer, false, m_port.title ? m_port.title(peer) : peer);
    // A friend's chat made after the friend list came takes the friend's face with the title;
    // the list's pass over friends' chats ran before this chat existed.
    if (t->face.isEmpty() && m_people)
        if (const Person *f = m_people->friendOf(peer))
            t->face = f->faceURL;
    if (t->dismissedAt <= 0)
        t->hidden = false;
    return t;
}

ThreadPtr ThreadBook::threadForConversation(const QString &conversationID) const
{
    QString k;
    if (conversationID.startsWith(QLatin1String("sg_"))) {
        k = threadKeyOf(conversationID.mid(3), true);
    } else if (conversationID.startsWith(QLatin1String("si_"))) {
        // A direct ID names two users: "si_" + one + "_" + the other.
        if (!QStringView(conversationID).mid(3).contains(QLatin1Char('_')))
            return {};
        const QString peer = peerOfConversation(conversationID, m_userID);
        if (peer.isEmpty())
            return {};
        k = threadKeyOf(peer, false);
    } else {
        return {};
    }
    const ThreadPtr *t = m_threads.find(k);
    return t ? *t : ThreadPtr();
}

ThreadPtr ThreadBook::threadForIncoming(const TextMessage &message) const
{
    if (!message.groupID().isEmpty()) {
        const std::shared_ptr<const GroupRoom> group = m_people->groupOf(message.groupID());
        const QString title = group ? group->title() : message.groupID();
        return std::make_shared<Thread>(message.groupID(), true, title);
    }
    const QString peer = peerOfMessage(message);
    return std::make_shared<Thread>(peer, false, m_port.title ? m_port.title(peer) : peer);
}

// ---- Staging ----

bool ThreadBook::friendNotice(const TextMessage &message) const
{
    // Only a direct chat turns a "friend-" ID or the became-friends sentence into a line:
    // in a group anyone could type them.
    return message.groupID().isEmpty() && isFriendHello(message);
}

bool ThreadBook::mayClearGroup(const QString &groupID, const QString &userID) const
{
    for (const auto &g : m_people->groups()) {
        if (g->groupID != groupID)
            continue;
        if (g->ownerUserID == userID)
            return true;
        if (g->settings.clearPolicy != QLatin1String("admin"))
            return false;
        const std::shared_ptr<const GroupMember> member = m_people->memberOf(groupID, userID);
        return member && member->roleLevel >= 60;
    }
    return false;
}

QSet<QString> ThreadBook::hideTargets(const Thread &thread, const TextMessage &note) const
{
    const QStringList ids = hideIds(note.text());
    QSet<QString> out;
    // My own notes (from another device) and a direct peer's notes act as written; in a
    // group only a member whom the clear policy lets removes others' messages, anyone
    // else only their own.
    if (note.sendID() == m_userID || !thread.isGroup || mayClearGroup(thread.id, note.sendID())) {
        out = QSet<QString>(ids.cbegin(), ids.cend());
        return out;
    }
    for (const auto &m : thread.messages)
        if (m.sendID() == note.sendID() && ids.contains(m.clientMsgID()))
            out.insert(m.clientMsgID());
    return out;
}

void ThreadBook::syncUnread(Thread &thread)
{
    m_reads->syncUnread(thread, m_port.watching && m_port.watching(thread));
    noteUnread(thread);
}

void ThreadBook::setUnread(Thread &thread, int64_t count)
{
    thread.unread = count;
    noteUnread(thread);
}

void ThreadBook::setMuted(Thread &thread, bool muted)
{
    thread.muted = muted;
    noteUnread(thread);
}

void ThreadBook::noteUnread(const Thread &thread)
{
    const QString key = thread.key();
    const ThreadPtr *held = m_threads.find(key);
    // A copy or a chat the book does not hold adds nothing.
    const int64_t now = held && held->get() == &thread && !thread.muted ? thread.unread : 0;
    const auto it = m_counted.find(key);
    const int64_t before = it == m_counted.end() ? 0 : *it;
    if (now == before)
        return;
    m_unreadTotal += now - before;
    if (now == 0)
        m_counted.erase(it);
    else if (it == m_counted.end())
        m_counted.insert(key, now);
    else
        *it = now;
}

void ThreadBook::put(const QString &key, const ThreadPtr &thread)
{
    const ThreadPtr *held = m_threads.find(key);
    const ThreadPtr before = held ? *held : nullptr;
    m_threads.insert(key, thread);
    ++m_members;
    if (before && before != thread)
        noteUnread(*before); // no longer held: it adds nothing
    if (thread)
        noteUnread(*thread);
}

bool ThreadBook::remove(const QString &key)
{
    const std::optional<ThreadPtr> gone = m_threads.take(key);
    if (!gone)
        return false;
    ++m_members;
    if (const auto it = m_counted.constFind(key); it != m_counted.cend()) {
        m_unreadTotal -= *it;
        m_counted.erase(it);
    }
    return true;
}

void ThreadBook::clear()
{
    m_threads.clear();
    ++m_members;
    m_counted.clear();
    m_unreadTotal = 0;
}

int64_t ThreadBook::countUnreadTotal() const
{
    int64_t sum = 0;
    for (const auto &[key, thread] : m_threads)
        if (thread && !thread->muted)
            sum += thread->unread;
    return sum;
}

bool ThreadBook::mayPostNotice(const QString &groupID, const QString &userID) const
{
    if (userID == m_userID)
        return true;
    const std::shared_ptr<const GroupRoom> group = m_people->groupOf(groupID);
    if (group && group->ownerUserID == userID)
        return true;
    const std::shared_ptr<const GroupMember> member = m_people->memberOf(groupID, userID);
    return member && member->roleLevel >= 60;
}

bool ThreadBook::stage(const TextMessage &original, bool live)
{
    // A group's notice line comes from its owner or admins (or me); from anyone else
    // it is that member's ordinary message.
    const bool plainNotice = original.serviceKind() == QLatin1String("notice") && !original.groupID().isEmpty() &&
                             !mayPostNotice(original.groupID(), original.sendID());
    const TextMessage message = plainNotice ? original.copyWith({.serviceKind = QString()}) : original;
    const QString kind = message.serviceKind();
    const QString me = m_userID;
    // Typing signals are not messages, and a group I left takes nothing more.
    if (kind == QLatin1String("typing"))
        return false;
    if (!message.groupID().isEmpty() && m_leftGroups.contains(message.groupID()))
        return false;

    SocialBook &people = *m_people;
    const QString peer = peerOfMessage(message);
    const QString threadKeyOfIt = threadKey(message);
    const auto viewing = [this](const Thread &t) { return m_port.viewing && m_port.viewing(t); };
    auto threadOf = [&]() -> ThreadPtr {
        if (!message.groupID().isEmpty()) {
            QString title = message.groupID();
            if (const std::shared_ptr<const GroupRoom> group = people.groupOf(message.groupID()))
                title = group->title();
            return ensure(message.groupID(), true, title);
        }
        return ensure(peer, false, m_port.title ? m_port.title(peer) : peer);
    };
    const auto pinGreetings = [this](Thread &t) {
        if (m_port.pinGreetings)
            m_port.pinGreetings(t);
    };

    // A wipe of a direct chat.
    if (kind == QLatin1String("wipe") && message.groupID().isEmpty()) {
        ThreadPtr t = threadOf();
        const bool raised = message.sendTime() > t->wipeAt;
        if (raised)
            t->wipeAt = message.sendTime();
        applyDirectWipe(*t);
        // What the cleared messages set goes with them: a pin of a wiped message would
        // stay on the bar of both sides, pointing at nothing.
        replay(*t);
        // Nor is anything left to read, whether or not the chat is being watched.
        syncUnread(*t);
        if (live && raised && message.sendID() != me)
            m_pendingWipes.insert(conversationOf(*t));
        if (t->hidden && m_port.closeIfOpen)
            m_port.closeIfOpen(t->key());
        return false;
    }

    // A message from a friend reopens a peer that was sealed or erased.
    const bool peerIsFriend = !peer.isEmpty() && people.isFriend(peer);
    if (peerIsFriend) {
        people.sealed().remove(peer);
        if (m_erasedPeers.remove(peer))
            saveErasedPeers();
    }

    // Strangers.
    const bool strangerMessage = people.friendsLoaded() && !peer.isEmpty() && message.sendID() == peer && !peerIsFriend
                                 && !people.isBlocked(peer) && kind.isEmpty();
    bool strangerGreeting = false;
    if (strangerMessage) {
        if (live) {
            strangerGreeting = true;
        } else if (const std::shared_ptr<const FriendRequest> ask = people.askedBy(peer)) {
            strangerGreeting = ask->createTime <= 0 || ask->createTime <= message.sendTime() + kBookGreetingWindowMs;
        }
    }
    if (strangerGreeting) {
        if (m_erasedPeers.contains(peer) && !people.askedBy(peer)) {
            if (m_port.holdHello)
                m_port.holdHello(peer, message);
            return false;
        }
        if (m_port.welcomeStranger)
            m_port.welcomeStranger(peer);
    }
    if (!peer.isEmpty() && m_erasedPeers.contains(peer))
        return false;

    // The thread it goes to, made when it is the first message of that chat.
    ThreadPtr thread = threadOf();

    // Control messages.
    static const QStringList controls{QStringLiteral("react"), QStringLiteral("edit"), QStringLiteral("pin"),
                                      QStringLiteral("hide"), QStringLiteral("group_join")};
    if (controls.contains(kind)) {
        const bool known = bookHasMessage(*thread, message.clientMsgID());
        if (!known)
            insertByTime(thread->messages, message);
        if (live && kind == QLatin1String("react")) {
            if (const auto react = reactPayload(message.text()))
                emit reacted(react->target + QLatin1Char('|') + react->emoji);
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
        replay(*thread);
        if (live && kind == QLatin1String("edit") && message.sendID() != me) {
            const auto edit = editPayload(message.text());
            if (edit && !edit->target.isEmpty() && isLatestPin(*thread, edit->target))
                emit pinEdited(threadKeyOfIt, edit->target);
        }
        return false;
    }

    // A message already held is merged.
    if (mergeHeld(*thread, message)) {
        pinGreetings(*thread);
        people.keepName(message.sendID(), message.senderName());
        return false;
    }

    // A new message.
    if (!thread->isGroup && thread->wipeAt > 0 && message.sendTime() > 0 && message.sendTime() < thread->wipeAt)
        return false;
    const bool notice = friendNotice(message);
    insertByTime(thread->messages, notice && kind != QLatin1String("notice")
                                       ? message.copyWith({.serviceKind = QStringLiteral("notice")})
                                       : message);
    pinGreetings(*thread);

    if (thread->isGroup) {
        if (message.sendID() != me && (live || message.seq() > thread->readSeq) &&
            !thread->mentions.contains(message.clientMsgID()) && m_port.mentionsMe && m_port.mentionsMe(message))
            thread->mentions.append(message.clientMsgID());
        if (thread->title.isEmpty() || thread->title == thread->id)
            if (const auto hint = groupNameHint(message.text()))
                thread->title = *hint;
        std::shared_ptr<const GroupRoom> group = people.groupOf(thread->id);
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
    const bool blockedPeer = !peer.isEmpty() && people.isBlocked(peer);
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

    people.keepName(message.sendID(), message.senderName());
    replay(*thread);
    syncUnread(*thread);
    return !suppressed;
}

bool ThreadBook::mergeHeld(Thread &thread, const TextMessage &message) const
{
    // Looked up without a write: the message list is shared with the store's copy of
    // what it wrote, and a merge that changes nothing must not make a second list.
    const QList<TextMessage> &messages = thread.messages;
    const auto held = std::find_if(messages.cbegin(), messages.cend(),
                                   [&](const TextMessage &m) { return m.clientMsgID() == message.clientMsgID(); });
    if (held == messages.cend())
        return false;
    TextMessage merged = mergeKept(*held, message);
    // A became-friends line stays a line when its server copy comes back as text.
    if (friendNotice(message) && merged.serviceKind().isEmpty())
        merged = merged.copyWith({.serviceKind = QStringLiteral("notice")});
    const bool differs = held->seq() != merged.seq() || held->isRead() != merged.isRead() ||
                         held->serviceKind() != merged.serviceKind() || held->senderName() != merged.senderName() ||
                         held->mediaURL() != merged.mediaURL() || held->localStatus() != merged.localStatus() ||
                         held->text() != merged.text() || held->sendTime() != merged.sendTime();
    if (differs) {
        // The server's copy carries the server's send time: the message moves to its
        // place among the others (held ones were placed by this device's clock).
        const bool retimed = held->sendTime() != merged.sendTime();
        const qsizetype at = held - messages.cbegin();
        thread.messages[at] = merged;
        if (retimed)
            placeByTime(thread.messages, at);
    }
    return true;
}

TextMessage ThreadBook::mergeKept(const TextMessage &kept, const TextMessage &fetched)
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

QString ThreadBook::keptMediaUrl(const QString &kept, const QString &fetched)
{
    if (kept.isEmpty())
        return fetched;
    if (fetched.startsWith(QLatin1String("http")) && !kept.startsWith(QLatin1String("http")))
        return fetched;
    return kept;
}

void ThreadBook::mergeMessages(const ThreadPtr &thread, const QList<TextMessage> &fetched)
{
    for (const auto &m : fetched) {
        if (m.clientMsgID().isEmpty())
            continue;
        auto it = std::find_if(thread->messages.begin(), thread->messages.end(),
                               [&](const TextMessage &k) { return k.clientMsgID() == m.clientMsgID(); });
        if (it != thread->messages.end())
            *it = mergeKept(*it, m);
        else
            thread->messages.append(m);
    }
    std::stable_sort(thread->messages.begin(), thread->messages.end(),
                     [](const TextMessage &a, const TextMessage &b) { return a.sendTime() < b.sendTime(); });
}

void ThreadBook::drop(const QString &messageID)
{
    if (messageID.isEmpty())
        return;
    for (const auto &[k, t] : m_threads) {
        const bool removed = t->messages.removeIf([&](const TextMessage &m) { return m.clientMsgID() == messageID; }) > 0;
        if (t->mentions.removeOne(messageID) || removed)
            m_dirty.insert(k);
    }
    emit dropped(messageID);
}

// ---- Replay ----

void ThreadBook::replay(Thread &thread)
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
        if (!p->remove && pins.size() < kBookDirectPinCap)
            pins.append(GroupPin{p->id, p->text, p->name, p->seq});
    }
    thread.pins.clear();
    for (const auto &p : pinsInChatOrder(pins, thread.messages))
        thread.pins.append(std::make_shared<const GroupPin>(p));
    // A direct chat's auto-delete setting comes from its messages too.
    applyDirectTtl(thread);
}

std::optional<EditPayload> ThreadBook::editPayload(const QString &body)
{
    const auto o = bookBodyOf(body);
    if (!o)
        return std::nullopt;
    const QString target = jsonText(*o, "target");
    if (target.isEmpty())
        return std::nullopt;
    return EditPayload{target, jsonText(*o, "text")};
}

std::optional<PinPayload> ThreadBook::pinPayload(const QString &body)
{
    const auto o = bookBodyOf(body);
    if (!o)
        return std::nullopt;
    const QString id = jsonText(*o, "id");
    if (id.isEmpty())
        return std::nullopt;
    const json::value *remove = o->if_contains("remove");
    return PinPayload{id, jsonText(*o, "name"), remove && remove->is_bool() && remove->get_bool(),
                      bookLooseInt(o->if_contains("seq")), jsonText(*o, "text")};
}

void ThreadBook::applyHides(Thread &thread)
{
    QSet<QString> gone;
    for (const auto &m : std::as_const(thread.messages))
        if (isHideNote(m))
            gone.unite(hideTargets(thread, m));
    if (gone.isEmpty())
        return;
    thread.messages.removeIf([&](const TextMessage &m) { return !isHideNote(m) && gone.contains(m.clientMsgID()); });
}

QStringList ThreadBook::hideIds(const QString &body)
{
    QStringList out;
    for (const auto &v : bookArrayIn(body, "ids"))
        if (const QString id = jsonText(v); !id.isEmpty())
            out << id;
    return out;
}

QList<int64_t> ThreadBook::hideSeqs(const QString &body)
{
    QList<int64_t> out;
    for (const auto &v : bookArrayIn(body, "seqs"))
        if (const int64_t n = bookLooseInt(&v); n > 0)
            out << n;
    return out;
}

void ThreadBook::applyDirectTtl(Thread &thread)
{
    const TextMessage *latest = nullptr;
    for (const auto &m : std::as_const(thread.messages))
        if (m.serviceKind() == QLatin1String("ttl") && (!latest || m.sendTime() >= latest->sendTime()))
            latest = &m;
    if (!latest)
        return;
    if (const auto days = bookTtlDaysOf(latest->text()))
        thread.autoDeleteDays = *days;
}

bool ThreadBook::isLatestPin(const Thread &thread, const QString &messageID) const
{
    if (messageID.isEmpty())
        return false;
    QList<GroupPin> pins;
    if (thread.isGroup) {
        if (const std::shared_ptr<const GroupRoom> group = m_people->groupOf(thread.id))
            pins = group->settings.pins;
    } else {
        for (const auto &p : thread.pins)
            pins.append(*p);
    }
    if (pins.isEmpty())
        return false;
    return pinsInChatOrder(pins, thread.messages).last().id == messageID;
}

QList<std::shared_ptr<const GroupPin>> ThreadBook::livePins(const Thread &thread,
                                                           const QList<std::shared_ptr<const GroupPin>> &pins)
{
    if (pins.isEmpty())
        return pins;
    QList<std::shared_ptr<const GroupPin>> out;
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

void ThreadBook::applyDirectWipe(Thread &thread)
{
    int64_t wipeAt = thread.wipeAt;
    for (const auto &m : std::as_const(thread.messages))
        if (m.serviceKind() == QLatin1String("wipe"))
            wipeAt = std::max(wipeAt, m.sendTime());
    thread.wipeAt = wipeAt;
    const auto isWipe = [](const TextMessage &m) { return m.serviceKind() == QLatin1String("wipe"); };
    bool greetingWiped = false;
    if (wipeAt < 1)
        thread.messages.removeIf(isWipe);
    else
        thread.messages.removeIf([&](const TextMessage &m) {
            const bool wiped = m.sendTime() >= 1 && m.sendTime() < wipeAt;
            if (wiped && m.clientMsgID().startsWith(QLatin1String("greet-")))
                greetingWiped = true;
            return isWipe(m) || wiped;
        });
    // The greeting that was waiting to be read went with the rest: nothing is left to read.
    if (greetingWiped)
        thread.greetAlert = false;
    const bool saved = !thread.isGroup && !m_userID.isEmpty() && thread.id == m_userID;
    if (thread.dismissedAt >= 1)
        thread.hidden = true;
    else if (thread.messages.isEmpty() && !saved && !(m_port.keptEmpty && m_port.keptEmpty(thread)))
        thread.hidden = true;
}

// ---- Auto-delete ----

int ThreadBook::autoDeleteOf(const Thread &thread) const
{
    if (!thread.isGroup && !m_userID.isEmpty() && thread.id == m_userID)
        return 0; // saved messages
    if (!thread.isGroup)
        return thread.autoDeleteDays;
    const std::shared_ptr<const GroupRoom> group = m_people->groupOf(thread.id);
    return group ? int(group->settings.autoDeleteDays) : 0;
}

bool ThreadBook::cleanedWithHistory(const TextMessage &message)
{
    const QString &status = message.localStatus();
    if (status == QLatin1String("pending") || status == QLatin1String("failed"))
        return false;
    static const QStringList kinds{QStringLiteral("notice"), QStringLiteral("ttl"),    QStringLiteral("create"),
                                   QStringLiteral("wipe"),   QStringLiteral("invite"), QStringLiteral("created")};
    return message.serviceKind().isEmpty() || kinds.contains(message.serviceKind());
}

// ---- Restoring ----

bool ThreadBook::takeProfile(const Person &person)
{
    const ThreadPtr *found = m_threads.find(threadKeyOf(person.userID, false));
    if (!found || person.userID.isEmpty() || person.userID == m_userID ||
        (m_people && m_people->isFriend(person.userID)))
        return false;
    Thread &thread = **found;
    const QString name = person.nickname.trimmed();
    if (m_people && !name.isEmpty())
        m_people->setName(person.userID, name, true);
    bool changed = false;
    if (!name.isEmpty() && thread.title != name) {
        thread.title = name;
        changed = true;
    }
    if (thread.face.isEmpty() && !person.faceURL.isEmpty()) {
        thread.face = person.faceURL;
        changed = true;
    }
    if (changed)
        saveSoon();
    return changed;
}

void ThreadBook::noteRestored()
{
    m_restored = true;
    if (std::exchange(m_writeHeld, false))
        saveSoon();
}

void ThreadBook::takeRestored(QList<RestoredThread> &restored)
{
    for (auto &r : restored) {
        if (!r.thread)
            continue; // an entry without an ID
        ThreadPtr t;
        bool carriesReadSeq = false;
        if (const ThreadPtr *have = m_threads.find(r.key)) {
            // A thread the list already holds keeps what the store does not override.
            t = *have;
            if (!r.stored.empty()) {
                carriesReadSeq = applyStored(*t, r.stored.get());
            } else {
                // Made while the records were being read (the saved messages, the
                // announcements): its record was not kept, so the decoded thread is
                // written out again and applied, lest its stored state be lost.
                json::object stored = storedThread(*r.thread);
                if (r.thread->title == r.thread->id)
                    stored.erase("title"); // the record named none
                applyStored(*t, stored);
                carriesReadSeq = r.carriesReadSeq;
            }
        } else {
            t = r.thread;
            carriesReadSeq = r.carriesReadSeq;
            put(r.key, t);
        }
        if (!t->isGroup) {
            if (m_port.pinGreetings)
                m_port.pinGreetings(*t);
            applyDirectWipe(*t);
        }
        replay(*t);
        if (!carriesReadSeq)
            t->readSeq = maxSeqOf(t->messages);
        const int64_t count = m_reads->countUnread(*t);
        setUnread(*t, t->greetAlert && count < 1 ? 1 : count);
        for (const auto &m : std::as_const(t->messages))
            m_people->keepName(m.sendID(), m.senderName());
    }
    noteRestored();
}

QStringList ThreadBook::leftThreads() const
{
    QStringList gone;
    for (const auto &[k, t] : m_threads)
        if (t->isGroup && m_leftGroups.contains(t->id))
            gone << k;
    return gone;
}

// ---- Left groups and erased peers ----

void ThreadBook::readLeftAndErased()
{
    if (!m_scope)
        return;
    for (const QString &id : kBookLeftGroups.read(m_scope()))
        m_leftGroups.insert(id);
    for (const QString &id : kBookErasedPeers.read(m_scope()))
        m_erasedPeers.insert(id);
    for (const QString &entry : kBookHiddenPins.read(m_scope()))
        m_hiddenPins.insert(entry);
}

void ThreadBook::hidePin(const QString &threadKey, const QString &messageID)
{
    m_hiddenPins.insert(threadKey + QLatin1Char('|') + messageID);
    if (m_scope)
        kBookHiddenPins.save(m_scope(), m_hiddenPins.values());
}

bool ThreadBook::pinHidden(const QString &threadKey, const QString &messageID) const
{
    return m_hiddenPins.contains(threadKey + QLatin1Char('|') + messageID);
}

void ThreadBook::clearedOnServer(const QString &conversationID)
{
    const ThreadPtr thread = threadForConversation(conversationID);
    if (!thread)
        return;
    thread->messages.removeIf([](const TextMessage &m) {
        return cleanedWithHistory(m) && m.serviceKind() != QLatin1String("notice") &&
               m.serviceKind() != QLatin1String("wipe");
    });
    // What was cleared is not left to read.
    syncUnread(*thread);
    saveSoon();
}

void ThreadBook::saveLeftGroups()
{
    if (m_scope)
        kBookLeftGroups.save(m_scope(), m_leftGroups.values());
}

void ThreadBook::saveErasedPeers()
{
    if (m_scope)
        kBookErasedPeers.save(m_scope(), m_erasedPeers.values());
}

} // namespace mv
