/*
 * Turns sizes, drag offsets, keys and playback positions into the viewer's layout and decisions,
 * with no state kept between calls. The caller owns the drag offset: addDrag yields the next one,
 * dragScale, draggedRect and dragVeil derive the look from it, and dismissCloses judges it on
 * release. Page layout runs from viewerChromeInsets, whose margins suit fitRect, to containRect,
 * which does the centring.
 */
#include "media/viewer_geometry.h"

#include "media/visual_media.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace mv {
namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

double dragDistance(const QPointF &drag) { return std::hypot(drag.x(), drag.y()); }

// Shared by scale and veil, so both reach their limits at the same distance.
constexpr double kDragRange = 280;
constexpr double kCloseDistance = 88;
constexpr double kCloseSpeed = 760;

} // namespace

QEasingCurve viewerEaseOut() { return bezier(0.215, 0.61, 0.355, 1.0); }
QEasingCurve viewerEaseInOut() { return bezier(0.645, 0.045, 0.355, 1.0); }
QEasingCurve viewerEaseIn() { return bezier(0.42, 0.0, 1.0, 1.0); }

QRectF containRect(const QSizeF &box, double ratio)
{
    // A zero or negative ratio would otherwise give a rectangle of zero or negative width.
    if (ratio <= 0)
        ratio = 0.75;
    const double w = box.width();
    const double h = box.height();
    // Keeps h from dividing by zero; insets larger than the screen leave negative sides, which
    // become 0 here.
    if (w <= 0 || h <= 0)
        return QRectF(0, 0, std::max(0.0, w), std::max(0.0, h));
    // A 400x800 box has w / h = 0.5: ratio 2 fills the width, 200 high at y 300, while ratio 0.25
    // fills the height, 200 wide at x 100.
    if (ratio > w / h) {
        const double height = w / ratio;
        return QRectF(0, (h - height) / 2, w, height);
    }
    const double width = ratio * h;
    return QRectF((w - width) / 2, 0, width, h);
}

QRectF fitRect(const QRectF &screen, const QMarginsF &insets, double ratio)
{
    const QRectF area = screen.marginsRemoved(insets);
    return containRect(area.size(), ratio).translated(area.topLeft());
}

double viewerChromeBottom(bool video, bool caption) { return 48 + (video ? 56 : 0) + (caption ? 64 : 0); }

QMarginsF viewerChromeInsets(bool shown, bool video, bool caption)
{
    if (!shown)
        return {};
    return QMarginsF(0, kViewerTopBar, 0, viewerChromeBottom(video, caption));
}

double dragScale(const QPointF &drag)
{
    // A drag of (84, 112) is 140 long, half the range: the scale is 0.91 and dragVeil gives 0.56.
    return std::clamp(1 - std::clamp(dragDistance(drag) / kDragRange, 0.0, 1.0) * 0.18, 0.82, 1.0);
}

QRectF draggedRect(const QRectF &r, const QPointF &drag)
{
    const double s = dragScale(drag);
    QRectF out(0, 0, r.width() * s, r.height() * s);
    out.moveCenter(r.center() + drag);
    return out;
}

double dragVeil(const QPointF &drag) { return 1 - std::clamp(dragDistance(drag) / kDragRange, 0.0, 1.0) * 0.88; }

QPointF addDrag(const QPointF &drag, const QPointF &delta)
{
    QPointF next = drag + delta;
    // The damping takes the whole offset, not just the delta: two updates of -100 from 0 give -28,
    // then -35.84.
    if (next.y() < 0)
        next.setY(next.y() * 0.28);
    return next;
}

bool dismissCloses(const QPointF &drag, const QPointF &velocity)
{
    // Each axis is tested alone, so a slow drag to (80, 80) stays open; y is signed, so upward
    // movement never closes.
    return drag.y() > kCloseDistance || std::abs(drag.x()) > kCloseDistance || velocity.y() > kCloseSpeed ||
           std::abs(velocity.x()) > kCloseSpeed;
}

