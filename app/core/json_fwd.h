#pragma once
// The JSON types by name only, for headers: a header that passes JSON values around
// includes this; the .cpp files that build or read them include core/json.h.

#include <boost/json/fwd.hpp>

#include <memory>

namespace mv {
namespace json = boost::json;

// A JSON object held by value in a record whose header names the JSON types only
// (keys a record does not read, kept so that a write gives them back). Copies are deep;
// two are equal when their objects are. An empty one holds no allocation.
class KeptObject {
public:
    KeptObject();
    KeptObject(const json::object &object); // implicit: a record field is set from an object
    KeptObject(const KeptObject &other);
    KeptObject(KeptObject &&other) noexcept;
    KeptObject &operator=(const KeptObject &other);
    KeptObject &operator=(KeptObject &&other) noexcept;
    ~KeptObject();

    // The object (an empty one when nothing is held).
    const json::object &get() const;
    // The object to change in place.
    json::object &edit();
    bool empty() const;

    bool operator==(const KeptObject &other) const;

private:
    std::unique_ptr<json::object> m_object; // null: empty
};

} // namespace mv
