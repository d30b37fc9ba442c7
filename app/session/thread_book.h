#pragma once
// ThreadBook: the chats of one account, its threads by key in list order and the
// thread store that keeps them across runs. Writes are coalesced to one per event-loop
// turn; after each write the book names the threads whose stored form changed. Every
// message that reaches a chat is staged here (deduplicated, control messages replayed,
// visibility decided), whether a screen shows the account or not.

#include "threads/ordered.h"
#include "threads/thread.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AccountScope;
class ReadState;
class SocialBook;
class ThreadStore;
struct GroupPin;
struct Person;
struct RestoredThread;

// An "edit" message's body: the message it changes and the new text.
struct EditPayload {
    QString target, text;
};
// A direct chat's "pin" message's body.
struct PinPayload {
    QString id, name;
    bool remove = false;
    int64_t seq = 0;
    QString text;
};

class ThreadBook : public QObject {
    Q_OBJECT
public:
    explicit ThreadBook(QObject *parent = nullptr);
    ~ThreadBook() override;

    // Every thread by key ("g:" + group ID, "u:" + user ID), in list order. Chats are
    // added and removed with put/remove/clear, which keep the unread total.
    OrderedMap<QString, ThreadPtr> &all() { return m_threads; }
    const OrderedMap<QString, ThreadPtr> &all() const { return m_threads; }
    // The thread of that chat, made with the title when the book does not hold it yet.
    ThreadPtr ensure(const QString &id, bool isGroup, const QString &title);

    // The account whose records are written (empty: nothing is written).
    void setUserID(const QString &userID)
    {
        if (userID != m_userID)
            m_restored = m_writeHeld = false;
        m_userID = userID;
    }
    // The store of that account's records, made again when the account changes.
    ThreadStore *store(const QString &userID);
    // Which threads a write keeps (the owner's rule; all of them when unset).
    void setKeepRule(std::function<bool(const Thread &)> keep)
    {
        m_keep = std::move(keep);
        m_dirtyAll = true; // the list kept may differ
    }

    // Queues one write for this turn, however often a turn changes the threads. Without a
    // key any thread may have changed and each is compared with its record; when every
    // ask of the turn names its chat (and no chat came or went), only those are.
    void saveSoon();
    void saveSoon(const QString &threadKey);
    // Where that write runs once the turn ends: at once, or handed to `later` (a screen
    // writes after the frame it is painting, off the path the user waits on). The write
    // stays waiting (saveWaiting) until it has run.
    void setWriteLater(std::function<void(std::function<void()> write)> later) { m_writeLater = std::move(later); }
    // A write is queued and not yet handed to the store.
    bool saveWaiting() const { return m_saveQueued; }
    // Writes the kept threads now (a queued write is taken by this one). While the
    // account's records of an earlier run have not been read back (takeRestored), no
    // write runs: the chats made meanwhile would replace the stored ones; the write
    // waits for the restore instead.
    void saveNow();
    // The stored records were read back into the book; a write held until then is queued.
    void noteRestored();
    bool restored() const { return m_restored; }

    // ---- What staging asks of whoever shows the account ----
    // Each part is optional: a session without a screen leaves them unset.
    struct Port {
        // The title of a direct chat with that user.
        std::function<QString(const QString &userID)> title;
        // The message names me (a mention, or my name written after "@").
        std::function<bool(const TextMessage &)> mentionsMe;
        // The chat is on screen (watching: and the window is in front, so it is read).
        std::function<bool(const Thread &)> viewing;
        std::function<bool(const Thread &)> watching;
        // The chat stays listed without messages (besides saved messages).
        std::function<bool(const Thread &)> keptEmpty;
        // Greetings of a direct chat keep their place before the friend's first line.
        std::function<void(Thread &)> pinGreetings;
        // A stranger's first message came: its chat opens for the user.
        std::function<void(const QString &userID)> welcomeStranger;
        // A stranger erased here greets again before asking: held until asked.
        std::function<void(const QString &userID, const TextMessage &)> holdHello;
        // The chat left the list: closed if it is the open one.
        std::function<void(const QString &threadKey)> closeIfOpen;
    };
    void setPort(Port port) { m_port = std::move(port); }
    // The account's social data (groups, friends, blocks, names) and read state.
    void setPeople(SocialBook *people) { m_people = people; }
    void setReads(ReadState *reads) { m_reads = reads; }
    // The account's scope, where the left groups and erased peers are kept.
    void setScope(std::function<AccountScope &()> scope) { m_scope = std::move(scope); }

