/*
 * Paints a gradient square with a white icon; the widget draws itself through the static paint(),
 * so a tile painted straight into another widget looks the same.
 */
#include "ui/kit/jb_tile.h"

#include <QPainter>

namespace mv {

JbTile::JbTile(JbGlyph icon, JbTone tone, double side, QWidget *parent)
    : MvView(parent), m_icon(std::move(icon)), m_tone(tone), m_side(side)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize JbTile::sizeHint() const { return QSize(dpi(m_side), dpi(m_side)); }

void JbTile::paint(QPainter &p, const QRectF &box, const JbGlyph &icon, const JbTone &tone)
{
    // Pen, brush and render hint are put back at the end, so a caller can go on with its own
    // painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side counts: a box of 40 by 30 gets a centred square of 30, with corners of 9
    // and an icon of 18.
    const double side = std::min(box.width(), box.height());
    const QRectF sq(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(tone.gradient(sq));
    p.drawRoundedRect(sq, 0.3 * side, 0.3 * side);
    const double s = 0.6 * side;
    icon.paint(p, QRectF(sq.center().x() - s / 2, sq.center().y() - s / 2, s, s), Qt::white);
    p.restore();
}

void JbTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, dp(m_side), dp(m_side)), m_icon, m_tone);
}

} // namespace mv
