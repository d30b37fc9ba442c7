/*
 * Keeps the forward picker's choice as indexes into one target list that is set once, so tabs,
 * search rows and picks all name a chat by the same number. The tab and the search text decide
 * which indexes rows() gives, while toggle() and pickAll() change the picks and answer with a text
 * when the limit refuses something. The labels are worked out from the current picks at each call.
 * Changing the tab or the search leaves the picks alone, so a chosen chat may be out of sight and
 * still count.
 */
#include "home/forward_picks.h"

#include "core/lang.h"

#include <algorithm>

namespace mv {

ForwardPicks::ForwardPicks(QList<ForwardTarget> targets, int max) : m_targets(std::move(targets)), m_max(max)
{
    // The recent tab opens first only if some target has an activity above 0, since listed() would
    // give it no rows otherwise.
    const bool recent = std::any_of(m_targets.cbegin(), m_targets.cend(),
                                    [](const ForwardTarget &t) { return t.activity > 0; });
    m_tab = recent ? ForwardTab::Recent : ForwardTab::Friends;
}

QList<ForwardTarget> ForwardPicks::chosen() const
{
    QList<ForwardTarget> out;
    for (const int i : m_picked)
        out << m_targets.at(i);
    return out;
}

std::optional<QString> ForwardPicks::toggle(int index)
{
    if (index < 0 || index >= m_targets.size())
        return std::nullopt;
    // Letting go comes before the limit check, so a chosen chat can still be released when the
    // choice is full.
    if (m_picked.removeOne(index))
        return std::nullopt;
    // With a limit of 1 or less a new pick replaces the old one and is not refused.
    if (m_max <= 1) {
        m_picked = {index};
        return std::nullopt;
    }
    if (m_picked.size() < m_max) {
        m_picked << index;
        return std::nullopt;
    }
    return L(QStringLiteral("一次最多 %s 个"), QString::number(m_max));
}

// The indexes are not checked here as in toggle(): they must lie within the targets and not
// repeat, as those from rowTargets() do. chosen() later reads the targets by them.
std::optional<QString> ForwardPicks::pickAll(const QList<int> &indexes)
{
    // all_of is true for an empty list, so without the isEmpty() test an empty list would count as
    // fully chosen.
    const bool all = !indexes.isEmpty() && std::all_of(indexes.cbegin(), indexes.cend(),
                                                       [&](int i) { return m_picked.contains(i); });
    if (all) {
        // Picks outside the given indexes stay, in their order.
        m_picked.removeIf([&](int i) { return indexes.contains(i); });
        return std::nullopt;
    }
    const int room = m_max - int(m_picked.size());
    if (room <= 0)
        return L(QStringLiteral("一次最多 %s 个"), QString::number(m_max));
    QList<int> candidates;
    for (const int i : indexes)
        if (!m_picked.contains(i))
            candidates << i;
    // Takes as many as fit, in the given order. With a limit of 5, 3 picked and 4 candidates, the
    // room is 2: the first two are added and the text is returned, so a returned text does not
    // mean that nothing changed.
    m_picked << candidates.mid(0, room);
    if (candidates.size() > room)
        return L(QStringLiteral("一次最多 %s 个，已选满"), QString::number(m_max));
    return std::nullopt;
}

QList<int> ForwardPicks::listed(ForwardTab tab) const
{
    QList<int> out;
    for (int i = 0; i < m_targets.size(); ++i) {
        const ForwardTarget &t = m_targets.at(i);
        // A chat with activity is listed twice over: under recent and under friends or groups.
        if ((tab == ForwardTab::Recent && t.activity > 0) || (tab == ForwardTab::Friends && !t.group) ||
            (tab == ForwardTab::Groups && t.group))
            out << i;
    }
    return out;
}

QList<ForwardRow> ForwardPicks::rows() const
{
    QList<ForwardRow> out;
    const QString q = m_search.trimmed().toLower();
    // A search of blanks counts as none, the same rule as searching().
    if (q.isEmpty()) {
        for (const int i : listed(m_tab))
            out << ForwardRow{{}, i};
        return out;
    }
    QList<int> people;
    QList<int> groups;
    for (int i = 0; i < m_targets.size(); ++i) {
        const ForwardTarget &t = m_targets.at(i);
        if (!t.title.toLower().contains(q) && !t.id.contains(q))
            continue;
        (t.group ? groups : people) << i;
    }
    // A heading is added only when it has matches, so a search without any match gives no rows at
    // all.
    if (!people.isEmpty()) {
        out << ForwardRow{L(QStringLiteral("好友")), std::nullopt};
        for (const int i : people)
            out << ForwardRow{{}, i};
    }
    if (!groups.isEmpty()) {
        out << ForwardRow{L(QStringLiteral("群聊")), std::nullopt};
        for (const int i : groups)
            out << ForwardRow{{}, i};
    }
    return out;
}

QList<int> ForwardPicks::rowTargets() const
{
    QList<int> out;
    for (const ForwardRow &r : rows())
        if (r.target)
            out << *r.target;
    return out;
}

int ForwardPicks::pickedIn(ForwardTab tab) const
{
    const QList<int> in = listed(tab);
    // Tab badges can overlap: a chosen friend with recent activity counts in both tabs, so their
    // sum may exceed the number of picks.
    return int(std::count_if(m_picked.cbegin(), m_picked.cend(), [&](int i) { return in.contains(i); }));
}

QString ForwardPicks::countLine() const
{
    if (m_picked.isEmpty())
        return L(QStringLiteral("可以多选，最多 %s 个"), QString::number(m_max));
    return L(QStringLiteral("已选 %s/%s"), QString::number(m_picked.size()), QString::number(m_max));
}

QString ForwardPicks::summary() const
{
    if (m_picked.isEmpty())
        return L(QStringLiteral("选择要发到的聊天"));
    // The chat named is the earliest pick still held; first() needs the empty case handled above.
    const QString first = m_targets.at(m_picked.first()).title;
    if (m_picked.size() == 1)
        return L(QStringLiteral("发到「%s」"), first);
    return L(QStringLiteral("发到「%s」等 %s 个聊天"), first, QString::number(m_picked.size()));
}

QString ForwardPicks::actionLabel(const QString &action) const
{
    // The number appears from two picks on: an action "Send" with 3 picks becomes "Send (3)".
    return m_picked.size() >= 2 ? action + QStringLiteral(" (") + QString::number(m_picked.size()) + QLatin1Char(')')
                                : action;
}

QString ForwardPicks::emptyText() const
{
    if (searching())
        return L(QStringLiteral("没有找到"));
    switch (m_tab) {
    case ForwardTab::Recent: return L(QStringLiteral("还没有最近聊天"));
    case ForwardTab::Friends: return L(QStringLiteral("还没有好友"));
    case ForwardTab::Groups: return L(QStringLiteral("还没有群聊"));
    }
    return {};
}

QString forwardKindLine(const ForwardTarget &target)
{
    return target.group ? senseL(QStringLiteral("群组"), QStringLiteral("one"))
                        : senseL(QStringLiteral("好友"), QStringLiteral("one"));
}

} // namespace mv
