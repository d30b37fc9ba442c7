#pragma once
// ChangePasswordPage ("修改密码"), opened from the account and security page: sets a new
// password for the signed-in account with a code mailed to its current address, and
// keeps the saved account's password in step.

#include "account/recovery_page.h"

namespace mv {

class ChangePasswordPage : public RecoveryPage {
    Q_OBJECT
public:
    explicit ChangePasswordPage(QString email, QWidget *parent = nullptr);

    QString email() const { return m_emailAddress; }
    VerifyCodeRow *codeRow() const { return m_code; }
    AuthField *passwordField() const { return m_password; }
    AuthButton *saveButton() const { return m_save; }

    QCoro::Task<bool> send();
    QCoro::Task<void> save();

private:
    QString m_emailAddress;
    VerifyCodeRow *m_code;
    AuthField *m_password;
    AuthButton *m_save;
};

} // namespace mv
