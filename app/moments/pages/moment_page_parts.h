#pragma once
// What the moments pages share: the scrolling column over the page's own background,
// emptying a list of rows that may hold the control whose tap is being handled, the
// plain page the moments pages stand on, the emoji switch beside a text field, and
// the small spinner of a loading list.

#include "ui/kit/kit_pressable.h"
#include "ui/toolkit/navigator.h"
#include "ui/toolkit/ui_env.h"

#include <QCoroTask>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QLayout;
class QVBoxLayout;
class QScrollArea;
class QWidget;

namespace mv {

// A frameless scroll area showing `content`, transparent over the page's background.
QScrollArea *scrollingColumn(QWidget *content);
// Takes every item out of the layout; its widgets are hidden now and deleted once the
// event being handled is done. Rows made anew in the same turn get the keys back: the
// new row standing for the one that had them (by kind and name, else by place).
void clearRows(QLayout *layout);

// A moments page on the page background that Escape leaves.
class MomentPlainPage : public MvPage {
public:
    using MvPage::MvPage;

protected:
    // Lays the page out: a bar with the title and back (and the action at its end, when
    // given), and under it a scrolling column; gives the column's layout.
    QVBoxLayout *pageColumn(const QString &title, QWidget *action, QMargins margins, int spacing,
                            QScrollArea **scroll = nullptr);
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class MomentsHub;

// Pushes the friend picker with these friends picked and no limit; the picked user IDs
// after "完成", nothing when the user goes back.
QCoro::Task<std::optional<QStringList>> pickMomentFriends(QWidget *context, MomentsHub &hub, QString title,
                                                          QStringList picked);

// The pill under the feed's cover: a bubble icon and "%s 条新消息"; a tap opens the
// notices.
QWidget *momentNoticePill(int64_t unread, std::function<void()> onTap);

// The button beside a text field that swaps the keyboard for the emoji panel ("表情",
// a face) and back ("键盘", a keyboard).
class MomentEmojiSwitch : public MvPressable {
public:
    explicit MomentEmojiSwitch(std::function<void()> tap);
    void setShowsPanel(bool shown);
    bool showsPanel() const { return m_panel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_panel = false;
};

// A small turning arc while something loads.
class MomentBusy : public MvView {
public:
    MomentBusy();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angle = 0;
};

} // namespace mv
