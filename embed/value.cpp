/*
 * Implements keyed access, comparison and a readable form for Value. A map is a vector of pairs,
 * so find and insert scan it from the front, and the order of insertion shows in comparison and
 * output. The type tag decides which member holds the content.
 */
#include "value.h"

#include <QStringList>

#include <cstring>

namespace embed {

// The pointer leads into the map's own storage, so it is valid only until the map next changes.
const Value *Value::find(const QString &key) const
{
    if (m_type != Type::Map)
        return nullptr;
    for (const auto &[k, v] : m_map) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

void Value::insert(const QString &key, Value value)
{
    if (m_type == Type::Null)
        m_type = Type::Map;
    // A value of another type, such as a list, is left unchanged.
    if (m_type != Type::Map)
        return;
    // A replaced key keeps its place: setting a in {a,b} gives {a,b} again, not {b,a}.
    for (auto &[k, v] : m_map) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    m_map.emplace_back(key, std::move(value));
}

bool Value::operator==(const Value &other) const
{
    // Types must match first, so int32 5 and int64 5 differ.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::Bool:
    case Type::Int32:
    case Type::Int64:
        return m_int == other.m_int;
    case Type::Double:
        // Bitwise so that NaN round-trips compare equal.
        return std::memcmp(&m_double, &other.m_double, sizeof(double)) == 0;
    case Type::String:
        return m_string == other.m_string;
    case Type::Bytes:
        return m_bytes == other.m_bytes;
    case Type::List:
        return m_list == other.m_list;
    case Type::Map:
        return m_map == other.m_map;
    }
    return false;
}

// Nested values call this again: a map may read {a:i32:1,b:[null,true]}.
QString Value::debugString() const
{
    switch (m_type) {
    case Type::Null:
        return QStringLiteral("null");
    case Type::Bool:
        return m_int ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Int32:
        return QStringLiteral("i32:%1").arg(m_int);
    case Type::Int64:
        return QStringLiteral("i64:%1").arg(m_int);
    case Type::Double:
        return QStringLiteral("f64:%1").arg(m_double);
    case Type::String:
        return QLatin1Char('"') + m_string + QLatin1Char('"');
    case Type::Bytes:
        return QStringLiteral("bytes[%1]").arg(m_bytes.size());
    case Type::List: {
        QStringList parts;
        for (const auto &v : m_list)
            parts << v.debugString();
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case Type::Map: {
        QStringList parts;
        for (const auto &[k, v] : m_map)
            parts << k + QLatin1Char(':') + v.debugString();
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    }
    return {};
}

} // namespace embed
