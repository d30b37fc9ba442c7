/*
 * Lays out and paints the column that a picture, video or album bubble is built from.
 * geometryFor() works out the rectangles from top to bottom for a given width; heightForWidth()
 * takes the row's height from it, and resizeEvent() keeps the result in m_geometry and places the
 * child widgets. Painting, clipFor() and paintFillFor() read m_geometry, so they follow the last
 * resize or relayout(), not the last width a layout asked about. Subclasses supply the bubble's
 * width and the body's height.
 */
#include "media/media_bubble_frame.h"

#include "ui/kit/chat_look.h"
#include "ui/kit/jb_bubble.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/sender_line.h"

#include <QPainter>

namespace mv {

MediaBubbleFrame::MediaBubbleFrame(MediaFrameInfo info, QWidget *parent) : MvView(parent), m_info(std::move(info))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Own bubbles take the chat look's own colour (a deep one draws its content dark).
    if (m_info.mine)
        applyMineSkin(this);
    if (!m_info.senderName.isEmpty()) {
        const QColor c = m_info.mine ? Jb::accentMine(false) : Jb::accent(false);
        m_sender = new SenderLine(m_info.senderName, c, m_info.senderRole, m_info.onSender, this);
    }
    if (!m_info.quoteName.isEmpty() || !m_info.quoteText.isEmpty())
        m_quote = new QuoteBox(m_info.quoteName, m_info.quoteText, this);
    // The trimmed copy only decides whether there is a caption, so one made of blanks gets no
    // child. The view takes the untrimmed text, the same string richRuns() gets with the mention
    // ranges.
    const QString caption = m_info.caption.trimmed();
    if (!caption.isEmpty()) {
        m_caption = new StampedText(m_info.caption, richRuns(m_info.caption, m_info.mentionRanges, m_info.mentionIds,
                                                             bool(m_info.onMention)),
                                    m_info.stamp, m_info.mine, this);
        m_caption->setMentionTap(m_info.onMention);
        if (m_info.stamp.status == QLatin1String("failed") && m_info.onRetry)
            m_caption->setRetry(m_info.onRetry);
    }
}

void MediaBubbleFrame::setBody(QWidget *body, bool drawsFill)
{
    m_body = body;
    m_bodyDrawsFill = drawsFill;
    body->setParent(this);
    // Tab order follows the column: sender, quote, body, caption.
    if (m_caption)
        QWidget::setTabOrder(body, m_caption);
}

MediaBubbleFrame::Geometry MediaBubbleFrame::geometryFor(int width) const
{
    // One width is remembered: sizeHint() asking for dpi(420) replaces the entry of the real
    // width, which is then worked out again. The initial width of -1 marks an empty entry.
    if (m_cached.width == width)
        return m_cached;
    Geometry g;
    g.width = width;
    const double s = dp(1);
    // The column is computed in unscaled units. At a scale of 1.5 a row of 600 pixels grants 400;
    // an own bubble 260 wide with a margin of 12 then starts at 400 - 12 - 260 = 128.
    const double granted = width / s;
    const double bw = bubbleWidthFor(granted);
    const double side = sideMargin();
    const double x = m_info.mine ? granted - side - bw : side;
    double y = 4;
    const double top = y;
    if (m_sender) {
        // Children measure in pixels, so the inner width is scaled up, kept at 1 or more, and the
        // height they return is divided back into units.
        const int inner = std::max(1, int((bw - 20) * s));
        const double h = m_sender->heightForWidth(inner) / s;
        g.sender = QRectF(x + 10, y + 6, bw - 20, h);
        // Before a quote the sender adds no gap below itself, as the quote brings its own 2. With
        // a sender 16 high, y becomes 32 without a quote; with one it is 26 and the quote starts
        // at 28.
        y += 6 + h + (m_quote ? 0 : 6);
    }
    if (m_quote) {
        const double top = m_sender ? 2 : 8;
        const int inner = std::max(1, int((bw - 16) * s));
        const double h = m_quote->heightForWidth(inner) / s;
        g.quote = QRectF(x + 8, y + top, bw - 16, h);
        y += top + h + 6;
    }
    const double bh = bodyHeightFor(bw);
    g.body = QRectF(x, y, bw, bh);
    y += bh;
    if (m_caption) {
        const int inner = std::max(1, int((bw - 20) * s));
        const double h = m_caption->heightForWidth(inner) / s;
        g.caption = QRectF(x + 10, y + 6, bw - 20, h);
        y += 6 + h + 8;
    }
    g.bubble = QRectF(x, top, bw, y - top);
    // Rounded up, so a fraction of a pixel never cuts the lower margin of 4.
    g.height = int(std::ceil((y + 4) * s));
    // Scaled, with the edges on whole pixels: the body is a child widget placed on whole
    // pixels, and it meets the bubble's own edges exactly, so no sliver of the bubble's
    // fill shows beside a picture or video.
    const auto scaled = [s](QRectF &r) {
        if (r.isNull())
            return;
        // The edges are rounded, not the sizes, so rectangles that share an edge still share it:
        // left 10.4 and right 30.8 become 10 and 31.
        r = QRectF(QPointF(std::round(r.left() * s), std::round(r.top() * s)),
                   QPointF(std::round(r.right() * s), std::round(r.bottom() * s)));
    };
    scaled(g.bubble), scaled(g.sender), scaled(g.quote), scaled(g.body), scaled(g.caption);
    m_cached = g;
    return g;
}

