#pragma once
// The small protobuf wire codec of the message gateway's records: varints,
// length-delimited fields and skipping of everything else. No schema: the record
// writers and readers name their field numbers directly.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace mv {

// A record that cannot be read (truncated field, over-long varint, unsupported wire
// type). The message is the user text, already translated.
class ProtoFormatError : public std::runtime_error {
public:
    explicit ProtoFormatError(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class ProtoWriter {
public:
    // UTF-8 bytes as a length-delimited field; nothing for the empty text.
    void writeString(int field, const QString &text);
    // Length-delimited field; nothing for an empty array.
    void writeBytes(int field, const QByteArray &bytes);
    // Varint field; nothing for 0.
    void writeInt(int field, uint64_t value);
    // Varint field 1 or 0; always written.
    void writeBool(int field, bool value);
    // Appends the varint form of a value (for keys and values written by hand).
    void varint(uint64_t value);

    QByteArray toBytes() const { return m_bytes; }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class ProtoReader {
public:
    // Reads the given bytes (not copied: they must outlive the reader).
    explicit ProtoReader(const QByteArray &bytes) : m_data(bytes.constData()), m_size(uint64_t(bytes.size())) {}
    ProtoReader(QByteArray &&) = delete; // would read a temporary that is gone
    ProtoReader(const char *data, uint64_t size) : m_data(data), m_size(size) {}

    // True while the position is before the end (a fixed-width skip may move it past).
    bool atData() const { return m_pos < m_size; }
    uint64_t position() const { return m_pos; }

    uint64_t readVarint();
    QByteArray readLengthDelimited();
    // A length-delimited value read in place: as a reader over its bytes (which live as
    // long as this reader's), or as UTF-8 text (malformed sequences become U+FFFD).
    ProtoReader readNested();
    QString readString();
    // Advances past the value of a field whose key has just been read.
    void skip(int wireType);

    // A field key split into its number and wire type.
    struct Key {
        uint64_t field;
        int wireType;
    };
    Key readKey()
    {
        const uint64_t key = readVarint();
        return {key >> 3, int(key & 7)};
    }

private:
    // Reads a length and moves past that many bytes; returns where they start.
    uint64_t takeLength();

    const char *m_data;
    uint64_t m_size;
    uint64_t m_pos = 0;
};

} // namespace mv
