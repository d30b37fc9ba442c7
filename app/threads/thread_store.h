#pragma once
// The thread store: the chat list kept across runs, per account.
//
// One codec serves both directions: storedThread()/storedMessage() write a thread and
// its last 80 messages with the member tables of the saved form, applyStored() reads
// one stored thread back onto a Thread with the repair rules (pending comes back
// failed, a dismissed thread comes back hidden, null reads as absent, wrong types give
// empty values, failed media without bytes are dropped, friend notices of direct
// chats become "notice" lines).
//
// ThreadStore keeps each thread as its own settings record under the account's
// prefix, with an index record that keeps the list order. A save writes only the
// threads that changed since the last save (and removes the ones that left), so a
// new message costs one small record, not the whole store. The old form, one value
// holding every thread, is still read; the first save moves it to records.

#include "threads/ordered.h"
#include "threads/thread.h"

#include "core/json_fwd.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace mv {

inline constexpr int kStoredMessages = 80;

// --- Codec ---
boost::json::object storedMessage(const TextMessage &message);
// The stored thread object (members in the saved order); the last 80 messages.
boost::json::object storedThread(const Thread &thread);
TextMessage messageFromStored(const boost::json::object &stored);
// "g:" keys are groups; the ID is the key without its first two characters (may be "").
std::pair<QString, bool> idOfThreadKey(const QString &key);
// Applies a stored thread object onto the thread: every member by its read-back rule,
// then its messages (converted, filtered, de-duplicated, sorted by send time). Returns
// whether the object carried a "readSeq" (absent or null count as not carried); the
// caller then raises readSeq from the messages once its own repairs are done.
bool applyStored(Thread &thread, const boost::json::object &stored);
// The highest sequence among the messages, 0 when none has one.
int64_t maxSeqOf(const QList<TextMessage> &messages);
// Integer member rule: a JSON integer as it is; any other value's text parsed as a
// decimal integer; 0 when that fails.
int64_t storedInt(const boost::json::value &value);

// One stored thread decoded onto a new Thread (the codec's reader), with its stored
// object kept for merging into a thread the list already holds.
struct RestoredThread {
    QString key;
    KeptObject stored;            // kept only for the keys the caller asked for
    ThreadPtr thread;             // null for an entry with an empty ID
    bool carriesReadSeq = false;
};

// --- Records ---
class ThreadStore {
public:
    // The records of this account (user ID), in the settings store.
    explicit ThreadStore(QString userID);

    // Every stored thread, in list order: from the records when there are any, else
    // from the old single value. Unreadable records are skipped; records missing from
    // the index follow the indexed ones.
    QList<std::pair<QString, boost::json::object>> read() const;
    // read() and decoding in one: the records are read on this thread, then parsed and
    // decoded on the worker pool (each record alone); the future gives them in list
    // order. The calling thread does no decoding: await the future without blocking.
    // keepStored: the keys whose stored object comes back too (threads the caller
    // already holds and merges into); the others are freed on the pool.
    QFuture<QList<RestoredThread>> restoreLater(QSet<QString> keepStored = {}) const;
    // One stored thread, from its record, or from the old single value while the
    // account has no records; none when it is not stored or unreadable.
    std::optional<boost::json::object> readOne(const QString &threadKey) const;
    // The same, waited for here.
    QList<RestoredThread> restore(QSet<QString> keepStored = {}) const
    {
        return restoreLater(std::move(keepStored)).result();
    }

    // The account has stored records (or the old single value).
    bool hasRecords() const;
    // Writes the given threads (the ones to keep, in list order): changed threads get
    // a new record, records of threads no longer given are removed, the index is
    // rewritten when the order or the set changed.
    void save(const QList<ThreadPtr> &threads);
    // Writes only these threads, each one that differs from its record; the list and
    // its order stay as the last save left them. False (nothing written) when one of
    // them has no record yet or no save or prime ran: the caller saves the whole list.
    bool saveOnly(const QList<ThreadPtr> &threads);
    // Whether the last save or prime left a record of the thread.
    bool holds(const QString &threadKey) const { return m_at.contains(threadKey); }
    // Takes the threads as they are now as what the records hold (after a restore).
    void prime(const QList<ThreadPtr> &threads);
    // Removes every record of this account, the index and the old single value.
    void forget();

    // How many thread records the last save wrote (for checks).
    int lastWritten() const { return m_lastWritten; }
    // The keys of the threads whose records the last save wrote or removed.
    const QStringList &lastChanged() const { return m_lastChanged; }

    // Settings keys.
    QString recordKey(const QString &threadKey) const { return m_prefix + threadKey; }
    QString indexKey() const { return m_index; }
    QString legacyKey() const;

    // The old single value of an account's threads ("zindle.box." + user ID, one JSON
    // object of every thread): absent, empty, not JSON or not an object reads as an
    // empty map. Earlier builds wrote it; it is read once its account has no records.
    static boost::json::object readLegacy(const QString &userID);
    static void writeLegacy(const QString &userID, const boost::json::object &threads);

private:
    // The raw records in list order; legacy: the old single value, when there are none.
    QList<std::pair<QString, QString>> rawRecords(std::optional<boost::json::object> *legacy) const;
    struct Snapshot {
        QString title, face, draft;
        int color = -1;
        bool pinned = false, muted = false, hidden = false, greetAlert = false;
        int64_t dismissedAt = 0, readSeq = 0, wipeAt = 0;
        int autoDeleteDays = 0;
        QStringList mentions;
        QList<TextMessage> messages;
    };
    static Snapshot snapshotOf(const Thread &thread);
    // Whether the thread would be stored as the snapshot was.
    static bool sameStored(const Snapshot &written, const Thread &now);
    void write(const Thread &thread, Snapshot &slot);

    QString m_userID;
    QString m_prefix; // record keys: prefix + thread key
    QString m_index;  // the list order
    // What each record holds, in list order.
    struct Written {
        QString key;
        Snapshot snapshot;
    };
    QList<Written> m_written;
    QHash<QString, qsizetype> m_at; // key -> its place in m_written
    void indexWritten();
    bool m_recordsKnown = false; // the records form exists (else the first save moves the old value)
    int m_lastWritten = 0;
    QStringList m_lastChanged;
};

} // namespace mv
