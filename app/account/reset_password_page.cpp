#include "account/reset_password_page.h"

#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/verify_code_row.h"
#include "core/chat_api_exception.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "ui/kit/center_toast.h"

#include <QPointer>

namespace mv {

ResetPasswordPage::ResetPasswordPage(QWidget *parent) : RecoveryPage(L(QStringLiteral("找回密码")), false, parent)
{
    addLine(L(QStringLiteral("向邮箱发送验证码，然后设置新密码。")), 0);
    m_email = addField(JbIcon::Mail, L(QStringLiteral("邮箱")), 20);
    mvEmailInput(m_email->edit());
    QPointer<ResetPasswordPage> self = this;
    m_code = addCodeRow(
        L(QStringLiteral("验证码")),
        [self]() -> QCoro::Task<bool> {
            if (!self)
                return []() -> QCoro::Task<bool> { co_return false; }();
            return self->send();
        },
        12);
    m_password = addField(JbIcon::Lock, L(QStringLiteral("新密码")), 12);
    m_password->setPasswordField(false);
    mvPasswordInput(m_password->edit());
    addNotice(12);
    m_save = addButton(
        L(QStringLiteral("重置密码")),
        [self]() -> QCoro::Task<void> {
            if (!self)
                return []() -> QCoro::Task<void> { co_return; }();
            return self->save();
        },
        20);
    connect(m_email, &AuthField::submitted, this, [this] { m_code->field()->setFocus(); });
    connect(m_code->field(), &AuthField::submitted, this, [this] { m_password->setFocus(); });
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
    const QString password = m_password->text();
    if (password.size() < 6) {
        setError(L(QStringLiteral("新密码至少 6 位")));
        co_return;
    }
    QPointer<ResetPasswordPage> self = this;
    const QString code = m_code->code().trimmed();
    const QString email = m_email->text().trimmed();
    setError(QString());
    setBusy(true);
    QString failure;
    bool done = false;
    try {
        co_await ChatApi::resetPassword(code, email, password);
        done = true;
    } catch (const ChatApiException &e) {
        failure = friendlyError(e.message);
    } catch (...) {
        // Not shown; the page just leaves the busy state.
    }
    if (!self)
        co_return;
    setBusy(false);
    if (done) {
        showCenterToast(this, L(QStringLiteral("密码已重置，请用新密码登录")));
        close();
    } else if (!failure.isEmpty()) {
        setError(failure);
    }
}

} // namespace mv
