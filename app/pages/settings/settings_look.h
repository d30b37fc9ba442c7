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

// The role of a note's colour, so that a theme change can paint it again.
enum class NoteTone { ink, sub, red };

// A note whose colour follows the theme (see recolourNotes).
QLabel *settingsToneNote(const QString &text, double size, NoteTone tone, bool dark);
// Gives every tone note under the widget the colour of its role in the theme.
void recolourNotes(QWidget *root, bool dark);

} // namespace mv
