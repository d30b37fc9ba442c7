#pragma once
// ThreadBook: the chats of one account, its threads by key in list order and the
// thread store that keeps them across runs. Writes are coalesced to one per event-loop
// turn; after each write the book names the threads whose stored form changed.

#include "threads/ordered.h"
#include "threads/thread.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mv {

class ThreadStore;

class ThreadBook : public QObject {
    Q_OBJECT
public:
    explicit ThreadBook(QObject *parent = nullptr);
    ~ThreadBook() override;

    // Every thread by key ("g:" + group ID, "u:" + user ID), in list order.
    OrderedMap<QString, ThreadPtr> &all() { return m_threads; }
    const OrderedMap<QString, ThreadPtr> &all() const { return m_threads; }
    // The thread of that chat, made with the title when the book does not hold it yet.
    ThreadPtr ensure(const QString &id, bool isGroup, const QString &title);

    // The account whose records are written (empty: nothing is written).
    void setUserID(const QString &userID) { m_userID = userID; }
    // The store of that account's records, made again when the account changes.
    ThreadStore *store(const QString &userID);
    // Which threads a write keeps (the owner's rule; all of them when unset).
    void setKeepRule(std::function<bool(const Thread &)> keep) { m_keep = std::move(keep); }

    // Queues one write for this turn, however often a turn changes the threads.
    void saveSoon();
    // A write is queued and not yet handed to the store.
    bool saveWaiting() const { return m_saveQueued; }
    // Writes the kept threads now (a queued write is taken by this one).
    void saveNow();

Q_SIGNALS:
    // A write ran; changed: the keys of the threads whose records it wrote or removed.
    void saved(const QStringList &changed);

private:
    OrderedMap<QString, ThreadPtr> m_threads;
    std::function<bool(const Thread &)> m_keep;
    QString m_userID;
    bool m_saveQueued = false;
    std::unique_ptr<ThreadStore> m_store;
    QString m_storeUser;
};

} // namespace mv
