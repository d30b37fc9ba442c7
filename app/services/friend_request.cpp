/*
 * Builds FriendRequest values from the server's reply and derives what a list shows for them.
 * friendRequestsFrom hands each entry to fromJson; the custom IDs stay empty there and have to be
 * filled in afterwards, since both public IDs, and title for a blank nickname, depend on them.
 */
#include "services/friend_request.h"

#include "core/json.h"
#include "services/dm_api.h"
#include "services/mv_id.h"
#include "services/reply_readers.h"

namespace mv {

FriendRequest FriendRequest::fromJson(const json::object &o)
{
    FriendRequest r;
    r.fromUserID = jsonText(o, "fromUserID");
    r.fromNickname = jsonText(o, "fromNickname");
    r.toUserID = jsonText(o, "toUserID");
    r.toNickname = jsonText(o, "toNickname");
    // The presence of the key decides, not its content: an empty "fromFaceURL" still wins over
    // "faceURL".
    r.fromFaceURL = o.contains("fromFaceURL") ? jsonText(o, "fromFaceURL") : jsonText(o, "faceURL");
    r.toFaceURL = jsonText(o, "toFaceURL");
    r.message = jsonText(o, "reqMsg");
    r.handleResult = asInt(jsonAt(o, "handleResult"));
    r.createTime = asInt(jsonAt(o, "createTime"));
    r.ex = jsonText(o, "ex");
    return r;
}

QString FriendRequest::fromPublicID() const { return mvPublicId(fromCustomID, fromUserID); }

QString FriendRequest::toPublicID() const { return mvPublicId(toCustomID, toUserID); }

QString FriendRequest::title() const
{
    const QString name = fromNickname.trimmed();
    return name.isEmpty() ? fromPublicID() : name;
}

bool FriendRequest::fromChat() const { return isDmRequestEx(ex); }

QList<FriendRequest> friendRequestsFrom(const json::object &reply)
{
    QList<FriendRequest> out;
    for (const json::object &entry : mapList(reply, {"FriendRequests", "friendRequests"}))
        out.append(FriendRequest::fromJson(entry));
    return out;
}

} // namespace mv