    // ---- Keys ----
    // The thread key of a message: its group's, else the other party's.
    QString threadKey(const TextMessage &message) const;
    // The server conversation of a thread.
    QString conversationOf(const Thread &thread) const;
    // The other party of a direct message ("" for a group message).
    QString peerOfMessage(const TextMessage &message) const;
    // The chat of a server conversation, made when it is new; none for a group left, an
    // erased or blocked peer, or an ID of neither form.
    ThreadPtr ensureFromConversation(const QString &conversationID);
    // The held chat of a server conversation, or null.
    ThreadPtr threadForConversation(const QString &conversationID) const;
    // A new, unheld chat for a message's group or other party, titled as known.
    ThreadPtr threadForIncoming(const TextMessage &message) const;

    // ---- Staging ----
    // Stages a message into its chat (live: pushed now, else pulled); true when it is a
    // new message the chat shows.
    bool stage(const TextMessage &message, bool live);
    // Merges the message into the chat's held copy of it (moved to its place when the
    // copy's send time changed); false when the chat holds none.
    bool mergeHeld(Thread &thread, const TextMessage &message) const;
    // A fetched copy of a kept message, keeping what the fetched one lacks.
    static TextMessage mergeKept(const TextMessage &kept, const TextMessage &fetched);
    static QString keptMediaUrl(const QString &kept, const QString &fetched);
    // Fetched messages merged into the thread, in send-time order.
    static void mergeMessages(const ThreadPtr &thread, const QList<TextMessage> &fetched);
    // The message leaves every chat (revoked or deleted for me).
    void drop(const QString &messageID);

    // ---- Replay of control messages ----
    void replay(Thread &thread);
    static std::optional<EditPayload> editPayload(const QString &body);
    static std::optional<PinPayload> pinPayload(const QString &body);
    void applyHides(Thread &thread);
    static QStringList hideIds(const QString &body);
    static QList<int64_t> hideSeqs(const QString &body);
    static void applyDirectTtl(Thread &thread);
    void applyDirectWipe(Thread &thread);
    bool isLatestPin(const Thread &thread, const QString &messageID) const;
    // The pins with the texts their messages show now.
    static QList<std::shared_ptr<const GroupPin>> livePins(const Thread &thread,
                                                           const QList<std::shared_ptr<const GroupPin>> &pins);
    // A became-friends notice line: only in a direct chat.
    bool friendNotice(const TextMessage &message) const;
    // Whether the user may clear the group's history for everyone (owner, or staff
    // under the "admin" clear policy), as far as the group and roster are known.
    bool mayClearGroup(const QString &groupID, const QString &userID) const;
    // The messages of the thread that a hide note may remove.
    QSet<QString> hideTargets(const Thread &thread, const TextMessage &note) const;
    // Whether the user's "notice" lines in the group are shown as notices.
    bool mayPostNotice(const QString &groupID, const QString &userID) const;
    // Sets the thread's unread count (a watched thread is read to its end).
    void syncUnread(Thread &thread);

    // ---- The unread total ----
    // The unread messages of the unmuted chats the book holds, kept as each chat's count
    // changes: a chat's count, its mute and the chats held change only through these,
    // and each change moves the total by its difference.
    int64_t unreadTotal() const { return m_unreadTotal; }
    void setUnread(Thread &thread, int64_t count);
    void setMuted(Thread &thread, bool muted);
    // The thread's count or mute was changed by a rule that sets more than the count
    // (ReadState::syncUnread): the total follows.
    void noteUnread(const Thread &thread);
    // Holds the thread under its key (replacing the one held) / lets the chat go.
    void put(const QString &key, const ThreadPtr &thread);
    bool remove(const QString &key);
    void clear();
    // The same total counted over every chat.
    int64_t countUnreadTotal() const;

    // ---- Auto-delete ----
    // The chat's auto-delete period in days (0: off; never for saved messages).
    int autoDeleteOf(const Thread &thread) const;
    // The message goes when the history is cleaned (sent ones and notice lines).
    static bool cleanedWithHistory(const TextMessage &message);

