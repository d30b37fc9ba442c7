/*
 * Converts between Qt text and Boost.JSON values, and reads loosely typed JSON fields with a
 * fallback instead of an error. Parsing runs from bytes to an optional that is empty on failure.
 * Writing runs from a size estimate through one growing buffer that a recursive walk over the
 * value fills. The text form of doubles is shared by the JSON writer and the plain-text readers,
 * so a number looks alike in both. KeptObject wraps an object behind a pointer that may be null,
 * which every reader sees as an empty object.
 */
#include "json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace mv {

// The explicit length keeps embedded NUL characters; bytes that are not valid UTF-8 become
// replacement characters.
QString qstr(json::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

json::string jstr(const QString &s)
{
    // toUtf8 turns a lone surrogate into "?", so the result is always valid UTF-8.
    const QByteArray utf8 = s.toUtf8();
    return json::string(json::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<json::value> parseJson(const QByteArray &bytes)
{
    json::error_code ec;
    // With ec passed in, malformed text, trailing characters after the value and nesting beyond
    // the parser's default depth are reported there instead of thrown.
    json::value v = json::parse(json::string_view(bytes.constData(), size_t(bytes.size())), ec);
    if (ec)
        return std::nullopt;
    return v;
}

std::optional<json::value> parseJson(const QString &text) { return parseJson(text.toUtf8()); }

std::optional<json::object> parseJsonObject(const QByteArray &bytes)
{
    auto v = parseJson(bytes);
    if (!v || !v->is_object())
        return std::nullopt;
    // Moves the object out of the local value, which saves a deep copy of the whole tree.
    return std::move(v->as_object());
}

QString toJsonText(const json::value &v) { return QString::fromUtf8(toJsonBytes(v)); }

namespace {
// The text form of a double: the shortest digits that read back to the same value,
// written out in full from 1e-6 up to 1e21 and with an exponent beyond ("1e+21",
// "1.5e-7"); a whole number keeps one decimal ("2.0"), so it never reads as an integer.
std::string doubleChars(double d)
{
    // These words are not JSON. They reach only plain text through doubleText, since writeValue
    // turns non-finite numbers into null before calling here.
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    // Zero is handled apart because -0.0 is not below 0, so the sign test further down would lose
    // its minus.
    if (d == 0)
        return std::signbit(d) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision argument, to_chars gives the shortest digits that round-trip. The sign
    // is left out here and put back when out is started.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    // "d.ddde±XX": the significant digits and the decimal exponent.
    const auto ePos = sci.find('e');
    std::string digits = sci.substr(0, ePos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // stoi accepts the sign and leading zeros, so "+03" gives 3 and "-07" gives -7.
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const int n = int(digits.size());
    std::string out = d < 0 ? "-" : "";
    if (exponent >= 21 || exponent < -6) {
        out += digits.substr(0, 1);
        if (n > 1)
            out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= n - 1) {
        // Whole number: 1200 arrives as "1.2e+03", so digits "12", n 2 and exponent 3 give "12" +
        // "00" + ".0".
        out += digits + std::string(size_t(exponent - (n - 1)), '0') + ".0";
    } else if (exponent >= 0) {
        // The point falls inside the digits: 12.5 has digits "125" and exponent 1, giving "12" +
        // "." + "5".
        out += digits.substr(0, size_t(exponent + 1)) + "." + digits.substr(size_t(exponent + 1));
    } else {
        // Below one: 0.00015 has digits "15" and exponent -4, so three zeros follow the point
        // before the digits.
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return out;
}

QString doubleText(double d)
{
    const std::string s = doubleChars(d);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Writes into one buffer sized from an estimate of the whole text, so a
// multi-megabyte store is written without growing (and copying) the buffer.
class Writer {
public:
    // The buffer starts with unset bytes; take() cuts it to the part written, so they never get
    // out.
    explicit Writer(qsizetype estimate) : m_buf(std::max<qsizetype>(estimate, 64), Qt::Uninitialized)
    {
        m_p = m_buf.data();
        m_end = m_p + m_buf.size();
    }

    void put(char c)
    {
        reserve(1);
        *m_p++ = c;
    }
    void put(const char *s, size_t n)
    {
        // May move the buffer, so s must not point into it.
        reserve(qsizetype(n));
        std::memcpy(m_p, s, n);
        m_p += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }

    QByteArray take()
    {
        // Ends the writer's use: m_p and m_end still point into the storage that is handed over.
        m_buf.truncate(m_p - m_buf.constData());
        return std::move(m_buf);
    }

private:
    void reserve(qsizetype n)
    {
        if (m_end - m_p >= n)
            return;
        // The offset is saved first because resize may reallocate, which leaves both pointers
        // stale until they are rebuilt below. Growth at least doubles: 60 bytes used of 64 and 10
        // more gives 128, while 200 more gives 260.
        const qsizetype used = m_p - m_buf.constData();
        m_buf.resize(std::max(used + n, m_buf.size() * 2));
        m_p = m_buf.data() + used;
        m_end = m_buf.data() + m_buf.size();
    }

    QByteArray m_buf;
    char *m_p = nullptr;
    char *m_end = nullptr;
};

// Size of the text without escapes, close enough to size the buffer.
qsizetype estimateSize(const json::value &v)
{
    switch (v.kind()) {
    case json::kind::null:
    case json::kind::bool_:
        return 5;
    case json::kind::int64:
    case json::kind::uint64:
        // The longest 64-bit integers, signed with the minus or unsigned, take 20 characters.
        return 20;
    case json::kind::double_:
        return 24;
    case json::kind::string:
        return qsizetype(v.get_string().size()) + 2;
    case json::kind::array: {
        qsizetype n = 2;
        for (const auto &item : v.get_array())
            n += estimateSize(item) + 1;
        return n;
    }
    case json::kind::object: {
        // Two braces, then per entry four characters for the key's quotes, colon and comma.
        // {"a":1} is estimated at 2 + 1 + 4 + 20 = 27 bytes; a wrong guess costs only memory or a
        // regrowth.
        qsizetype n = 2;
        for (const auto &entry : v.get_object())
            n += qsizetype(entry.key().size()) + 4 + estimateSize(entry.value());
        return n;
    }
    }
    return 0;
}

// Bytes that must be escaped inside a JSON string: control characters, '"' and '\\'.
constexpr std::array<bool, 256> kEscape = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    t[size_t('"')] = true;
    t[size_t('\\')] = true;
    return t;
}();

void writeString(Writer &out, json::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.put('"');
    // Start of the bytes not yet copied. Stretches without escapes are copied as one block, up to
    // the next byte that needs one.
    const char *run = s.data();
    const char *const end = s.data() + s.size();
    for (const char *p = run; p != end; ++p) {
        // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then index the table with
        // a negative number.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kEscape[c])
            continue;
        out.put(run, size_t(p - run));
        run = p + 1;
        switch (c) {
        case '"': out.put("\\\"", 2); break;
        case '\\': out.put("\\\\", 2); break;
        case '\b': out.put("\\b", 2); break;
        case '\f': out.put("\\f", 2); break;
        case '\n': out.put("\\n", 2); break;
        case '\r': out.put("\\r", 2); break;
        case '\t': out.put("\\t", 2); break;
        default: {
            const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.put(escaped, 6);
        }
        }
    }
    // Copies the tail after the last escape, or the whole string when nothing was escaped.
    out.put(run, size_t(end - run));
    out.put('"');
}

template <typename Int> void writeInteger(Writer &out, Int n)
{
    char buf[24];
    // to_chars writes no terminator, so the length comes from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.put(buf, size_t(res.ptr - buf));
}

// Recurses once per nesting level, so stack use grows with the depth of the value.
void writeValue(Writer &out, const json::value &v)
{
    switch (v.kind()) {
    case json::kind::null:
        out.put("null");
        return;
    case json::kind::bool_:
        out.put(v.get_bool() ? "true" : "false");
        return;
    case json::kind::int64:
        writeInteger(out, v.get_int64());
        return;
    case json::kind::uint64:
        writeInteger(out, v.get_uint64());
        return;
    case json::kind::double_: {
        const double d = v.get_double();
        if (std::isfinite(d))
            out.put(doubleChars(d));
        else
            out.put("null"); // JSON has no NaN or infinity
        return;
    }
    case json::kind::string:
        writeString(out, v.get_string());
        return;
    case json::kind::array: {
        out.put('[');
        bool first = true;
        for (const auto &item : v.get_array()) {
            if (!first)
                out.put(',');
            first = false;
            writeValue(out, item);
        }
        out.put(']');
        return;
    }
    case json::kind::object: {
        out.put('{');
        bool first = true;
        for (const auto &entry : v.get_object()) {
            if (!first)
                out.put(',');
            first = false;
            writeString(out, entry.key());
            out.put(':');
            writeValue(out, entry.value());
        }
        out.put('}');
        return;
    }
    }
}
} // namespace

QByteArray toJsonBytes(const json::value &v)
{
    Writer out(estimateSize(v));
    writeValue(out, v);
    return out.take();
}

// Strings come back bare, without quotes or escapes, while arrays and objects become JSON text.
QString textForm(const json::value &v)
{
    switch (v.kind()) {
    case json::kind::null:
        return QStringLiteral("null");
    case json::kind::bool_:
        return v.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case json::kind::int64:
        return QString::number(v.get_int64());
    case json::kind::uint64:
        return QString::number(v.get_uint64());
    case json::kind::double_:
        return doubleText(v.get_double());
    case json::kind::string:
        return qstr(v.get_string());
    case json::kind::array:
    case json::kind::object:
        return toJsonText(v);
    }
    return {};
}

std::optional<int64_t> parseIntText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The whole trimmed text must be a decimal integer in the 64-bit range: " 42 " gives 42, but
    // "12abc", "1.5" and "0x10" give nothing.
    const qlonglong n = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return int64_t(n);
}

// Differs from textForm only for null, which becomes an empty string, so a key that jsonAt does
// not find reads as empty too.
QString jsonText(const json::value &v)
{
    if (v.is_null())
        return {};
    return textForm(v);
}

int64_t jsonInt(const json::value &v)
{
    switch (v.kind()) {
    case json::kind::int64:
        return v.get_int64();
    case json::kind::uint64:
        // Values above the signed maximum are clamped, as a plain cast would turn them negative.
        return v.get_uint64() > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : int64_t(v.get_uint64());
    case json::kind::double_: {
        const double d = v.get_double();
        if (std::isnan(d))
            return 0;
        // Converting a double outside the int64 range is undefined. The limit lies a little under
        // 2^63 (about 9.223e18), so whatever passes both checks fits; the few values between are
        // clamped as well.
        if (d >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return int64_t(std::trunc(d));
    }
    case json::kind::string:
        // A string must hold an integer: "12.5" gives 0, although the number 12.5 gives 12.
        return parseIntText(qstr(v.get_string())).value_or(0);
    default:
        return 0;
    }
}

double jsonDouble(const json::value &v)
{
    switch (v.kind()) {
    case json::kind::int64:
        return double(v.get_int64());
    case json::kind::uint64:
        return double(v.get_uint64());
    case json::kind::double_:
        return v.get_double();
    case json::kind::string: {
        bool ok = false;
        // Parsed in the C locale, so "1,5" fails and reads as 0.0.
        const double d = qstr(v.get_string()).trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

// Only a real boolean counts; the number 1 and the string "true" give false.
bool jsonTrue(const json::value &v) { return v.is_bool() && v.get_bool(); }

json::object jsonMap(const json::value &v)
{
    if (const auto *o = v.if_object())
        return *o;
    return {};
}

// Items that are not objects are dropped, so positions in the result may differ from those in the
// array. The objects are copies.
std::vector<json::object> jsonMaps(const json::value &v)
{
    std::vector<json::object> out;
    if (const auto *a = v.if_array()) {
        for (const auto &item : *a) {
            if (const auto *o = item.if_object())
                out.push_back(*o);
        }
    }
    return out;
}

// Nulls are skipped and the rest take their text form: [1, "a", null] gives "1" and "a".
QStringList jsonTexts(const json::value &v)
{
    QStringList out;
    if (const auto *a = v.if_array()) {
        for (const auto &item : *a) {
            if (!item.is_null())
                out << textForm(item);
        }
    }
    return out;
}

// A missing key yields a shared null, so the result can go straight into the readers above. A
// found value is a reference into o, so it must not outlive o, in particular when o is a
// temporary.
const json::value &jsonAt(const json::object &o, std::string_view key)
{
    static const json::value null;
    const auto it = o.find(key);
    return it == o.end() ? null : it->value();
}

} // namespace mv

namespace mv {

// --- KeptObject ---

KeptObject::KeptObject() = default;
// An empty object is kept as a null pointer and costs no allocation.
KeptObject::KeptObject(const json::object &object)
    : m_object(object.empty() ? nullptr : std::make_unique<json::object>(object))
{
}
KeptObject::KeptObject(const KeptObject &other) : KeptObject(other.get()) {}
KeptObject::KeptObject(KeptObject &&other) noexcept = default;
KeptObject &KeptObject::operator=(const KeptObject &other)
{
    // The new copy is complete before the old object is released, so a failed allocation leaves
    // this one unchanged.
    if (this != &other)
        m_object = other.empty() ? nullptr : std::make_unique<json::object>(other.get());
    return *this;
}
KeptObject &KeptObject::operator=(KeptObject &&other) noexcept = default;
KeptObject::~KeptObject() = default;

const json::object &KeptObject::get() const
{
    static const json::object none;
    return m_object ? *m_object : none;
}

json::object &KeptObject::edit()
{
    // Allocates on first use, even if the caller then adds nothing; this is why empty() also looks
    // inside the object.
    if (!m_object)
        m_object = std::make_unique<json::object>();
    return *m_object;
}

bool KeptObject::empty() const { return !m_object || m_object->empty(); }

// Compares through get(), so a null pointer equals an allocated but empty object.
bool KeptObject::operator==(const KeptObject &other) const { return get() == other.get(); }

} // namespace mv
