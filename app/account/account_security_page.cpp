/*
 * Shows three rows, for the password, the address and the app lock, and opens the page behind the
 * one tapped. build() makes the rows from the session and the app lock seams, and runs again when
 * the language or the app lock changes. The lock is reached only through optional seams, each
 * tested before it is called. The address change is a coroutine that waits for the pushed page's
 * result and then closes this page with it.
 */
#include "account/account_security_page.h"

#include "account/change_email_page.h"
#include "account/password_page.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "ui/kit/form_column.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

AccountSecurityPage::AccountSecurityPage(Seams seams, Session session, QWidget *parent)
    : MvPage(parent), m_seams(std::move(seams)), m_session(std::move(session))
{
    // Qt doesn't clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPointer<AccountSecurityPage> self = this;
    m_bar = new PageBar(L(QStringLiteral("账号与安全")), [](bool d) { return Jb::page(d); }, [self] {
        if (self)
            self->close();
    });
    layout->addWidget(m_bar);
    build();
    // The lock row follows a passcode set, changed or turned off while the page is open.
    if (const auto watch = m_seams->watchAppLock)
        watch(this, [self] {
            if (self)
                self->build();
        });
}

QString AccountSecurityPage::lockLine() const
{
    // A missing seam and a seam that answers none are treated alike: no passcode is set. With a
    // period of 60 seconds the row reads "已开启 · 离开 1 分钟后".
    const std::optional<QString> away = m_seams->appLockAwayLabel ? m_seams->appLockAwayLabel() : std::nullopt;
    if (away)
        return L(QStringLiteral("已开启 · %s"), *away);
    return L(QStringLiteral("打开 Zindle 时需要输入密码"));
}

void AccountSecurityPage::build()
{
    // The cast holds because the constructor installs a QVBoxLayout before its first call to
    // build().
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    if (m_list) {
        layout->removeWidget(m_list);
        // Deleted later rather than at once, since a rebuild may be triggered from code still
        // running inside one of the old rows. Row pointers fetched through the accessors before a
        // rebuild must not be kept, as the new rows replace them.
        m_list->deleteLater();
    }
    m_bar->setTitle(L(QStringLiteral("账号与安全")));
    QPointer<AccountSecurityPage> self = this;
    JbRowOptions password;
    password.title = L(QStringLiteral("修改密码"));
    password.subtitle = L(QStringLiteral("向当前邮箱发送验证码"));
    password.onTap = [self] {
        if (self)
            self->openChangePassword();
    };
    JbRowOptions email;
    email.title = L(QStringLiteral("更换绑定邮箱"));
    email.subtitle = m_session.email;
    email.onTap = [self] {
        if (self)
            startDetached(self->openChangeEmail());
    };
    JbRowOptions lock;
    lock.title = L(QStringLiteral("锁屏密码"));
    lock.subtitle = lockLine();
    lock.onTap = [self] {
        if (self && self->m_seams->openAppLockSettings)
            self->m_seams->openAppLockSettings(self);
    };
    m_passwordRow = new JbRow(password);
    m_emailRow = new JbRow(email);
    m_lockRow = new JbRow(lock);
    auto *column = new FormColumn(640);
    column->setMargins(0, 6, 24);
    column->add(new JbGroup({m_passwordRow, m_emailRow, m_lockRow}));
    auto *scroll = new FormScroll(column);
    m_list = scroll;
    layout->addWidget(scroll, 1);
}

void AccountSecurityPage::envChanged(int changes)
{
    // changes is a set of flags; the texts are fixed when the rows are made, so a new language
    // needs new rows.
    if (changes & UiChangeLang)
        build();
}

void AccountSecurityPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

void AccountSecurityPage::openChangePassword()
{
    if (Navigator *nav = Navigator::of(this))
        nav->pushRoute(new PasswordPage(m_session.email), RouteOptions::page(QStringLiteral("/change-password")));
}

QCoro::Task<void> AccountSecurityPage::openChangeEmail()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    // The page may be destroyed while the pushed page is open, so the guard is tested before any
    // member is used after the wait.
    CoGuard alive(this);
    const RouteOptions options = RouteOptions::page(QStringLiteral("/change-email"));
    RouteResult<QString> result = nav->push<QString>(new ChangeEmailPage(m_session), options);
    const std::optional<QString> address = co_await result;
    // Without an address in the result, nothing was changed and this page stays open.
    if (!alive || !isMounted(this) || !address)
        co_return;
    close(*address);
}

} // namespace mv
