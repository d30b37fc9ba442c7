/*
 * Draws the marks that lie over pictures and video frames, and keeps a shaped drawing ready to be
 * copied at each paint. Mark sizes come in logical pixels and are scaled with dp, while points and
 * boxes are used as given; painters that change pen, brush or font here save and restore the
 * state. ShapedLayer runs the caller's drawing into an image, trims it to the outline through cut,
 * and holds the result until something it compares changes. The split into bands and inside that
 * cut leaves behind is what paint later uses to copy the opaque part without blending.
 */
#include "media/media_marks.h"

#include "ui/kit/jb_icons.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/pixel_pool.h"
#include "ui/toolkit/ui_env.h"

#include <QVariantAnimation>

#include <QPainterPath>
#include <QWidget>

namespace mv {

namespace {
// Padding around a pill's content in logical pixels. The error mark's rectangle is worked out from
// the side padding too, so it follows a change here.
constexpr double kPillSide = 7;
constexpr double kPillTopBottom = 3;
} // namespace

void paintPlayBadge(QPainter &p, const QPointF &c, double circle, double triangle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath round;
    round.addEllipse(c, dp(circle / 2), dp(circle / 2));
    fillInBands(p, round, QColor(0, 0, 0, 0x73));
    const double t = dp(triangle);
    QPainterPath tri;
    // The tip lies farther from the centre than the left side does, which keeps the triangle's
    // centre of mass close to the circle's centre: (-0.3 - 0.3 + 0.42) / 3 = -0.06 of t.
    tri.moveTo(c.x() - t * 0.3, c.y() - t * 0.38);
    tri.lineTo(c.x() + t * 0.42, c.y());
    tri.lineTo(c.x() - t * 0.3, c.y() + t * 0.38);
    tri.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tri);
    p.restore();
}

void paintPill(QPainter &p, const QRectF &pill)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath shape;
    shape.addRoundedRect(pill, dp(9), dp(9));
    fillInBands(p, shape, QColor(0, 0, 0, 140));
    p.restore();
}

void paintDurationPill(QPainter &p, const QPointF &at, const QString &text, int weight)
{
    const QFont font = uiFont(11, weight);
    const QFontMetricsF fm(font);
    // With dp(1) equal to 1, a text 30 wide in a font 14 high gets a pill of 44 by 20; centring
    // the text in it then gives the padding on every side.
    const QRectF pill(at, QSizeF(fm.horizontalAdvance(text) + dp(2 * kPillSide), fm.height() + dp(2 * kPillTopBottom)));
    paintPill(p, pill);
    p.save();
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
}

// Works on its own copy and replaces three colours, leaving the other fields alone. paintStampPill
// draws the stamp as it gets it, so the recolouring has to happen before that call.
StampInfo onPictureStamp(StampInfo s)
{
    s.timeColour = Qt::white;
    s.readColour = Qt::white;
    s.errorColour = QColor(0xFF8A80);
    return s;
}

namespace {
// The pill is placed from the box's bottom-right corner and grows to the left. With dp(1) equal to
// 1, a stamp 40 wide in a box ending at x = 200 with inset 6 gives a pill from 140 to 194, 22
// high.
QRectF stampPill(const StampInfo &s, const QRectF &box, double inset)
{
    const double w = stampWidth(s) + dp(2 * kPillSide);
    const double h = dp(16) + dp(2 * kPillTopBottom);
    return QRectF(box.right() - dp(inset) - w, box.bottom() - dp(inset) - h, w, h);
}
} // namespace

QRectF stampPillRetryRect(const StampInfo &s, const QRectF &box, double inset)
{
    // Pill, right edge and middle are derived exactly as in paintStampPill, so a click can be
    // matched to the error mark without painting. A change to the placement in one function must
    // be made in the other.
    const QRectF pill = stampPill(s, box, inset);
    return stampRetryRect(s, pill.right() - dp(kPillSide), pill.center().y());
}

QRectF paintStampPill(QPainter &p, const StampInfo &s, const QRectF &box, double inset)
{
    const QRectF pill = stampPill(s, box, inset);
    paintPill(p, pill);
    const double right = pill.right() - dp(kPillSide);
    paintStamp(p, s, right, pill.center().y());
    return stampRetryRect(s, right, pill.center().y());
}

void paintSpinner(QPainter &p, const QPointF &c, double size, double phase)
{
    const double s = dp(size);
    paintPendingRing(p, QRectF(c.x() - s / 2, c.y() - s / 2, s, s), Qt::white, phase);
}

