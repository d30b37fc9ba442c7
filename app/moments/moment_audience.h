#pragma once
// What the audience page and the friend picker decide, without a widget: the choice of
// who sees a post (options keep their choices while the user switches; tags deleted
// since are dropped), and the friends picked (deleted accounts left out, search by title
// or ID ignoring case, an upper limit, the result in friend-list order).

#include "services/moments_records.h"
#include "services/person.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mv {

// The friends the picker lists for a search text.
QList<Person> momentPickerList(const QList<Person> &friends, const QString &search);

class MomentPickerState {
public:
    MomentPickerState(QStringList picked, int limit, std::function<void(const QString &)> toast = {}) :
        m_picked(std::move(picked)), m_limit(limit), m_toast(std::move(toast))
    {
        m_picked.removeDuplicates();
    }
    const QStringList &picked() const { return m_picked; }
    bool isPicked(const QString &userID) const { return m_picked.contains(userID); }
    // Chooses or unchooses a friend; false (with the toast) when the limit refuses it.
    bool toggle(const QString &userID);
    // The picked IDs of the current friends, in friend-list order.
    QStringList done(const QList<Person> &friends) const;

private:
    QStringList m_picked;
    int m_limit = 0;
    std::function<void(const QString &)> m_toast;
};

class MomentAudienceState {
public:
    explicit MomentAudienceState(const MomentAudience &start, std::function<void(const QString &)> toast = {}) :
        m_visibility(start.visibility), m_users(start.users), m_tags(start.tags), m_toast(std::move(toast))
    {
    }
    const QString &visibility() const { return m_visibility; }
    const QStringList &users() const { return m_users; }
    const QStringList &tags() const { return m_tags; }
    const QList<MomentTag> &allTags() const { return m_allTags; }
    void choose(const QString &visibility) { m_visibility = visibility; }
    void setUsers(const QStringList &users) { m_users = users; }
    void toggleTag(const QString &id);
    // The user's tags as loaded: chosen IDs of tags deleted since are dropped.
    void tagsLoaded(const QList<MomentTag> &tags);
    // The picker's title for the current option.
    QString pickerTitle() const;
    // The choice, or none (with the toast) for "include" without anyone chosen.
    std::optional<MomentAudience> done() const;

private:
    QString m_visibility;
    QStringList m_users;
    QStringList m_tags;
    QList<MomentTag> m_allTags;
    std::function<void(const QString &)> m_toast;
};

} // namespace mv
