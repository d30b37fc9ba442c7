#pragma once
// Protobuf wire bytes written by hand in tests, kept apart from the codec under test.

#include <QByteArray>

#include <cstdint>

namespace zt {

inline QByteArray varintOf(uint64_t v)
{
    QByteArray out;
    while (v > 127) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
    return out;
}

// A length-delimited field: its key (hex), the payload's length and the payload.
inline QByteArray ld(const char *keyHex, const QByteArray &payload)
{
    return QByteArray::fromHex(keyHex) + varintOf(uint64_t(payload.size())) + payload;
}

} // namespace zt
