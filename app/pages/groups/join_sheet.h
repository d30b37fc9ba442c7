#pragma once
// The join sheet: a group's (or later a channel's) picture, name, one line of facts and
// introduction over the page, with one button that runs the caller's join step. A
// refused join shows the service's message and leaves the sheet open for another try;
// a join that went through closes it with true.

#include "ui/toolkit/navigator.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace mv {

class PageButton;

// "公开群 · %s 位成员" or "私有群 · %s 位成员", translated.
QString groupJoinSubtitle(bool isPublic, int64_t members);

class JoinSheet : public MvPage {
    Q_OBJECT
public:
    struct Inputs {
        QString title;
        QString face; // empty: a letter avatar of the title
        QString subtitle;
        QString about; // may be empty
        QString action; // the join button's label
        std::function<QCoro::Task<>()> onJoin;
    };
    explicit JoinSheet(Inputs in, QWidget *parent = nullptr);

    // Runs the join step once at a time; closes with true when it went through.
    QCoro::Task<> join();
    bool busy() const { return m_busy; }
    PageButton *joinButton() const { return m_join; }
    PageButton *cancelButton() const { return m_cancel; }
    const Inputs &inputs() const { return m_in; }
    // As wide as the window allows, up to a comfortable reading width.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QWidget *initialFocus() override;

private:
    void showBusy();

    Inputs m_in;
    bool m_busy = false;
    PageButton *m_join = nullptr;
    PageButton *m_cancel = nullptr;
};

// Shows the sheet over the context's page; true only when the join went through (false
// when cancelled, dismissed or when the page went away).
QCoro::Task<bool> showInviteJoinSheet(QWidget *context, JoinSheet::Inputs in);

} // namespace mv
