#pragma once
// The gallery's pages: the palette, the building blocks, the profile blocks and the
// dialogs, each laid out as a finished screen of the kit.

#include "ui/toolkit/navigator.h"

#include <functional>

namespace gallery {

// A page with a header (title, subtitle) and a body of sections, on the page colour.
QWidget *palettePage();
QWidget *blocksPage();
QWidget *profilePage();
// The dialog launchers; `open` is called with the dialog's name.
QWidget *dialogsPage(std::function<void(const QString &)> open);

// The names of the dialogs, in the order they are shown.
QStringList dialogNames();
// Opens the named dialog (or toast) over the context's window.
void openDialog(QWidget *context, const QString &name);

// Serves avatar pictures for the gallery's http addresses: drawn portraits.
void installPictureLoader();

} // namespace gallery
