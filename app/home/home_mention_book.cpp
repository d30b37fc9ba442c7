// The open group's mention candidates, its book and the signature of the book's inputs.

#include "home/home_mention_book.h"

#include "core/lang.h"
#include "home/home_people_rules.h"
#include "services/group_member.h"
#include "services/mv_id.h"
#include "services/person.h"
#include "session/mention_pools.h"
#include "session/social_book.h"

#include <QHash>

namespace mv {

namespace {

constexpr int64_t kOwnerLevel = 100;
constexpr int64_t kAdminLevel = 60;

QString roleText(int64_t level)
{
    if (level >= kOwnerLevel)
        return L(QStringLiteral("群主"));
    if (level >= kAdminLevel)
        return L(QStringLiteral("管理员"));
    return {};
}

// A book with the lists it was made from. Holding them keeps their storage: a list
// that replaces one of them is elsewhere in memory, and changing a held list in place
// copies it first, so the identity in the signature cannot be taken by another list.
struct HeldBook : MentionBook {
    HeldBook(const QString &myID, const QString &myName, QList<Mention> people, QList<std::shared_ptr<const GroupMember>> pool,
             QList<std::shared_ptr<const Person>> friends)
        : MentionBook(myID, myName, std::move(people)), pool(std::move(pool)), friends(std::move(friends))
    {
    }
    QList<std::shared_ptr<const GroupMember>> pool;
    QList<std::shared_ptr<const Person>> friends;
};

QString identity(const void *data, qsizetype size)
{
    return QString::number(quintptr(data), 16) + QLatin1Char(':') + QString::number(size);
}

} // namespace

QList<Mention> mentionCandidates(const PeopleRules &rules, const QString &groupID, bool everyone)
{
    QList<Mention> people;
    if (everyone) {
        const QString all = L(QStringLiteral("所有人"));
        people.append(Mention{QLatin1String(kMentionAll), all, all, {}, {}});
    }
    const QList<std::shared_ptr<const GroupMember>> pool = rules.pools().pool(groupID);
    people.reserve(people.size() + pool.size());
    QHash<QString, QString> friendFaces;
    for (const std::shared_ptr<const Person> &p : rules.people().friends())
        if (p)
            friendFaces.insert(p->userID, p->faceURL);
    for (const std::shared_ptr<const GroupMember> &m : pool) {
        if (!m || m->userID.isEmpty() || m->userID == rules.myID())
            continue;
        const QString nick = m->nickname.trimmed();
        const QString display = nick.isEmpty() ? mvPublicId(m->customID, m->userID) : nick;
        const QString face = m->faceURL.isEmpty() ? friendFaces.value(m->userID) : m->faceURL;
        people.append(Mention{m->userID, rules.mentionLabel(m->userID, display), rules.mentionName(*m), face,
                              roleText(m->roleLevel)});
    }
    return people;
}

std::shared_ptr<const MentionBook> buildMentionBook(const PeopleRules &rules, const QString &groupID, bool everyone)
{
    return std::make_shared<const HeldBook>(rules.myID(), rules.myNickname(),
                                            mentionCandidates(rules, groupID, everyone), rules.pools().pool(groupID),
                                            rules.people().friends());
}

QString mentionBookSignature(const PeopleRules &rules, const QString &groupID, bool everyone)
{
    const QList<std::shared_ptr<const GroupMember>> pool = rules.pools().pool(groupID);
    const QList<std::shared_ptr<const Person>> &friends = rules.people().friends();
    return QStringList{groupID,
                       identity(pool.constData(), pool.size()),
                       identity(friends.constData(), friends.size()),
                       rules.myNickname(),
                       QString::number(rules.people().namesKnown()),
                       everyone ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(int(mvLang())),
                       rules.myID()}
        .join(QLatin1Char('|'));
}

} // namespace mv
