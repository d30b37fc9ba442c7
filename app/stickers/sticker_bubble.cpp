/*
 * Lays out and paints one sticker message and turns clicks and keys on it into the callbacks of
 * its info. The boxes of its parts are computed afresh from the info and the widget's width, and
 * painting, hit tests and child placement share them, so what is drawn and what answers a click
 * stay in step. The widget itself paints the quote; two children lie over it, the sticker's view
 * and, above that, the stamp layer. A tap on a moving sticker waits for a possible second one,
 * while a still sticker answers at once.
 */
#include "stickers/sticker_bubble.h"

#include "core/clock.h"
#include "core/lang.h"
#include "stickers/sticker_view.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/painted_layer.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <utility>

namespace mv::stickers {

namespace {
constexpr double kQuoteMax = 220;

const QColor kAccentBar(0x1A7FFB);
const QColor kFailed(0xFF6B6B);

// The quoted text as the box shows it: two lines at most, line breaks read as spaces, the
// second line cut with an ellipsis.
QStringList quoteLines(QString rest, const QFontMetricsF &fm, double width)
{
    QStringList lines;
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The first line is the longest run of characters that fits, found by dropping one at a time
    // from the end, so it can break inside a word. When the whole text fits, nothing is left over
    // and the loop ends after one line.
    for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
        int fit = int(rest.size());
        while (fit > 0 && fm.horizontalAdvance(rest.left(fit)) > width)
            --fit;
        lines << (line == 1 || fit >= rest.size() ? fm.elidedText(rest, Qt::ElideRight, width) : rest.left(fit));
        rest = rest.mid(fit);
    }
    return lines;
}
} // namespace

StickerBubble::StickerBubble(StickerBubbleInfo info, QWidget *parent) : MvView(parent), m_info(std::move(info))
{
    m_view = new StickerView(m_info.sticker, side(), false, this);
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stamp and the focus ring on a layer above the view, so a sticker filling its
    // square does not cover them; clicks go through to the bubble.
    m_stamp = new PaintedLayer([this](QPainter &p) { paintStamp(p); }, this);
    m_stamp->raise();
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(m_info.sticker.label());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    place();
}

double StickerBubble::side() const { return stickerSide(m_info.windowWidth); }

double StickerBubble::quoteHeight() const
{
    if (m_info.quoteText.isEmpty())
        return 0;
    // As tall as what it shows: the name line, then one or two lines of the quoted text.
    const QFontMetricsF fm(uiFont(13));
    const qsizetype lines = (m_info.quoteName.isEmpty() ? 0 : 1)
                            + std::max<qsizetype>(1, quoteLines(m_info.quoteText, fm, quoteTextWidth()).size());
    return dp(8) * 2 + fm.height() * double(lines);
}

// In logical px, a sticker side of 120 gives 156, while a side of 200 would give 236 and is held
// at 220.
double StickerBubble::quoteWidth() const { return std::min(dp(kQuoteMax), dp(side()) + dp(36)); }

// The quote box's text column: inside the accent bar and the box's padding.
double StickerBubble::quoteTextWidth() const { return quoteWidth() - dp(11) - dp(8); }

QSize StickerBubble::sizeHint() const
{
    const double quote = quoteHeight();
    // Mirrors stickerBox: 2 px above, the quote and a 4 px gap if there is a quote, the sticker,
    // then 2 px below. The sum is rounded up so the last fraction of a pixel is not cut off.
    const double h = dp(2) + (quote > 0 ? quote + dp(4) : 0) + dp(side()) + dp(2);
    return QSize(int(dp(side()) + dp(64)), int(std::ceil(h)));
}

QRectF StickerBubble::stickerBox() const
{
    const double s = dp(side());
    const double top = dp(2) + (quoteHeight() > 0 ? quoteHeight() + dp(4) : 0);
    const double left = m_info.mine ? width() - dp(8) - s : dp(m_info.inGroup ? 4 : 8);
    return QRectF(left, top, s, s);
}

QRectF StickerBubble::quoteBox() const
{
    if (m_info.quoteText.isEmpty())
        return {};
    const double w = quoteWidth();
    const double left = m_info.mine ? width() - dp(8) - w : dp(m_info.inGroup ? 4 : 8);
    return QRectF(left, dp(2), w, quoteHeight());
}

QString StickerBubble::stampText() const { return m_info.time; }

