#pragma once
// The JSON types by name only, for headers: a header that passes JSON values around
// includes this; the .cpp files that build or read them include core/json.h.

#include <boost/json/fwd.hpp>

namespace mv {
namespace json = boost::json;
} // namespace mv
