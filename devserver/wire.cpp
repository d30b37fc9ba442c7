#include "wire.h"


namespace devserver::wire {

void Writer::varint(quint64 value)
{
    while (value > 0x7F) {
        m_buf.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    m_buf.append(char(value));
}

void Writer::string(int field, const QString &text)
{
    if (!text.isEmpty())
        bytes(field, text.toUtf8());
}

void Writer::bytes(int field, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    message(field, bytes);
}

void Writer::int64(int field, qint64 value)
{
    if (value == 0)
        return;
    key(field, Varint);
    varint(quint64(value)); // negative values take ten bytes, as in protobuf
}

void Writer::boolean(int field, bool value)
{
    if (!value)
        return;
    key(field, Varint);
    varint(1);
}

void Writer::message(int field, const QByteArray &bytes)
{
    key(field, Length);
    varint(quint64(bytes.size()));
    m_buf.append(bytes);
}

bool Reader::next(int &field, int &wireType)
{
    if (atEnd())
        return false;
    const quint64 k = varint();
    field = int(k >> 3);
    wireType = int(k & 7);
    if (field <= 0 || k >> 32)
        throw WireError("invalid field number");
    return true;
}

quint64 Reader::varint()
{
    quint64 result = 0;
    for (int i = 0; i < 10; ++i) {
        if (m_pos >= m_data.size())
            throw WireError("truncated varint");
        const auto byte = quint8(m_data.at(m_pos++));
        result |= quint64(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            return result;
    }
    throw WireError("varint too long");
}

QByteArray Reader::lengthDelimited()
{
    const quint64 length = varint();
    if (length > quint64(m_data.size() - m_pos))
        throw WireError("truncated field");
    QByteArray out = m_data.mid(m_pos, qsizetype(length));
    m_pos += qsizetype(length);
    return out;
}

QString Reader::utf8()
{
    const QByteArray bytes = lengthDelimited();
    if (!isValidUtf8(bytes))
        throw WireError("invalid UTF-8 in a string field");
    return QString::fromUtf8(bytes);
}

void Reader::skip(int wireType)
{
    switch (wireType) {
    case Varint:
        varint();
        return;
    case Fixed64:
        if (m_data.size() - m_pos < 8)
            throw WireError("truncated fixed64");
        m_pos += 8;
        return;
    case Length:
        lengthDelimited();
        return;
    case Fixed32:
        if (m_data.size() - m_pos < 4)
            throw WireError("truncated fixed32");
        m_pos += 4;
        return;
    default:
        throw WireError("unsupported wire type");
    }
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (i + more >= n)
            return false; // cut off
        for (int k = 1; k <= more; ++k) {
            const unsigned char b = p[i + k];
            if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
                return false;
        }
        i += more + 1;
    }
    return true;
}

} // namespace devserver::wire
