#pragma once
// Boost.JSON helpers shared by the services: conversions between QString and JSON strings,
// parsing, serialising, and strict readers of request fields.

#include <boost/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace devserver {

namespace json = boost::json;

inline json::string jstr(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return json::string(json::string_view(utf8.constData(), size_t(utf8.size())));
}

inline QString qstr(json::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

inline QByteArray toBytes(const json::value &value)
{
    const std::string text = json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The string at a key, or "" when it is missing or not a string.
inline QString textAt(const json::object &o, const char *key)
{
    const json::value *v = o.if_contains(key);
    return v && v->is_string() ? qstr(v->get_string()) : QString();
}

// The value, or nothing when the bytes are not JSON (or not valid UTF-8).
std::optional<json::value> parseJson(const QByteArray &bytes);

json::array jstrList(const QStringList &texts);

} // namespace devserver
