#include "json.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace mv {

QString qstr(json::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

json::string jstr(const QString &s)
{
    // toUtf8 turns lone surrogates into U+FFFD, so the result is always valid UTF-8.
    const QByteArray utf8 = s.toUtf8();
    return json::string(json::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<json::value> parseJson(const QByteArray &bytes)
{
    json::error_code ec;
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
    return std::move(v->as_object());
}

QByteArray toJsonBytes(const json::value &v)
{
    const std::string s = json::serialize(v);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString toJsonText(const json::value &v) { return QString::fromUtf8(toJsonBytes(v)); }

namespace {
QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        // Whole numbers keep one decimal: 2.0 stays "2.0", so it never reads as an integer.
        return QString::number(d, 'f', 1);
    }
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}
} // namespace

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
    const qlonglong n = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return int64_t(n);
}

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
        return v.get_uint64() > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : int64_t(v.get_uint64());
    case json::kind::double_: {
        const double d = v.get_double();
        if (std::isnan(d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<int64_t>::min();
        return int64_t(std::trunc(d));
    }
    case json::kind::string:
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
        const double d = qstr(v.get_string()).trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

bool jsonTrue(const json::value &v) { return v.is_bool() && v.get_bool(); }

json::object jsonMap(const json::value &v)
{
    if (const auto *o = v.if_object())
        return *o;
    return {};
}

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

const json::value &jsonAt(const json::object &o, std::string_view key)
{
    static const json::value null;
    const auto it = o.find(key);
    return it == o.end() ? null : it->value();
}

} // namespace mv
