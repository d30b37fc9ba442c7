/*
 * Lays out a column of widgets on a tappable rounded card and paints a brand-coloured glow, the
 * press ink and an outline behind them. One routine, place, both measures the column and positions
 * it, so the reported height fits the actual placing. It runs again on resize, on environment
 * changes and when a child asks for a new layout.
 */
#include "ui/kit/jb_hero_card.h"

#include "ui/kit/jb_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace mv {

namespace {
// Composites one colour over another and returns an opaque result; the lower colour's own alpha is
// ignored. A channel of 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
QColor blend(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)), 1.0f);
}
} // namespace

JbHeroCard::JbHeroCard(QList<QWidget *> content, std::function<void()> onTap, bool selected, QMarginsF margin,
                       QWidget *parent)
    : JbPressable(std::move(onTap), parent), m_content(std::move(content)), m_selected(selected), m_margin(margin)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The card's label is joined from the children's accessible names as they are now; children
    // without a name are skipped.
    QStringList names;
    for (QWidget *w : std::as_const(m_content)) {
        w->setParent(this);
        if (!w->accessibleName().isEmpty())
            names << w->accessibleName();
    }
    setLabel(names.join(QStringLiteral(", ")));
}

QRectF JbHeroCard::cardRect() const
{
    return QRectF(dp(m_margin.left()), dp(m_margin.top()), width() - dp(m_margin.left()) - dp(m_margin.right()),
                  height() - dp(m_margin.top()) - dp(m_margin.bottom()));
}

// With apply false it only measures. At one pixel per dp, width 390 and margins 12, 6, 12, 6, the
// inner width is 334 from x 28; a child 200 by 100 lands at x 95, y 30, and the height is 130 + 18
// + 6 = 154.
int JbHeroCard::place(int width, bool apply) const
{
    const double left = dp(m_margin.left()) + dp(16);
    const double inner = std::max(0.0, width - left - dp(m_margin.right()) - dp(16));
    double y = dp(m_margin.top()) + dp(24);
    for (QWidget *w : m_content) {
        // A child that was never shown also reports itself hidden, so only one hidden by an
        // explicit call is left out. Without the second test, measuring before the first show
        // would miss the children.
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        // Children with an expanding policy fill the inner width; others keep their hinted width,
        // capped to it, and are centred.
        const bool full = w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        int cw = full ? int(inner) : std::min(int(inner), w->sizeHint().width());
        const int ch = w->hasHeightForWidth() ? w->heightForWidth(cw) : w->sizeHint().height();
        if (apply)
            w->setGeometry(int(std::round(left + (inner - cw) / 2)), int(std::round(y)), cw, ch);
        y += ch;
    }
    y += dp(18) + dp(m_margin.bottom());
    return int(std::ceil(y - 0.01));
}

int JbHeroCard::heightForWidth(int width) const { return place(width, false); }

QSize JbHeroCard::sizeHint() const
{
    const int w = dpi(390);
    return QSize(w, heightForWidth(w));
}

QPainterPath JbHeroCard::clipShape() const
{
    QPainterPath path;
    path.addRoundedRect(cardRect(), dp(24), dp(24));
    return path;
}

void JbHeroCard::resizeEvent(QResizeEvent *) { place(width(), true); }

bool JbHeroCard::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place(width(), true);
        return true;
    }
    return MvView::event(event);
}

// A scale change alters the dp values even when the widget's size stays the same, so no resize can
// be relied on.
void JbHeroCard::envChanged(int) { place(width(), true); }

void JbHeroCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF card = cardRect();
    const double r = dp(24);
    const QColor base = Jb::card(d);
    // Radial glow centred above the top edge: (0, -1.2) in the card's alignment space,
    // radius 1.25 of the shorter side.
    const QPointF centre(card.center().x(), card.center().y() - 1.2 * card.height() / 2);
    // The centre lies a tenth of the card's height above its top edge. For a card 366 by 160 that
    // is 16 pixels, with a radius of 200, so the glow fades out 184 pixels below the edge.
    QRadialGradient glow(centre, 1.25 * std::min(card.width(), card.height()));
    // The tint is blended into the card colour first because this one brush also fills the card; a
    // translucent stop would let the page show through.
    glow.setColorAt(0, blend(Jb::alpha(Jb::brand(), d ? 0.26 : 0.11), base));
    glow.setColorAt(1, base);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(card, r, r);
    // Ink goes over the fill but under the outline, which stays visible during a press.
    ink().paint(p, clipShape(), d);
    if (m_selected) {
        p.setPen(QPen(Jb::brand(), dp(1.5)));
        p.setBrush(Qt::NoBrush);
        // Half the pen width inwards keeps the whole stroke inside the card.
        const double h = dp(1.5) / 2;
        p.drawRoundedRect(card.adjusted(h, h, -h, -h), r - h, r - h);
    } else if (d) {
        p.setPen(QPen(QColor(255, 255, 255, 0x0D), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    }
}

} // namespace mv
