#include "shell/mv_start.h"

#include "account/auth_page.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "shell/mv_logo.h"
#include "shell/shell_seams.h"

#include <QPointer>

namespace mv {

MvStart::MvStart(QWidget *parent) : MvPage(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    showContent(new MvSplash);
    startDetached(boot());
}

void MvStart::showContent(QWidget *content)
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    setFocusProxy(content);
}

void MvStart::resizeEvent(QResizeEvent *)
{
    if (m_content)
        m_content->setGeometry(rect());
}

QCoro::Task<void> MvStart::boot()
{
    CoGuard alive(this);
    bool mustUpdate = false;
    try {
        const auto check = shellSeams().forcedUpdateCheck;
        if (check)
            mustUpdate = co_await check();
    } catch (...) {
        // The check never stops the start: no offer then.
    }
    if (!alive)
        co_return;
    m_checkDone = true;
    QWidget *next = nullptr;
    if (mustUpdate && shellSeams().forceUpdatePage)
        next = shellSeams().forceUpdatePage();
    if (!next)
        next = new AuthPage(false);
    showContent(next);
    emit checked();
}

} // namespace mv
