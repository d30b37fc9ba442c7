#pragma once
// ResetPasswordPage ("找回密码"), opened from the sign-in page: sets a new password for
// any e-mail address with a code mailed to it, without being signed in. The saved
// accounts are not touched.

#include "account/recovery_page.h"

namespace mv {

class ResetPasswordPage : public RecoveryPage {
    Q_OBJECT
public:
    explicit ResetPasswordPage(QWidget *parent = nullptr);

    AuthField *emailField() const { return m_email; }
    VerifyCodeRow *codeRow() const { return m_code; }
    AuthField *passwordField() const { return m_password; }
    AuthButton *saveButton() const { return m_save; }

    QCoro::Task<bool> send();
    QCoro::Task<void> save();

private:
    AuthField *m_email;
    VerifyCodeRow *m_code;
    AuthField *m_password;
    AuthButton *m_save;
};

} // namespace mv
