#pragma once
// ReadState: what one account has read. The read marks told to the push service (one
// notice per thread once its reading settles), the wait before the server's read
// cursors are fetched, the unread count of each thread, the readers of its groups and
// the badge last shown. It signals when something is due; the owner does the telling.

#include "threads/ordered.h"
#include "threads/seen.h"
#include "threads/thread.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace mv {

class ClockTimer;

class ReadState : public QObject {
    Q_OBJECT
public:
    explicit ReadState(QObject *parent = nullptr);
    ~ReadState() override;

    // The account whose own messages never count as unread.
    void setUserID(const QString &userID) { m_userID = userID; }

    // ---- Read marks told to the push service ----
    // The thread was read up to seq. A mark above the last one (re)starts the settle
    // after which readSettled(threadKey) is emitted; false when it was not above.
    bool noteRead(const QString &threadKey, int64_t seq);
    // The highest mark noted for the thread (0: none).
    int64_t readSent(const QString &threadKey) const { return m_readSent.value(threadKey, 0); }
    // A notice of the thread waits for its reading to settle.
    bool readWaiting(const QString &threadKey) const { return m_readTimers.contains(threadKey); }

    // ---- The server's read cursors ----
    // The server said read positions changed in these conversations (none named: in any
    // of them): after a short quiet (each notice starts it again) cursorsDue() asks once
    // for the cursors of every conversation named meanwhile, or of all when a notice
    // named none or too many were named.
    void cursorsChanged(const QStringList &conversationIDs = {});
    bool cursorsWaiting() const;

    // Drops every waiting notice and the cursor wait: nothing more is due.
    void stop();

    // ---- Unread counts ----
    // The unread messages of the thread: others' messages above its read mark, without
    // silent service lines; of a call only the closing record the chat shows.
    int64_t countUnread(const Thread &thread) const;
    // Sets the thread's unread count; a watched thread is read to its end.
    void syncUnread(Thread &thread, bool watched) const;
    // The unread of the listed, unmuted threads, without the one keyed `except`.
    static int64_t unreadBesides(const OrderedMap<QString, ThreadPtr> &threads, const QString &except);

    // ---- Readers of a group ----
    QList<std::shared_ptr<const Seen>> readers(const QString &groupID) const { return m_readers.value(groupID); }
    void setReaders(const QString &groupID, QList<std::shared_ptr<const Seen>> readers);

    // ---- The application badge ----
    // Takes the total to show: true when it differs from the one shown last.
    bool takeBadge(int64_t total);
    // The total shown last (-1: none yet).
    int64_t badgeShown() const { return m_badgeSent; }
    // One badgeDue() at the end of this turn, however often the turn asks.
    void badgeSoon();

Q_SIGNALS:
    // The thread's reading settled at readSent(threadKey).
    void readSettled(const QString &threadKey);
    // conversationIDs: the conversations whose cursors to fetch (empty: all).
    void cursorsDue(const QStringList &conversationIDs);
    void badgeDue();

private:
    QString m_userID;
    OrderedMap<QString, int64_t> m_readSent;
    OrderedMap<QString, std::shared_ptr<ClockTimer>> m_readTimers;
    std::unique_ptr<ClockTimer> m_cursorTimer;
    QStringList m_cursorIDs;   // named since the last fetch
    bool m_cursorAll = false;  // a notice named none: all are fetched
    OrderedMap<QString, QList<std::shared_ptr<const Seen>>> m_readers;
    int64_t m_badgeSent = -1;
    bool m_badgeQueued = false;
};

} // namespace mv
