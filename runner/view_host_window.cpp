#include "view_host_window.h"

#include "channels.h"
#include "shell.h"
#include "ui_task_queue.h"

#include "embed/app_loader.h"

#include <QEvent>
#include <QTimer>

#include <utility>

namespace mv {

ViewHostWindow::ViewHostWindow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NativeWindow);
}

ViewHostWindow::~ViewHostWindow()
{
    if (m_registered) {
        UnregisterChannels();
        ShutdownShell();
    }
}

bool ViewHostWindow::create(const QString &libraryFile, const QList<QByteArray> &arguments)
{
    embed::AppLoader loader;
    if (!loader.load(libraryFile)) {
        m_error = loader.errorString();
        return false;
    }
    SetUiWindow(this);
    // A deep link handed over by a second start opens its thread like a clicked alert.
    InitShell(
        this, [](const QByteArray &link) { OpenThread(QStringLiteral("link:") + QString::fromUtf8(link)); },
        TrayStart::AfterFirstFrame);
    RegisterChannels(m_messengers.host(), this, this);
    m_registered = true;
    RestorePlacement(this);
    const int rc = loader.start(arguments, m_messengers.app(), this);
    if (rc != 0) {
        m_error = QStringLiteral("the application did not start (code %1)").arg(rc);
        return false;
    }
    return true;
}

void ViewHostWindow::onFirstFrame(std::function<void()> callback) { m_firstFrame = std::move(callback); }

void ViewHostWindow::onStartScreenFrame(std::function<void()> callback) { m_startScreenFrame = std::move(callback); }

void ViewHostWindow::startScreenShown()
{
    m_startScreenPending = true;
    update();
}

void ViewHostWindow::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_content->deleteLater();
    }
    m_content = content;
    if (!content)
        return;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    content->setFocus();
}

bool ViewHostWindow::event(QEvent *event)
{
    if (event->type() == UiWakeEventType()) {
        DrainUiQueue();
        return true;
    }
    if (ShellEvent(this, event))
        return true;
    if (event->type() == QEvent::WindowActivate && m_content)
        m_content->setFocus();
    if (event->type() == QEvent::UpdateRequest && (!m_framed || m_startScreenPending) && m_content && isVisible()) {
        // The whole window (content and every child) is painted and flushed inside
        // this event; report the first such frame once, then let the shell do what
        // waited for it.
        const bool handled = QWidget::event(event);
        if (!m_framed) {
            m_framed = true;
            if (auto callback = std::exchange(m_firstFrame, nullptr))
                callback();
            AfterFirstFrame();
        }
        if (std::exchange(m_startScreenPending, false)) {
            if (auto callback = std::exchange(m_startScreenFrame, nullptr))
                callback();
        }
        return handled;
    }
    return QWidget::event(event);
}

void ViewHostWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}

} // namespace mv
