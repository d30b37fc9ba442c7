/*
 * Tolerant readers that give a default instead of failing when a reply lacks the expected value.
 */
#include "services/reply_readers.h"

#include "core/friendly_error.h"
#include "core/json.h"
#include "core/lang.h"

#include <limits>

namespace mv {

int64_t asInt(const json::value &value)
{
    if (value.is_int64())
        return value.get_int64();
    if (value.is_uint64()) {
        const uint64_t n = value.get_uint64();
        // A value above the int64 range becomes 0; a plain cast could turn it negative.
        return n > uint64_t(std::numeric_limits<int64_t>::max()) ? 0 : int64_t(n);
    }
    return parseIntText(textForm(value)).value_or(0);
}

QString explain(const QString &serverError)
{
    const QString text = friendlyError(serverError);
    return text.isEmpty() ? L(QStringLiteral("请求失败")) : text;
}

std::vector<json::object> mapList(const json::object &reply, std::initializer_list<std::string_view> keys)
{
    // The key order is the priority: the first list ends the search, even an empty one.
    for (const std::string_view key : keys) {
        const json::value &v = jsonAt(reply, key);
        if (v.is_array())
            return jsonMaps(v);
    }
    return {};
}

} // namespace mv
