#pragma once
// PaintCache: a widget's own costly drawing (text laid out and drawn, antialiased
// shapes, colour emoji) kept as a picture of one rectangle of the widget. The picture
// is drawn again only when the rectangle, the pixel ratio or the caller's state key
// changed, or after clear(); otherwise it is shown as it is. Scrolling lists repaint
// every visible row each frame: their rows show pictures instead of drawing anew.
//
//     m_cache.draw(p, this, box, stateKey, [&](QPainter &q) { ...draw in widget coordinates... });

#include <QPixmap>
#include <QRect>

#include <cstdint>
#include <functional>

class QBrush;
class QPainter;
class QPainterPath;
class QWidget;

namespace mv {

// Fills the path with the brush, antialiased, as one fill would, in bands of a few device
// rows. The raster painter splits a fill of many spans over Qt's global thread pool and
// waits there for every part, each part a thread's wake-up; a band's few spans it fills
// itself. Bands are cut at whole device pixels, so only under a transform of whole-number
// scale and offsets and with no clip of the painter's own; otherwise it is one fill.
void fillInBands(QPainter &p, const QPainterPath &path, const QBrush &brush);

class PaintCache {
public:
    // Shows the picture of `area` (widget coordinates), drawing it first through `paint`
    // when it is missing or stale. `paint` draws in widget coordinates.
    void draw(QPainter &out, const QWidget *widget, const QRect &area, uint64_t state,
              const std::function<void(QPainter &)> &paint);
    void clear() { m_picture = QPixmap(); }
    bool valid() const { return !m_picture.isNull(); }

private:
    QPixmap m_picture;
    QRect m_area;
    uint64_t m_state = 0;
};

// Draws `paint` (in the coordinates of `area`) on a clear picture of `area` at the output's
// pixel ratio and lays that picture over `out` at `origin` + the area's top-left: how a
// widget's cached picture is shown, for an owner that draws the widget in its own picture.
// Drawn straight on what is below, text would blend its edges a shade differently.
void drawAsLayer(QPainter &out, QPoint origin, const QRect &area, const std::function<void(QPainter &)> &paint);

} // namespace mv
