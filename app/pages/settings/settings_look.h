#pragma once
// What the settings pages share in their look: the dialogs' barrier, the red of their
// errors and danger rows, and the small wrapped note in a given colour.

#include "ui/toolkit/ui_env.h"

#include <QColor>
#include <QLabel>

namespace mv {

// Black at alpha 0.6 behind the pages' dialogs.
inline QColor settingsBarrier() { return QColor(0, 0, 0, 0x99); }
inline QColor settingsRed() { return QColor(0xE53935); }

// A wrapped label of the given size and colour.
inline QLabel *settingsNote(const QString &text, double size, const QColor &colour, int sideMargin = 0)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setFont(uiFont(size));
    l->setContentsMargins(sideMargin, 0, sideMargin, 0);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

} // namespace mv
