#include "ui/kit/jb_bubble.h"

#include "ui/kit/chat_look.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/sender_line.h"
#include "ui/kit/text_selection.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

constexpr double kStampGap = 10;
constexpr double kStampHeight = 16;

QColor stampColour(bool dark, bool mine) { return dark && mine ? QColor(255, 255, 255, 0xB3) : QColor(0x8893A3); }

StampInfo styledStamp(StampInfo s, bool dark, bool mine)
{
    s.mine = mine;
    s.timeColour = stampColour(dark, mine);
    s.readColour = Jb::accentMine(dark);
    s.errorColour = Jb::danger();
    return s;
}

} // namespace

StampedFit fitStamp(double maxWidth, QSizeF body, double lastLineEnd, QSizeF stamp, double gap)
{
    StampedFit fit;
    const double need = lastLineEnd + gap + stamp.width();
    double w = 0, h = 0;
    if (need <= maxWidth) {
        w = std::max(body.width(), need);
        h = std::max(body.height(), stamp.height());
    } else {
        w = std::max(body.width(), stamp.width());
        h = body.height() + stamp.height();
        fit.ownLine = true;
    }
    w = std::min(w, maxWidth);
    fit.size = QSizeF(w, h);
    fit.stampAt = QPointF(w - stamp.width(), std::max(0.0, h - stamp.height() - 1));
    return fit;
}

// --- StampedText ----------------------------------------------------------------------

StampedText::StampedText(QString text, QList<RichRun> runs, StampInfo stamp, bool mine, QWidget *parent)
    : MvView(parent), m_layout(std::move(text), std::move(runs), {}), m_stamp(std::move(stamp)), m_mine(mine)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setAccessibleName(m_layout.text());
    for (const QChar c : m_layout.text()) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            m_leftToRight = false;
            break;
        default:
            break;
        }
    }
    restyle();
}

void StampedText::restyle()
{
    m_laidAt = -1;
    m_stampWidth = -1;
    const bool d = dark();
    m_styledDark = d;
    RichStyle style;
    style.colour = d ? QColor(Qt::white) : QColor(0x15202D);
    style.mentionColour = mentionColor(d, m_mine);
    style.linkColour = linkColor(d, m_mine);
    style.selection = bubbleSelectionColor(d, m_mine);
    m_layout.setStyle(style);
    m_stamp = styledStamp(m_stamp, d, m_mine);
    if (m_mine) {
        // The time and the checks read on whatever colour the own bubble has.
        const MineInk ink = mineInk(this);
        m_stamp.timeColour = ink.sub;
        m_stamp.readColour = ink.accent;
    }
}

double StampedText::stampWidthNow() const
{
    if (m_stampWidth < 0)
        m_stampWidth = stampWidth(m_stamp);
    return m_stampWidth;
}

void StampedText::envChanged(int)
{
    m_cache.clear();
    restyle();
    placeRetry();
}

void StampedText::setRetry(std::function<void()> onRetry)
{
    delete std::exchange(m_retry, nullptr);
    if (onRetry && m_stamp.status == QLatin1String("failed")) {
        m_retry = new StampRetry(std::move(onRetry), this);
        m_retry->show();
        placeRetry();
    }
}

void StampedText::placeRetry()
{
    if (!m_retry)
        return;
    const QRectF s = stampRect();
    m_retry->placeOver(stampRetryRect(m_stamp, s.right(), s.center().y()));
}

void StampedText::resizeEvent(QResizeEvent *) { placeRetry(); }

void StampedText::setSelectionArea(TextSelectionArea *area, int ordinal)
{
    m_ordinal = ordinal;
    if (area == m_area)
        return;
    if (m_area)
        disconnect(m_area, nullptr, this, nullptr);
    m_area = area;
    if (area)
        connect(area, &TextSelectionArea::selectionChanged, this, &StampedText::selectionChanged);
}

void StampedText::selectionChanged()
{
    update();
    // The owner leaves the text out of its picture while a selection is in it, and
    // takes it back when the selection goes.
    if (m_byOwner && parentWidget() && m_selectedShown != (selected().end > selected().start))
        parentWidget()->update();
}

void StampedText::setDrawnByOwner(bool byOwner)
{
    m_byOwner = byOwner;
    update();
}

TextRange StampedText::selected() const
{
    return m_area ? m_area->rangeFor(m_ordinal, int(m_layout.text().size())) : TextRange{};
}

