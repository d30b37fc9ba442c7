// Write blocks: whether, and why not, the user may write in a chat (a muted account,
// a deleted peer, a muted or held channel or group, a muted member, a block either
// way), the text of the gateway's blocked-by-peer refusal, and taking a chat out of
// view after a block or a removed friend.

#include "home/home_page_state.h"

#include "core/lang.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "services/account_guard.h"
#include "services/channel_info.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/person.h"

namespace mv {

std::optional<QString> HomePageState::blockNote(const Thread &thread) const
{
    const QString &id = thread.id;
    if (m_standing && m_standing->muted() && !isSavedThread(thread) && !isAnnounceID(id))
        return AccountGuard::mutedNote(*m_standing);
    if (!thread.isGroup && isGone(id))
        return L("该账号已注销，不能再给他发消息");
    if (!thread.isGroup && isChannelThread(thread)) {
        const Ref<ChannelInfo> channel = m_channels.value(id);
        if (channel && channel->banned)
            return L("这个频道已被管理员禁言，暂时不能发布");
    }
    if (thread.isGroup) {
        const QString hold = m_groupHolds.value(id);
        if (hold == QLatin1String("locked"))
            return L("系统错误，请联系客服");
        if (hold == QLatin1String("frozen"))
            return L("这个群已被暂时封禁，暂时不能发言");
        for (const auto &group : m_account->people().groups()) {
            if (!group || group->groupID != id)
                continue;
            for (const auto &member : m_account->people().roster(id))
                if (member && member->userID == myID() && member->isMuted())
                    return memberMutedNote(muteEndMs(member->muteEndTime));
            if (group->status == 3 && group->ownerUserID != myID())
                return L("全员禁言中");
            break;
        }
        return std::nullopt;
    }
    if (m_account->people().isBlocked(id))
        return L("对方在您的黑名单中，不能发送消息");
    if (m_account->people().isBlockedBy(id))
        return L("您已被加入黑名单，不能发送消息");
    return std::nullopt;
}

QString HomePageState::blockedText(const QString &error) const
{
    const QString lower = error.toLower();
    if (error == QLatin1String("BlockedByPeer") || lower.contains(QLatin1String("blockedbypeer"))
        || lower.contains(QLatin1String("blocked by peer")))
        return L("你已经被对方拉黑");
    return error;
}

void HomePageState::leaveBlockedChat(const QString &userID)
{
    const QString k = key(userID, false);
    if (const ThreadPtr thread = peerThread(userID))
        thread->hidden = true;
    m_replyTo.reset();
    m_editing.reset();
    m_selection.clear();
    if (m_activeKey == k) {
        m_activeKey.reset();
        m_chatOpen = false;
        m_sidePage.reset();
    }
}

void HomePageState::sealPeer(const QString &userID)
{
    if (userID.isEmpty() || userID == myID())
        return;
    m_account->threads().sealedPeers().insert(userID);
    m_account->threads().restoredPeers().remove(userID);
    m_strangerOpened.remove(userID);
    m_account->threads().erasedPeers().insert(userID);
    m_account->threads().saveErasedPeers();
    const ThreadPtr thread = peerThread(userID);
    if (thread) {
        thread->messages.clear();
        thread->hidden = true;
    }
    m_account->people().dropFriend(userID);
    if (thread && m_activeKey == thread->key()) {
        m_activeKey.reset();
        m_chatOpen = false;
    }
}

} // namespace mv
