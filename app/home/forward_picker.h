#pragma once
// ForwardPicker: the page where the chats something is sent to are chosen: tabs of
// recent chats, friends and groups, a search across all of them with headings, pick-all,
// the strip of chosen chats, the summary, the note and the confirm button. Shown as a
// dialog on wide windows and as a bottom sheet on narrow ones (pickForwardTargets).
//
// Keyboard: typing goes to the search field; Down moves into the list; Space toggles the
// current chat; Enter confirms; Escape closes without a choice.

#include "home/forward_picks.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class ForwardPicker : public QWidget {
    Q_OBJECT
public:
    ForwardPicker(QList<ForwardTarget> targets, QString title, QString preview, QString note, QString action, int max,
                  bool compact, QWidget *parent = nullptr);

    ForwardPicks &picks() { return m_picks; }
    // Redraws from the choice (after picks() was changed directly).
    void refresh();
    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    QPushButton *confirmButton() const { return m_confirm; }
    // A chat's face once loaded (the first ask starts the load; null until it is here).
    QImage faceOf(const QString &url) const;
    // The picker's answer once it closed (tests read it when no route holds it).
    std::function<void(std::optional<QList<ForwardTarget>>)> onDone;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void toggleRow(int row);
    void finish(std::optional<QList<ForwardTarget>> value);

    ForwardPicks m_picks;
    QString m_action;
    QLabel *m_count = nullptr;
    QLineEdit *m_search = nullptr;
    QList<QPushButton *> m_tabs;
    QWidget *m_tabBar = nullptr;
    QLabel *m_total = nullptr;
    QPushButton *m_pickAll = nullptr;
    QWidget *m_pickAllRow = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_strip = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_confirm = nullptr;
    bool m_done = false;
    QHash<QString, QImage> m_faces; // by address; null while loading
};

// Shows the picker over the window: a dialog 460 wide when the window is at least 600
// wide, else a bottom sheet of 92 % of its height. The chosen chats (empty when closed).
QCoro::Task<QList<ForwardTarget>> pickForwardTargets(QWidget *context, QList<ForwardTarget> targets, QString title,
                                                     QString preview, QString note, QString action, int max);

} // namespace mv