QRectF StickerBubble::stampBox() const
{
    const QFontMetricsF fm(uiFont(11));
    // These widths must match the steps of x in paintStamp. The views take 12 for the eye and gaps
    // of 2 and 4, so 18 beside their text; the delivery mark takes a gap of 3 and 15 for itself,
    // again 18.
    double w = dp(8) * 2 + fm.horizontalAdvance(stampText());
    if (!m_info.views.isEmpty())
        w += fm.horizontalAdvance(m_info.views) + dp(18);
    if (m_info.status == QLatin1String("pending") || m_info.status == QLatin1String("failed")
        || (m_info.mine && m_info.ticks > 0))
        w += dp(18);
    const double h = dp(20);
    const QRectF s = stickerBox();
    return QRectF(s.right() - dp(2) - w, s.bottom() - dp(2) - h, w, h);
}

QRectF StickerBubble::retryBox() const
{
    if (m_info.status != QLatin1String("failed"))
        return {};
    const QRectF stamp = stampBox();
    // Ends 8 px short of the stamp's right edge, which is where the running x in paintStamp puts
    // the mark, so the red disc fills the mark's slot.
    return QRectF(stamp.right() - dp(8) - dp(15), stamp.center().y() - dp(7.5), dp(15), dp(15));
}

void StickerBubble::place()
{
    m_view->move(stickerBox().topLeft().toPoint());
    // The layer covers the whole bubble, so paintStamp can use the boxes in the bubble's
    // coordinates unchanged.
    m_stamp->setGeometry(rect());
}

void StickerBubble::resizeEvent(QResizeEvent *event)
{
    MvView::resizeEvent(event);
    place();
}

void StickerBubble::envChanged(int changes)
{
    Q_UNUSED(changes);
    // The layout has to ask sizeHint again, and the children are placed here too because a resize
    // event need not follow.
    updateGeometry();
    place();
}

void StickerBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool darkLook = Jb::darkOf(this);
    if (const QRectF q = quoteBox(); !q.isEmpty()) {
        QPainterPath box;
        box.addRoundedRect(q, dp(10), dp(10));
        p.fillPath(box, Jb::surface(darkLook));
        p.save();
        p.setClipPath(box);
        p.fillRect(QRectF(q.left(), q.top(), dp(3), q.height()), kAccentBar);
        p.restore();
        // The side insets add up to the 19 px that quoteTextWidth takes off, so the text breaks
        // here into the same lines that quoteHeight counted.
        const QRectF inner = q.adjusted(dp(11), dp(8), -dp(8), -dp(8));
        double y = inner.top();
        const QFontMetricsF fm(uiFont(13));
        if (!m_info.quoteName.isEmpty()) {
            p.setFont(uiFont(13, 600));
            p.setPen(Jb::accent(darkLook));
            p.drawText(QRectF(inner.left(), y, inner.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(uiFont(13, 600)).elidedText(m_info.quoteName, Qt::ElideRight, inner.width()));
            y += fm.height();
        }
        p.setFont(uiFont(13));
        p.setPen(Jb::sub(darkLook));
        for (const QString &shown : quoteLines(m_info.quoteText, fm, inner.width())) {
            p.drawText(QRectF(inner.left(), y, inner.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
            y += fm.height();
        }
    }
}

void StickerBubble::paintStamp(QPainter &p)
{
    const bool darkLook = Jb::darkOf(this);
    // The stamp over the sticker.
    const QRectF stamp = stampBox();
    QPainterPath pill;
    pill.addRoundedRect(stamp, dp(10), dp(10));
    p.fillPath(pill, darkLook ? QColor(16, 24, 32, 153) : QColor(0, 0, 0, 102));
    double x = stamp.left() + dp(8);
    p.setFont(uiFont(11));
    p.setPen(Qt::white);
    const QFontMetricsF fm(uiFont(11));
    if (!m_info.views.isEmpty()) {
        paintJbIcon(p, JbIcon::Eye, QRectF(x, stamp.center().y() - dp(6), dp(12), dp(12)), Qt::white);
        x += dp(14);
        p.drawText(QRectF(x, stamp.top(), fm.horizontalAdvance(m_info.views), stamp.height()), Qt::AlignVCenter,
                   m_info.views);
        x += fm.horizontalAdvance(m_info.views) + dp(4);
    }
    p.drawText(QRectF(x, stamp.top(), fm.horizontalAdvance(stampText()) + 1, stamp.height()), Qt::AlignVCenter,
               stampText());
    x += fm.horizontalAdvance(stampText()) + dp(3);
    const QRectF mark(x, stamp.center().y() - dp(7.5), dp(15), dp(15));
    if (m_info.status == QLatin1String("pending")) {
        p.setPen(QPen(Qt::white, dp(1.5)));
        p.setBrush(Qt::NoBrush);
        const QRectF ring(mark.center().x() - dp(5.5), mark.center().y() - dp(5.5), dp(11), dp(11));
        // Qt counts arcs in sixteenths of a degree, with a negative span running clockwise: from
        // twelve o'clock three quarters round to nine, leaving the upper left quarter open.
        p.drawArc(ring, 90 * 16, -270 * 16);
    } else if (m_info.status == QLatin1String("failed")) {
        p.setPen(Qt::NoPen);
        p.setBrush(kFailed);
        p.drawEllipse(retryBox());
        p.setPen(QPen(Qt::white, dp(1.6), Qt::SolidLine, Qt::RoundCap));
        const QRectF r = retryBox();
        p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.25),
                   QPointF(r.center().x(), r.top() + r.height() * 0.58));
        p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.76));
    } else if (m_info.mine && m_info.ticks > 0) {
        paintJbIcon(p, m_info.ticks >= 2 ? JbIcon::DoubleCheck : JbIcon::Check, mark, Qt::white);
    }
    if (hasFocus() && m_keyFocus) {
        p.setPen(QPen(Jb::accent(darkLook), dp(1.5)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(stickerBox().adjusted(1, 1, -1, -1), dp(12), dp(12));
    }
}

void StickerBubble::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // A new press starts a new gesture, so a flag left from a double tap whose release never
        // arrived cannot swallow this one's release.
        m_endsDoubleTap = false;
        event->accept();
    } else
        MvView::mousePressEvent(event);
}

