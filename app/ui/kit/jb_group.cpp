/*
 * Stacks rows in a rounded card and draws the caption, card and dividers around them. All geometry
 * comes from layoutFor, a pure calculation for a given width: the height hints, the placing of the
 * rows, the clip shape and the painting each call it again, so they agree without cached state.
 * Anything that changes a row's height or the scale must lead to place, or the rows stay at their
 * old positions.
 */
#include "ui/kit/jb_group.h"

#include "ui/kit/jb_style.h"

#include <QPainter>

#include <cmath>

namespace mv {

JbGroup::JbGroup(QList<QWidget *> rows, const QString &caption, double dividerInset, QMarginsF margin,
                 QWidget *parent)
    : MvView(parent), m_rows(std::move(rows)), m_caption(caption), m_inset(dividerInset), m_margin(margin)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QWidget *r : std::as_const(m_rows))
        r->setParent(this);
    m_captionBox.setText(caption);
    m_captionBox.setMaxLines(1);
    m_captionBox.setLineHeight(1.3);
    m_captionBox.setFont(uiFont(13, 600, 0.3));
    if (m_rows.isEmpty())
        setFixedHeight(0);
}

void JbGroup::envChanged(int changes)
{
    // Rows are placed again on every change, not just these two, since the dp values behind the
    // layout may have moved.
    if (changes & (UiChangeScale | UiChangeLang))
        m_captionBox.setFont(uiFont(13, 600, 0.3));
    place();
}

// Returns an empty layout without rows. At one pixel per dp, width 390, default margins, no
// caption and two rows 50 high: the card starts at (12, 6) and is 366 wide, the rows sit at y 6
// and 57 with a divider at 56, and the height is 107 + 6 = 113.
JbGroup::Layout JbGroup::layoutFor(int width) const
{
    Layout l;
    if (m_rows.isEmpty())
        return l;
    double y = dp(m_margin.top());
    // With a caption, the text starts at a fixed 12 and the top margin becomes the gap between it
    // and the card.
    if (!m_caption.isEmpty()) {
        y = dp(12);
        l.captionTop = y;
        y += m_captionBox.lineBox() + dp(m_margin.top());
    }
    const double x = dp(m_margin.left());
    const double w = std::max(0.0, width - dp(m_margin.left()) - dp(m_margin.right()));
    const double cardTop = std::round(y);
    // Whole pixels, at least one, so that rows below a divider still start on a pixel boundary.
    const int divider = std::max(1, int(std::lround(dp(0.8))));
    double ry = cardTop;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (i > 0) {
            l.dividers.push_back(ry);
            ry += divider;
        }
        QWidget *row = m_rows[i];
        const int rw = int(std::round(w));
        const int rh = row->hasHeightForWidth() ? row->heightForWidth(rw) : row->sizeHint().height();
        l.rows.emplace_back(int(std::round(x)), int(std::round(ry)), rw, rh);
        ry += rh;
    }
    l.card = QRectF(std::round(x), cardTop, std::round(w), ry - cardTop);
    // The 0.01 keeps floating-point noise from adding a pixel: 113.000001 stays 113.
    l.height = int(std::ceil(ry + dp(m_margin.bottom()) - 0.01));
    return l;
}

int JbGroup::heightForWidth(int width) const { return layoutFor(width).height; }

QSize JbGroup::sizeHint() const
{
    if (m_rows.isEmpty())
        return QSize(0, 0);
    const int w = dpi(390);
    return QSize(w, heightForWidth(w));
}

QSize JbGroup::minimumSizeHint() const { return m_rows.isEmpty() ? QSize(0, 0) : QSize(dpi(120), 0); }

QRectF JbGroup::cardRect() const { return layoutFor(width()).card; }

QPainterPath JbGroup::clipShape() const
{
    QPainterPath path;
    // Keep this radius equal to the one paintEvent uses, or the clip departs from the visible
    // corners.
    path.addRoundedRect(cardRect(), dp(16), dp(16));
    return path;
}

void JbGroup::place()
{
    const Layout l = layoutFor(width());
    for (int i = 0; i < m_rows.size() && i < int(l.rows.size()); ++i)
        m_rows[i]->setGeometry(l.rows[std::size_t(i)]);
}

void JbGroup::resizeEvent(QResizeEvent *) { place(); }

bool JbGroup::event(QEvent *event)
{
    // Qt posts this to a parent without a layout when a child's size hint changes. The rows are
    // placed here as well, because no resize event follows if the group's own size stays the same.
    if (event->type() == QEvent::LayoutRequest) {
        // A row changed its size.
        updateGeometry();
        place();
        return true;
    }
    return MvView::event(event);
}

void JbGroup::paintEvent(QPaintEvent *)
{
    if (m_rows.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const Layout l = layoutFor(width());
    if (!m_caption.isEmpty()) {
        const double cx = dp(m_margin.left()) + dp(16);
        m_captionBox.paint(p, QPointF(cx, l.captionTop), width() - cx - dp(m_margin.right()) - dp(16), Jb::sub(d));
    }
    const double r = dp(16);
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::card(d));
    p.drawRoundedRect(l.card, r, r);
    if (d) {
        p.setPen(QPen(QColor(255, 255, 255, 0x0D), 1.0));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards puts the one-pixel outline wholly inside the card.
        p.drawRoundedRect(l.card.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    }
    const double inset = dp(m_inset);
    const double thickness = dp(0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::line(d));
    // Centres the thin line in the whole-pixel gap that layoutFor reserved, so both roundings must
    // match: a thickness of 1.6 in a gap of 2 starts 0.2 down. The inset applies on the left only.
    for (double y : l.dividers)
        p.drawRect(QRectF(l.card.left() + inset, y + (std::max(1.0, std::round(thickness)) - thickness) / 2,
                          l.card.width() - inset, thickness));
}

} // namespace mv
