/*
 * Wraps one QSystemTrayIcon that is created hidden, shown by add and hidden by remove, and passes
 * its clicks on as selected().
 */
#include "platform/tray_icon.h"

#include <QSystemTrayIcon>

namespace mv::platform {
namespace {
// -1 asks the desktop, 1 means available, and 0 or any other positive number means unavailable.
int availableForTests = -1;
}

bool TrayIcon::isAvailable()
{
    return availableForTests >= 0 ? availableForTests == 1 : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailableForTests(int available) { availableForTests = available; }

TrayIcon::TrayIcon(QObject *parent) : QObject(parent)
{
    m_icon = new QSystemTrayIcon(this);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the context-menu click, do not count as a selection.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit selected();
    });
}

TrayIcon::~TrayIcon() { remove(); }

bool TrayIcon::add(const QIcon &icon, const QString &tooltip)
{
    m_icon->setIcon(icon);
    m_icon->setToolTip(tooltip);
    m_icon->show();
    // The icon stays marked as shown even when this is false, so Qt can add it once a tray
    // appears.
    return isAvailable();
}

void TrayIcon::modify(const QIcon &icon, const QString &tooltip)
{
    m_icon->setIcon(icon);
    m_icon->setToolTip(tooltip);
}

void TrayIcon::remove() { m_icon->hide(); }

void TrayIcon::showBalloon(const QString &title, const QString &text, const QIcon &icon)
{
    m_icon->showMessage(title, text, icon);
    // Emitted for every request, whether or not the desktop displayed the message.
    emit balloonShown(title, text);
}

void TrayIcon::setMenu(QMenu *menu) { m_icon->setContextMenu(menu); }

bool TrayIcon::isShown() const { return m_icon->isVisible(); }

} // namespace mv::platform
