#pragma once
// Where the main window opens: centred in the primary work area, in logical units.

#include <QPoint>
#include <QRect>

namespace mv {

// workArea in device pixels (left, top, right, bottom), dpi of its monitor (0 = 96).
// Returns the logical origin of a window of the given logical size.
QPoint CenteredOrigin(const QRect &workAreaPx, int dpi, int width, int height);

} // namespace mv
