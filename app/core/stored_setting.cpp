/*
 * Keeps JSON objects, object lists and text lists as one JSON text per store key, and builds the
 * key of a value that belongs to an account. Every read goes through one parser and then checks
 * the shape, so a text that is missing, empty, unparsable or of another shape gives nullopt and
 * the caller's fallback applies. Every write replaces the whole text under its key.
 */
#include "core/stored_setting.h"

#include "core/account_scope.h"
#include "core/json.h"

namespace mv {

QString accountSettingKey(const char *prefix, const AccountScope &scope)
{
    return QString::fromLatin1(prefix) + scope.userID();
}

namespace setting_format {
namespace {

// The stored text of a key parsed as JSON; nullopt when absent, not text or not JSON.
std::optional<json::value> readJson(const QString &key)
{
    const std::optional<QString> text = LocalStore::getString(key);
    if (!text || text->isEmpty())
        return std::nullopt;
    return parseJson(text->toUtf8());
}

void writeJson(const QString &key, const json::value &value)
{
    LocalStore::setString(key, QString::fromUtf8(toJsonBytes(value)));
}

} // namespace

std::optional<json::object> JsonObject::read(const QString &key)
{
    std::optional<json::value> v = readJson(key);
    if (!v || !v->is_object())
        return std::nullopt;
    // Moved out of the local value, which ends here, so the object is not copied.
    return std::move(v->as_object());
}

void JsonObject::write(const QString &key, const json::object &value) { writeJson(key, value); }

std::optional<std::vector<json::object>> JsonObjects::read(const QString &key)
{
    const std::optional<json::value> v = readJson(key);
    if (!v || !v->is_array())
        return std::nullopt;
    return jsonMaps(*v);
}

void JsonObjects::write(const QString &key, const std::vector<json::object> &value)
{
    json::array a;
    a.reserve(value.size());
    for (const auto &o : value)
        a.emplace_back(o);
    writeJson(key, a);
}

std::optional<QStringList> JsonTexts::read(const QString &key)
{
    const std::optional<json::value> v = readJson(key);
    if (!v || !v->is_array())
        return std::nullopt;
    // An array without usable texts reads as an empty list, not as nullopt, so the fallback is not
    // used: ["a", "", 3] gives one text, [] gives none.
    QStringList out;
    for (const auto &item : v->as_array()) {
        if (item.is_string() && !item.get_string().empty())
            out << qstr(item.get_string());
    }
    return out;
}

void JsonTexts::write(const QString &key, const QStringList &value)
{
    json::array a;
    for (const QString &e : value)
        a.emplace_back(jstr(e));
    writeJson(key, a);
}

} // namespace setting_format
} // namespace mv
