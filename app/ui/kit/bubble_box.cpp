/*
 * Provides the shapes, layout and status stamps of chat bubbles. MessageBox stacks child widgets
 * inside a filled bubble and QuoteBox paints a quoted passage with an accent bar. The stamp
 * functions share one set of measured widths, so that measuring, painting and finding the retry
 * icon agree; StampRow wraps them in a widget and lays a StampRetry button over the painted icon.
 * Sizes are given in logical units and scaled by dp or dpi when used.
 */
#include "ui/kit/bubble_box.h"

#include "core/lang.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_views.h"

#include <QPainter>

#include <algorithm>

namespace mv {

double chatCorners() { return zindleStyle().value().corners; }

// Goes clockwise from the top left corner; the negative arc sweeps are clockwise in Qt. Only the
// bottom corner on the sender's side takes the tail radius: right for own messages, left for the
// others.
QPainterPath messageBubblePath(const QRectF &r, bool mine, double radius, double tail)
{
    // A negative radius selects the style's corners. Half the shorter side is the limit, so that
    // opposite arcs cannot overlap: a 100 by 20 box asked for 16 gets 10.
    const double R = std::min(dp(radius < 0 ? chatCorners() : radius), std::min(r.width(), r.height()) / 2);
    const double t = std::min(dp(tail), R);
    const double tl = R, tr = R, br = mine ? t : R, bl = mine ? R : t;
    QPainterPath p;
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(r.right(), r.bottom() - br);
    p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}

// Keeps a wide margin on the far side and a narrow one on the near side. At scale 1, a 500 px box
// in a 400 px row is cut to 400 - 56 - 12 = 332 and, for an own message, starts at x = 56. A row
// narrower than the margins gives width 0.
QRect sideBubbleRect(int rowWidth, bool mine, int boxWidth, int boxHeight)
{
    const int left = mine ? dpi(56) : dpi(12), right = mine ? dpi(12) : dpi(56);
    const int w = std::min(boxWidth, std::max(0, rowWidth - left - right));
    return QRect(mine ? rowWidth - right - w : left, dpi(2), w, boxHeight);
}

QPainterPath paintBubbleFill(QPainter &p, const QWidget *widget, const QRectF &box, bool mine)
{
    const QPainterPath shape = messageBubblePath(box, mine);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, mine ? mineFill(widget) : Jb::theirs(isDark(widget)));
    return shape;
}

// --- MessageBox ---

MessageBox::MessageBox(QList<QWidget *> column, bool mine, bool avatarBeside, double maxWidth, QWidget *parent)
    : MvView(parent), m_column(std::move(column)), m_mine(mine), m_avatarBeside(avatarBeside), m_maxWidth(maxWidth)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Reparenting hands ownership to the box, which deletes the column's widgets with itself.
    for (QWidget *w : m_column)
        w->setParent(this);
    if (mine)
        applyMineSkin(this);
}

// The widest child plus 6 dp of padding on each side, capped by the maximum width and by the room
// between the side margins. At scale 1 with no avatar beside it, a 200 px child wants 212, but a
// 220 px wide widget allows only 220 - 24 = 196.
int MessageBox::boxWidth(int width) const
{
    const int side = dpi(m_avatarBeside ? 4 : 12);
    int content = 0;
    for (QWidget *w : m_column)
        content = std::max(content, w->sizeHint().width());
    const int wanted = content + dpi(12);
    return std::max(0, std::min({wanted, dpi(m_maxWidth), width - 2 * side}));
}

// Children that wrap are measured at the inner width, so this must get the box width less its
// padding, the same width resizeEvent gives them.
int MessageBox::columnHeight(int inner) const
{
    int h = 0;
    for (QWidget *w : m_column)
        h += w->hasHeightForWidth() ? w->heightForWidth(inner) : w->sizeHint().height();
    return h;
}

// The one source of the bubble's position: resizeEvent places the children by it and paintEvent
// fills it, so the two stay aligned.
QRect MessageBox::boxRect() const
{
    const int side = dpi(m_avatarBeside ? 4 : 12);
    const int w = boxWidth(width());
    const int h = columnHeight(w - dpi(12)) + dpi(12);
    const int x = m_mine ? width() - side - w : side;
    return QRect(x, dpi(4), w, h);
}