bool StampedText::drawsItself() const
{
    if (!m_byOwner)
        return true;
    const TextRange s = selected();
    return s.end > s.start || m_stamp.status == QLatin1String("pending");
}

StampedFit StampedText::fitFor(double maxWidth) const
{
    // Lines broken at a wider width that all fit in this one break the same way here:
    // each break was made because the next word did not fit in the wider width. The text
    // is then not shaped again (a row is measured at the bubble's widest and then laid
    // out and painted at the width its text needs).
    double at = maxWidth;
    if (m_leftToRight && m_laidAt > maxWidth && m_layout.widest() <= maxWidth)
        at = m_laidAt;
    m_layout.layout(at);
    m_laidAt = at;
    const QSizeF stamp(stampWidthNow(), dp(kStampHeight));
    return fitStamp(maxWidth, m_layout.size(), m_layout.lastLineEnd(), stamp, dp(kStampGap));
}

double StampedText::naturalWidth(double maxWidth) const { return std::ceil(fitFor(maxWidth).size.width()); }

int StampedText::heightForWidth(int width) const { return int(std::ceil(fitFor(width).size.height())); }

QSize StampedText::sizeHint() const
{
    const double w = naturalWidth(dp(kBubbleMaxWidth - 20));
    return QSize(int(w), heightForWidth(int(w)));
}

QRectF StampedText::stampRect() const
{
    const StampedFit fit = fitFor(width());
    return QRectF(fit.stampAt, QSizeF(stampWidthNow(), dp(kStampHeight)));
}

void StampedText::paintContent(QPainter &p, TextRange selected)
{
    // Made before it joined a themed parent: its colours follow the parent's theme.
    if (dark() != m_styledDark) {
        m_cache.clear();
        restyle();
    }
    p.setRenderHint(QPainter::Antialiasing);
    const StampedFit fit = fitFor(width());
    m_layout.paint(p, QPointF(0, 0), selected);
    const QRectF s(fit.stampAt, QSizeF(stampWidthNow(), dp(kStampHeight)));
    paintStamp(p, m_stamp, s.right(), s.center().y());
}

void StampedText::paintOn(QPainter &p, QPoint origin)
{
    // Laid over the fill as the body's own picture is.
    drawAsLayer(p, origin, rect(), [&](QPainter &q) {
        q.setRenderHints(p.renderHints());
        q.setFont(font());
        paintContent(q, {});
    });
}

void StampedText::paintEvent(QPaintEvent *)
{
    const TextRange shown = selected();
    m_selectedShown = shown.end > shown.start;
    if (!drawsItself()) {
        m_cache.clear();
        return;
    }
    if (dark() != m_styledDark) {
        m_cache.clear();
        restyle();
    }
    QPainter out(this);
    // Text with colour emoji is costly to draw: the body and its stamp are shown from a
    // picture while nothing about them changes. A selection or the turning spinner of a
    // pending message is drawn directly.
    if (m_selectedShown || m_stamp.status == QLatin1String("pending")) {
        m_cache.clear();
        paintContent(out, shown);
        return;
    }
    m_cache.draw(out, this, rect(), 0, [&](QPainter &p) { paintContent(p, shown); });
}

int StampedText::positionAt(QPointF local) const
{
    fitFor(width());
    const int pos = m_layout.positionAt(local);
    return pos < 0 ? int(m_layout.text().size()) : pos;
}

void StampedText::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position();
    m_dragging = false;
    m_pressedRun.reset();
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    fitFor(width());
    m_pressedRun = m_layout.activeRunAt(event->position());
    if (m_pressedRun && m_pressedRun->kind == RichRun::Mention && (m_pressedRun->target.isEmpty() || !m_onMention))
        m_pressedRun.reset();
    if (m_area && m_area->active())
        m_area->clear();
    event->accept();
}

void StampedText::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        fitFor(width());
        const auto run = m_layout.activeRunAt(event->position());
        const bool hand = run && (run->kind == RichRun::Link || (!run->target.isEmpty() && m_onMention));
        setCursor(hand ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    if (!m_area)
        return;
    if (!m_dragging && (event->position() - m_pressAt).manhattanLength() < dp(4))
        return;
    if (!m_dragging) {
        m_dragging = true;
        m_pressedRun.reset();
        m_area->begin({m_ordinal, positionAt(m_pressAt)});
    }
    // The body under the pointer, when it is another one of the same area.
    QWidget *under = QApplication::widgetAt(event->globalPosition().toPoint());
    if (auto *other = qobject_cast<StampedText *>(under); other && other->m_area == m_area) {
        m_area->extend({other->m_ordinal, other->positionAt(other->mapFromGlobal(event->globalPosition()))});
    } else if (rect().contains(event->position().toPoint())) {
        m_area->extend({m_ordinal, positionAt(event->position())});
    } else if (!under || !qobject_cast<StampedText *>(under)) {
        // Outside any body: the whole of this body up to the side the pointer left by.
        m_area->extend({m_ordinal, event->position().y() < 0 ? 0 : int(m_layout.text().size())});
    }
    event->accept();
}

