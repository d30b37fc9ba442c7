#pragma once
// A friend request as the IM server lists it, with the custom IDs of both sides added
// from the alias service.

#include "core/json_fwd.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace mv {

struct FriendRequest {
    QString fromUserID;
    QString fromNickname;
    QString toUserID;
    QString toNickname;
    QString fromFaceURL;
    QString toFaceURL;
    QString message;
    int64_t handleResult = 0; // 0 pending, 1 accepted, -1 refused
    int64_t createTime = 0;   // ms
    QString fromCustomID;
    QString toCustomID;
    QString ex; // {"dm":1} for a request made from a direct chat

    static FriendRequest fromJson(const json::object &entry);

    QString fromPublicID() const;
    QString toPublicID() const;
    // The requester's trimmed nickname, else fromPublicID.
    QString title() const;
    // The request was made from a direct chat.
    bool fromChat() const;

    bool operator==(const FriendRequest &) const = default;
};

// The requests of a reply: the list under "FriendRequests", else "friendRequests".
QList<FriendRequest> friendRequestsFrom(const json::object &reply);

} // namespace mv
