/*
 * Reads typed fields out of a JSON request body and turns bad input into an ApiError with
 * Err::Args. The body is parsed once into an object, and each getter then goes through find, which
 * makes an explicit null count as absent. Required getters throw on an absent field, while the
 * optional ones return a fallback or an empty value. A field that is present with the wrong type
 * throws in both kinds, so handlers can use the results without further type checks.
 */
#include "args.h"

namespace devserver {

// Always throws, and the getters rely on that: code after a failed check uses the value without
// testing it again.
void argsError(const QString &detail) { throw ApiError{Err::Args, detail}; }

// An empty body fails as not JSON, while a valid array or bare number fails as not an object.
json::object Args::objectOf(const QByteArray &body)
{
    const auto value = parseJson(body);
    if (!value)
        argsError(QStringLiteral("the body is not JSON"));
    if (!value->is_object())
        argsError(QStringLiteral("the body is not a JSON object"));
    return value->as_object();
}

// The pointer leads into the stored object, so it must not outlive it.
const json::value *Args::find(const char *key) const
{
    const json::value *v = m_o.if_contains(key);
    if (v && v->is_null())
        return nullptr;
    return v;
}

bool Args::has(const char *key) const { return find(key) != nullptr; }

static QString missing(const char *key) { return QStringLiteral("%1 is required").arg(QLatin1String(key)); }
static QString wrongType(const char *key) { return QStringLiteral("%1 has the wrong type").arg(QLatin1String(key)); }

QString Args::textValue(const json::value &v, const char *what)
{
    if (!v.is_string())
        argsError(wrongType(what));
    return qstr(v.get_string());
}

// Strings and floating-point numbers are refused, even "5" or 5.0. An unsigned value is accepted
// up to the largest qint64.
qint64 Args::integerValue(const json::value &v, const char *what)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64() && v.get_uint64() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(v.get_uint64());
    argsError(wrongType(what));
}

// An empty string is reported as missing, but one of spaces passes, so callers trim where that
// matters.
QString Args::text(const char *key) const
{
    const json::value *v = find(key);
    if (!v)
        argsError(missing(key));
    const QString t = textValue(*v, key);
    if (t.isEmpty())
        argsError(missing(key));
    return t;
}

// The fallback replaces an absent field only; an empty string that was sent comes back empty.
QString Args::optText(const char *key, const QString &fallback) const
{
    const json::value *v = find(key);
    return v ? textValue(*v, key) : fallback;
}

qint64 Args::integer(const char *key) const
{
    const json::value *v = find(key);
    if (!v)
        argsError(missing(key));
    return integerValue(*v, key);
}

qint64 Args::optInteger(const char *key, qint64 fallback) const
{
    const json::value *v = find(key);
    return v ? integerValue(*v, key) : fallback;
}

// Both kinds are tested because the parser stores 7 as signed and uses unsigned only beyond the
// qint64 range. A negative number is a type error, and absent reads the same as 0.
quint64 Args::optUnsigned(const char *key) const
{
    const json::value *v = find(key);
    if (!v)
        return 0;
    if (v->is_uint64())
        return v->get_uint64();
    if (v->is_int64() && v->get_int64() >= 0)
        return quint64(v->get_int64());
    argsError(wrongType(key));
}

bool Args::optBoolean(const char *key, bool fallback) const
{
    const json::value *v = find(key);
    if (!v)
        return fallback;
    if (!v->is_bool())
        argsError(wrongType(key));
    return v->get_bool();
}

// Returns a reference into the stored object, not a copy.
const json::array &Args::array(const char *key, bool nonEmpty) const
{
    const json::value *v = find(key);
    if (!v)
        argsError(missing(key));
    if (!v->is_array())
        argsError(wrongType(key));
    if (nonEmpty && v->get_array().empty())
        argsError(missing(key));
    return v->get_array();
}

// Elements are checked for type only, so empty strings pass and a null element throws.
QStringList Args::texts(const char *key, bool nonEmpty) const
{
    QStringList out;
    for (const json::value &e : array(key, nonEmpty))
        out.append(textValue(e, key));
    return out;
}

QStringList Args::optTexts(const char *key) const
{
    if (!has(key))
        return {};
    return texts(key);
}

QList<qint64> Args::integers(const char *key, bool nonEmpty) const
{
    QList<qint64> out;
    for (const json::value &e : array(key, nonEmpty))
        out.append(integerValue(e, key));
    return out;
}

const json::object &Args::object(const char *key) const
{
    const json::value *v = find(key);
    if (!v)
        argsError(missing(key));
    if (!v->is_object())
        argsError(wrongType(key));
    return v->get_object();
}

// No value means a syntax error. The text "null" parses well and gives a JSON null, which objectOf
// then refuses as not an object.
std::optional<json::value> parseJson(const QByteArray &bytes)
{
    json::error_code ec;
    json::value v = json::parse(json::string_view(bytes.constData(), size_t(bytes.size())), ec);
    if (ec)
        return std::nullopt;
    return v;
}

json::array jstrList(const QStringList &texts)
{
    json::array out;
    out.reserve(size_t(texts.size()));
    for (const QString &t : texts)
        out.push_back(jstr(t));
    return out;
}

} // namespace devserver
