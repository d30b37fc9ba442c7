#pragma once
// Per-member read times of group messages beside the IM server's read cursors: how far
// the user has read in a group is reported (one receipt per group at most every 2 s,
// carrying the highest mark), and the sender of a message asks when each member read it.
// Also the order of the "who has seen" list, the label of a read time and the reading
// of a group's two read-receipt settings.

#include "core/json_fwd.h"
#include "core/session.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace mv {

// One entry of the "who has seen" list.
struct SeenReader {
    QString userID;
    QString name;
    QString face;
    int64_t at = 0; // read time (epoch ms); 0 when read by the read positions without a time

    bool operator==(const SeenReader &) const = default;
};

// A group member as the list is given: face URL, name, the highest seq seen, user ID.
struct GroupReader {
    QString face;
    QString name;
    int64_t seenSeq = 0;
    QString userID;
};

class ReadTimes {
public:
    explicit ReadTimes(Session session);
    ~ReadTimes();
    ReadTimes(const ReadTimes &) = delete;
    ReadTimes &operator=(const ReadTimes &) = delete;

    // Queues the receipt "read up to seq" of the group; returns at once.
    void mark(const QString &groupID, int64_t seq);
    // User ID -> read time (epoch ms) of the members who read the message; empty on any failure.
    QCoro::Task<QHash<QString, int64_t>> times(QString groupID, int64_t seq) const;
    // Cancels every waiting receipt.
    void dispose();

    // The highest seq the service accepted for the group (0 when none).
    int64_t sent(const QString &groupID) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Timed readers first (earliest first, ties in the given order), then the untimed ones
// who have seen the message by its seq, in the given order.
QList<SeenReader> orderReaders(const QList<GroupReader> &readers, int64_t messageSeq,
                               const QHash<QString, int64_t> &times);
// "09:05" today, "昨天 09:05", "3月5日 09:05" within the year, else "2025年3月5日".
QString readAtLabel(int64_t atMs);
// The group's "seenCap" (0, 10, 50, 100, -1; else 100) and "seenTop" (0, 10, 30, 50; else 10).
int seenCapOf(const json::value &value);
int seenTopOf(const json::value &value);

} // namespace mv
