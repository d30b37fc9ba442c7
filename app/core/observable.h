#pragma once
// A process-wide value that tells its observers when it changes (theme, language
// tick, chat style, scale...). Observers are called on the UI thread, in order.

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace mv {

template <typename T> class Observable {
public:
    using Listener = std::function<void(const T &)>;

    explicit Observable(T initial = T()) : m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    const T &operator()() const { return m_value; }

    // Stores the value; observers run only when it differs from the current one.
    void set(const T &value)
    {
        if (value == m_value)
            return;
        m_value = value;
        notify();
    }

    // Calls every observer whose context (when given) is still alive.
    void notify()
    {
        const auto listeners = m_listeners; // an observer may add or remove observers
        for (const auto &l : listeners) {
            if (l.hasContext && !l.context)
                continue;
            l.fn(m_value);
        }
        std::erase_if(m_listeners, [](const Entry &e) { return e.hasContext && !e.context; });
    }

    // Observes changes; with a context the observer goes away with it. Returns a
    // handle for unobserve().
    int observe(Listener fn, QObject *context = nullptr)
    {
        // Observers whose context went away are also dropped here, once the list has
        // doubled since the last sweep: a value that seldom changes would otherwise keep
        // an entry for every widget that ever observed it (a long scroll builds and
        // destroys thousands of rows).
        if (m_listeners.size() >= m_sweepAt) {
            std::erase_if(m_listeners, [](const Entry &e) { return e.hasContext && !e.context; });
            m_sweepAt = std::max<std::size_t>(kFirstSweep, 2 * m_listeners.size());
        }
        const int id = ++m_nextId;
        m_listeners.push_back({id, std::move(fn), context, context != nullptr});
        return id;
    }
    void unobserve(int id)
    {
        std::erase_if(m_listeners, [id](const Entry &e) { return e.id == id; });
    }

    // Observers held now, those of contexts gone since the last sweep included.
    std::size_t observerCount() const { return m_listeners.size(); }

private:
    static constexpr std::size_t kFirstSweep = 32;
    struct Entry {
        int id;
        Listener fn;
        QPointer<QObject> context;
        bool hasContext;
    };
    T m_value;
    int m_nextId = 0;
    std::vector<Entry> m_listeners;
    std::size_t m_sweepAt = kFirstSweep;
};

} // namespace mv
