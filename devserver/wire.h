#pragma once
// Protobuf wire format, as far as the gateway records need it: varints, length-delimited
// fields and skipping of everything else. Readers throw WireError on malformed input.

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace devserver::wire {

struct WireError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum WireType { Varint = 0, Fixed64 = 1, Length = 2, Fixed32 = 5 };

class Writer {
public:
    void varint(quint64 value);
    void key(int field, int wireType) { varint(quint64(field) << 3 | quint64(wireType)); }
    // proto3 defaults are left out: empty texts and byte strings, zero integers, false.
    void string(int field, const QString &text);
    void bytes(int field, const QByteArray &bytes);
    void int64(int field, qint64 value);
    void boolean(int field, bool value);
    // Always written, even when empty (nested records, map entries).
    void message(int field, const QByteArray &bytes);
    const QByteArray &data() const { return m_buf; }

private:
    QByteArray m_buf;
};

class Reader {
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}
    bool atEnd() const { return m_pos >= m_data.size(); }
    // Reads the next key; false at the end of the data.
    bool next(int &field, int &wireType);
    quint64 varint();
    QByteArray lengthDelimited();
    // A length-delimited field that must hold valid UTF-8.
    QString utf8();
    void skip(int wireType);

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

bool isValidUtf8(const QByteArray &bytes);

} // namespace devserver::wire