void StickerBubble::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return MvView::mouseReleaseEvent(event);
    // The release of a double tap's second press: the double tap answered that press.
    if (std::exchange(m_endsDoubleTap, false))
        return;
    const QPointF at = event->position();
    // Tested before the sticker, because the mark lies over it and would otherwise count as a tap
    // on the sticker. The 4 px margin turns the 15 px mark into a 23 px target.
    if (const QRectF r = retryBox(); !r.isEmpty() && r.adjusted(-dp(4), -dp(4), dp(4), dp(4)).contains(at)) {
        if (m_info.onRetry)
            m_info.onRetry();
        return;
    }
    if (const QRectF q = quoteBox(); !q.isEmpty() && q.contains(at)) {
        if (m_info.onQuoteTap)
            m_info.onQuoteTap();
        return;
    }
    if (!stickerBox().contains(at))
        return;
    if (!m_info.sticker.anim) {
        // Nothing waits for a second tap: a still sticker answers at once.
        if (m_info.onTap)
            m_info.onTap();
        return;
    }
    if (m_tapPending)
        return; // the second press of a double tap
    m_tapPending = true;
    // The serial ties the timer to this tap. If the first tap takes serial 1, a double tap raises
    // it to 2 and clears the pending flag, so the timer of serial 1 does nothing when it fires,
    // even if another tap is pending by then. Without a second tap both still match and onTap runs
    // once the double-click interval is over.
    const int serial = ++m_tapSerial;
    const QPointer<StickerBubble> self = this;
    clock().schedule(
        QApplication::doubleClickInterval(),
        [self, serial] {
            if (!self || self->m_tapSerial != serial || !self->m_tapPending)
                return;
            self->m_tapPending = false;
            if (self->m_info.onTap)
                self->m_info.onTap();
        },
        this);
}

void StickerBubble::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !stickerBox().contains(event->position()))
        return MvView::mouseDoubleClickEvent(event);
    if (!m_info.sticker.anim) {
        // Qt sends the double click in place of the second press, so the tap is answered here
        // through the release handler. The flag is set only afterwards: set earlier, it would make
        // that call return at once, and left unset, the real release would count as a third tap.
        mouseReleaseEvent(event); // a second tap of a still sticker is one more tap
        m_endsDoubleTap = true;
        return;
    }
    // Calls off the single tap that the first release scheduled, so a double tap replays the
    // sticker without also running onTap.
    m_tapPending = false;
    ++m_tapSerial;
    m_endsDoubleTap = true;
    replay();
}

void StickerBubble::focusInEvent(QFocusEvent *event)
{
    // Only a focus the keyboard brought shows its ring.
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    MvView::focusInEvent(event);
    update();
}

void StickerBubble::focusOutEvent(QFocusEvent *event)
{
    m_keyFocus = false;
    MvView::focusOutEvent(event);
    update();
}

void StickerBubble::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        // The keyboard cannot aim at the retry mark, so on a failed message the key itself means
        // retry; without a retry callback it falls back to the ordinary tap.
        if (m_info.status == QLatin1String("failed") && m_info.onRetry)
            m_info.onRetry();
        else if (m_info.onTap)
            m_info.onTap();
        return;
    }
    MvView::keyPressEvent(event);
}

void StickerBubble::replay()
{
    ++m_replays;
    // A new view starts from the first frame.
    m_view->replay();
    update();
}

} // namespace mv::stickers
