#pragma once
// The marks drawn over pictures and video frames in chat bubbles and album cells: the
// play badge, the dark pill of durations and stamps, the spinner and the broken mark.

#include "ui/kit/bubble_box.h"

#include <QColor>
#include <QPainter>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace mv {

// A centred dark translucent circle with a white play triangle (sizes in logical px).
void paintPlayBadge(QPainter &p, const QPointF &centre, double circle, double triangle);
// The pill behind texts on a picture: radius 9, black at 55 %.
void paintPill(QPainter &p, const QRectF &pill);
// A duration pill with its top-left corner at `at`.
void paintDurationPill(QPainter &p, const QPointF &at, const QString &text, int weight = 400);
// The stamp in its on-picture form (white; a light red error mark), in a pill whose
// bottom-right corner is `inset` from the box's. Gives the error mark's rectangle
// (empty when not failed).
StampInfo onPictureStamp(StampInfo s);
QRectF paintStampPill(QPainter &p, const StampInfo &s, const QRectF &box, double inset = 6);
// Where paintStampPill puts the error mark for the same arguments.
QRectF stampPillRetryRect(const StampInfo &s, const QRectF &box, double inset = 6);
// A white spinner ring of the size, centred, at a phase of its turn (0..1).
void paintSpinner(QPainter &p, const QPointF &centre, double size, double phase = 0.3);

// The broken mark: a "video off" icon for a video, a broken picture otherwise.
void paintBrokenMark(QPainter &p, const QPointF &centre, double size, bool video);

// The white spinner laid over a picture that is loading: it turns while shown (and
// motion is on), apart from the drawing under it.
class MediaSpinner : public QWidget {
public:
    MediaSpinner(double size, QWidget *parent);
    // Centres it on the point of the parent.
    void centreOn(const QPointF &centre);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_size;
    double m_phase = 0.3;
    QVariantAnimation *m_turn = nullptr;
};

// A picture's drawing inside a rounded outline, kept as a picture and copied on every
// paint; made again only once invalidated, or for another size, pixel ratio, outline or
// keyboard-focus state. The drawing and its overlays are drawn over the whole layer, with
// no clip, and then cut to the outline in the bands the outline crosses (its rounded
// corners, and its sides when they fall between pixels). Drawn through the outline as a
// clip, even a small pill's fill goes to Qt's global thread pool, and the raster painter
// waits for it there. A layer whose inside is opaque is copied there as it is; only the
// bands are blended.
class ShapedLayer {
public:
    void invalidate() { m_pixmap = QPixmap(); }
    // `under`: the drawing under the overlays, over the whole layer (opaque there when
    // `opaque`); `over`: the overlays over it. Both are cut to the outline.
    void paint(QWidget *widget, bool focus, const QPainterPath &outline, bool opaque,
               const std::function<void(QPainter &)> &under, const std::function<void(QPainter &)> &over);

private:
    void cut(QPainter &p, const QSize &pixels, qreal ratio);
    QPixmap m_pixmap;
    bool m_focus = false;
    bool m_opaque = false;
    QPainterPath m_outline;
    // The bands the outline crosses (device pixels) with its coverage over each, and the
    // inside they leave.
    struct Band {
        QRect rect;
        QImage coverage;
    };
    QList<Band> m_bands;
    QRect m_inside;
    QSize m_bandsPixels;
    QPainterPath m_bandsOutline;
};

} // namespace mv
