#include "ui/kit/menu_placement.h"

#include <algorithm>
#include <cmath>

namespace mv {

namespace {
// Keeps v between lo and hi; the lower bound wins when the range is empty.
double keep(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }
} // namespace

QSizeF anchoredMenuSize(QSizeF content, QSizeF window, QMarginsF safe)
{
    const double maxH = std::max(window.height() - safe.top() - safe.bottom() - 16, 120.0);
    // An entry's label is never cut short while the window has room for it.
    const double room = window.width() - safe.left() - safe.right() - 16;
    const double maxW = std::max(220.0, std::min(kAnchoredMenuMaxWidth, room));
    return QSizeF(std::clamp(content.width(), 220.0, maxW), std::min(content.height(), maxH));
}

QRectF anchoredMenuRect(QRectF anchor, QSizeF panel, QSizeF window, QMarginsF safe)
{
    const double w = panel.width(), h = panel.height();
    double x = anchor.center().x() > window.width() * 0.55 ? anchor.right() - w : anchor.left();
    x = keep(x, safe.left() + 8, window.width() - w - safe.right() - 8);
    const double top = safe.top() + 8, bottom = window.height() - safe.bottom() - 8;
    if (anchor.bottom() + 6 + h <= bottom)
        return QRectF(x, anchor.bottom() + 6, w, h);
    if (anchor.top() - 6 - h >= top)
        return QRectF(x, anchor.top() - 6 - h, w, h);
    // Neither below nor above: beside the anchor when there is room, else on the roomier
    // side, shorter (the entries scroll), so that the menu does not cover what it is for.
    const double right = window.width() - safe.right() - 8;
    const double besideX = anchor.right() + 6 + w <= right ? anchor.right() + 6
                           : anchor.left() - 6 - w >= safe.left() + 8 ? anchor.left() - 6 - w
                                                                      : -1;
    if (besideX >= 0)
        return QRectF(besideX, keep(anchor.top(), top, bottom - h), w, h);
    const double below = bottom - (anchor.bottom() + 6), above = anchor.top() - 6 - top;
    if (std::max(below, above) >= 120)
        return below >= above ? QRectF(x, anchor.bottom() + 6, w, below) : QRectF(x, top, w, above);
    return QRectF(x, keep(anchor.top() - 6 - h, top, bottom - h), w, h);
}

QRectF stageArea(const std::optional<QRectF> &area, QSizeF window)
{
    if (!area || (area->left() <= 1 && area->right() >= window.width() - 1))
        return QRectF(QPointF(0, 0), window);
    return *area;
}

double stageCardLeft(double w, const QRectF &bubble, const QRectF &area, bool own, bool service, double sideInset)
{
    double x;
    if (service)
        x = bubble.center().x() - w / 2;
    else if (own)
        x = bubble.right() - sideInset - w;
    else
        x = bubble.left() + sideInset;
    const double lo = area.left() + 8, hi = area.right() - 8 - w;
    return hi < lo ? lo : std::clamp(x, lo, hi);
}

StageLayout stageLayout(const StageInput &in)
{
    StageLayout l;
    l.area = stageArea(in.area, in.window);
    l.top = std::max(l.area.top(), in.safe.top()) + 8;
    l.bottom = std::min(l.area.bottom(), in.window.height() - std::max(in.safe.bottom(), in.keyboard)) - 8;
    l.menuWidth = std::min(l.area.width() - 16, 250.0);
    l.menuLeft = stageCardLeft(l.menuWidth, in.bubble, l.area, in.own, in.service, in.sideInset);
    const double headerW = std::min(in.header.width(), std::max(l.area.width() - 16, 0.0));
    l.headerLeft = stageCardLeft(headerW, in.bubble, l.area, in.own, in.service, in.sideInset);
    const double hH = in.header.height();
    l.gap = hH > 0 ? hH + 8 : 0;
    const double bh = in.bubble.height();
    const double mH = in.menu.height();
    l.startTop = in.bubble.top();
    l.fits = l.gap + bh + 8 + mH <= l.bottom - l.top;
    if (l.fits) {
        const double lo = l.top + l.gap, hi = l.bottom - mH - 8 - bh;
        l.targetTop = hi < lo ? lo : std::clamp(l.startTop, lo, hi);
    } else {
        l.targetTop = l.top + l.gap;
        l.column = QRectF(l.area.left(), l.top, l.area.width(), std::max(0.0, l.bottom - l.top));
        l.columnShift = l.startTop - (l.bottom - mH - 8 - bh);
    }
    return l;
}

double easeOutCubic(double v)
{
    const double t = 1 - v;
    return 1 - t * t * t;
}

double easeOutBack(double v)
{
    const double c1 = 1.70158, c3 = c1 + 1;
    const double t = v - 1;
    return 1 + c3 * t * t * t + c1 * t * t;
}

} // namespace mv
