/*
 * Lets the user set a new password with a mailed code, on the form frame of the base class. send()
 * requests the code for the typed address; save() checks the password, locks the form, sends the
 * reset and either shows the failure or closes the page.
 */
#include "account/reset_password_page.h"

#include "account/account_change_flow.h"
#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/verify_code_row.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"

namespace mv {

ResetPasswordPage::ResetPasswordPage(QWidget *parent) : RecoveryPage(L(QStringLiteral("找回密码")), false, parent)
{
    addLine(L(QStringLiteral("向邮箱发送验证码，然后设置新密码。")), 0);
    m_email = addField(JbIcon::Mail, L(QStringLiteral("邮箱")), 20);
    mvEmailInput(m_email->edit());
    // The rows and buttons are the page's children: their actions never outlive it.
    m_code = addCodeRow(L(QStringLiteral("验证码")), [this]() -> QCoro::Task<bool> { return send(); }, 12);
    // Added after the code row and before the button, so Enter in the code field leads here.
    m_password = addField(JbIcon::Lock, L(QStringLiteral("新密码")), 12);
    m_password->setPasswordField(false);
    mvPasswordInput(m_password->edit());
    addNotice(12);
    m_save = addButton(L(QStringLiteral("重置密码")), [this]() -> QCoro::Task<void> { return save(); }, 20);
    // The base class connects Enter for code fields alone, so the step from address to code is
    // made here.
    connect(m_email, &AuthField::submitted, this, [this] { m_code->field()->setFocus(); });
    showState();
}

QCoro::Task<bool> ResetPasswordPage::send()
{
    const QString address = m_email->text().trimmed();
    if (address.isEmpty()) {
        setLines(L(QStringLiteral("请填写邮箱")), QString());
        co_return false;
    }
    const bool sent = co_await sendTo(address, CodePurpose::verify);
    co_return sent;
}

QCoro::Task<void> ResetPasswordPage::save()
{
    if (busy())
        co_return;
    // Taken as typed, unlike the address and the code: a space at either end is part of the
    // password.
    const QString password = m_password->text();
    if (const std::optional<QString> refusal = AccountChangeFlow::newPasswordRefusal(password)) {
        setError(*refusal);
        co_return;
    }
    CoGuard alive(this);
    // The old error is cleared before the wait, while an info line stays.
    setError(QString());
    setBusy(true);
    const std::optional<QString> failure =
        co_await AccountChangeFlow::resetPassword(m_email->text().trimmed(), m_code->code().trimmed(), password);
    if (!alive)
        co_return;
    // Unlocked before the failure is shown, so the user can correct the fields, which keep their
    // text.
    setBusy(false);
    if (failure) {
        setError(*failure);
        co_return;
    }
    showCenterToast(this, L(QStringLiteral("密码已重置，请用新密码登录")));
    close();
}

} // namespace mv
