/*
 * Builds one form for two ways of setting a new password and runs its two awaited steps. The
 * private constructor lays out the rows for either kind; m_email exists just on a reset page, and
 * email() and send() test that pointer to tell a typed address from the account's. The code row
 * calls send() and the button calls save(). Both ask email() at that moment, so an address edited
 * after the code was sent is the one save() uses.
 */
#include "account/password_page.h"

#include "account/account_change_flow.h"
#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/verify_code_row.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"

namespace mv {

PasswordPage::PasswordPage(QWidget *parent) : PasswordPage(Kind::reset, QString(), parent) {}

PasswordPage::PasswordPage(QString email, QWidget *parent) : PasswordPage(Kind::change, std::move(email), parent) {}

PasswordPage::PasswordPage(Kind kind, QString email, QWidget *parent)
    : RecoveryPage(kind == Kind::reset ? L(QStringLiteral("找回密码")) : L(QStringLiteral("修改密码")),
                   kind == Kind::change, parent),
      m_kind(kind), m_emailAddress(std::move(email))
{
    const bool reset = m_kind == Kind::reset;
    if (reset) {
        addLine(L(QStringLiteral("向邮箱发送验证码，然后设置新密码。")), 0);
        m_email = addField(JbIcon::Mail, L(QStringLiteral("邮箱")), 20);
        mvEmailInput(m_email->edit());
    } else {
        addLine(L(QStringLiteral("验证码会发到 %s"), m_emailAddress), 0);
    }
    // The rows and buttons are the page's children: their actions never outlive it.
    m_code = addCodeRow(L(QStringLiteral("验证码")), [this]() -> QCoro::Task<bool> { return send(); }, reset ? 12 : 20);
    m_password = addField(JbIcon::Lock, L(QStringLiteral("新密码")), 12);
    m_password->setPasswordField(false);
    mvPasswordInput(m_password->edit());
    addNotice(12);
    const QString label = reset ? L(QStringLiteral("重置密码")) : L(QStringLiteral("保存新密码"));
    m_save = addButton(label, [this]() -> QCoro::Task<void> { return save(); }, 20);
    if (m_email)
        connect(m_email, &AuthField::submitted, this, [this] { m_code->field()->setFocus(); });
    showState();
}

QString PasswordPage::email() const { return m_email ? m_email->text().trimmed() : m_emailAddress; }

QCoro::Task<bool> PasswordPage::send()
{
    const QString address = email();
    if (m_email && address.isEmpty()) {
        setLines(L(QStringLiteral("请填写邮箱")), QString());
        co_return false;
    }
    const bool sent = co_await sendTo(address, CodePurpose::verify);
    co_return sent;
}

QCoro::Task<void> PasswordPage::save()
{
    if (busy())
        co_return;
    const QString password = m_password->text();
    // The password is checked before the page turns busy, so a refused one costs no request and
    // leaves the form usable.
    if (const std::optional<QString> refusal = AccountChangeFlow::newPasswordRefusal(password)) {
        setError(*refusal);
        co_return;
    }
    // The page can be destroyed while the request is awaited. The guard is made before the wait
    // and tested right after it, before any member is touched.
    CoGuard alive(this);
    setError(QString());
    setBusy(true);
    const QString address = email();
    // The code loses stray spaces around it, but the password goes out exactly as typed, since a
    // space may belong to it.
    const QString code = m_code->code().trimmed();
    std::optional<QString> failure;
    if (m_kind == Kind::reset)
        failure = co_await AccountChangeFlow::resetPassword(address, code, password);
    else
        failure = co_await AccountChangeFlow::changePassword(address, code, password);
    if (!alive)
        co_return;
    setBusy(false);
    if (failure) {
        setError(*failure);
        co_return;
    }
    showCenterToast(this, m_kind == Kind::reset ? L(QStringLiteral("密码已重置，请用新密码登录"))
                                                : L(QStringLiteral("密码已修改")));
    close();
}

} // namespace mv
