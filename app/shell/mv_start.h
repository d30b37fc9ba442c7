#pragma once
// MvStart: the first page of the navigator. It shows the splash while the forced
// update check runs, then the sign-in page, or the forced-update page when the
// installed version must be replaced. The choice is made once.

#include "ui/toolkit/shell_seams.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

namespace mv {

class MvSplash;

class MvStart : public MvPage {
    Q_OBJECT
public:
    explicit MvStart(Seams seams, QWidget *parent = nullptr);

    bool checkDone() const { return m_checkDone; }
    // What shows now: the splash, then the sign-in or forced-update page.
    QWidget *content() const { return m_content; }

signals:
    void checked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> boot();
    void showContent(QWidget *content);

    Seams m_seams;
    bool m_checkDone = false;
    QWidget *m_content = nullptr;
};

} // namespace mv