    // ---- Titles ----
    // Someone's public profile is known: the direct chat with them (not a friend's, whose
    // title the friend list gives) takes its name, and its face when it has none. True
    // when the chat changed (a write is queued).
    bool takeProfile(const Person &person);

    // ---- Restoring ----
    // Takes the threads read from the store: held ones keep what the records do not
    // override; each is replayed and counted.
    void takeRestored(QList<RestoredThread> &restored);
    // The keys of the groups left that the book still holds.
    QStringList leftThreads() const;

    // ---- Peers and groups the account left or erased, kept across runs ----
    OrderedSet<QString> &leftGroups() { return m_leftGroups; }
    OrderedSet<QString> &erasedPeers() { return m_erasedPeers; }
    // Peers friends again after an erase (their next pulled message shows the chat).
    OrderedSet<QString> &restoredPeers() { return m_restoredPeers; }
    // Peers that dropped me (their chat stays closed until they are friends again).
    void readLeftAndErased();
    void saveLeftGroups();
    void saveErasedPeers();
    // Pins taken off this device's bar (their message is gone here): "threadKey|messageID".
    void hidePin(const QString &threadKey, const QString &messageID);
    bool pinHidden(const QString &threadKey, const QString &messageID) const;
    // A conversation cleared on the server for this account (by me elsewhere, or for
    // every member): the chat's history leaves this device; its notice and wipe lines stay.
    void clearedOnServer(const QString &conversationID);

    // ---- What staging noted for later ----
    // Hide notes acknowledged on the server; note ID → the sequences it may delete.
    OrderedSet<QString> &hidesAcked() { return m_hidesAcked; }
    OrderedMap<QString, QList<int64_t>> &hideReach() { return m_hideReach; }
    // Conversations wiped by the peer, to be cleared on the server.
    OrderedSet<QString> &pendingWipes() { return m_pendingWipes; }
    // A message of a group the account does not know came (taken once).
    bool takeUnknownGroup() { return std::exchange(m_unknownGroupSeen, false); }
    // Local files of media sent from this device, by message ID.
    OrderedMap<QString, QString> &mediaPaths() { return m_mediaPaths; }

Q_SIGNALS:
    // A write ran; changed: the keys of the threads whose records it wrote or removed.
    void saved(const QStringList &changed);
    // A pushed reaction ("target|emoji").
    void reacted(const QString &cue);
    // Someone else edited the message latest pinned in that chat.
    void pinEdited(const QString &threadKey, const QString &target);
    // A message left every chat.
    void dropped(const QString &messageID);

private:
    void queueSave();
    // The turn's write of the named chats only; false when it needs the full one.
    bool saveNamed(ThreadStore &records);

    Port m_port;
    SocialBook *m_people = nullptr;
    ReadState *m_reads = nullptr;
    std::function<AccountScope &()> m_scope;
    OrderedSet<QString> m_leftGroups;
    OrderedSet<QString> m_erasedPeers;
    OrderedSet<QString> m_restoredPeers;
    OrderedSet<QString> m_hidesAcked;
    OrderedSet<QString> m_hiddenPins;
    OrderedMap<QString, QList<int64_t>> m_hideReach;
    OrderedSet<QString> m_pendingWipes;
    OrderedMap<QString, QString> m_mediaPaths;
    bool m_unknownGroupSeen = false;
    OrderedMap<QString, ThreadPtr> m_threads;
    QHash<QString, int64_t> m_counted; // key -> what the chat adds to the total now
    QSet<QString> m_dirty;     // the chats named since the last write
    bool m_dirtyAll = true;    // a change named no chat: every one is compared
    int64_t m_members = 0;     // counts chats coming and going
    int64_t m_membersSaved = -1;
    qsizetype m_sizeSaved = -1;
    int64_t m_unreadTotal = 0;
    std::function<bool(const Thread &)> m_keep;
    QString m_userID;
    bool m_saveQueued = false;
    bool m_restored = false;   // the records were read back (writes may replace them)
    bool m_writeHeld = false;  // a write asked for before that, waiting for it
    std::function<void(std::function<void()>)> m_writeLater;
    std::unique_ptr<ThreadStore> m_store;
    QString m_storeUser;
};

} // namespace mv
