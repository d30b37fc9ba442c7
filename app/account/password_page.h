#pragma once
// PasswordPage: sets a new password with a code mailed to the account's address, in
// one of two kinds that share the whole form and its steps (send a code, check the new
// password, save, report):
// - reset ("找回密码"), opened from the sign-in page: for any e-mail address typed on
//   the page, without being signed in; the saved accounts are not touched;
// - change ("修改密码"), opened from the account and security page: for the signed-in
//   account, the code going to its current address; the saved account's password is
//   kept in step.

#include "account/recovery_page.h"

namespace mv {

class PasswordPage : public RecoveryPage {
    Q_OBJECT
public:
    enum class Kind { reset, change };

    // A reset page (the address is typed on the page).
    explicit PasswordPage(QWidget *parent = nullptr);
    // A change page for the signed-in account's address.
    explicit PasswordPage(QString email, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    // The address the code goes to: the typed one (trimmed) or the account's.
    QString email() const;
    // The address field of a reset page; nullptr on a change page.
    AuthField *emailField() const { return m_email; }
    VerifyCodeRow *codeRow() const { return m_code; }
    AuthField *passwordField() const { return m_password; }
    AuthButton *saveButton() const { return m_save; }

    QCoro::Task<bool> send();
    QCoro::Task<void> save();

private:
    PasswordPage(Kind kind, QString email, QWidget *parent);

    Kind m_kind;
    QString m_emailAddress; // the account's address (change)
    AuthField *m_email = nullptr;
    VerifyCodeRow *m_code = nullptr;
    AuthField *m_password = nullptr;
    AuthButton *m_save = nullptr;
};

} // namespace mv
