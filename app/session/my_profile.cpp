#include "session/my_profile.h"

#include "services/person.h"

namespace mv {

void MyProfile::edit(const std::function<void(MySettings &)> &change)
{
    MySettings next = m_me;
    if (change)
        change(next);
    if (next == m_me)
        return;
    m_me = std::move(next);
    Q_EMIT changed();
}

void MyProfile::takeProfile(const Person &me)
{
    edit([&](MySettings &s) {
        s.nickname = me.nickname;
        s.bio = me.bio;
        s.face = me.faceURL;
        s.customID = me.customID;
        s.findable = me.findable;
        s.addFriendPolicy = me.addPolicy;
        s.groupInvitePolicy = me.groupInvite;
    });
}

} // namespace mv
