/*
 * Encodes and decodes protobuf wire data by hand. The writer appends keys and values to one
 * growing array; the reader walks a borrowed buffer with a single position that only moves
 * forward. A caller loops on atData, reads a key, then has to consume that field's value with a
 * matching read or skip, or the next key is taken from the middle of a value.
 */
#include "core/proto_codec.h"

#include "core/lang.h"

namespace mv {

ProtoFormatError::ProtoFormatError(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

void ProtoWriter::varint(uint64_t value)
{
    // Seven bits per byte, lowest group first, the top bit meaning that more follow: 300 becomes
    // 0xAC 0x02.
    while (value > 127) {
        m_bytes.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    m_bytes.append(char(value));
}

void ProtoWriter::writeString(int field, const QString &text)
{
    if (text.isEmpty())
        return;
    writeBytes(field, text.toUtf8());
}

void ProtoWriter::writeBytes(int field, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The key is field * 8 + wire type, so field 2 gives 18 here.
    varint(uint64_t(field) * 8 + 2);
    varint(uint64_t(bytes.size()));
    m_bytes.append(bytes);
}

void ProtoWriter::writeInt(int field, uint64_t value)
{
    if (value == 0)
        return;
    varint(uint64_t(field) * 8);
    varint(value);
}

void ProtoWriter::writeBool(int field, bool value)
{
    varint(uint64_t(field) * 8);
    varint(value ? 1 : 0);
}

uint64_t ProtoReader::readVarint()
{
    uint64_t result = 0;
    for (int index = 0;; ++index) {
        if (m_pos >= m_size)
            throw ProtoFormatError(L("varint 被截断"));
        // Ten bytes carry 70 bits, enough for a 64-bit value; an eleventh would need a shift by
        // 70, which is undefined for this type.
        if (index == 10)
            throw ProtoFormatError(L("varint 过长"));
        const auto byte = uint8_t(m_data[m_pos++]);
        // Bits shifted past the top are dropped: 64-bit arithmetic that wraps.
        result += uint64_t(byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0)
            return result;
    }
}

uint64_t ProtoReader::takeLength()
{
    // A fixed-width skip can leave m_pos past m_size, so that is tested before m_size - m_pos,
    // which would wrap to a huge number.
    const uint64_t length = readVarint();
    // A length that reads as negative in 64 bits is beyond the end as well.
    if (m_pos > m_size || length > m_size - m_pos)
        throw ProtoFormatError(L("字段被截断"));
    const uint64_t start = m_pos;
    m_pos += length;
    return start;
}

QByteArray ProtoReader::readLengthDelimited()
{
    const uint64_t start = takeLength();
    return QByteArray(m_data + start, qsizetype(m_pos - start));
}

ProtoReader ProtoReader::readNested()
{
    const uint64_t start = takeLength();
    return ProtoReader(m_data + start, m_pos - start);
}

QString ProtoReader::readString()
{
    const uint64_t start = takeLength();
    return QString::fromUtf8(m_data + start, qsizetype(m_pos - start));
}

void ProtoReader::skip(int wireType)
{
    switch (wireType) {
    case 0:
        readVarint();
        return;
    case 1:
        m_pos += 8; // past the end simply ends the record walk
        return;
    case 2:
        takeLength();
        return;
    case 5:
        m_pos += 4;
        return;
    default:
        throw ProtoFormatError(L("不支持的 protobuf 类型 %s", wireType));
    }
}

} // namespace mv
