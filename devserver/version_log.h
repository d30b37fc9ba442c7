#pragma once
// The version log of one user's list (friends, joined groups), as incremental sync reads
// it: a log ID, a version number that rises with every change seen, and for each item the
// version of its last change. Changes are seen by comparing the list with what the log
// last recorded, so every path that changes a friend or a group counts without telling
// the log. A client names the log ID and version it holds and gets what changed since,
// or the full list when it holds another log (a new log starts with each run).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace devserver {

class VersionLog {
public:
    // The current items, ID -> the item's full form as a client is given it.
    void refresh(const QHash<QString, QByteArray> &current);

    QString id() const { return m_id; }
    quint64 version() const { return m_version; }

    struct Delta {
        bool full = false;     // the client's log is another: it gets everything (inserted)
        QStringList inserted;  // new since the client's version (or everything when full)
        QStringList updated;   // changed since
        QStringList deleted;   // gone since
    };
    // What changed after the client's version of this log; the IDs in ascending order.
    Delta since(const QString &clientID, quint64 clientVersion) const;

private:
    struct Entry {
        QByteArray item;       // empty once deleted
        quint64 changedAt = 0; // version of the last insertion, update or deletion
        quint64 insertedAt = 0;
        bool deleted = false;
    };
    QString m_id;
    quint64 m_version = 0;
    QHash<QString, Entry> m_entries;
};

// The ID-hash of a list of IDs as clients compute it over their own copy: the first 8
// bytes (big-endian) of the MD5 of the list written as a JSON array; 0 for no IDs.
quint64 idHash(const QStringList &ids);

} // namespace devserver
