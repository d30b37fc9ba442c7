#pragma once
// The marks drawn over pictures and video frames in chat bubbles and album cells: the
// play badge, the dark pill of durations and stamps, the spinner and the broken mark.

#include "ui/kit/bubble_box.h"

#include <QColor>
#include <QPainter>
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

// A widget's drawing kept as a picture and copied on every paint: made again only once
// invalidated, or for another size, pixel ratio or keyboard-focus state.
class MediaLayer {
public:
    void invalidate() { m_pixmap = QPixmap(); }
    void paint(QWidget *widget, bool focus, const std::function<void(QPainter &)> &draw);

private:
    QPixmap m_pixmap;
    bool m_focus = false;
};

} // namespace mv
