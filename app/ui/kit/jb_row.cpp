/*
 * Lays out and paints a list row: an optional icon tile, a title with a subtitle, a value and a
 * trailing widget or chevron. One function, layoutFor, computes all the rectangles for a width,
 * and sizing, child placement and painting all call it, so they agree as long as they pass the
 * same width. The options are fixed at construction; the fonts are rebuilt when scale or language
 * changes.
 */
#include "ui/kit/jb_row.h"

#include "ui/kit/jb_tile.h"

#include <QPainter>

#include <cmath>

namespace mv {

// The base is initialised before m_opt, so onTap is copied out before the options are moved.
JbRow::JbRow(JbRowOptions options, QWidget *parent) : JbPressable(options.onTap, parent), m_opt(std::move(options))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The spoken label carries the subtitle too, as the painted text is not otherwise exposed
    // here.
    setLabel(m_opt.subtitle.isEmpty() ? m_opt.title : m_opt.title + QStringLiteral(", ") + m_opt.subtitle);
    if (m_opt.trailing)
        m_opt.trailing->setParent(this);
    m_title.setMaxLines(1);
    m_title.setLineHeight(1.25);
    // A line break in the subtitle starts a line of its own; each line too long for the
    // row (a narrow window, a longer language) wraps, to three lines at most, before it
    // is cut.
    m_subtitle.setMaxLines(3 * (1 + int(m_opt.subtitle.count(QLatin1Char('\n')))));
    m_subtitle.setLineHeight(1.25);
    m_value.setMaxLines(1);
    m_value.setLineHeight(1.25);
    m_value.setAlignment(Qt::AlignRight);
    m_title.setText(m_opt.title);
    m_subtitle.setText(m_opt.subtitle);
    m_value.setText(m_opt.value);
    refreshFonts();
}

void JbRow::refreshFonts()
{
    m_title.setFont(uiFont(16, m_opt.accent ? 600 : 400));
    m_subtitle.setFont(uiFont(13));
    m_value.setFont(uiFont(15));
}

void JbRow::envChanged(int changes)
{
    if (changes & (UiChangeScale | UiChangeLang))
        refreshFonts();
}

bool JbRow::showsChevron() const { return !m_opt.trailing && !m_opt.danger && !m_opt.accent && !m_opt.selected; }

JbTone JbRow::tileTone() const { return m_opt.danger ? JbTone::red() : m_opt.tone; }

QColor JbRow::titleColour() const
{
    const bool d = dark();
    // The order decides when several flags are set: selected needs white on the brand fill, then
    // danger, accent and dim follow.
    if (m_opt.selected)
        return Qt::white;
    if (m_opt.danger)
        return Jb::danger();
    if (m_opt.accent)
        return Jb::accent(d);
    return m_opt.dim ? Jb::sub(d) : Jb::ink(d);
}

