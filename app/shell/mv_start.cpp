/*
 * Shows the splash, awaits the forced update check, then swaps in the page the user goes on with.
 */
#include "shell/mv_start.h"

#include "account/auth_page.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "ui/kit/mv_logo.h"

#include <QPointer>

namespace mv {

MvStart::MvStart(Seams seams, QWidget *parent) : MvPage(parent), m_seams(std::move(seams))
{
    setAttribute(Qt::WA_NoSystemBackground);
    showContent(new MvSplash);
    startDetached(boot());
}

void MvStart::showContent(QWidget *content)
{
    if (m_content) {
        // Hidden at once, since deleteLater() frees it only back in the event loop.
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
    // This page can be destroyed during the await; the guard is asked before members are used
    // again.
    CoGuard alive(this);
    bool mustUpdate = false;
    try {
        const auto check = m_seams->forcedUpdateCheck;
        if (check)
            mustUpdate = co_await check();
    } catch (...) {
        // The check never stops the start: no offer then.
    }
    if (!alive)
        co_return;
    // Set before the signal: boot() may finish before anyone can connect, so start-up asks
    // checkDone() first.
    m_checkDone = true;
    QWidget *next = nullptr;
    if (mustUpdate && m_seams->forceUpdatePage)
        next = m_seams->forceUpdatePage();
    if (!next)
        next = new AuthPage(m_seams, false);
    showContent(next);
    emit checked();
}

} // namespace mv
