// What the role and moderation rules read of the social records.

#include "home/home_rules.h"

#include "services/group_member.h"
#include "services/group_room.h"

namespace mv {

MemberFacts memberFacts(const GroupMember &member) { return {member.userID, int(member.roleLevel), member.muteEndTime}; }

GroupFacts groupFacts(const GroupRoom &group)
{
    return {group.groupID, group.ownerUserID, group.settings.kickPolicy, group.settings.mutePolicy};
}

} // namespace mv
