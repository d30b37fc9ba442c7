/*
 * Turns Value trees into the channel byte form and back, and wraps them in method-call and reply
 * envelopes. Writer appends to one growing buffer and Reader walks a buffer with one position;
 * both recurse through lists and maps and measure the alignment of doubles from the start of that
 * buffer, so a message goes through one Writer or one Reader from its first byte. Reader methods
 * return false on failure and leave the first reason in error; the decode functions turn that into
 * an empty optional or a malformed-reply error.
 */
#include "standard_codec.h"

#include <QStringDecoder>

#include <cstring>

namespace embed {
namespace {

// These numbers go on the wire, so changing one breaks the exchange with the other side.
// Reader::value answers a number not listed here, such as 5, with "unknown type".
enum : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kDouble = 6,
    kString = 7,
    kBytes = 8,
    kList = 12,
    kMap = 13,
};

// Bounds the recursion of Reader::value. A list holding one list costs just two bytes per level
// (type and count), so without this a small buffer could exhaust the stack. The outermost value
// has depth 0, and depth 128 still passes.
constexpr int kMaxDepth = 128;

class Writer {
public:
    QByteArray out;

    void byte(uint8_t b) { out.append(char(b)); }
    template <typename T> void raw(T v)
    {
        char buf[sizeof(T)];
        std::memcpy(buf, &v, sizeof(T)); // little-endian hosts only (x86-64, arm64)
        out.append(buf, sizeof(T));
    }
    void size(uint32_t n)
    {
        // 253 is the largest size that fits its own byte, since 254 and 255 announce a wider
        // number. For example 300 (0x012C) becomes 254, 0x2C, 0x01.
        if (n < 254) {
            byte(uint8_t(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw<uint16_t>(uint16_t(n));
        } else {
            byte(255);
            raw<uint32_t>(n);
        }
    }
    void align(int to)
    {
        // A double encoded alone has its type byte at offset 0, so seven zeros follow and the
        // number fills offsets 8 to 15.
        while (out.size() % to != 0)
            byte(0);
    }
    void value(const Value &v)
    {
        switch (v.type()) {
        case Value::Type::Null:
            byte(kNull);
            break;
        case Value::Type::Bool:
            byte(v.toBool() ? kTrue : kFalse);
            break;
        case Value::Type::Int32:
            byte(kInt32);
            raw<int32_t>(int32_t(v.toInt()));
            break;
        case Value::Type::Int64:
            byte(kInt64);
            raw<int64_t>(v.toInt());
            break;
        case Value::Type::Double:
            byte(kDouble);
            align(8);
            raw<double>(v.toDouble());
            break;
        case Value::Type::String: {
            byte(kString);
            const QByteArray utf8 = v.toString().toUtf8();
            // The size counts UTF-8 bytes, not QString characters, so the text is converted first:
            // a single é is written with size 2.
            size(uint32_t(utf8.size()));
            out.append(utf8);
            break;
        }
        case Value::Type::Bytes:
            byte(kBytes);
            size(uint32_t(v.toBytes().size()));
            out.append(v.toBytes());
            break;
        case Value::Type::List:
            byte(kList);
            size(uint32_t(v.toList().size()));
            for (const auto &item : v.toList())
                value(item);
            break;
        case Value::Type::Map:
            byte(kMap);
            size(uint32_t(v.toMap().size()));
            for (const auto &[k, item] : v.toMap()) {
                // A key is written as a complete string value with its own type byte, which the
                // reader checks.
                value(Value(k));
                value(item);
            }
            break;
        }
    }
};

// Each read checks the bytes left before it moves the position, so the position stays between 0
// and the data size. After a failure the outputs may be partly filled and are not to be used.
class Reader {
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}

    QString error;

    bool atEnd() const { return m_pos == m_data.size(); }

    bool fail(const char *what)
    {
        if (error.isEmpty())
            error = QString::fromLatin1(what);
        return false;
    }
    bool byte(uint8_t &b)
    {
        if (m_pos >= m_data.size())
            return fail("truncated");
        b = uint8_t(m_data[m_pos++]);
        return true;
    }
    template <typename T> bool raw(T &v)
    {
        if (m_data.size() - m_pos < qsizetype(sizeof(T)))
            return fail("truncated");
        std::memcpy(&v, m_data.constData() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }
    bool size(uint32_t &n)
    {
        uint8_t b = 0;
        if (!byte(b))
            return false;
        if (b < 254) {
            n = b;
            return true;
        }
        if (b == 254) {
            uint16_t s = 0;
            if (!raw(s))
                return false;
            n = s;
            return true;
        }
        return raw(n);
    }
    bool align(int to)
    {
        // Mirror of Writer::align: at position 3 with to = 8, mod is 3 and five bytes are skipped.
        // Their content is not checked.
        const qsizetype mod = m_pos % to;
        if (mod == 0)
            return true;
        const qsizetype skip = to - mod;
        if (m_data.size() - m_pos < skip)
            return fail("truncated");
        m_pos += skip;
        return true;
    }
    bool take(uint32_t n, QByteArray &out)
    {
        // Compares with the bytes left instead of adding n to the position, so a huge n cannot
        // overflow the sum.
        if (qsizetype(n) > m_data.size() - m_pos)
            return fail("length past end");
        out = m_data.mid(m_pos, n);
        m_pos += n;
        return true;
    }
    bool value(Value &out, int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        uint8_t type = 0;
        if (!byte(type))
            return false;
        switch (type) {
        case kNull:
            out = Value();
            return true;
        case kTrue:
            out = Value(true);
            return true;
        case kFalse:
            out = Value(false);
            return true;
        case kInt32: {
            int32_t v = 0;
            if (!raw(v))
                return false;
            out = Value(v);
            return true;
        }
        case kInt64: {
            int64_t v = 0;
            if (!raw(v))
                return false;
            out = Value(v);
            return true;
        }
        case kDouble: {
            double v = 0;
            if (!align(8) || !raw(v))
                return false;
            out = Value(v);
            return true;
        }
        case kString: {
            uint32_t n = 0;
            QByteArray bytes;
            if (!size(n) || !take(n, bytes))
                return false;
            // Stateless makes a sequence cut off at the end count as an error instead of being
            // held for a next call.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = decoder.decode(bytes);
            // The decoding runs when the result is converted to QString, so the error flag has a
            // meaning only after the line above.
            if (decoder.hasError())
                return fail("invalid UTF-8");
            out = Value(text);
            return true;
        }
        case kBytes: {
            uint32_t n = 0;
            QByteArray bytes;
            if (!size(n) || !take(n, bytes))
                return false;
            out = Value(bytes);
            return true;
        }
        case kList: {
            uint32_t n = 0;
            if (!size(n))
                return false;
            // Each item takes at least one byte: a count beyond the rest is garbage.
            if (qsizetype(n) > m_data.size() - m_pos)
                return fail("length past end");
            Value::List list;
            list.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                Value item;
                if (!value(item, depth + 1))
                    return false;
                list.push_back(std::move(item));
            }
            out = Value(std::move(list));
            return true;
        }
        case kMap: {
            uint32_t n = 0;
            if (!size(n))
                return false;
            // An entry takes at least two bytes, one for the key and one for the value, which
            // bounds the reserve below: nine bytes left allow four entries.
            if (qsizetype(n) > (m_data.size() - m_pos) / 2)
                return fail("length past end");
            Value::Map map;
            map.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                Value key;
                Value item;
                if (!value(key, depth + 1))
                    return false;
                if (!key.isString())
                    return fail("map key is not a string");
                if (!value(item, depth + 1))
                    return false;
                // Entries are appended without a search, so a repeated key is kept twice and
                // Value::find returns the first.
                map.emplace_back(key.toString(), std::move(item));
            }
            out = Value(std::move(map));
            return true;
        }
        default:
            return fail("unknown type");
        }
    }

private:
    // Held by reference, so the bytes must outlive the Reader; the decode functions use it only
    // within their own call.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

} // namespace

QByteArray encodeValue(const Value &value)
{
    Writer w;
    w.value(value);
    return w.out;
}

std::optional<Value> decodeValue(const QByteArray &bytes, QString *error)
{
    Reader r(bytes);
    Value v;
    if (!r.value(v, 0) || !r.atEnd()) {
        // The reason is still empty when the value itself decoded and only the end check failed.
        if (error)
            *error = r.error.isEmpty() ? QStringLiteral("trailing bytes") : r.error;
        return std::nullopt;
    }
    return v;
}

// A message is a sequence of values; alignment of doubles counts from the start of
// the whole message, so the envelopes are written through one writer.
QByteArray encodeMethodCall(const MethodCall &call)
{
    // With the method "a" the name takes three bytes, so the type byte of a double argument is at
    // offset 3 and four zeros bring the number to offset 8.
    Writer w;
    w.value(Value(call.method));
    w.value(call.arguments);
    return w.out;
}

std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes)
{
    Reader r(bytes);
    Value method;
    Value args;
    if (!r.value(method, 0) || !method.isString() || !r.value(args, 0) || !r.atEnd())
        return std::nullopt;
    return MethodCall{method.toString(), std::move(args)};
}

