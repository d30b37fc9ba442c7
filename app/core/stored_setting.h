#pragma once
// One feature's value in the settings store (core/local_store.h), under the feature's
// own key. A feature declares its settings next to its code and reads them through
// these, so the store itself knows no feature:
//
//     const StoredSetting<bool> banners{keys::banners, true};
//     if (banners.read()) ...
//
// A value that belongs to one signed-in account is kept under the feature's prefix and
// the account's user ID, and is reached only through the account's scope:
//
//     const AccountSetting<QStringList> leftGroups{keys::leftGroupsPrefix};
//     leftGroups.save(scope, ids);
//
// A value that is absent, or stored with another type or shape, reads as the fallback.

#include "core/json_fwd.h"
#include "core/local_store.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace mv {

class AccountScope; // core/account_scope.h

// How a value is kept in the store.
namespace setting_format {

// The store's own kinds: bool, int64_t, double, QString, QStringList.
template <typename T> struct Plain {
    static std::optional<T> read(const QString &key)
    {
        if constexpr (std::is_same_v<T, bool>)
            return LocalStore::getBool(key);
        else if constexpr (std::is_same_v<T, int64_t>)
            return LocalStore::getInt(key);
        else if constexpr (std::is_same_v<T, double>)
            return LocalStore::getDouble(key);
        else if constexpr (std::is_same_v<T, QString>)
            return LocalStore::getString(key);
        else
            return LocalStore::getStringList(key);
    }
    static void write(const QString &key, const T &value)
    {
        if constexpr (std::is_same_v<T, bool>)
            LocalStore::setBool(key, value);
        else if constexpr (std::is_same_v<T, int64_t>)
            LocalStore::setInt(key, value);
        else if constexpr (std::is_same_v<T, double>)
            LocalStore::setDouble(key, value);
        else if constexpr (std::is_same_v<T, QString>)
            LocalStore::setString(key, value);
        else
            LocalStore::setStringList(key, value);
    }
};

// A JSON object kept as JSON text; anything but an object reads as absent.
struct JsonObject {
    static std::optional<boost::json::object> read(const QString &key);
    static void write(const QString &key, const boost::json::object &value);
};

// A list of JSON objects kept as a JSON array; only the elements that are objects read.
struct JsonObjects {
    static std::optional<std::vector<boost::json::object>> read(const QString &key);
    static void write(const QString &key, const std::vector<boost::json::object> &value);
};

// A list of texts kept as a JSON array; only the non-empty texts read.
struct JsonTexts {
    static std::optional<QStringList> read(const QString &key);
    static void write(const QString &key, const QStringList &value);
};

} // namespace setting_format

template <typename T, typename Format = setting_format::Plain<T>> class StoredSetting {
public:
    explicit StoredSetting(QString key, T fallback = T()) : m_key(std::move(key)), m_fallback(std::move(fallback)) {}
    explicit StoredSetting(const char *key, T fallback = T()) : StoredSetting(QString::fromLatin1(key), std::move(fallback)) {}

    const QString &key() const { return m_key; }
    // The stored value, or nullopt when there is none of the right kind.
    std::optional<T> find() const { return Format::read(m_key); }
    T read() const { return find().value_or(m_fallback); }
    void save(const T &value) const { Format::write(m_key, value); }
    void clear() const { LocalStore::remove(m_key); }

private:
    QString m_key;
    T m_fallback;
};

// The store key of an account's value: the feature's prefix and the account's user ID.
QString accountSettingKey(const char *prefix, const AccountScope &scope);

template <typename T, typename Format = setting_format::Plain<T>> class AccountSetting {
public:
    explicit AccountSetting(const char *prefix, T fallback = T()) : m_prefix(prefix), m_fallback(std::move(fallback)) {}

    StoredSetting<T, Format> of(const AccountScope &scope) const
    {
        return StoredSetting<T, Format>(accountSettingKey(m_prefix, scope), m_fallback);
    }
    std::optional<T> find(const AccountScope &scope) const { return of(scope).find(); }
    T read(const AccountScope &scope) const { return of(scope).read(); }
    void save(const AccountScope &scope, const T &value) const { of(scope).save(value); }
    void clear(const AccountScope &scope) const { of(scope).clear(); }

private:
    const char *m_prefix;
    T m_fallback;
};

} // namespace mv
