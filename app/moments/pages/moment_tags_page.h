#pragma once
// "标签": the user's friend tags with their members, and the page that makes, renames,
// fills or deletes one. Every change goes to the service at once, which answers with
// the whole list of tags.

#include "moments/moments_hub.h"
#include "moments/pages/moment_page_parts.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace mv {

class MomentTextButton;

class MomentTagsPage : public MomentPlainPage {
    Q_OBJECT
public:
    explicit MomentTagsPage(MomentsHub *hub, QWidget *parent = nullptr);

    const QList<MomentTag> &tags() const { return m_tags; }
    bool loading() const { return m_loading; }
    // The rows' titles as shown.
    QStringList titles() const { return m_titles; }

    QCoro::Task<void> load();
    // The edit page for the tag (none: a new one); its answer replaces the list.
    QCoro::Task<void> open(std::optional<MomentTag> tag);

private:
    void rebuild();

    QPointer<MomentsHub> m_hub;
    QList<MomentTag> m_tags;
    bool m_loading = true;
    QVBoxLayout *m_column = nullptr;
    QStringList m_titles;
};

class MomentTagEditPage : public MomentPlainPage {
    Q_OBJECT
public:
    MomentTagEditPage(MomentsHub *hub, std::optional<MomentTag> tag, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    const QStringList &members() const { return m_members; }
    bool saving() const { return m_saving; }
    MomentTextButton *saveButton() const { return m_save; }
    QString label(const QString &userID) const;

    QCoro::Task<void> save();
    QCoro::Task<void> remove();
    QCoro::Task<void> pick();
    void setMembers(QStringList members);
    // The delete confirmation (tests replace it).
    std::function<QCoro::Task<bool>(QWidget *, QString title)> confirm;

    // A new tag's name field takes the keyboard at once.
    QWidget *initialFocus() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void rebuildMembers();

    QPointer<MomentsHub> m_hub;
    std::optional<MomentTag> m_tag;
    QStringList m_members;
    bool m_saving = false;
    QLineEdit *m_name = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_membersTitle = nullptr;
    QWidget *m_chips = nullptr;
    MomentTextButton *m_save = nullptr;
};

} // namespace mv
