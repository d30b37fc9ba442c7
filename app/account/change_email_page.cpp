#include "account/change_email_page.h"

#include "account/auth_field.h"
#include "account/auth_inputs.h"
#include "account/auth_widgets.h"
#include "account/verify_code_row.h"
#include "core/chat_api_exception.h"
#include "core/friendly_error.h"
#include "core/lang.h"
#include "core/saved_accounts.h"
#include "ui/kit/jb_text.h"

#include <QPointer>

namespace mv {

namespace {
QCoro::Task<bool> notSent() { co_return false; }
QCoro::Task<void> nothing() { co_return; }
} // namespace

ChangeEmailPage::ChangeEmailPage(Session session, QWidget *parent)
    : RecoveryPage(L(QStringLiteral("更换绑定邮箱")), true, parent), m_session(std::move(session))
{
    addLine(L(QStringLiteral("当前邮箱 %s"), m_session.email), 0);
    m_step = addLine(QString(), 4);
    QPointer<ChangeEmailPage> self = this;
    m_currentCode = addCodeRow(
        L(QStringLiteral("当前邮箱验证码")),
        [self]() -> QCoro::Task<bool> { return self ? self->sendCurrent() : notSent(); }, 20);
    m_verify = addButton(
        L(QStringLiteral("验证当前邮箱")), [self]() -> QCoro::Task<void> { return self ? self->verifyCurrent() : nothing(); },
        20);
    m_newEmail = addField(JbIcon::Mail, L(QStringLiteral("新邮箱")), 20);
    mvEmailInput(m_newEmail->edit());
    m_newCode = addCodeRow(
        L(QStringLiteral("新邮箱验证码")), [self]() -> QCoro::Task<bool> { return self ? self->sendNew() : notSent(); },
        12);
    m_bind = addButton(
        L(QStringLiteral("绑定新邮箱")), [self]() -> QCoro::Task<void> { return self ? self->save() : nothing(); }, 20);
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
    if (!address.contains(QLatin1Char('@'))) {
        setLines(L(QStringLiteral("请填写新邮箱")), QString());
        co_return false;
    }
    if (address == m_session.email) {
        setLines(L(QStringLiteral("新邮箱不能和当前邮箱相同")), QString());
        co_return false;
    }
    const bool sent = co_await sendTo(address, CodePurpose::signUp);
    co_return sent;
}

QCoro::Task<void> ChangeEmailPage::verifyCurrent()
{
    if (busy())
        co_return;
    QPointer<ChangeEmailPage> self = this;
    const QString code = m_currentCode->code().trimmed();
    const QString email = m_session.email;
    setError(QString());
    setBusy(true);
    QString failure;
    bool done = false;
    try {
        co_await ChatApi::verifyCode(code, email, CodePurpose::verify);
        done = true;
    } catch (const ChatApiException &e) {
        failure = friendlyError(e.message);
    } catch (...) {
    }
    if (!self)
        co_return;
    if (done) {
        m_verified = true;
        setLines(QString(), L(QStringLiteral("当前邮箱已验证，请验证新邮箱")));
        m_newEmail->setFocus();
    } else if (!failure.isEmpty()) {
        setError(failure);
    }
    setBusy(false);
}

QCoro::Task<void> ChangeEmailPage::save()
{
    if (busy())
        co_return;
    if (!m_verified) {
        setError(L(QStringLiteral("请先完成当前邮箱验证")));
        co_return;
    }
    QPointer<ChangeEmailPage> self = this;
    const QString address = m_newEmail->text().trimmed();
    const QString code = m_newCode->code().trimmed();
    const Session session = m_session;
    setError(QString());
    setBusy(true);
    QString failure;
    bool done = false;
    QList<SavedAccount> before;
    try {
        const QList<SavedAccount> read = co_await LocalStore::readAccounts();
        before = read;
        co_await ChatApi::verifyCode(code, address, CodePurpose::signUp);
        co_await ChatApi::updateAccount(session.chatToken, address, session.userID);
        done = true;
    } catch (const ChatApiException &e) {
        failure = friendlyError(e.message);
    } catch (...) {
    }
    if (done) {
        // The saved account moves to the new address (it stays active, now last).
        try {
            for (const SavedAccount &old : before) {
                if (old.email != session.email)
                    continue;
                co_await LocalStore::removeAccount(old.email);
                SavedAccount moved = old;
                moved.email = address;
                co_await LocalStore::saveAccount(moved);
            }
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    setBusy(false);
    if (done)
        close(address);
    else if (!failure.isEmpty())
        setError(failure);
}

} // namespace mv
