/*
 * Collects a mailed code and a new password and hands both to AccountChangeFlow::changePassword.
 * save checks the password locally first, then holds the page busy during the request; a failure
 * keeps the page open with its text, a success closes it.
 */
#include "account/change_password_page.h"

#include "account/account_change_flow.h"
#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/verify_code_row.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"

namespace mv {

ChangePasswordPage::ChangePasswordPage(QString email, QWidget *parent)
    : RecoveryPage(L(QStringLiteral("修改密码")), true, parent), m_emailAddress(std::move(email))
{
    // The member is used here, since email has been moved from.
    addLine(L(QStringLiteral("验证码会发到 %s"), m_emailAddress), 0);
    // The rows and buttons are the page's children: their actions never outlive it.
    m_code = addCodeRow(L(QStringLiteral("验证码")), [this]() -> QCoro::Task<bool> { return send(); }, 20);
    m_password = addField(JbIcon::Lock, L(QStringLiteral("新密码")), 12);
    m_password->setPasswordField(false);
    mvPasswordInput(m_password->edit());
    addNotice(12);
    m_save = addButton(L(QStringLiteral("保存新密码")), [this]() -> QCoro::Task<void> { return save(); }, 20);
    showState();
}

QCoro::Task<bool> ChangePasswordPage::send()
{
    const bool sent = co_await sendTo(m_emailAddress, CodePurpose::verify);
    co_return sent;
}

QCoro::Task<void> ChangePasswordPage::save()
{
    if (busy())
        co_return;
    // Taken as typed, spaces included, while the code is trimmed.
    const QString password = m_password->text();
    if (const std::optional<QString> refusal = AccountChangeFlow::newPasswordRefusal(password)) {
        setError(*refusal);
        co_return;
    }
    // The page can go during the await; alive then stops the code below from touching it.
    CoGuard alive(this);
    setError(QString());
    setBusy(true);
    const std::optional<QString> failure =
        co_await AccountChangeFlow::changePassword(m_emailAddress, m_code->code().trimmed(), password);
    if (!alive)
        co_return;
    setBusy(false);
    if (failure) {
        setError(*failure);
        co_return;
    }
    // Asked for before close, as the toast is given this page.
    showCenterToast(this, L(QStringLiteral("密码已修改")));
    close();
}

} // namespace mv
