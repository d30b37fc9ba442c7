#pragma once
// One reader of a group chat: who, under which name and face, and the highest
// sequence that member has read in the group (0 when none).

#include <QString>

#include <cstdint>

namespace mv {

struct Seen {
    QString userID;
    QString name;
    QString face;
    int64_t seq = 0;
    bool operator==(const Seen &) const = default;
};

} // namespace mv
