#pragma once
// The arithmetic of the media viewer and its picture pages, apart from any widget:
// where a picture of a ratio sits on the screen, how a dismiss drag scales and lightens
// it, when a released drag closes, which key does what, and how zoom is clamped and
// snapped. The viewer and the photo pane draw with these; tests read them directly.

#include <QEasingCurve>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>

namespace mv {

// The viewer's three curves: ease-out cubic, ease-in-out cubic and ease-in.
QEasingCurve viewerEaseOut();
QEasingCurve viewerEaseInOut();
QEasingCurve viewerEaseIn();

// The rectangle of the ratio (width ÷ height, 0 or less counts as 0.75) contained in a
// box of the size, centred, with its top-left in the box's coordinates.
QRectF containRect(const QSizeF &box, double ratio);
// containRect of the screen deflated by the insets, placed in the deflated area.
QRectF fitRect(const QRectF &screen, const QMarginsF &insets, double ratio);

// Heights of the bars: the top bar, and the bottom bar by what it holds.
inline constexpr double kViewerTopBar = 52;
double viewerChromeBottom(bool video, bool caption);
// The page area's insets while the bars show (zero when `shown` is false).
QMarginsF viewerChromeInsets(bool shown, bool video, bool caption);

// The dismiss drag: the distance the page moved, the picture's scale (1 down to 0.82
// at 280 px) and the veil's opacity (1 down to 0.12 at 280 px).
double dragScale(const QPointF &drag);
QRectF draggedRect(const QRectF &r, const QPointF &drag);
double dragVeil(const QPointF &drag);
// A drag update: an upward offset moves only 0.28 of the way.
QPointF addDrag(const QPointF &drag, const QPointF &delta);
// Whether a released drag (offset, and velocity in px/s) closes the viewer: more than
// 88 px down or sideways, or faster than 760 px/s down or sideways.
bool dismissCloses(const QPointF &drag, const QPointF &velocity);

// The rectangle at t between two rectangles.
QRectF lerpRect(const QRectF &a, const QRectF &b, double t);
// r scaled by the factor about its centre.
QRectF scaledRect(const QRectF &r, double factor);
// Whether a rectangle overlaps a screen of the size.
bool overlapsScreen(const QRectF &r, const QSizeF &screen);

// What a key press does in the viewer.
enum class ViewerKey {
    ignored,  // not handled: passed on
    consumed, // handled, nothing to do
    save,
    copy,
    previous,
    next,
    first,
    last,
    seekBack,
    seekForward,
    close,
    togglePlay,
    zoomIn,
    zoomOut,
    zoomReset,
};
struct ViewerKeyContext {
    bool closing = false;
    bool video = false;   // the current page is a video
    bool single = false;  // one page only
    bool saving = false;
    bool protect = false; // no saving and no copying
    bool canCopy = false; // the clipboard takes the current page's kind
};
ViewerKey viewerKeyFor(int key, Qt::KeyboardModifiers modifiers, bool repeat, const ViewerKeyContext &context);

// Zoom: the scale a zoom by the factor reaches from the current one (1..5; a factor of
// 0 or less resets to 1), and what a scale reads as after a gesture.
inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 5.0;
double zoomTarget(double current, double factor);
struct ZoomReading {
    bool zoomed = false; // above 1.05
    bool reset = false;  // below 1.02: back to exactly 1
};
ZoomReading readZoomScale(double scale);

// The video clocks: whole minutes (two digits at least) ":" seconds, the milliseconds
// taken to whole seconds as a video's length is (wholeSeconds), so that the duration
// reads as on the video's bubble.
QString viewerClock(int64_t ms);
// Where a seek by the delta lands: not before 0, not past a known duration.
int64_t seekTarget(int64_t position, int64_t delta, int64_t duration);
// Whether play starts again from 0: the video is within 250 ms of its end.
bool playRestarts(int64_t position, int64_t duration);

} // namespace mv
