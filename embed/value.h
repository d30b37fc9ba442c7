#pragma once
// One value of the standard channel codec: null, bool, int32, int64, double,
// UTF-8 string, byte list, list, or a map with string keys (insertion order kept).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace embed {

class Value {
public:
    enum class Type { Null, Bool, Int32, Int64, Double, String, Bytes, List, Map };
    using List = std::vector<Value>;
    using Map = std::vector<std::pair<QString, Value>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_type(Type::Bool), m_int(b ? 1 : 0) {}
    Value(int32_t i) : m_type(Type::Int32), m_int(i) {}
    Value(int64_t i) : m_type(Type::Int64), m_int(i) {}
    Value(double d) : m_type(Type::Double), m_double(d) {}
    Value(const QString &s) : m_type(Type::String), m_string(s) {}
    Value(const char *utf8) : m_type(Type::String), m_string(QString::fromUtf8(utf8)) {}
    Value(const QByteArray &bytes) : m_type(Type::Bytes), m_bytes(bytes) {}
    Value(List list) : m_type(Type::List), m_list(std::move(list)) {}
    Value(Map map) : m_type(Type::Map), m_map(std::move(map)) {}

    static Value int32(int32_t i) { return Value(i); }
    static Value int64(int64_t i) { return Value(i); }

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isInt() const { return m_type == Type::Int32 || m_type == Type::Int64; }
    bool isDouble() const { return m_type == Type::Double; }
    bool isString() const { return m_type == Type::String; }
    bool isBytes() const { return m_type == Type::Bytes; }
    bool isList() const { return m_type == Type::List; }
    bool isMap() const { return m_type == Type::Map; }

    bool toBool() const { return m_type == Type::Bool && m_int != 0; }
    int64_t toInt() const { return isInt() ? m_int : 0; }
    double toDouble() const { return m_type == Type::Double ? m_double : 0.0; }
    const QString &toString() const { return m_string; }
    const QByteArray &toBytes() const { return m_bytes; }
    const List &toList() const { return m_list; }
    const Map &toMap() const { return m_map; }
    List &list() { return m_list; }
    Map &map() { return m_map; }

    // Map lookup; nullptr when this is not a map or has no such key.
    const Value *find(const QString &key) const;
    // Map insert or replace (turns a null value into an empty map first).
    void insert(const QString &key, Value value);

    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

    // Short readable form for test messages.
    QString debugString() const;

private:
    Type m_type = Type::Null;
    int64_t m_int = 0;
    double m_double = 0.0;
    QString m_string;
    QByteArray m_bytes;
    List m_list;
    Map m_map;
};

} // namespace embed