QSize MessageBox::sizeHint() const
{
    // The offered width includes the larger pair of margins, so the maximum width, not the
    // margins, limits the box here.
    const int w = boxWidth(dpi(m_maxWidth) + dpi(24));
    return QSize(w + dpi(m_avatarBeside ? 8 : 24), columnHeight(w - dpi(12)) + dpi(12) + dpi(8));
}

int MessageBox::heightForWidth(int width) const
{
    const int w = boxWidth(width);
    // 12 dp is the padding inside the bubble, 8 dp the space above and below it.
    return columnHeight(w - dpi(12)) + dpi(12) + dpi(8);
}

void MessageBox::resizeEvent(QResizeEvent *)
{
    const QRect b = boxRect();
    int y = b.top() + dpi(6);
    const int inner = b.width() - dpi(12);
    for (QWidget *w : m_column) {
        const int h = w->hasHeightForWidth() ? w->heightForWidth(inner) : w->sizeHint().height();
        w->setGeometry(b.left() + dpi(6), y, inner, h);
        y += h;
    }
}

void MessageBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBubbleFill(p, this, QRectF(boxRect()), m_mine);
}

// --- QuoteBox ---

QuoteBox::QuoteBox(const QString &heading, const QString &text, QWidget *parent) : MvView(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_heading.setMaxLines(1);
    m_heading.setText(heading);
    m_text.setMaxLines(2);
    m_text.setText(text);
    // Sets the initial fonts; the argument has no effect, as envChanged rebuilds both fonts on
    // every change.
    envChanged(UiChangeScale);
}

void QuoteBox::envChanged(int)
{
    m_heading.setFont(uiFont(13, 600));
    m_text.setFont(uiFont(13));
}

QSize QuoteBox::sizeHint() const
{
    // Only the quoted text is capped at 240 dp; a longer heading widens the box. The 19 dp are 11
    // before the text, clear of the bar, and 8 after it. At scale 1 a 90 px heading with a 400 px
    // text gives 240 + 19 = 259.
    const double w = std::max(m_heading.naturalWidth(), std::min(m_text.naturalWidth(), dp(240))) + dp(19);
    return QSize(int(std::ceil(w)), heightForWidth(int(std::ceil(w))));
}

int QuoteBox::heightForWidth(int width) const
{
    const double inner = width - dp(19);
    // 4 dp of padding above and below the text. The 4 dp added on return are an unpainted gap
    // under the box, which paintEvent leaves out of its rectangle.
    double h = dp(8);
    if (!m_heading.text().isEmpty())
        h += m_heading.size(inner).height();
    if (!m_text.text().isEmpty())
        h += m_text.size(inner).height();
    return int(std::ceil(h + dp(4)));
}

void QuoteBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF r(0, 0, width(), height() - dp(4));
    QPainterPath shape;
    shape.addRoundedRect(r, dp(8), dp(8));
    p.fillPath(shape, QColor(0, 0, 0, d ? 0x33 : 0x14));
    p.save();
    // The bar is square, so without the clip it would stick out of the rounded left corners.
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, dp(3), r.height()), QColor(0x1A7FFB));
    p.restore();
    const double x = dp(11), inner = width() - dp(19);
    double y = dp(4);
    if (!m_heading.text().isEmpty()) {
        m_heading.paint(p, QPointF(x, y), inner, QColor(0x1A7FFB));
        y += m_heading.size(inner).height();
    }
    if (!m_text.text().isEmpty())
        m_text.paint(p, QPointF(x, y), inner, Jb::ink(d));
}

// --- Stamp ---

void paintPendingRing(QPainter &p, const QRectF &box, const QColor &colour, double phase)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, dp(1.6), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen width, so the stroke stays inside the box.
    const QRectF r = box.adjusted(dp(0.8), dp(0.8), -dp(0.8), -dp(0.8));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The arc covers
    // 270 degrees and leaves a quarter open; a growing phase turns it clockwise, with 0 starting
    // at the top and 0.25 at the right.
    p.drawArc(r, int((90 - phase * 360) * 16), -270 * 16);
    p.restore();
}

