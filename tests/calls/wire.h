#pragma once
// Protobuf's wire format by hand, for tests that check field numbers as facts rather
// than through the generated code: writing fields, and reading one field by its path of
// numbers through nested messages.

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <cstdint>

namespace wire {

inline QByteArray varint(uint64_t v)
{
    QByteArray out;
    do {
        uint8_t b = v & 0x7f;
        v >>= 7;
        if (v)
            b |= 0x80;
        out.append(char(b));
    } while (v);
    return out;
}

inline QByteArray num(int field, uint64_t v) { return varint(uint64_t(field) << 3) + varint(v); }

inline QByteArray bytes(int field, const QByteArray &v) { return varint(uint64_t(field) << 3 | 2) + varint(v.size()) + v; }

inline QByteArray str(int field, const char *v) { return bytes(field, QByteArray(v)); }

namespace detail {
inline bool readVarint(const QByteArray &b, int &at, uint64_t &v)
{
    v = 0;
    for (int shift = 0; at < b.size() && shift < 64; shift += 7) {
        const uint8_t c = uint8_t(b[at++]);
        v |= uint64_t(c & 0x7f) << shift;
        if (!(c & 0x80))
            return true;
    }
    return false;
}
} // namespace detail

// The first field at the path (numbers through nested messages): a number as qulonglong,
// a length-delimited field as QByteArray; invalid when absent.
inline QVariant at(const QByteArray &b, QList<int> path)
{
    if (path.isEmpty())
        return {};
    const int want = path.takeFirst();
    int pos = 0;
    while (pos < b.size()) {
        uint64_t key = 0;
        if (!detail::readVarint(b, pos, key))
            return {};
        const int field = int(key >> 3), type = int(key & 7);
        QVariant value;
        if (type == 0) {
            uint64_t v = 0;
            if (!detail::readVarint(b, pos, v))
                return {};
            value = qulonglong(v);
        } else if (type == 2) {
            uint64_t len = 0;
            if (!detail::readVarint(b, pos, len) || pos + int(len) > b.size())
                return {};
            value = b.mid(pos, int(len));
            pos += int(len);
        } else if (type == 1) {
            pos += 8;
        } else if (type == 5) {
            pos += 4;
        } else {
            return {};
        }
        if (field != want)
            continue;
        if (path.isEmpty())
            return value;
        return value.typeId() == QMetaType::QByteArray ? at(value.toByteArray(), path) : QVariant();
    }
    return {};
}

} // namespace wire
