#pragma once
// AccountSecurityPage ("账号与安全"): the credentials of the signed-in account and the
// app lock, one card of rows leading to the password change, the change of address
// and the app lock settings. It closes with the new address after a change of address.

#include "core/session.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

namespace mv {

class JbRow;
class PageBar;

class AccountSecurityPage : public MvPage {
    Q_OBJECT
public:
    // `seams`: the application's seams (the app lock's row).
    AccountSecurityPage(Seams seams, Session session, QWidget *parent = nullptr);

    const Session &session() const { return m_session; }
    PageBar *pageBar() const { return m_bar; }
    JbRow *passwordRow() const { return m_passwordRow; }
    JbRow *emailRow() const { return m_emailRow; }
    JbRow *lockRow() const { return m_lockRow; }
    // The second line of the app lock row as shown.
    QString lockLine() const;

    void openChangePassword();
    QCoro::Task<void> openChangeEmail();

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    void build();

    Seams m_seams;
    Session m_session;
    PageBar *m_bar = nullptr;
    QWidget *m_list = nullptr;
    JbRow *m_passwordRow = nullptr;
    JbRow *m_emailRow = nullptr;
    JbRow *m_lockRow = nullptr;
};

} // namespace mv
