#pragma once
// One member of a group as the IM server lists it, with the custom ID from the alias
// service.

#include "core/json_fwd.h"

#include <QString>

#include <cstdint>

namespace mv {

struct GroupMember {
    QString userID;
    QString customID;
    QString nickname; // as the server gives it (untrimmed)
    int64_t roleLevel = 20; // 100 owner, 60 admin, 20 member
    int64_t muteEndTime = 0; // seconds or ms since the epoch; 0 or less: not muted
    QString faceURL;

    static GroupMember fromJson(const json::object &o);

    QString publicID() const;
    QString title() const;
    QString roleLabel() const;
    // The mute end in ms (a value below 10^12 is in seconds).
    int64_t muteEndMs() const;
    bool isMuted() const;
    // The member's mute line with the time left; empty once the mute has ended.
    QString muteLabel() const;

    bool operator==(const GroupMember &) const = default;
};

} // namespace mv
