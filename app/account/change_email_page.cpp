/*
 * Runs the change of address in two steps on one page, with m_verified as the switch between them.
 * It starts false and is set only when verifyCurrent succeeds, and showState shows the rows of one
 * step or the other by it. verifyCurrent and save each mark the page busy for the time of their
 * request, and both return without touching the page if it has gone meanwhile.
 */
#include "account/change_email_page.h"

#include "account/account_change_flow.h"
#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/auth_widgets.h"
#include "account/verify_code_row.h"
#include "core/co_guard.h"
#include "core/lang.h"
#include "ui/kit/jb_text.h"

namespace mv {

ChangeEmailPage::ChangeEmailPage(Session session, QWidget *parent)
    : RecoveryPage(L(QStringLiteral("更换绑定邮箱")), true, parent), m_session(std::move(session))
{
    // Read from the member, because the session parameter has already been moved from.
    addLine(L(QStringLiteral("当前邮箱 %s"), m_session.email), 0);
    // Left empty here; showState writes the text for the step in force.
    m_step = addLine(QString(), 4);
    // The rows and buttons are the page's children: their actions never outlive it.
    m_currentCode =
        addCodeRow(L(QStringLiteral("当前邮箱验证码")), [this]() -> QCoro::Task<bool> { return sendCurrent(); }, 20);
    m_verify = addButton(L(QStringLiteral("验证当前邮箱")), [this]() -> QCoro::Task<void> { return verifyCurrent(); }, 20);
    m_newEmail = addField(JbIcon::Mail, L(QStringLiteral("新邮箱")), 20);
    mvEmailInput(m_newEmail->edit());
    m_newCode = addCodeRow(L(QStringLiteral("新邮箱验证码")), [this]() -> QCoro::Task<bool> { return sendNew(); }, 12);
    m_bind = addButton(L(QStringLiteral("绑定新邮箱")), [this]() -> QCoro::Task<void> { return save(); }, 20);
    addNotice(12);
    connect(m_newEmail, &AuthField::submitted, this, [this] { m_newCode->field()->setFocus(); });
    showState();
}

void ChangeEmailPage::showState()
{
    // Two steps: first the current address, then the new one; no way back but leaving.
    if (m_step) {
        m_step->setText(m_verified ? L(QStringLiteral("当前邮箱已验证，请验证新邮箱"))
                                   : L(QStringLiteral("先验证当前邮箱，再绑定新邮箱。")));
        m_currentCode->setVisible(!m_verified);
        m_verify->setVisible(!m_verified);
        m_newEmail->setVisible(m_verified);
        m_newCode->setVisible(m_verified);
        m_bind->setVisible(m_verified);
    }
    RecoveryPage::showState();
}

QCoro::Task<bool> ChangeEmailPage::sendCurrent()
{
    const bool sent = co_await sendTo(m_session.email, CodePurpose::verify);
    co_return sent;
}

QCoro::Task<bool> ChangeEmailPage::sendNew()
{
    const QString address = m_newEmail->text().trimmed();
    // An address the flow refuses ends here with the reason in the error line, so no code is
    // requested for it.
    if (const std::optional<QString> refusal = AccountChangeFlow::newEmailRefusal(address, m_session.email)) {
        setLines(*refusal, QString());
        co_return false;
    }
    const bool sent = co_await sendTo(address, CodePurpose::signUp);
    co_return sent;
}

QCoro::Task<void> ChangeEmailPage::verifyCurrent()
{
    if (busy())
        co_return;
    // Made before the await: by the time the coroutine resumes the page may be deleted, and then
    // no member may be touched, not even to clear the busy state.
    CoGuard alive(this);
    setError(QString());
    setBusy(true);
    const std::optional<QString> failure =
        co_await AccountChangeFlow::verifyCurrentEmail(m_session.email, m_currentCode->code().trimmed());
    if (!alive)
        co_return;
    if (failure) {
        setError(*failure);
    } else {
        m_verified = true;
        setLines(QString(), L(QStringLiteral("当前邮箱已验证，请验证新邮箱")));
        m_newEmail->setFocus();
    }
    setBusy(false);
}

QCoro::Task<void> ChangeEmailPage::save()
{
    if (busy())
        co_return;
    // The button for this is hidden until then, but save can also be called directly.
    if (!m_verified) {
        setError(L(QStringLiteral("请先完成当前邮箱验证")));
        co_return;
    }
    CoGuard alive(this);
    // Kept in a local, so the address handed to close is the one that was sent, whatever the field
    // holds after the await.
    const QString address = m_newEmail->text().trimmed();
    setError(QString());
    setBusy(true);
    const std::optional<QString> failure =
        co_await AccountChangeFlow::changeEmail(m_session, address, m_newCode->code().trimmed());
    if (!alive)
        co_return;
    setBusy(false);
    if (failure)
        setError(*failure);
    else
        close(address);
}

} // namespace mv
