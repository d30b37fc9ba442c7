#pragma once
// GroupListPage ("群聊"): the groups I belong to, my own first, filtered by name or group
// ID as the search field changes. A pick goes to `onPick` when given, else the page
// closes with the group (as a QVariant). It loads nothing: the opener hands it the list.

#include "services/group_room.h"
#include "ui/toolkit/navigator.h"

#include <QColor>

#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AuthField;
class JbText;
class LazyList;

// The groups in the page's order: mine first, then by title, code unit by code unit.
QList<GroupRoom> groupListOrder(QList<GroupRoom> groups, const QString &userID);
// The groups whose title or ID holds the query (trimmed, any case), in their order.
QList<GroupRoom> groupListFilter(const QList<GroupRoom> &ordered, const QString &query);
// The avatar colour of a group's colour index (none outside 0 to 6).
std::optional<QColor> groupAvatarColour(int64_t colorIndex);

class GroupListPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        QList<GroupRoom> groups;
        QString userID;
        std::function<void(const GroupRoom &)> onPick;
        std::function<void()> onClose; // none: the back button closes the page
    };
    explicit GroupListPage(Inputs in, QWidget *parent = nullptr);
    ~GroupListPage() override;

    AuthField *searchField() const { return m_search; }
    // The group IDs shown now, in order.
    QStringList shownIDs() const;
    bool showsNothingFound() const;
    void pick(const GroupRoom &group);
    LazyList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QWidget *initialFocus() override;

private:
    class Source;
    void refilter();

    Inputs m_in;
    QList<GroupRoom> m_ordered;
    std::unique_ptr<Source> m_source;
    AuthField *m_search = nullptr;
    LazyList *m_list = nullptr;
    JbText *m_none = nullptr;
};

} // namespace mv
