// Names of people, roles in groups, write blocks and mentions, read from the session's
// books (friends, learned names, rosters, mention pools) and what its port tells.

#include "home/home_people_rules.h"

#include "core/mute_time.h"

#include "chat/mention.h"
#include "core/clock.h"
#include "core/lang.h"
#include "home/home_mention_book.h"
#include "home/home_rules.h"
#include "home/home_social.h"
#include "services/account_guard.h"
#include "services/group_member.h"
#include "services/group_room.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "session/account_session.h"
#include "session/mention_pools.h"
#include "session/presence_book.h"
#include "session/social_book.h"
#include "session/thread_book.h"
#include "threads/thread.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/rich_text.h"

namespace mv {

namespace {


QList<MemberFacts> rulesFactsOf(const QList<PeopleRules::Ref<GroupMember>> &roster)
{
    QList<MemberFacts> out;
    out.reserve(roster.size());
    for (const auto &m : roster)
        if (m)
            out.append(memberFacts(*m));
    return out;
}

} // namespace

PeopleRules::PeopleRules(AccountSession &account, Port port) : m_account(account), m_port(std::move(port)) {}

PeopleRules::~PeopleRules() = default;

const QString &PeopleRules::myID() const { return m_account.session().userID; }

const SocialBook &PeopleRules::people() const { return m_account.people(); }

const MentionPools &PeopleRules::pools() const { return m_account.mentions(); }

// ---- Names ----

// The name a pending friend request gives the user (sender before receiver, in list
// order); the friend-request record fills this when it lands.
QString PeopleRules::requestTitle(const QString &userID) const
{
    Q_UNUSED(userID);
    return {};
}

QString PeopleRules::friendTitle(const QString &userID) const
{
    if (const Person *f = people().friendOf(userID))
        return f->title();
    const QString fromRequest = requestTitle(userID);
    if (!fromRequest.isEmpty())
        return fromRequest;
    if (!userID.isEmpty() && userID == myID())
        return mvPublicId(m_port.myCustomID(), userID);
    return userID;
}

QString PeopleRules::nameOf(const QString &userID) const
{
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = myNickname();
        return mine.isEmpty() ? L(QStringLiteral("我")) : mine;
    }
    const QString title = friendTitle(userID);
    if (title != userID)
        return title;
    const QString learned = people().learnedName(userID);
    return shownNickname(learned.isEmpty() ? userID : learned);
}

QString PeopleRules::publicName(const QString &userID, const QString &carriedName) const
{
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = myNickname().trimmed();
        return mine.isEmpty() ? userID : mine;
    }
    if (const Person *f = people().friendOf(userID)) {
        const QString nick = f->nickname.trimmed();
        if (!nick.isEmpty())
            return nick;
    }
    const QString learned = people().learnedName(userID);
    const auto usable = [&](const QString &name) { return !name.isEmpty() && name != userID; };
    if (people().nameLookedUp(userID) && usable(learned))
        return learned;
    const QString carried = carriedName.trimmed();
    if (usable(carried))
        return carried;
    if (usable(learned))
        return learned;
    return userID;
}

QString PeopleRules::senderLabel(const QString &userID) const
{
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = myNickname().trimmed();
        return mine.isEmpty() ? L(QStringLiteral("我")) : mine;
    }
    if (const Person *f = people().friendOf(userID)) {
        const QString r = f->remark.trimmed();
        const QString n = f->nickname.trimmed();
        if (!r.isEmpty() && !n.isEmpty() && r != n)
            return r + QStringLiteral("（") + n + QStringLiteral("）");
        if (!r.isEmpty())
            return r;
        if (!n.isEmpty())
            return n;
    }
    const QString learned = people().learnedName(userID).trimmed();
    if (!learned.isEmpty() && learned != userID)
        return learned;
    return friendTitle(userID);
}

bool PeopleRules::isSavedThread(const Thread &thread) const
{
    return !thread.isGroup && !myID().isEmpty() && thread.id == myID();
}

bool PeopleRules::isGone(const QString &userID) const
{
    if (userID.isEmpty() || userID == myID())
        return false;
    if (const Ref<AccountStanding> s = m_port.peerStanding(userID); s && s->deleted())
        return true;
    const Person *f = people().friendOf(userID);
    const QString name = f ? f->nickname : people().learnedName(userID);
    return isDeletedName(name);
}

QString PeopleRules::faceOf(const QString &userID) const
{
    if (const Person *f = people().friendOf(userID))
        return f->faceURL;
    if (const ThreadPtr *t = m_account.threads().all().find(threadKeyOf(userID, false)))
        return (*t)->face;
    return {};
}

// ---- Roles ----

