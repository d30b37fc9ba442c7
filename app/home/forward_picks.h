#pragma once
// What the forward picker holds apart from its widgets: the chats chosen (in choice
// order, at most `max`), the tab, the rows of a tab or a search, and the texts its
// parts show. Widget-free.

#include "home/message_actions.h"

#include <QList>
#include <QString>

#include <optional>

namespace mv {

enum class ForwardTab { Recent, Friends, Groups };

struct ForwardRow {
    QString heading;                   // a heading row ("好友", "群聊") when set
    std::optional<int> target;         // else the index of a target
    bool operator==(const ForwardRow &) const = default;
};

// The kind line under a chat's name: it names that one chat, so the languages that
// tell one from many take their singular ("Group", not the tab's "Groups").
QString forwardKindLine(const ForwardTarget &target);

class ForwardPicks {
public:
    ForwardPicks(QList<ForwardTarget> targets, int max);

    const QList<ForwardTarget> &targets() const { return m_targets; }
    int max() const { return m_max; }
    bool multi() const { return m_max > 1; }
    ForwardTab tab() const { return m_tab; }
    void setTab(ForwardTab tab) { m_tab = tab; }
    void setSearch(const QString &text) { m_search = text; }
    bool searching() const { return !m_search.trimmed().isEmpty(); }

    // The indexes chosen, in choice order.
    const QList<int> &picked() const { return m_picked; }
    bool isPicked(int index) const { return m_picked.contains(index); }
    QList<ForwardTarget> chosen() const;

    // Chooses or lets go of one target; a toast text when refused.
    std::optional<QString> toggle(int index);
    // Chooses all of these (or lets them all go when all are chosen); a toast text when
    // the limit stopped it.
    std::optional<QString> pickAll(const QList<int> &indexes);

    // The targets of a tab, in their order.
    QList<int> listed(ForwardTab tab) const;
    // The rows shown now: the current tab, or the search's matches under headings.
    QList<ForwardRow> rows() const;
    // The chats among the rows (headings left out).
    QList<int> rowTargets() const;
    // Chosen entries among a tab's targets (its badge).
    int pickedIn(ForwardTab tab) const;

    // Texts.
    QString countLine() const;
    QString summary() const;
    QString actionLabel(const QString &action) const;
    QString emptyText() const;

private:
    QList<ForwardTarget> m_targets;
    int m_max = 1;
    ForwardTab m_tab = ForwardTab::Friends;
    QString m_search;
    QList<int> m_picked;
};

} // namespace mv