void StampedText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (!m_dragging) {
        fitFor(width());
        const auto run = m_layout.activeRunAt(event->position());
        if (run && m_pressedRun && *run == *m_pressedRun) {
            if (run->kind == RichRun::Link)
                openLink(run->target);
            else if (run->kind == RichRun::Mention && m_onMention)
                m_onMention(run->target);
            return;
        }
    }
    m_dragging = false;
    event->ignore();
}

void StampedText::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click is a reply to the row (the row decides); it never selects a word.
    event->ignore();
}

// --- JbBubble -------------------------------------------------------------------------

namespace {

// The quoted message of a bubble as a control: laid over the painted quote, it jumps to
// the quoted message on a tap, Enter or Space; it paints only its focus ring.
class QuoteTap : public MvPressable {
public:
    QuoteTap(std::function<void()> onTap, const QString &name, QWidget *parent) : MvPressable(std::move(onTap), parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setLabel(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasKeyboardFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Jb::accent(dark()), dp(1.5)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1)), dp(8), dp(8));
    }
};

} // namespace

JbBubble::JbBubble(JbBubbleInfo info, QWidget *parent) : MvView(parent), m_info(std::move(info))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(m_info.text);
    if (m_info.mine)
        applyMineSkin(this);
    if (!m_info.senderName.isEmpty()) {
        const QColor accent = labelColour();
        m_sender = new SenderLine(m_info.senderName, accent, m_info.roleTag, m_info.onSenderTap, this,
                                  SenderLine::Drawn::ByOwner);
    }
    if (m_info.avatarBeside && !m_info.faceName.isEmpty()) {
        m_face = new JbAvatar(m_info.faceName, kFaceBesideRadius, m_info.faceURL, std::nullopt, m_info.faceMuted, this);
        m_face->setAccessibleName(m_info.faceLabel);
        m_face->setDrawnByOwner([this] {
            m_cache.clear();
            update();
        });
    }
    if (!m_info.noticePictures.isEmpty())
        m_thumbs = new NoticeThumbs(m_info.noticePictures, m_info.onOpenNotice, this);
    m_quoteHead.setMaxLines(0);
    m_quoteHead.setText(m_info.quoteHeading);
    m_quoteBody.setMaxLines(2);
    m_quoteBody.setText(m_info.quoteText);
    envChanged(UiChangeScale);
    StampInfo stamp;
    stamp.views = m_info.views;
    stamp.edited = m_info.edited;
    stamp.time = m_info.time;
    stamp.status = m_info.status;
    stamp.ticks = m_info.mine ? m_info.ticks : 0;
    m_body = new StampedText(m_info.text, richRuns(m_info.text, m_info.mentionRanges, m_info.mentionIDs, bool(m_info.onMentionTap)),
                             stamp,
                             m_info.mine, this);
    m_body->setDrawnByOwner(true);
    m_body->setMentionTap(m_info.onMentionTap);
    m_body->setRetry(m_info.onRetry);
    if (m_info.onQuoteTap && !(m_info.quoteHeading.isEmpty() && m_info.quoteText.isEmpty()))
        m_quoteTap = new QuoteTap(m_info.onQuoteTap,
                                  (m_info.quoteHeading + QLatin1Char(' ') + m_info.quoteText).trimmed(), this);
}

void JbBubble::envChanged(int)
{
    // The quote's lines are measured and drawn only with a quoted text.
    if (!m_info.quoteText.isEmpty()) {
        m_quoteHead.setFont(uiFont(13, 600));
        m_quoteBody.setFont(uiFont(13));
    }
    m_cachedWidth = -1;
    m_cache.clear();
    updateGeometry();
}

const JbBubble::Geometry &JbBubble::geometryAt(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedWidth = width;
        m_geometry = geometryFor(width);
    }
    return m_geometry;
}