OrderedMap<QString, QString> PeopleRules::rolesOf(const QString &groupID) const
{
    // The group by its index (the first of an ID), not a walk over every group.
    const Ref<GroupRoom> group = people().groupOf(groupID);
    const QString owner = group ? groupFacts(*group).ownerID : QString();
    return roleLabels(rulesFactsOf(people().roster(groupID)), owner);
}

QSet<QString> PeopleRules::mutedIn(const QString &groupID) const
{
    return mutedMembers(rulesFactsOf(people().roster(groupID)), mv::nowMs());
}

int64_t PeopleRules::mutedUntil(const Thread &thread) const
{
    if (!thread.isGroup || m_port.standing()->muted())
        return 0;
    const QString hold = m_port.groupHold(thread.id);
    if (hold == QLatin1String("locked") || hold == QLatin1String("frozen"))
        return 0;
    if (!people().groupOf(thread.id))
        return 0;
    const Ref<GroupMember> me = people().memberOf(thread.id, myID());
    if (!me)
        return 0;
    const int64_t end = muteEndMs(memberFacts(*me).muteEnd);
    return end > mv::nowMs() ? end : 0;
}

bool PeopleRules::canModerate(const GroupRoom &group, bool removal) const
{
    const GroupFacts g = groupFacts(group);
    return mayModerate(g, myID(), people().moderates(g.groupID), removal);
}

bool PeopleRules::canDrop(const GroupRoom &group, const GroupMember &member, bool removal) const
{
    const GroupFacts g = groupFacts(group);
    return mayDrop(g, memberFacts(member), myID(), people().moderates(g.groupID), removal,
                   m_port.heldMembers(g.groupID));
}

bool PeopleRules::serviceNotice(const TextMessage &message) const { return isNoticeKind(message.serviceKind()); }

bool PeopleRules::callRecord(const TextMessage &message) const { return isCallRecord(message); }

// ---- Write blocks ----

std::optional<QString> PeopleRules::blockNote(const Thread &thread) const
{
    const QString &id = thread.id;
    const Ref<AccountStanding> standing = m_port.standing();
    if (standing && standing->muted() && !isSavedThread(thread) && !isAnnounceID(id))
        return AccountGuard::mutedNote(*standing);
    if (!thread.isGroup && isGone(id))
        return L("该账号已注销，不能再给他发消息");
    if (!thread.isGroup && m_port.channelBanned && m_port.channelBanned(thread))
        return L("这个频道已被管理员禁言，暂时不能发布");
    if (thread.isGroup) {
        const QString hold = m_port.groupHold(id);
        if (hold == QLatin1String("locked"))
            return L("系统错误，请联系客服");
        if (hold == QLatin1String("frozen"))
            return L("这个群已被暂时封禁，暂时不能发言");
        // The group by its index (the first of its ID), not a walk through every group.
        if (const auto group = people().groupOf(id)) {
            for (const auto &member : people().roster(id))
                if (member && member->userID == myID() && member->isMuted())
                    return mutedNote(muteEndMs(member->muteEndTime));
            if (group->status == 3 && group->ownerUserID != myID())
                return L("全员禁言中");
        }
        return std::nullopt;
    }
    if (people().isBlocked(id))
        return L("对方在您的黑名单中，不能发送消息");
    if (people().isBlockedBy(id))
        return L("您已被加入黑名单，不能发送消息");
    return std::nullopt;
}

QString PeopleRules::blockedText(const QString &error)
{
    const QString lower = error.toLower();
    if (error == QLatin1String("BlockedByPeer") || lower.contains(QLatin1String("blockedbypeer"))
        || lower.contains(QLatin1String("blocked by peer")))
        return L("你已经被对方拉黑");
    return error;
}

// ---- Mentions ----

QString PeopleRules::mentionLabel(const QString &userID, const QString &fallback) const
{
    if (userID == QLatin1String(kMentionAll))
        return L(QStringLiteral("所有人"));
    if (!userID.isEmpty() && userID == myID()) {
        const QString mine = myNickname().trimmed();
        return mine.isEmpty() ? fallback : mine;
    }
    const Person *f = people().friendOf(userID);
    if (f && !f->remark.trimmed().isEmpty())
        return f->remark.trimmed();
    const QString learned = people().learnedName(userID).trimmed();
    if (!learned.isEmpty() && learned != userID)
        return learned;
    if (f && !f->nickname.trimmed().isEmpty())
        return f->nickname.trimmed();
    return fallback;
}

QString PeopleRules::mentionName(const GroupMember &member) const
{
    const QString learned = people().learnedName(member.userID).trimmed();
    if (!learned.isEmpty() && learned != member.userID)
        return learned;
    return member.title();
}

