/*
 * Lays out a settings page as a title bar over one replaceable body, and carries keyboard focus
 * from an old body to its successor by accessible name.
 */
#include "pages/settings/settings_page.h"

#include "ui/kit/jb_style.h"
#include "ui/kit/page_bar.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mv {

SettingsPage::SettingsPage(const QString &title, QWidget *parent) : MvPage(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPointer<SettingsPage> self = this;
    // The back arrow asks the page first (willPop), as the back key does.
    m_bar = new PageBar(title, [](bool d) { return Jb::page(d); }, [self] {
        if (self && self->route())
            self->route()->dismiss();
        else if (self)
            self->close();
    });
    layout->addWidget(m_bar);
}

void SettingsPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The opaque attribute set in the constructor stops Qt clearing the background, so the whole
    // rectangle must be filled here.
    p.fillRect(rect(), Jb::page(this));
}

void SettingsPage::setBody(QWidget *body)
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // Taken before the old body is hidden, because hiding a focused widget moves the focus away.
    QWidget *focused = focusWidget();
    const QString focusName = focused ? focused->accessibleName() : QString();
    if (m_body) {
        layout->removeWidget(m_body);
        m_body->hide();
        // Deferred, since a control inside the old body may have called for the rebuild and still
        // be on the call stack.
        m_body->deleteLater();
    }
    m_body = body;
    layout->addWidget(body, 1);
    if (focusName.isEmpty())
        return;
    for (QWidget *w : body->findChildren<QWidget *>()) {
        if (w->accessibleName() == focusName && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

} // namespace mv