int JbBubble::faceSide() const
{
    // The face 8 px in from the left, 4 px before the box's own margin.
    return m_face ? dpi(8) + m_face->sizeHint().width() + dpi(4) : 0;
}

JbBubble::Geometry JbBubble::geometryFor(int width) const
{
    Geometry g;
    const int side = faceSide();
    const double left = side + dp(m_info.avatarBeside ? 4 : (m_info.mine ? 56 : 12));
    const double right = dp(m_info.mine ? 12 : 56);
    const double padX = dp(10), padTop = dp(6), padBottom = dp(4);
    const double boxMax = std::max(dp(60), std::min<double>(dp(kBubbleMaxWidth), width - left - right));
    const double innerMax = boxMax - 2 * padX;

    // The heading font measures the notice heading and a forward's label; most bubbles
    // have neither.
    const bool headed = !m_info.noticeHeading.isEmpty() || (m_info.quoteText.isEmpty() && !m_info.quoteHeading.isEmpty());
    const QFontMetricsF hm(headed ? uiFont(13, 600) : QFont());
    double content = m_body->naturalWidth(innerMax);
    if (m_sender)
        content = std::max<double>(content, m_sender->sizeHint().width());
    if (!m_info.noticeHeading.isEmpty())
        content = std::max(content, dp(20) + hm.horizontalAdvance(m_info.noticeHeading));
    if (m_thumbs)
        content = std::max<double>(content, m_thumbs->sizeHint().width());
    if (!m_info.quoteText.isEmpty())
        content = std::max(content, std::max(m_quoteHead.naturalWidth(), std::min(m_quoteBody.naturalWidth(), dp(240))) +
                                        dp(19));
    else if (!m_info.quoteHeading.isEmpty())
        content = std::max(content, hm.horizontalAdvance(m_info.quoteHeading));
    content = std::ceil(std::min(content, innerMax));

    double y = dp(2) + padTop;
    const double x0 = 0; // set when the box is placed
    auto place = [&](QWidget *w, double h, double gapBelow) {
        g.children.append({w, QRect(int(x0), int(std::round(y)), int(content), int(std::ceil(h)))});
        y += h + gapBelow;
    };
    if (m_sender)
        place(m_sender, m_sender->heightForWidth(int(content)), dp(2));
    if (!m_info.noticeHeading.isEmpty()) {
        g.heading = QRectF(0, y, content, dp(18));
        y += dp(18) + dp(3);
    }
    if (m_thumbs)
        place(m_thumbs, m_thumbs->sizeHint().height(), dp(4));
    if (!m_info.quoteText.isEmpty()) {
        const double inner = content - dp(19);
        double h = dp(8);
        if (!m_info.quoteHeading.isEmpty())
            h += m_quoteHead.size(inner).height();
        h += m_quoteBody.size(inner).height();
        g.quote = QRectF(0, y, content, h);
        y += h + dp(4);
    } else if (!m_info.quoteHeading.isEmpty()) {
        g.forward = QRectF(0, y, content, hm.height());
        y += hm.height() + dp(2);
    }
    place(m_body, m_body->heightForWidth(int(content)), 0);
    y += padBottom;
    const double boxW = content + 2 * padX;
    const double boxX = m_info.mine ? width - right - boxW : left;
    g.box = QRect(int(std::round(boxX)), int(dp(2)), int(std::ceil(boxW)), int(std::ceil(y - dp(2))));
    for (auto &[w, r] : g.children)
        r.translate(int(std::round(boxX + padX)), 0);
    g.heading.translate(boxX + padX, 0);
    g.forward.translate(boxX + padX, 0);
    g.quote.translate(boxX + padX, 0);
    g.height = int(std::ceil(y + dp(2)));
    if (m_face) {
        // Aligned at the bottom: the row is at least as tall as the face.
        const QSize a = m_face->sizeHint();
        g.height = std::max(g.height, a.height());
        g.face = QRect(dpi(8), g.height - a.height() - dpi(2), a.width(), a.height());
    }
    return g;
}

QRect JbBubble::boxRect() const { return geometryAt(width()).box; }

int JbBubble::heightForWidth(int width) const { return geometryAt(width).height; }

QSize JbBubble::sizeHint() const
{
    const int w = dpi(kBubbleMaxWidth + 68);
    return QSize(w, heightForWidth(w));
}

