// Names of people and small thread rules: display names, friend titles, sender names
// and labels, names learned from messages, gone accounts, notice lines and unread
// totals.

#include "home/home_page_state.h"

#include "core/lang.h"
#include "home/home_rules.h"
#include "services/account_guard.h"
#include "services/group_room.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "ui/kit/auto_delete_texts.h"

namespace mv {

const Person *HomePageState::friendOf(const QString &userID) const
{
    for (const auto &f : m_friends)
        if (f && f->userID == userID)
            return f.get();
    return nullptr;
}

Ref<GroupRoom> HomePageState::groupOf(const QString &groupID) const { return m_groups.find(groupID); }

bool HomePageState::isFriend(const QString &userID) const { return friendOf(userID) != nullptr; }

// The name a pending friend request gives the user (sender before receiver, in list
// order); the friend-request record fills this when it lands.
QString HomePageState::requestTitle(const QString &userID) const
{
    Q_UNUSED(userID);
    return {};
}

QString HomePageState::friendTitle(const QString &userID) const
{
    if (const Person *f = friendOf(userID))
        return f->title();
    const QString fromRequest = requestTitle(userID);
    if (!fromRequest.isEmpty())
        return fromRequest;
    if (!userID.isEmpty() && userID == myID())
        return mvPublicId(m_myCustomID, userID);
    return userID;
}

QString HomePageState::nameOf(const QString &userID) const
{
    if (!userID.isEmpty() && userID == myID())
        return m_myNickname.isEmpty() ? L(QStringLiteral("我")) : m_myNickname;
    const QString title = friendTitle(userID);
    if (title != userID)
        return title;
    const QString learned = m_names.value(userID);
    return shownNickname(learned.isEmpty() ? userID : learned);
}

QString HomePageState::publicName(const QString &userID, const QString &carriedName) const
{
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = m_myNickname.trimmed();
        return mine.isEmpty() ? userID : mine;
    }
    if (const Person *f = friendOf(userID)) {
        const QString nick = f->nickname.trimmed();
        if (!nick.isEmpty())
            return nick;
    }
    const QString learned = m_names.value(userID);
    const auto usable = [&](const QString &name) { return !name.isEmpty() && name != userID; };
    if (m_namesLookedUp.contains(userID) && usable(learned))
        return learned;
    const QString carried = carriedName.trimmed();
    if (usable(carried))
        return carried;
    if (usable(learned))
        return learned;
    return userID;
}

QString HomePageState::senderLabel(const QString &userID) const
{
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = m_myNickname.trimmed();
        return mine.isEmpty() ? L(QStringLiteral("我")) : mine;
    }
    if (const Person *f = friendOf(userID)) {
        const QString r = f->remark.trimmed();
        const QString n = f->nickname.trimmed();
        if (!r.isEmpty() && !n.isEmpty() && r != n)
            return r + QStringLiteral("（") + n + QStringLiteral("）");
        if (!r.isEmpty())
            return r;
        if (!n.isEmpty())
            return n;
    }
    const QString learned = m_names.value(userID).trimmed();
    if (!learned.isEmpty() && learned != userID)
        return learned;
    return friendTitle(userID);
}

void HomePageState::keepName(const TextMessage &message)
{
    const QString id = message.sendID();
    const QString name = message.senderName().trimmed();
    if (id.isEmpty() || name.isEmpty() || name == id || m_namesLookedUp.contains(id))
        return;
    m_names.insert(id, name);
}

bool HomePageState::isSavedThread(const Thread &thread) const
{
    return !thread.isGroup && !myID().isEmpty() && thread.id == myID();
}

bool HomePageState::isGone(const QString &userID) const
{
    if (userID.isEmpty() || userID == myID())
        return false;
    if (const auto *s = m_peerStandings.find(userID); s && *s && (*s)->deleted())
        return true;
    const Person *f = friendOf(userID);
    const QString name = f ? f->nickname : m_names.value(userID);
    return isDeletedName(name);
}

bool HomePageState::serviceNotice(const TextMessage &message) const { return isNoticeKind(message.serviceKind()); }

bool HomePageState::callRecord(const TextMessage &message) const { return isCallRecord(message); }

bool HomePageState::isFriendHello(const TextMessage &message) const
{
    return message.clientMsgID().startsWith(QLatin1String("friend-")) || friendHelloText(message.text());
}

int64_t HomePageState::otherUnread(const Thread &thread) const
{
    const QString own = thread.key();
    int64_t sum = 0;
    for (const auto &[k, t] : m_threads)
        if (!t->hidden && !t->muted && k != own)
            sum += t->unread;
    return sum;
}

} // namespace mv