void paintErrorMark(QPainter &p, const QRectF &box, const QColor &colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    // All parts scale with the shorter side. For s = 100, measured from the top of the centred
    // square, the disc runs from 6 to 94, the stem from 30 to 56 and the dot is centred at 70.
    const QRectF c(box.center().x() - s / 2 + s * 0.06, box.center().y() - s / 2 + s * 0.06, s * 0.88, s * 0.88);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c);
    p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.center().x(), c.top() + s * 0.24), QPointF(c.center().x(), c.center().y() + s * 0.06));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.center().x(), c.bottom() - s * 0.24), s * 0.07, s * 0.07);
    p.restore();
}

namespace {
// The widths of what a stamp is made of, from the left: the view count, "已编辑", the
// time, and the status mark at the end (the pending ring, the retry icon or the ticks).
struct StampWidths {
    double views = 0, edited = 0, time = 0, tail = 0;
};
// Each width includes the gaps that belong to its part, and an absent part stays 0. The fonts and
// gaps must match those in paintStamp, or the stamp will miss its right edge.
StampWidths stampWidths(const StampInfo &s)
{
    StampWidths w;
    if (!s.views.isEmpty())
        w.views = dp(13 + 2 + 6) + QFontMetricsF(uiFont(11)).horizontalAdvance(s.views);
    if (s.edited)
        w.edited = QFontMetricsF(uiFont(11)).horizontalAdvance(L("已编辑")) + dp(4);
    if (!s.time.isEmpty())
        w.time = QFontMetricsF(uiFont(s.timeSize, s.timeWeight)).horizontalAdvance(s.time);
    // Pending and failed take precedence over the ticks; with any other status the tick count
    // decides.
    if (s.status == QLatin1String("pending"))
        w.tail = dp(4 + 12);
    else if (s.status == QLatin1String("failed"))
        w.tail = dp(2) + dp(s.errorSize);
    else if (s.ticks > 0)
        w.tail = dp(2 + 16);
    return w;
}
} // namespace

double stampWidth(const StampInfo &s)
{
    const StampWidths w = stampWidths(s);
    return w.views + w.edited + w.time + w.tail;
}

QRectF stampRetryRect(const StampInfo &s, double right, double midY)
{
    if (s.status != QLatin1String("failed"))
        return QRectF();
    const StampWidths w = stampWidths(s);
    // The mark is the last part, so its place follows from the right edge alone. This must stay
    // equal to the rectangle paintStamp returns, since StampRow positions its button by it before
    // any painting.
    const double x = right - w.tail;
    return QRectF(x + dp(2), midY - dp(s.errorSize) / 2, dp(s.errorSize), dp(s.errorSize));
}

