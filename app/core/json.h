#pragma once
// JSON for wire and stored data: Boost.JSON (objects keep their key order, integers
// stay apart from doubles), the lenient readers every record uses, and the one place
// where JSON strings and QString meet.

#include "core/json_fwd.h"

#include <boost/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

namespace mv {

namespace json = boost::json;

// --- Text conversion (the only place JSON strings and QString meet) ---
QString qstr(json::string_view s);
json::string jstr(const QString &s);

// --- Parse and write ---
// Parses a whole document; nullopt for anything that is not valid JSON.
std::optional<json::value> parseJson(const QByteArray &bytes);
std::optional<json::value> parseJson(const QString &text);
// Parses a document that must be an object; nullopt otherwise.
std::optional<json::object> parseJsonObject(const QByteArray &bytes);
// Compact serialisation (UTF-8), keys in insertion order.
QByteArray toJsonBytes(const json::value &v);
QString toJsonText(const json::value &v);

// --- Text form of a value ---
// A string is itself; null "null"; booleans "true"/"false"; an integer its decimal
// text; a double its shortest text, with ".0" when whole ("2.0") and an exponent
// below 1e-6 or from 1e21 on ("1.5e-7", "1e+21"); arrays and objects their compact
// JSON.
QString textForm(const json::value &v);
// A decimal integer read from a whole text (surrounding blanks allowed); nullopt
// when it is not one ("2.0", "", "12a" are not).
std::optional<int64_t> parseIntText(const QString &text);

// --- Lenient readers: never throw, a missing or mistyped value gives an empty one ---
// The empty text for null (and a missing key); otherwise the text form.
QString jsonText(const json::value &v);
// An integer unchanged; another number truncated toward zero; otherwise the text
// form parsed as a decimal integer; 0 when it is not one.
int64_t jsonInt(const json::value &v);
// A number as a double; otherwise the text form parsed; 0 when it is not one.
double jsonDouble(const json::value &v);
// True only for the JSON boolean true.
bool jsonTrue(const json::value &v);
// An object unchanged; anything else an empty object.
json::object jsonMap(const json::value &v);
// For an array, its object items (others dropped); anything else an empty list.
std::vector<json::object> jsonMaps(const json::value &v);
// For an array, the text form of every non-null item; anything else an empty list.
QStringList jsonTexts(const json::value &v);

// --- Object helpers: a missing key reads as null ---
const json::value &jsonAt(const json::object &o, std::string_view key);
inline QString jsonText(const json::object &o, std::string_view key) { return jsonText(jsonAt(o, key)); }
inline int64_t jsonInt(const json::object &o, std::string_view key) { return jsonInt(jsonAt(o, key)); }
inline double jsonDouble(const json::object &o, std::string_view key) { return jsonDouble(jsonAt(o, key)); }
inline bool jsonTrue(const json::object &o, std::string_view key) { return jsonTrue(jsonAt(o, key)); }
inline json::object jsonMap(const json::object &o, std::string_view key) { return jsonMap(jsonAt(o, key)); }
inline std::vector<json::object> jsonMaps(const json::object &o, std::string_view key)
{
    return jsonMaps(jsonAt(o, key));
}

} // namespace mv
