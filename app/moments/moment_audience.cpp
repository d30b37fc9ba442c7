/*
 * Works out which friends the picker shows, which of them are picked, and which audience a post
 * gets. Both state classes edit plain ID lists as the user taps, and their done methods filter or
 * check them at the end. Tag names come from the list last given to tagsLoaded, so that call must
 * precede done for tagNames to be filled.
 */
#include "moments/moment_audience.h"

#include "core/lang.h"
#include "moments/moments_hub.h"

namespace mv {

QList<Person> momentPickerList(const QList<Person> &friends, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    QList<Person> out;
    for (const Person &p : friends) {
        if (isMomentDeletedName(p.nickname))
            continue;
        if (!needle.isEmpty() && !p.title().toLower().contains(needle) && !p.userID.toLower().contains(needle))
            continue;
        out.append(p);
    }
    return out;
}

bool MomentPickerState::toggle(const QString &userID)
{
    // Unpicking comes before the limit test, so a full selection can still shrink. With a limit of
    // 3 and three picked, a fourth ID is refused, but toggling one of the three removes it. A
    // limit of 0 or less means no limit.
    if (m_picked.removeAll(userID) > 0)
        return true;
    if (m_limit > 0 && m_picked.size() >= m_limit) {
        if (m_toast)
            m_toast(L(QStringLiteral("最多选 %s 人"), m_limit));
        return false;
    }
    m_picked.append(userID);
    return true;
}

QStringList MomentPickerState::done(const QList<Person> &friends) const
{
    // IDs that match nobody in friends are left out of the result; m_picked itself keeps them.
    QStringList out;
    for (const Person &p : friends) {
        if (m_picked.contains(p.userID))
            out.append(p.userID);
    }
    return out;
}

void MomentAudienceState::toggleTag(const QString &id)
{
    if (m_tags.removeAll(id) == 0)
        m_tags.append(id);
}

void MomentAudienceState::tagsLoaded(const QList<MomentTag> &tags)
{
    m_allTags = tags;
    QStringList kept;
    for (const QString &id : std::as_const(m_tags)) {
        if (std::any_of(tags.begin(), tags.end(), [&](const MomentTag &t) { return t.id == id; }))
            kept.append(id);
    }
    m_tags = kept;
}

QString MomentAudienceState::pickerTitle() const
{
    return m_visibility == QLatin1String("include") ? L(QStringLiteral("选择可以看的朋友"))
                                                    : L(QStringLiteral("选择不给谁看"));
}

std::optional<MomentAudience> MomentAudienceState::done() const
{
    const bool chosen = m_visibility == QLatin1String("include") || m_visibility == QLatin1String("exclude");
    if (m_visibility == QLatin1String("include") && m_users.isEmpty() && m_tags.isEmpty()) {
        if (m_toast)
            m_toast(L(QStringLiteral("先选择可以看的朋友")));
        return std::nullopt;
    }
    MomentAudience a;
    a.visibility = m_visibility;
    // For the other options the users and tags stay in the state but are not handed over.
    if (chosen) {
        a.users = m_users;
        a.tags = m_tags;
        for (const MomentTag &t : m_allTags) {
            if (m_tags.contains(t.id))
                a.tagNames.append(t.name);
        }
    }
    return a;
}

} // namespace mv