// The widget is 4 logical pixels larger than the ring, leaving 2 on each side for its antialiased
// edge. It lets mouse events through to the picture below and paints no background of its own.
MediaSpinner::MediaSpinner(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(dpi(size + 4), dpi(size + 4));
}

void MediaSpinner::centreOn(const QPointF &centre)
{
    // The size is computed again before the move, because the position is derived from the
    // widget's width and height and dpi may give another value than at construction.
    resize(dpi(m_size + 4), dpi(m_size + 4));
    move((centre - QPointF(width() / 2.0, height() / 2.0)).toPoint());
}

void MediaSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSpinner(p, QRectF(rect()).center(), m_size, m_phase);
}

void MediaSpinner::showEvent(QShowEvent *)
{
    // A second show event must not start a second animation. With motion off none is made, and the
    // ring is drawn standing still at the phase it already has.
    if (m_turn || !motionEnabled())
        return;
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(900);
    // Loops without end, one turn in 900 ms; hideEvent is what stops it.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_phase = v.toDouble();
        update();
    });
    m_turn->start();
}

void MediaSpinner::hideEvent(QHideEvent *)
{
    // Deleting the animation ends its repaints while the spinner is hidden. The pointer must
    // become null, since showEvent takes a set pointer to mean that the ring is already turning.
    delete m_turn;
    m_turn = nullptr;
}

void paintBrokenMark(QPainter &p, const QPointF &c, double size, bool video)
{
    const double s = dp(size);
    const QRectF box(c.x() - s / 2, c.y() - s / 2, s, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintJbIcon(p, video ? JbIcon::Video : JbIcon::Image, box, Qt::white);
    // The stroke through it says it cannot be shown.
    QPen pen(Qt::white, dp(2.2));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The stroke runs from 12 % to 88 % of the box's diagonal: in a box of 40, from 4.8 to 35.2 on
    // both axes.
    p.drawLine(box.topLeft() + QPointF(s * 0.12, s * 0.12), box.bottomRight() - QPointF(s * 0.12, s * 0.12));
    p.restore();
}

namespace {

// The raster painter hands a fill of more than about 96 spans (a span: one run of one row)
// to Qt's global thread pool in shares and waits for all of them; on a busy machine that
// wait costs more than the fill. Bands the outline crosses are cut at most this many rows
// at a time.
constexpr int kCutRows = 48;

// Whether the rectangle of device pixels lies wholly inside the outline (logical pixels).
bool insideOutline(const QPainterPath &outline, const QRect &pixels, qreal ratio)
{
    // The pixels are shrunk by a thousandth on each side, so that a pixel whose edge coincides
    // with the outline's edge still counts as inside despite rounding.
    constexpr double e = 1e-3;
    const QRectF r = QRectF(pixels).adjusted(e, e, -e, -e);
    return outline.contains(QRectF(r.topLeft() / ratio, r.bottomRight() / ratio));
}

// The outline's coverage over a rectangle of device pixels, drawn a few rows at a time.
QImage coverageOver(const QPainterPath &outline, const QRect &pixels, qreal ratio)
{
    QImage coverage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QPainter q(&coverage);
    q.setRenderHint(QPainter::Antialiasing);
    for (int y = 0; y < pixels.height(); y += kCutRows) {
        // The clip is given in the image's own pixels, so the translation and scale of the
        // previous pass must be gone before it is set. Each pass then fills the same whole
        // outline, and the clip lets through its rows alone.
        q.resetTransform();
        q.setClipRect(QRect(0, y, pixels.width(), std::min(kCutRows, pixels.height() - y)));
        // Maps logical coordinates to device pixels counted from the rectangle's top-left corner,
        // which is where the image begins.
        q.translate(-QPointF(pixels.topLeft()));
        q.scale(ratio, ratio);
        q.fillPath(outline, Qt::black);
    }
    return coverage;
}

QRectF logicalOf(const QRect &pixels, qreal ratio)
{
    return QRectF(QPointF(pixels.topLeft()) / ratio, QSizeF(pixels.size()) / ratio);
}

} // namespace

void ShapedLayer::cut(QPainter &p, const QSize &pixels, qreal ratio)
{
    if (pixels != m_bandsPixels || m_outline != m_bandsOutline) {
        // The outline is convex: the columns it leaves out in the middle row, then the rows
        // at the top and bottom whose middle it does not wholly hold, are all it
        // crosses; the rest lies inside.
        m_bands.clear();
        // The bands depend on the size and outline, not on what is drawn, so a layer that is
        // merely invalidated reuses their coverage.
        m_bandsPixels = pixels;
        m_bandsOutline = m_outline;
        const int w = pixels.width();
        const int h = pixels.height();
        const int mid = h / 2;
        int left = 0;
        // The middle row is where a convex outline with rounded corners is widest. If no pixel of
        // it lies inside, left reaches w, inner becomes 0 and the whole layer ends up in the top
        // band.
        while (left < w && !insideOutline(m_outline, QRect(left, mid, 1, 1), ratio))
            ++left;
        int right = 0;
        while (right < w - left && !insideOutline(m_outline, QRect(w - 1 - right, mid, 1, 1), ratio))
            ++right;
        const int inner = w - left - right;
        int top = 0;
        // A row counts as inside when its stretch between the side columns does. For an outline of
        // 100 by 40 pixels with radius 10 and edges on whole pixels, left and right are 0, top and
        // bottom are 10, and the inside is 100 by 20 starting at row 10.
        while (top < h && (inner <= 0 || !insideOutline(m_outline, QRect(left, top, inner, 1), ratio)))
            ++top;
        int bottom = 0;
        while (bottom < h - top && !insideOutline(m_outline, QRect(left, h - 1 - bottom, inner, 1), ratio))
            ++bottom;
        // The top and bottom bands take the full width and the side bands just the rows between
        // them. They must not overlap: cutting multiplies alpha, so a shared pixel would be
        // thinned twice.
        const QList<QRect> bands{QRect(0, 0, w, top), QRect(0, h - bottom, w, bottom),
                                 QRect(0, top, left, h - top - bottom), QRect(w - right, top, right, h - top - bottom)};
        for (const QRect &band : bands)
            if (!band.isEmpty())
                m_bands.append({band, coverageOver(m_outline, band, ratio)});
        m_inside = inner > 0 ? QRect(left, top, inner, h - top - bottom) : QRect();
    }
    p.save();
    // DestinationIn keeps the layer's colours and multiplies them by the coverage's alpha, so
    // pixels outside the outline become transparent. The inside needs no pass, as its coverage is
    // full.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    for (const Band &band : m_bands) {
        for (int y = 0; y < band.rect.height(); y += kCutRows) {
            const QRect slice(0, y, band.rect.width(), std::min(kCutRows, band.rect.height() - y));
            p.drawImage(logicalOf(slice.translated(band.rect.topLeft()), ratio), band.coverage, QRectF(slice));
        }
    }
    p.restore();
}

