#include "account/change_password_page.h"

#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/verify_code_row.h"
#include "core/chat_api_exception.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "ui/kit/center_toast.h"

#include <QPointer>

namespace mv {

ChangePasswordPage::ChangePasswordPage(QString email, QWidget *parent)
    : RecoveryPage(L(QStringLiteral("修改密码")), true, parent), m_emailAddress(std::move(email))
{
    addLine(L(QStringLiteral("验证码会发到 %s"), m_emailAddress), 0);
    QPointer<ChangePasswordPage> self = this;
    m_code = addCodeRow(
        L(QStringLiteral("验证码")),
        [self]() -> QCoro::Task<bool> {
            if (!self)
                return []() -> QCoro::Task<bool> { co_return false; }();
            return self->send();
        },
        20);
    m_password = addField(JbIcon::Lock, L(QStringLiteral("新密码")), 12);
    m_password->setPasswordField(false);
    mvPasswordInput(m_password->edit());
    addNotice(12);
    m_save = addButton(
        L(QStringLiteral("保存新密码")),
        [self]() -> QCoro::Task<void> {
            if (!self)
                return []() -> QCoro::Task<void> { co_return; }();
            return self->save();
        },
        20);
    connect(m_code->field(), &AuthField::submitted, this, [this] { m_password->setFocus(); });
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
    const QString password = m_password->text();
    if (password.size() < 6) {
        setError(L(QStringLiteral("新密码至少 6 位")));
        co_return;
    }
    QPointer<ChangePasswordPage> self = this;
    const QString code = m_code->code().trimmed();
    const QString email = m_emailAddress;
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
    }
    if (done) {
        // The saved account of this address keeps working with the new password.
        try {
            const QList<SavedAccount> accounts = co_await LocalStore::readAccounts();
            for (const SavedAccount &old : accounts) {
                if (old.email != email)
                    continue;
                SavedAccount next;
                next.email = old.email;
                next.password = password;
                next.userID = old.userID;
                next.nickname = old.nickname;
                next.faceURL = old.faceURL;
                next.unread = 0;
                co_await LocalStore::saveAccount(next);
            }
        } catch (...) {
            // The password is changed on the service either way.
        }
    }
    if (!self)
        co_return;
    setBusy(false);
    if (done) {
        showCenterToast(this, L(QStringLiteral("密码已修改")));
        close();
    } else if (!failure.isEmpty()) {
        setError(failure);
    }
}

} // namespace mv
