#pragma once
// MentionPools: the full member lists of one account's large groups, loaded for the
// composer's mentions (a roster holds the first 100 members only), and who may mention
// everyone in a group.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "threads/ordered.h"

#include <cstdint>
#include <memory>

namespace mv {

class SocialApi;
class SocialBook;
struct GroupMember;

class MentionPools : public QObject {
    Q_OBJECT
public:
    template <typename T> using Ref = std::shared_ptr<const T>;

    // Reads the rosters and groups of `people`; loads through `social` (the session's
    // client, null until it opens).
    MentionPools(const SocialBook &people, const std::shared_ptr<SocialApi> &social, QObject *parent = nullptr);
    ~MentionPools() override;

    // The account whose own standing counts.
    void setUserID(const QString &userID) { m_userID = userID; }

    // The group's full member list when loaded, its roster otherwise.
    QList<Ref<GroupMember>> pool(const QString &groupID) const;
    // Whether the user may mention everyone in the group (owner or admin).
    bool maySummonAll(const QString &groupID, const QString &userID) const;
    // Loads the full member list of a group larger than its roster, at most once in five
    // minutes; poolLoaded(groupID) follows when it came.
    QCoro::Task<> load(QString groupID);
    bool loaded(const QString &groupID) const { return m_pools.contains(groupID); }
    bool anyLoading() const { return !m_loading.isEmpty(); }
    // Puts a member list in place.
    void setPool(const QString &groupID, QList<Ref<GroupMember>> pool);

Q_SIGNALS:
    void poolLoaded(const QString &groupID);

private:
    const SocialBook &m_people;
    const std::shared_ptr<SocialApi> &m_social;
    QString m_userID;
    OrderedMap<QString, QList<Ref<GroupMember>>> m_pools;
    OrderedMap<QString, int64_t> m_loadedAt;
    OrderedSet<QString> m_loading;
};

} // namespace mv