QByteArray encodeReply(const MethodReply &reply)
{
    Writer w;
    switch (reply.kind) {
    case MethodReply::Kind::NotImplemented:
        return {};
    case MethodReply::Kind::Success:
        w.byte(0);
        w.value(reply.value);
        break;
    case MethodReply::Kind::Error:
        w.byte(1);
        w.value(Value(reply.code));
        // A null message is sent as a null value and an empty one as an empty string. decodeReply
        // restores the difference, since toString() of a null Value is a null QString.
        w.value(reply.message.isNull() ? Value() : Value(reply.message));
        w.value(reply.value);
        break;
    }
    return w.out;
}

MethodReply decodeReply(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return MethodReply::notImplemented();
    Reader r(bytes);
    uint8_t kind = 0;
    r.byte(kind);
    if (kind == 0) {
        Value v;
        if (r.value(v, 0) && r.atEnd())
            return MethodReply::success(std::move(v));
    } else if (kind == 1) {
        Value code;
        Value message;
        Value details;
        if (r.value(code, 0) && code.isString() && r.value(message, 0)
            && (message.isString() || message.isNull()) && r.value(details, 0) && r.atEnd())
            return MethodReply::error(code.toString(), message.toString(), std::move(details));
    }
    // Reached by a kind byte other than 0 or 1, and by a body that fails to decode or has bytes
    // left over.
    return MethodReply::error(QStringLiteral("decode"), QStringLiteral("malformed reply"));
}

} // namespace embed
