#pragma once
// ChangeEmailPage ("更换绑定邮箱"): moves the signed-in account to a new address after
// proving the current one and then the new one with mailed codes. It closes with the
// new address once the account service and the saved accounts have it; the account
// service accepts the change only when both codes were verified for this account
// moments before.

#include "account/recovery_page.h"
#include "core/session.h"

namespace mv {

class ChangeEmailPage : public RecoveryPage {
    Q_OBJECT
public:
    explicit ChangeEmailPage(Session session, QWidget *parent = nullptr);

    const Session &session() const { return m_session; }
    bool currentVerified() const { return m_verified; }
    VerifyCodeRow *currentCodeRow() const { return m_currentCode; }
    AuthButton *verifyButton() const { return m_verify; }
    AuthField *newEmailField() const { return m_newEmail; }
    VerifyCodeRow *newCodeRow() const { return m_newCode; }
    AuthButton *bindButton() const { return m_bind; }

    QCoro::Task<bool> sendCurrent();
    QCoro::Task<void> verifyCurrent();
    QCoro::Task<bool> sendNew();
    QCoro::Task<void> save();

protected:
    void showState() override;

private:
    Session m_session;
    bool m_verified = false;
    JbText *m_step = nullptr;
    VerifyCodeRow *m_currentCode = nullptr;
    AuthButton *m_verify = nullptr;
    AuthField *m_newEmail = nullptr;
    VerifyCodeRow *m_newCode = nullptr;
    AuthButton *m_bind = nullptr;
};

} // namespace mv
