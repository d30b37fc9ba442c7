#pragma once
// SignedInView: the signed-in screen until the home screen takes its place. It names
// the account, keeps the account's message gateway connected and shows its link state
// (connecting, online, failed; a tap on a failed link retries), and leads to the
// account and security page, to adding an account and to signing out.

#include "core/im_gateway.h"
#include "core/session.h"
#include "ui/toolkit/shell_seams.h"
#include "ui/toolkit/navigator.h"

#include <QCoroTask>

namespace mv {

class AccountHero;
class FormColumn;
class JbRow;
class MvPressable;

class SignedInView : public MvPage {
    Q_OBJECT
public:
    SignedInView(Seams seams, Session session, bool fresh, QWidget *parent = nullptr);
    ~SignedInView() override;

    const Session &session() const { return m_session; }
    bool fresh() const { return m_fresh; }
    ImGateway *gateway() const { return m_gateway; }
    LinkState linkState() const;
    // The name shown for the account (its nickname once known, else its e-mail).
    QString shownName() const;
    // The link line as shown.
    QString linkText() const;
    // The link state's chip: a tap, Enter or Space retries a failed link.
    MvPressable *linkChip() const;

    JbRow *securityRow() const { return m_securityRow; }
    JbRow *addAccountRow() const { return m_addRow; }
    JbRow *signOutRow() const { return m_signOutRow; }
    // The row leading to the version page; none while no version page is installed.
    JbRow *versionRow() const { return m_versionRow; }

    QCoro::Task<void> openSecurity();
    QCoro::Task<void> addAccount();
    QCoro::Task<void> signOut(bool ask = true);

signals:
    void linkStateChanged(mv::LinkState state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void envChanged(int changes) override;

private:
    QCoro::Task<void> connectGateway();
    QCoro::Task<void> loadProfile();
    void replaceWith(const Session &session, bool fresh);
    void retext();
    void buildRows();

    Seams m_seams;
    Session m_session;
    bool m_fresh;
    QString m_nickname;
    ImGateway *m_gateway;
    AccountHero *m_hero = nullptr;
    FormColumn *m_column = nullptr;
    QWidget *m_rows = nullptr;
    JbRow *m_securityRow = nullptr;
    JbRow *m_addRow = nullptr;
    JbRow *m_signOutRow = nullptr;
    JbRow *m_versionRow = nullptr;
    bool m_leaving = false;
};

} // namespace mv
