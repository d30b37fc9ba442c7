#include "session/thread_book.h"

#include "core/clock.h"
#include "threads/thread_store.h"

namespace mv {

ThreadBook::ThreadBook(QObject *parent) : QObject(parent) {}

ThreadBook::~ThreadBook() = default;

ThreadPtr ThreadBook::ensure(const QString &id, bool isGroup, const QString &title)
{
    const QString k = threadKeyOf(id, isGroup);
    if (const ThreadPtr *t = m_threads.find(k))
        return *t;
    auto t = std::make_shared<Thread>(id, isGroup, title);
    m_threads.insert(k, t);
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
    if (m_saveQueued)
        return;
    m_saveQueued = true;
    mv::clock().schedule(0, [this] { saveNow(); }, this);
}

void ThreadBook::saveNow()
{
    m_saveQueued = false;
    if (m_userID.isEmpty())
        return;
    QList<ThreadPtr> kept;
    kept.reserve(m_threads.size());
    for (const auto &[k, t] : m_threads)
        if (!m_keep || m_keep(*t))
            kept.append(t);
    ThreadStore *records = store(m_userID);
    records->save(kept);
    emit saved(records->lastChanged());
}

} // namespace mv
