#pragma once
// Maps and sets that keep insertion order: the chat list, held greetings, typers,
// group holds and reaction counts are walked in the order their entries arrived.
// Inserting a key that is already there keeps its place; removing one keeps the order
// of the rest. Lookups are hashed; walking is in order.

#include <QHash>
#include <QList>

#include <optional>
#include <utility>

namespace mv {

template <typename K, typename V> class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto &e : entries)
            insert(e.first, e.second);
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const K &key) const { return m_index.contains(key); }

    // Sets the value; a new key goes to the end, a known key keeps its place.
    V &insert(const K &key, V value)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend()) {
            V &slot = m_entries[*it].second;
            slot = std::move(value);
            return slot;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append({key, std::move(value)});
        return m_entries.last().second;
    }
    // The value of the key, default-made and added at the end when missing.
    V &operator[](const K &key)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend())
            return m_entries[*it].second;
        return insert(key, V{});
    }
    // The value, or the given fallback (V{} by default) when the key is missing.
    V value(const K &key, const V &fallback = V{}) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? fallback : m_entries[*it].second;
    }
    const V *find(const K &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_entries[*it].second;
    }
    V *find(const K &key)
    {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_entries[*it].second;
    }
    // Removes the key; true when it was there.
    bool remove(const K &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return false;
        const qsizetype at = *it;
        m_index.erase(it);
        m_entries.removeAt(at);
        for (qsizetype i = at; i < m_entries.size(); ++i)
            m_index[m_entries[i].first] = i;
        return true;
    }
    std::optional<V> take(const K &key)
    {
        const V *v = find(key);
        if (!v)
            return std::nullopt;
        std::optional<V> out(std::move(*const_cast<V *>(v)));
        remove(key);
        return out;
    }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }
    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(m_entries.size());
        for (const auto &e : m_entries)
            out.append(e.first);
        return out;
    }
    QList<V> values() const
    {
        QList<V> out;
        out.reserve(m_entries.size());
        for (const auto &e : m_entries)
            out.append(e.second);
        return out;
    }
    // Removes the entries for which drop(key, value) holds; the rest keep their order.
    template <typename Pred> qsizetype removeIf(Pred drop)
    {
        QList<Entry> kept;
        kept.reserve(m_entries.size());
        qsizetype removed = 0;
        for (auto &e : m_entries) {
            if (drop(e.first, e.second))
                ++removed;
            else
                kept.append(std::move(e));
        }
        m_entries = std::move(kept);
        if (removed)
            reindex();
        return removed;
    }

    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }

    bool operator==(const OrderedMap &other) const { return m_entries == other.m_entries; }

private:
    void reindex()
    {
        m_index.clear();
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries[i].first, i);
    }
    QList<Entry> m_entries;
    QHash<K, qsizetype> m_index;
};

template <typename K> class OrderedSet {
public:
    OrderedSet() = default;
    OrderedSet(std::initializer_list<K> keys)
    {
        for (const auto &k : keys)
            insert(k);
    }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    bool contains(const K &key) const { return m_index.contains(key); }
    // Adds the key at the end; true when it was new.
    bool insert(const K &key)
    {
        if (m_index.contains(key))
            return false;
        m_index.insert(key, m_keys.size());
        m_keys.append(key);
        return true;
    }
    bool remove(const K &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return false;
        const qsizetype at = *it;
        m_index.erase(it);
        m_keys.removeAt(at);
        for (qsizetype i = at; i < m_keys.size(); ++i)
            m_index[m_keys[i]] = i;
        return true;
    }
    void clear()
    {
        m_keys.clear();
        m_index.clear();
    }
    const QList<K> &values() const { return m_keys; }
    auto begin() const { return m_keys.cbegin(); }
    auto end() const { return m_keys.cend(); }
    bool operator==(const OrderedSet &other) const { return m_keys == other.m_keys; }

private:
    QList<K> m_keys;
    QHash<K, qsizetype> m_index;
};

} // namespace mv