QRectF paintStamp(QPainter &p, const StampInfo &s, double right, double midY)
{
    const StampWidths w = stampWidths(s);
    // Right aligned: starts a full stamp width to the left, then moves x on by each part's
    // measured width.
    double x = right - (w.views + w.edited + w.time + w.tail);
    QRectF retry;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!s.views.isEmpty()) {
        paintJbIcon(p, JbIcon::Eye, QRectF(x, midY - dp(6.5), dp(13), dp(13)), s.timeColour);
        p.setPen(s.timeColour);
        p.setFont(uiFont(11));
        p.drawText(QRectF(x + dp(15), midY - dp(8), w.views, dp(16)), Qt::AlignLeft | Qt::AlignVCenter, s.views);
        x += w.views;
    }
    if (s.edited) {
        p.setPen(s.timeColour);
        p.setFont(uiFont(11));
        p.drawText(QRectF(x, midY - dp(8), w.edited, dp(16)), Qt::AlignLeft | Qt::AlignVCenter, L("已编辑"));
        x += w.edited;
    }
    if (!s.time.isEmpty()) {
        p.setPen(s.timeColour);
        p.setFont(uiFont(s.timeSize, s.timeWeight));
        // The extra pixel leaves room for a fractional text width; x still moves on by the
        // measured width.
        p.drawText(QRectF(x, midY - dp(9), w.time + 1, dp(18)), Qt::AlignLeft | Qt::AlignVCenter, s.time);
        x += w.time;
    }
    if (s.status == QLatin1String("pending")) {
        paintPendingRing(p, QRectF(x + dp(4), midY - dp(6), dp(12), dp(12)), s.timeColour);
    } else if (s.status == QLatin1String("failed")) {
        retry = QRectF(x + dp(2), midY - dp(s.errorSize) / 2, dp(s.errorSize), dp(s.errorSize));
        paintErrorMark(p, retry, s.errorColour.isValid() ? s.errorColour : Jb::danger());
    } else if (s.ticks > 0) {
        paintJbIcon(p, s.ticks >= 2 ? JbIcon::DoubleCheck : JbIcon::Check, QRectF(x + dp(2), midY - dp(8), dp(16), dp(16)),
                    s.ticks >= 2 ? s.readColour : s.timeColour);
    }
    p.restore();
    return retry;
}

StampRetry::StampRetry(std::function<void()> onRetry, QWidget *parent) : MvPressable(std::move(onRetry), parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setLabel(L("重新发送"));
}

void StampRetry::envChanged(int changes)
{
    if (changes & UiChangeLang)
        setLabel(L("重新发送"));
}

// Grows the clickable area by 4 dp on each side, so a 14 dp icon gets a 22 dp target, and raises
// the button above its siblings so that it receives the clicks.
void StampRetry::placeOver(const QRectF &icon)
{
    setGeometry(icon.adjusted(-dp(4), -dp(4), dp(4), dp(4)).toAlignedRect());
    raise();
}

// Draws just the keyboard focus ring; the icon beneath is painted by the stamp.
void StampRetry::paintEvent(QPaintEvent *)
{
    if (!hasKeyboardFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Jb::accent(dark()), dp(1.5)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1)));
}

StampRow::StampRow(StampInfo info, std::function<void()> onRetry, QWidget *parent)
    : MvView(parent), m_info(std::move(info))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The button exists only for a failed message with a retry callback, hence the null check in
    // resizeEvent.
    if (onRetry && m_info.status == QLatin1String("failed"))
        m_retry = new StampRetry(std::move(onRetry), this);
}

// stampWidth is already scaled, so dividing by dp(1) returns it to logical units before dpCeil
// scales it again.
QSize StampRow::sizeHint() const { return QSize(dpCeil(stampWidth(m_info) / dp(1)) + 2, dpi(2 + 16)); }

// The top 2 dp are a gap, and the stamp is centred in the rest: at scale 1 an 18 px row gives 2 +
// 16 / 2 = 10. Painting and button placement both use this value.
double StampRow::midY() const { return dp(2) + (height() - dp(2)) / 2.0; }

void StampRow::resizeEvent(QResizeEvent *)
{
    if (m_retry)
        m_retry->placeOver(stampRetryRect(m_info, width() - dp(2), midY()));
}

// Fills in missing colours on a copy at each paint, so they follow the current theme and bubble.
// Colours set by the caller win, then the bubble's ink, then the general defaults, which is why
// the bubble is handled first.
StampInfo StampRow::shown() const
{
    StampInfo s = m_info;
    // On an own bubble the time and the checks take the bubble's ink.
    if (s.mine && onMineBubble(this)) {
        const MineInk ink = mineInk(this);
        if (!s.timeColour.isValid())
            s.timeColour = ink.sub;
        if (!s.readColour.isValid())
            s.readColour = ink.accent;
    }
    if (!s.timeColour.isValid())
        s.timeColour = s.mine && dark() ? QColor(255, 255, 255, 0xB3) : QColor(0x8893A3);
    if (!s.readColour.isValid())
        s.readColour = Jb::accentMine(dark());
    return s;
}

void StampRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintStamp(p, shown(), width() - dp(2), midY());
}

} // namespace mv
