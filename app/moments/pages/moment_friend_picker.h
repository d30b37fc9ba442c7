#pragma once
// MomentFriendPicker: picks several friends, with a search field and an optional
// limit. Closes with the picked user IDs (current friends, in friend-list order) from
// "完成", nothing when the user goes back.

#include "moments/moment_audience.h"
#include "ui/toolkit/navigator.h"

#include <QList>

class QAction;
class QLineEdit;
class QVBoxLayout;

namespace mv {

class MomentsHub;
class MomentTextButton;

class MomentFriendPicker : public MvPage {
    Q_OBJECT
public:
    MomentFriendPicker(MomentsHub &hub, QString title, QStringList picked, int limit, QWidget *parent = nullptr);
    // The rows shown (user IDs), for tests.
    QStringList shownIDs() const { return m_shown; }
    void toggle(const QString &userID);
    void done();
    QLineEdit *search() const { return m_search; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void rebuild();
    void recolourSearch();

    QList<Person> m_friends;
    MomentPickerState m_state;
    QLineEdit *m_search;
    QAction *m_searchIcon = nullptr;
    MomentTextButton *m_done;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QStringList m_shown;
};

} // namespace mv
