#pragma once
// MemberBrowser ("成员"): every member of a group with a search field. It neither fetches
// nor draws members itself: the group info page hands it the loader, the row builder and
// what the group's member visibility lets the user see.

#include "services/group_member.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;
namespace mv { class AuthField; }
class QVBoxLayout;

namespace mv {

class MemberBrowser : public MvPage {
    Q_OBJECT
public:
    using Reload = std::function<QCoro::Task<>()>;
    struct Inputs {
        std::function<QCoro::Task<QList<GroupMember>>()> load;
        std::function<QWidget *(const GroupMember &, Reload)> rowBuilder;
        bool hidden = false;    // the user may not see other members
        bool staffOnly = false; // the user sees only the owner and admins
    };
    explicit MemberBrowser(Inputs in, QWidget *parent = nullptr);

    // Loads the members again (at open and when a row asks).
    QCoro::Task<> reload();
    bool loading() const { return m_loading; }
    const QList<GroupMember> &members() const { return m_members; }
    // The members the filter keeps for the field's text, in order.
    QList<GroupMember> shown() const;
    // The line shown instead of rows ("没有找到", "还没有其他成员", …), or empty.
    QString emptyLine() const { return m_emptyLine; }
    AuthField *searchField() const { return m_search; }
    // The rows on screen, in order (tests, bench).
    QList<QWidget *> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QWidget *initialFocus() override;

private:
    void rebuild();
    void filter();

    Inputs m_in;
    QList<GroupMember> m_members;
    bool m_loading = true;
    QString m_emptyLine;
    AuthField *m_search = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_searchBox = nullptr;
    QWidget *m_band = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QList<QWidget *> m_built; // one per member, in order (null where the builder gave none)
    QList<QWidget *> m_rows;  // those the filter shows
};

} // namespace mv
