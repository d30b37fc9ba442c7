// Names of people and small thread rules: display names, friend titles, sender names
// and labels, names learned from messages, gone accounts and notice lines.

#include "home/home_page_state.h"

#include "core/lang.h"
#include "home/home_rules.h"
#include "services/account_guard.h"
#include "services/group_room.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "ui/kit/auto_delete_texts.h"

namespace mv {

// The name a pending friend request gives the user (sender before receiver, in list
// order); the friend-request record fills this when it lands.
QString HomePageState::requestTitle(const QString &userID) const
{
    Q_UNUSED(userID);
    return {};
}

QString HomePageState::friendTitle(const QString &userID) const
{
    if (const Person *f = m_account->people().friendOf(userID))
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
    const QString learned = m_account->people().learnedName(userID);
    return shownNickname(learned.isEmpty() ? userID : learned);
}

QString HomePageState::publicName(const QString &userID, const QString &carriedName) const
{
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = m_myNickname.trimmed();
        return mine.isEmpty() ? userID : mine;
    }
    if (const Person *f = m_account->people().friendOf(userID)) {
        const QString nick = f->nickname.trimmed();
        if (!nick.isEmpty())
            return nick;
    }
    const QString learned = m_account->people().learnedName(userID);
    const auto usable = [&](const QString &name) { return !name.isEmpty() && name != userID; };
    if (m_account->people().nameLookedUp(userID) && usable(learned))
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
    if (const Person *f = m_account->people().friendOf(userID)) {
        const QString r = f->remark.trimmed();
        const QString n = f->nickname.trimmed();
        if (!r.isEmpty() && !n.isEmpty() && r != n)
            return r + QStringLiteral("（") + n + QStringLiteral("）");
        if (!r.isEmpty())
            return r;
        if (!n.isEmpty())
            return n;
    }
    const QString learned = m_account->people().learnedName(userID).trimmed();
    if (!learned.isEmpty() && learned != userID)
        return learned;
    return friendTitle(userID);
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
    const Person *f = m_account->people().friendOf(userID);
    const QString name = f ? f->nickname : m_account->people().learnedName(userID);
    return isDeletedName(name);
}

bool HomePageState::serviceNotice(const TextMessage &message) const { return isNoticeKind(message.serviceKind()); }

bool HomePageState::callRecord(const TextMessage &message) const { return isCallRecord(message); }

bool HomePageState::isFriendHello(const TextMessage &message) const
{
    return mv::isFriendHello(message);
}

} // namespace mv