JbRow::Geometry JbRow::layoutFor(int width) const
{
    Geometry g;
    const double left = dp(14), top = dp(8), right = dp(10), bottom = dp(8);
    // x and xr close in from both sides and the text gets what is left. At scale 1 a 360 px row
    // with icon and chevron has x = 58 and xr = 326, so 268 for the title.
    double x = left;
    double xr = width - right;
    const bool hasIcon = !m_opt.icon.isNull();
    if (hasIcon) {
        g.tile = QRectF(x, 0, dp(30), dp(30));
        x += dp(30) + dp(14);
    }
    // Right side, from the far edge inwards.
    if (m_opt.trailing) {
        const QSize t = m_opt.trailing->sizeHint();
        g.trailing = QRectF(xr - t.width(), 0, t.width(), t.height());
        xr -= t.width() + dp(6);
    } else if (showsChevron()) {
        g.chevron = QRectF(xr - dp(22), 0, dp(22), dp(22));
        xr -= dp(22) + dp(2);
    }
    if (!m_opt.value.isEmpty()) {
        // The value takes its own width, with 1 px to spare against rounding, but at most 170 and
        // never more than the room left.
        const double vw = std::min({m_value.naturalWidth() + 1, dp(170), std::max(0.0, xr - x - dp(8))});
        g.value = QRectF(xr - vw, 0, vw, m_value.lineBox());
        xr -= vw + dp(8);
    }
    const double tw = std::max(0.0, xr - x);
    const double titleH = m_title.lineBox();
    double textH = titleH;
    g.title = QRectF(x, 0, tw, titleH);
    if (!m_opt.subtitle.isEmpty()) {
        const double sh = std::max(m_subtitle.size(tw).height(),
                                   m_subtitle.lineBox() * (1 + m_opt.subtitle.count(QLatin1Char('\n'))));
        g.subtitle = QRectF(x, titleH + dp(2), tw, sh);
        textH += dp(2) + sh;
    }
    double content = textH;
    if (hasIcon)
        content = std::max(content, g.tile.height());
    if (m_opt.trailing)
        content = std::max(content, g.trailing.height());
    // The 0.01 absorbs floating-point residue that would add a pixel: 54.001 stays 54, while 54.25
    // becomes 55. Short rows are held at 52.
    const int h = std::max(dpi(52), int(std::ceil(top + content + bottom - 0.01)));
    g.height = h;
    // Centre every element vertically in the row.
    const double cy = h / 2.0;
    auto centre = [cy](QRectF &r) { r.moveTop(cy - r.height() / 2); };
    // Absent parts are still empty after the move, which is why paintEvent can test the chevron
    // with isNull().
    centre(g.tile);
    centre(g.trailing);
    centre(g.chevron);
    const double textTop = cy - textH / 2;
    g.title.moveTop(textTop);
    g.subtitle.moveTop(textTop + titleH + dp(2));
    // Beside a subtitle the value lines up with the title; alone it is centred.
    g.value.moveTop(textTop);
    if (m_opt.subtitle.isEmpty())
        g.value.moveTop(cy - g.value.height() / 2);
    return g;
}

int JbRow::heightForWidth(int width) const { return layoutFor(width).height; }

bool JbRow::subtitleCut() const
{
    return !m_opt.subtitle.isEmpty() && m_subtitle.elided(layoutFor(width()).subtitle.width());
}

QSize JbRow::sizeHint() const
{
    const int w = dpi(360);
    return QSize(w, heightForWidth(w));
}

void JbRow::resizeEvent(QResizeEvent *)
{
    if (m_opt.trailing) {
        const Geometry g = layoutFor(width());
        m_opt.trailing->setGeometry(g.trailing.toRect());
    }
}

void JbRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const Geometry g = layoutFor(width());
    const QPainterPath shape = inheritedClip(this);
    if (m_opt.selected) {
        p.save();
        // The brand fill must follow the rounded card around the row, and the restore lifts the
        // clip for the parts drawn next.
        p.setClipPath(shape);
        p.fillRect(rect(), Jb::brand());
        p.restore();
    }
    // On the brand fill the ink is drawn as on a dark page, even in the light theme.
    ink().paint(p, shape, d || m_opt.selected);
    if (!m_opt.icon.isNull())
        JbTile::paint(p, g.tile, m_opt.icon, tileTone());
    m_title.paint(p, g.title.topLeft(), g.title.width(), titleColour());
    const QColor subColour = m_opt.selected ? QColor(255, 255, 255, 0xB3) : Jb::sub(d);
    if (!m_opt.subtitle.isEmpty())
        m_subtitle.paint(p, g.subtitle.topLeft(), g.subtitle.width(), subColour);
    if (!m_opt.value.isEmpty())
        m_value.paint(p, g.value.topLeft(), g.value.width(), subColour);
    if (!g.chevron.isNull())
        paintJbIcon(p, JbIcon::ChevronRight, g.chevron, Jb::faint(d));
}

} // namespace mv