int MediaBubbleFrame::heightForWidth(int width) const { return geometryFor(width).height; }

QSize MediaBubbleFrame::sizeHint() const { return QSize(dpi(420), heightForWidth(dpi(420))); }

void MediaBubbleFrame::relayout()
{
    // The cache must go first, or geometryFor() would hand back the old measurements for the
    // unchanged width.
    m_cached = Geometry{};
    m_geometry = geometryFor(width());
    // Called directly because Qt sends no resize event while the widget keeps its size; the
    // handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    // Every holder up to the list measures again (a list keeps row heights per width).
    for (QWidget *w = this; w && !w->isWindow(); w = w->parentWidget())
        w->updateGeometry();
    update();
}

QPainterPath MediaBubbleFrame::clipFor(const QWidget *child) const
{
    // For a child at (12, 40) the outline moves by (-12, -40), which puts it in the child's own
    // coordinates.
    return messageBubblePath(m_geometry.bubble, m_info.mine).translated(-QPointF(child->mapTo(this, QPoint(0, 0))));
}

QColor MediaBubbleFrame::fillColour() const
{
    return m_info.color.isValid() ? m_info.color : (m_info.mine ? mineFill(this) : Jb::theirs(dark()));
}

void MediaBubbleFrame::paintFillFor(QPainter &p, const QWidget *child) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColour());
    p.drawPath(clipFor(child));
    p.restore();
}

void MediaBubbleFrame::paintEvent(QPaintEvent *)
{
    QPainter out(this);
    out.setRenderHint(QPainter::Antialiasing);
    const QColor fill = fillColour();
    const auto shape = [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(messageBubblePath(m_geometry.bubble, m_info.mine));
    };
    const QRectF bubble = m_geometry.bubble;
    // Without a visible body that fills itself, m_fill holds the whole bubble and the second cache
    // is released.
    if (!m_body || !m_bodyDrawsFill || m_body->isHidden()) {
        m_fill.draw(out, this, bubble.toAlignedRect(), fill.rgba(), shape);
        m_fillBelow.clear();
        return;
    }
    // The body's rectangle (the bubble's whole width) is the body's own to fill (setBody):
    // only the bands above and under it are kept, so a picture alone keeps no fill at all.
    const QRectF body = m_geometry.body;
    // With a bubble from 4 to 200 and a body from 40 to 200, the upper band is 36 high and the
    // lower one is empty, so its cache is cleared.
    const QRectF above(bubble.topLeft(), QPointF(bubble.right(), body.top()));
    const QRectF below(QPointF(bubble.left(), body.bottom()), bubble.bottomRight());
    for (auto [band, cache] : {std::pair{above, &m_fill}, std::pair{below, &m_fillBelow}}) {
        if (band.height() > 0)
            cache->draw(out, this, band.toAlignedRect(), fill.rgba(), shape);
        else
            cache->clear();
    }
}

namespace {
QRect rounded(const QRectF &r)
{
    return QRect(qRound(r.left()), qRound(r.top()), qRound(r.width()), qRound(r.height()));
}
} // namespace

void MediaBubbleFrame::resizeEvent(QResizeEvent *)
{
    m_geometry = geometryFor(width());
    if (m_sender)
        m_sender->setGeometry(rounded(m_geometry.sender));
    if (m_quote)
        m_quote->setGeometry(rounded(m_geometry.quote));
    if (m_body)
        m_body->setGeometry(rounded(m_geometry.body));
    if (m_caption)
        m_caption->setGeometry(rounded(m_geometry.caption));
}

void MediaBubbleFrame::envChanged(int)
{
    // The cache is keyed by width alone, so a change of environment at the same width has to drop
    // it by hand.
    m_cached = Geometry{};
}

} // namespace mv
