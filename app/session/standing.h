#pragma once
// Standing: whether the signed-in account may still be used here (banned, deleted, its
// password reset elsewhere end the session), and the standings of the people and the
// holds of the groups the user deals with, which the write checks read.

#include "threads/ordered.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

namespace mv {

class AccountSession;
struct AccountStanding;

class Standing : public QObject {
    Q_OBJECT
public:
    template <typename T> using Ref = std::shared_ptr<const T>;

    explicit Standing(AccountSession &owner);
    ~Standing() override;

    // The account's own standing (status "normal", reset 0, until 0 before the first check).
    const Ref<AccountStanding> &own() const { return m_own; }
    void noteOwn(const Ref<AccountStanding> &standing) { m_own = standing; }
    // The people's standings the last check listed (the ones not normal).
    const OrderedMap<QString, Ref<AccountStanding>> &peers() const { return m_peers; }
    void notePeer(const QString &userID, const Ref<AccountStanding> &standing) { m_peers.insert(userID, standing); }
    // The groups on hold ("locked", "muted", …) and the members muted by the service.
    const OrderedMap<QString, QString> &groupHolds() const { return m_groupHolds; }
    const OrderedMap<QString, QSet<QString>> &groupHoldMembers() const { return m_groupHoldMembers; }
    void noteHold(const QString &groupID, const QString &status) { m_groupHolds.insert(groupID, status); }
    // When this session signed in: a password reset after it ends the session.
    int64_t loginAt() const { return m_loginAt; }

    // One more 8 s tick: true on every fourth, when a check is due.
    bool tick() { return ++m_ticks % 4 == 0; }
    // Checks the account's standing (and with peers, the people's and the groups').
    QCoro::Task<> check(bool peers = true);

Q_SIGNALS:
    // The own or the people's standings changed.
    void changed();
    // The groups' holds were read anew (differs: they changed).
    void holdsRead(bool differs);

private:
    AccountSession &m_owner;
    Ref<AccountStanding> m_own;
    OrderedMap<QString, Ref<AccountStanding>> m_peers;
    OrderedMap<QString, QString> m_groupHolds;
    OrderedMap<QString, QSet<QString>> m_groupHoldMembers;
    int64_t m_loginAt = 0;
    int64_t m_ticks = 0;
};

} // namespace mv
