#pragma once
// The gallery's chat pages: the message bubbles on the chat background, the menus and
// gestures, the emoji panel and the chat look with its settings.

#include <QString>
#include <QStringList>

class QWidget;

namespace gallery {

QWidget *bubblesPage();
QWidget *menusPage(QWidget *context);
QWidget *lookPage();

// The overlays opened over a page for pictures: "menu-anchored", "menu-center",
// "menu-stage", "menu-stage-column", "wallpaper".
QStringList chatOverlayNames();
void openChatOverlay(QWidget *context, const QString &name);

} // namespace gallery
