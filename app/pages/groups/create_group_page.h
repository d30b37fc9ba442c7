#pragma once
// CreateGroupPage ("创建群组"): a group name and the friends to add, ticked in any
// order; "创建" makes the group with me as its owner. Only friends who let others add
// them straight into groups are sent with the create; the others are named in one toast
// and left out (the service would refuse the whole create for them). The page closes
// with a CreatedGroup (as a QVariant).

#include "services/group_room.h"
#include "services/person.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

#include <memory>

namespace mv {

class AuthField;
class JbText;
class LazyList;
class PageButton;
class SocialApi;

struct CreatedGroup {
    GroupRoom group;
    QStringList memberNames; // titles of the friends added, in the friend list's order
};

class CreateGroupPage : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        std::shared_ptr<SocialApi> social;
        QList<Person> friends; // in the friend list's order
    };
    explicit CreateGroupPage(Inputs in, QWidget *parent = nullptr);
    ~CreateGroupPage() override;

    QCoro::Task<> create();
    void toggle(const QString &userID);

    const QStringList &picked() const { return m_picked; }
    const QString &note() const { return m_note; }
    bool creating() const { return m_creating; }
    AuthField *nameField() const { return m_name; }
    PageButton *createButton() const { return m_create; }
    LazyList *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QWidget *initialFocus() override;

private:
    class Source;
    void refresh();

    Inputs m_in;
    QStringList m_picked; // user IDs in ticking order
    QString m_note;
    bool m_creating = false;
    std::unique_ptr<Source> m_source;
    AuthField *m_name = nullptr;
    JbText *m_noteText = nullptr;
    LazyList *m_list = nullptr;
    PageButton *m_create = nullptr;
};

} // namespace mv