void JbBubble::resizeEvent(QResizeEvent *)
{
    const Geometry &g = geometryAt(width());
    for (const auto &[w, r] : g.children)
        w->setGeometry(r);
    if (m_face)
        m_face->setGeometry(g.face);
    if (m_quoteTap) {
        m_quoteTap->setVisible(!g.quote.isEmpty());
        m_quoteTap->setGeometry(g.quote.toAlignedRect());
        m_quoteTap->raise();
    }
}

QColor JbBubble::labelColour() const { return m_info.mine ? mineInk(this).accent : Jb::accent(dark()); }

QColor JbBubble::quoteBoxColour() const
{
    const QColor fill = m_info.mine ? mineFill(this) : Jb::theirs(dark());
    const double a = quoteShade().alphaF();
    return QColor::fromRgbF(float(fill.redF() * (1 - a)), float(fill.greenF() * (1 - a)), float(fill.blueF() * (1 - a)));
}

QColor JbBubble::quoteShade() const { return QColor(0, 0, 0, dark() ? 0x33 : 0x14); }

// On an own bubble the quote's lines are read on the quote box, which darkens the fill a
// little.
QColor JbBubble::quoteHeadColour() const
{
    return m_info.mine ? legibleOn(labelColour(), quoteBoxColour(), mineInk(this).text) : labelColour();
}

QColor JbBubble::quoteTextColour() const
{
    if (m_info.mine)
        return legibleOn(mineInk(this).sub, quoteBoxColour(), mineInk(this).text);
    return dark() ? QColor(0xD2D8DE) : QColor(0x687588);
}

void JbBubble::paintEvent(QPaintEvent *)
{
    QPainter out(this);
    out.setRenderHint(QPainter::Antialiasing);
    const Geometry &g = geometryAt(width());
    // The box, its heading and its quote are shown from a picture while the bubble
    // keeps its size and theme: the list repaints every visible row while it scrolls.
    const bool dk = dark();
    const QColor fill = m_info.mine ? mineFill(this) : Jb::theirs(dk);
    const bool bodyHere = !m_body->drawsItself();
    const uint64_t look = (uint64_t(fill.rgba()) << 2) | (bodyHere ? 2 : 0) | (dk ? 1 : 0);
    const QRect area = g.box.adjusted(-1, -1, 1, 1) | g.face;
    m_cache.draw(out, this, area, look, [&](QPainter &p) {
        if (m_face)
            m_face->paintOn(p, g.face.topLeft());
        paintBubbleFill(p, this, QRectF(g.box), m_info.mine);
        const QColor accent = labelColour();
        // The sender's line is drawn here, where it sits; its widget takes the focus,
        // the pointer and the screen reader's questions.
        for (const auto &[w, r] : g.children) {
            if (w == m_sender)
                m_sender->paintOn(p, r.topLeft());
            else if (w == m_body && bodyHere)
                m_body->paintOn(p, r.topLeft());
        }
        if (!g.heading.isEmpty()) {
            const QColor c = m_info.mine ? accent : Jb::brand();
            paintJbIcon(p, JbIcon::Megaphone, QRectF(g.heading.left(), g.heading.top() + dp(1), dp(16), dp(16)), c);
            p.setFont(uiFont(13, 600));
            p.setPen(c);
            const QRectF t = g.heading.adjusted(dp(20), 0, 0, 0);
            p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(p.font()).elidedText(m_info.noticeHeading, Qt::ElideRight, t.width()));
        }
        if (!g.quote.isEmpty()) {
            // The quote: a rounded box with a bar in the accent colour, the heading, and two
            // lines of the quoted text.
            QPainterPath shape;
            shape.addRoundedRect(g.quote, dp(8), dp(8));
            fillInBands(p, shape, quoteShade());
            p.save();
            p.setClipPath(shape);
            p.fillRect(QRectF(g.quote.left(), g.quote.top(), dp(3), g.quote.height()), accent);
            p.restore();
            const double inner = g.quote.width() - dp(19);
            QPointF at(g.quote.left() + dp(11), g.quote.top() + dp(4));
            if (!m_info.quoteHeading.isEmpty()) {
                m_quoteHead.paint(p, at, inner, quoteHeadColour());
                at.ry() += m_quoteHead.size(inner).height();
            }
            m_quoteBody.paint(p, at, inner, quoteTextColour());
        }
        if (!g.forward.isEmpty()) {
            TextBox line(m_info.quoteHeading, uiFont(13, 600));
            line.setMaxLines(1);
            line.paint(p, g.forward.topLeft(), g.forward.width(), accent);
        }
    });
}

} // namespace mv
