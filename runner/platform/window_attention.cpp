#include "platform/window_attention.h"

#include <QApplication>
#include <QWidget>

namespace mv::platform {
namespace {
const char kFlashing[] = "zindleFlashing";
}

void ShowWithoutActivating(QWidget *window)
{
    const bool had = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, had);
}

void RaiseWithoutActivating(QWidget *window) { window->raise(); }

void Flash(QWidget *window)
{
    window->setProperty(kFlashing, true);
    QApplication::alert(window, 0);
}

void StopFlash(QWidget *window) { window->setProperty(kFlashing, false); }

bool IsFlashing(const QWidget *window) { return window->property(kFlashing).toBool() && !window->isActiveWindow(); }

} // namespace mv::platform
