#pragma once
// Small readers of IM API replies shared by the service clients: integers that may come
// as texts, the user text of a server error name, and the object list under a key.

#include "core/json_fwd.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace mv {

// An integer unchanged; any other value (a number with a fraction, a text, null) in its
// text form parsed as a decimal integer; 0 when that fails. "12" gives 12, 12.5 gives 0.
int64_t asInt(const json::value &value);

// The user text of a server error text: friendlyError of it, else "请求失败".
QString explain(const QString &serverError);

// The object elements of the list under the first key whose value is a list (other
// elements skipped), even when none remain; an empty list when no key holds a list.
std::vector<json::object> mapList(const json::object &reply, std::initializer_list<std::string_view> keys);

} // namespace mv