QRectF lerpRect(const QRectF &a, const QRectF &b, double t)
{
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QRectF(QPointF(mix(a.left(), b.left()), mix(a.top(), b.top())),
                  QPointF(mix(a.right(), b.right()), mix(a.bottom(), b.bottom())));
}

QRectF scaledRect(const QRectF &r, double factor)
{
    QRectF out(0, 0, r.width() * factor, r.height() * factor);
    out.moveCenter(r.center());
    return out;
}

bool overlapsScreen(const QRectF &r, const QSizeF &screen)
{
    return r.right() > 0 && r.left() < screen.width() && r.bottom() > 0 && r.top() < screen.height();
}

ViewerKey viewerKeyFor(int key, Qt::KeyboardModifiers modifiers, bool repeat, const ViewerKeyContext &c)
{
    if (c.closing)
        return ViewerKey::ignored;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // A held or disallowed shortcut is still consumed, so it neither saves again nor gets passed
    // on.
    if (ctrl && !shift && !alt && key == Qt::Key_S)
        return repeat || c.saving || c.protect ? ViewerKey::consumed : ViewerKey::save;
    if (ctrl && !shift && !alt && key == Qt::Key_C && c.canCopy)
        return repeat || c.protect ? ViewerKey::consumed : ViewerKey::copy;
    if (ctrl || alt)
        return ViewerKey::ignored;
    switch (key) {
    case Qt::Key_Left:
        // Among several pages a video seeks only with Shift, as plain arrows turn the page.
        return c.video && (c.single || shift) ? ViewerKey::seekBack : ViewerKey::previous;
    case Qt::Key_Right:
        return c.video && (c.single || shift) ? ViewerKey::seekForward : ViewerKey::next;
    case Qt::Key_PageUp:
        return ViewerKey::previous;
    case Qt::Key_PageDown:
        return ViewerKey::next;
    case Qt::Key_Home:
        return ViewerKey::first;
    case Qt::Key_End:
        return ViewerKey::last;
    default:
        break;
    }
    // Placed after the switch so that held keys go on paging and seeking, but cannot close, toggle
    // or zoom repeatedly.
    if (repeat)
        return ViewerKey::ignored;
    if (key == Qt::Key_Escape)
        return ViewerKey::close;
    if (key == Qt::Key_Space || key == Qt::Key_K)
        return c.video ? ViewerKey::togglePlay : ViewerKey::consumed;
    if (c.video)
        return ViewerKey::ignored;
    // The keypad's keys arrive as the same key codes with the keypad modifier.
    if (key == Qt::Key_Equal || key == Qt::Key_Plus)
        return ViewerKey::zoomIn;
    if (key == Qt::Key_Minus)
        return ViewerKey::zoomOut;
    if (key == Qt::Key_0)
        return ViewerKey::zoomReset;
    return ViewerKey::ignored;
}

double zoomTarget(double current, double factor)
{
    if (factor <= 0)
        return kMinZoom;
    return std::clamp(factor * current, kMinZoom, kMaxZoom);
}

ZoomReading readZoomScale(double scale)
{
    // Between 1.02 and 1.05 both flags stay false: 1.03 neither counts as zoomed nor snaps back.
    if (scale > 1.05)
        return {true, false};
    return {false, scale < 1.02};
}

QString viewerClock(int64_t ms)
{
    return clock(wholeSeconds(ms));
}

int64_t seekTarget(int64_t position, int64_t delta, int64_t duration)
{
    int64_t target = position + delta;
    if (target < 0)
        target = 0;
    // With a duration of 0 only the lower bound applies.
    if (duration > 0 && target > duration)
        target = duration;
    return target;
}

// For 10000 ms, 9750 restarts and 9749 does not; an unknown duration of 0 never does.
bool playRestarts(int64_t position, int64_t duration) { return duration > 0 && position >= duration - 250; }

} // namespace mv
