/*
 * Draws the mark from vector paths whose offsets, radii and pen width are fractions of the
 * square's side, so it keeps its proportions at any size. The static MvLogo::paint does the
 * drawing; the logo widget passes it its whole area and the splash a centred box, so a change
 * there shows in both.
 */
#include "ui/kit/mv_logo.h"

#include "ui/kit/jb_style.h"

#include <QPainter>
#include <QPainterPath>

namespace mv {

MvLogo::MvLogo(double size, QWidget *parent) : MvView(parent), m_size(size)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MvLogo::sizeHint() const { return QSize(dpi(m_size), dpi(m_size)); }

void MvLogo::paint(QPainter &p, const QRectF &box)
{
    // The shorter side decides and the square is centred: a 100 by 60 box gives a 60 square that
    // starts 20 from the left.
    const double s = std::min(box.width(), box.height());
    const QRectF sq(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // The tile: a rounded square in the brand gradient with a soft light from above.
    const double r = s * 0.28;
    QPainterPath tile;
    tile.addRoundedRect(sq, r, r);
    p.fillPath(tile, Jb::brandGradient(sq));
    QLinearGradient shine(sq.topLeft(), QPointF(sq.left(), sq.top() + s * 0.6));
    shine.setColorAt(0, QColor(255, 255, 255, 0x38));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(tile, shine);

    // The mark: a white speech bubble with its tail at the lower left...
    const QRectF bubble(sq.left() + s * 0.19, sq.top() + s * 0.21, s * 0.62, s * 0.50);
    QPainterPath mark;
    mark.addRoundedRect(bubble, s * 0.17, s * 0.17);
    QPainterPath tail;
    tail.moveTo(bubble.left() + s * 0.12, bubble.bottom() - s * 0.06);
    tail.lineTo(bubble.left() + s * 0.08, bubble.bottom() + s * 0.13);
    tail.lineTo(bubble.left() + s * 0.28, bubble.bottom() - s * 0.02);
    tail.closeSubpath();
    // The tail starts above the bubble's bottom edge so that the two overlap; united, they fill as
    // one outline without a seam.
    mark = mark.united(tail);
    p.fillPath(mark, QColor(255, 255, 255));

    // ...holding a "Z" in brand blue.
    const double zw = s * 0.26, zh = s * 0.22;
    const QRectF z(bubble.center().x() - zw / 2, bubble.center().y() - zh / 2, zw, zh);
    QPainterPath zig;
    zig.moveTo(z.topLeft());
    zig.lineTo(z.topRight());
    zig.lineTo(z.bottomLeft());
    zig.lineTo(z.bottomRight());
    QPen pen(Jb::brand(), s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(zig, pen);
    p.restore();
}

void MvLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()));
}

// With this attribute Qt does not clear the area first, so paintEvent has to fill the whole
// rectangle before the mark.
MvSplash::MvSplash(QWidget *parent) : MvView(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void MvSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colour());
    const double s = dp(96);
    MvLogo::paint(p, QRectF((width() - s) / 2.0, (height() - s) / 2.0, s, s));
}

} // namespace mv
