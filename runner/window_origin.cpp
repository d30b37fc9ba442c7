#include "window_origin.h"

namespace mv {

QPoint CenteredOrigin(const QRect &workAreaPx, int dpi, int width, int height)
{
    const double scale = (dpi > 0 ? dpi : 96) / 96.0;
    // QRect's right()/bottom() are inclusive; the work area's edges are exclusive.
    const double left = workAreaPx.left();
    const double top = workAreaPx.top();
    const double right = workAreaPx.left() + workAreaPx.width();
    const double bottom = workAreaPx.top() + workAreaPx.height();
    auto axis = [scale](double lo, double hi, int size) {
        double offset = int(((hi - lo) / scale - size) * 0.5);
        if (offset <= 0)
            offset = 0;
        return int(offset + lo / scale);
    };
    return QPoint(axis(left, right, width), axis(top, bottom, height));
}

} // namespace mv