MentionDisplay PeopleRules::mentionsWritten(const Thread &thread, const TextMessage &message,
                                            const QList<std::pair<QString, QString>> &found) const
{
    if (!thread.isGroup || message.isService() || !message.text().contains(QLatin1Char('@')))
        return MentionDisplay{{}, {}, message.text()};
    QList<std::pair<QString, QString>> pairs(message.mentions().begin(), message.mentions().end());
    QHash<QString, QString> sent;
    for (const auto &[id, name] : std::as_const(pairs))
        sent.insert(id, name);
    for (const auto &p : found) {
        if (!sent.contains(p.first)) {
            pairs.append(p);
            sent.insert(p.first, QString()); // found, not sent: no name of its own
        }
    }
    return mentionDisplay(message.text(), pairs,
                          [&](const QString &id) { return mentionLabel(id, sent.value(id)); });
}

bool PeopleRules::mentionsMe(const TextMessage &message) const
{
    if (message.isService())
        return false;
    const MentionMap &mentions = message.mentions();
    if (!myID().isEmpty() && mentions.contains(myID()))
        return true;
    if (mentions.contains(QLatin1String(kMentionAll)) && message.sendID() != myID() &&
        pools().maySummonAll(message.groupID(), message.sendID()))
        return true;
    const QString nick = myNickname().trimmed();
    return mentions.isEmpty() && !nick.isEmpty() && message.text().contains(QLatin1Char('@') + nick);
}

bool PeopleRules::repliesToMe(const TextMessage &message) const
{
    if (message.quoteMsgID().isEmpty() && message.quoteName().isEmpty() && message.quoteText().isEmpty())
        return false;
    if (!message.quoteMsgID().isEmpty()) {
        if (const ThreadPtr *t = m_account.threads().all().find(threadKeyOfMessage(message, myID()))) {
            for (const TextMessage &m : (*t)->messages)
                if (m.clientMsgID() == message.quoteMsgID())
                    return m.sendID() == myID();
        }
    }
    const QString name = message.quoteName();
    const QString mine = myNickname().trimmed();
    return (!mine.isEmpty() && name == mine) || (!myID().isEmpty() && name == myID());
}

bool PeopleRules::shouldAlert(const Thread &thread, const TextMessage &message) const
{
    if (!thread.muted)
        return true;
    if (!thread.isGroup)
        return false;
    return repliesToMe(message) || mentionsMe(message);
}

QStringList PeopleRules::unreadMentions(const Thread &thread)
{
    QSet<QString> present;
    for (const TextMessage &m : thread.messages)
        present.insert(m.clientMsgID());
    QStringList out;
    for (auto it = thread.mentions.crbegin(); it != thread.mentions.crend(); ++it)
        if (present.contains(*it))
            out.append(*it);
    return out;
}

PeopleRules::Ref<MentionBook> PeopleRules::mentionBook(const Thread *thread)
{
    if (!thread || !thread->isGroup)
        return MentionBook::empty();
    const bool everyone = pools().maySummonAll(thread->id, myID());
    const QString signature = mentionBookSignature(*this, thread->id, everyone);
    if (m_bookCache && m_bookKey == signature)
        return m_bookCache;
    Ref<MentionBook> book = buildMentionBook(*this, thread->id, everyone);
    m_bookKey = signature;
    m_bookCache = book;
    return book;
}

QList<std::pair<QString, QString>> PeopleRules::mentionsNear(const Thread &thread, const QString &text)
{
    QList<std::pair<QString, QString>> out;
    if (!thread.isGroup || !text.contains(QLatin1Char('@')))
        return out;
    // Only entries written as the person's name: what another client would have put
    // after "@" had it listed the mention.
    for (const MentionEntry &e : mentionBook(&thread)->near(text)) {
        if (e.key == e.nick)
            out.append({e.userID, e.nick});
    }
    return out;
}

PeopleRules::Ref<MentionDisplay> PeopleRules::mentionView(const Thread &thread, const TextMessage &message,
                                                          bool lookup)
{
    QList<std::pair<QString, QString>> found;
    if (lookup && thread.isGroup && !message.isService() && message.text().contains(QLatin1Char('@')))
        found = mentionsNear(thread, message.text());
    return std::make_shared<const MentionDisplay>(mentionsWritten(thread, message, found));
}

// ---- Typing ----

void PeopleRules::noteTyping(const TextMessage &signal)
{
    const QString sender = signal.sendID();
    if (sender.isEmpty() || sender == myID())
        return;
    const QString carried = signal.text();
    const bool named = !carried.isEmpty() && carried != sender;
    if (named)
        m_account.people().learnName(sender, carried);
    m_account.presence().noteTyping(threadKeyOfMessage(signal, myID()), sender, named ? carried : nameOf(sender),
                                    signal.sendTime());
}

void PeopleRules::quietTyping(const TextMessage &message)
{
    const QString sender = message.sendID();
    if (sender.isEmpty() || sender == myID())
        return;
    m_account.presence().quietTyping(threadKeyOfMessage(message, myID()), sender, message.sendTime());
}

} // namespace mv