void ShapedLayer::paint(QWidget *widget, bool focus, const QPainterPath &outline, bool opaque,
                        const std::function<void(QPainter &)> &under, const std::function<void(QPainter &)> &over)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QSize pixels = (QSizeF(widget->size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // The two drawing functions are not compared. When what they would draw changes, the owner has
    // to call invalidate, or the old picture stays.
    if (m_pixmap.isNull() || m_pixmap.size() != pixels || m_pixmap.devicePixelRatio() != ratio || m_focus != focus ||
        m_outline != outline || m_opaque != opaque) {
        // The old layer's buffer goes back first: a layer drawn anew at its size takes it.
        m_pixmap = QPixmap();
        QImage layer = pooledImage(pixels);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        m_focus = focus;
        m_opaque = opaque;
        // Must be stored before cut runs, since cut reads the outline from the member.
        m_outline = outline;
        {
            QPainter p(&layer);
            under(p);
            p.setRenderHint(QPainter::Antialiasing);
            over(p);
            cut(p, pixels, ratio);
        }
        // The painter's block has ended by now; the image must not be moved away while a painter
        // is still active on it.
        m_pixmap = QPixmap::fromImage(std::move(layer));
    }
    QPainter out(widget);
    // Without an opaque inside, a plain copy would replace the widget's background with
    // transparent pixels, so the whole layer is blended.
    if (!m_opaque || m_inside.isEmpty()) {
        out.drawPixmap(0, 0, m_pixmap);
        return;
    }
    // The inside is copied as it is, the bands blended over what lies behind.
    out.setCompositionMode(QPainter::CompositionMode_Source);
    out.drawPixmap(logicalOf(m_inside, ratio), m_pixmap, QRectF(m_inside));
    // Back to blending for the bands, whose partly transparent pixels have to let the background
    // through at the corners.
    out.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const Band &band : m_bands)
        out.drawPixmap(logicalOf(band.rect, ratio), m_pixmap, QRectF(band.rect));
}

} // namespace mv
