/*
 * Shows a shared post as a chat bubble and registers the builder that makes such bubbles for
 * message rows. The box is painted by hand; only the face and the retry button are child widgets
 * laid over it. boxHeight, resizeEvent and paintEvent each walk the same stack of sender, heading,
 * body and footer, so a change to one spacing has to be made in all three. The builder copies what
 * it needs from the row into Fields, and the bubble works from those alone.
 */
#include "moments/pages/moment_share_bubble.h"

#include "chat/row_kinds.h"
#include "moments/moment_share.h"
#include "core/lang.h"
#include "ui/kit/bubble_box.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/net_image.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace mv {

namespace {

// Unscaled sizes; dp and dpi turn them into pixels where they are used.
constexpr double kWidth = 280;
constexpr double kPad = 12, kSenderH = 20, kHeadH = 18, kThumb = 58, kFootH = 16;

// Up to `lines` lines of the text in the width, the last cut with an ellipsis.
QStringList wrapped(const QString &text, const QFont &font, double width, int lines)
{
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
        // The last allowed line is cut anew from its start to the end of the whole text, so the
        // ellipsis appears only when text is left over. With three lines allowed, lines one and
        // two stay as they were broken.
        if (out.size() == lines && line.textStart() + line.textLength() < text.size())
            out.last() = QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
    }
    layout.endLayout();
    return out;
}

} // namespace

// The base is built before m_f, so onTap is read from fields before the move empties it.
MomentShareBubble::MomentShareBubble(Fields fields, QWidget *parent) :
    JbFocusPressable(QString(), fields.onTap, parent), m_f(std::move(fields))
{
    setAccessibleName(L(QStringLiteral("朋友圈")) + QLatin1Char(' ') + m_f.name + QLatin1Char(' ') + bodyText());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_avatar = new JbAvatar(m_f.name, 11, m_f.share.face);
    m_avatar->setParent(this);
    // Taps on the face fall through to the bubble, which opens the post.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_f.mine)
        applyMineSkin(this);
    if (m_f.status == QLatin1String("failed") && m_f.onRetry)
        m_retry = new StampRetry(m_f.onRetry, this);
    // The picture is asked for at twice its drawn size. The same test of the address decides in
    // boxHeight and paintEvent whether room is kept for it, so the box has its final size before
    // the picture arrives.
    if (m_f.share.thumb.startsWith(QLatin1String("http"))) {
        loadNetImage(m_f.share.thumb, int(dp(kThumb) * 2), this, [this](const QImage &image) {
            m_thumb = image;
            update();
        });
    }
}

// The post's own text wins; without it the kind of media is named, and for any other kind the body
// stays empty.
QString MomentShareBubble::bodyText() const
{
    if (!m_f.share.text.isEmpty())
        return m_f.share.text;
    if (m_f.share.media == QLatin1String("video"))
        return L(QStringLiteral("[视频]"));
    if (m_f.share.media == QLatin1String("image"))
        return L(QStringLiteral("[图片]"));
    return {};
}

// The result is unscaled, though the text is wrapped at the scaled width to match the painting.
// With a picture, one line of text and no sender, the body is max(22 + 19, 58) = 58 and the box 8
// + 18 + 8 + 58 + 10 + 16 + 8 = 126. Three lines give a body of 79 and a box of 147.
double MomentShareBubble::boxHeight() const
{
    const double textW = kWidth - 2 * kPad - (m_f.share.thumb.startsWith(QLatin1String("http")) ? kThumb + 10 : 0);
    const int lines = bodyText().isEmpty() ? 0 : int(wrapped(bodyText(), uiFont(14), dp(textW), 3).size());
    const double body = std::max(22.0 + lines * 19.0, m_f.share.thumb.startsWith(QLatin1String("http")) ? kThumb : 0.0);
    return 8 + (m_f.sender.isEmpty() ? 0 : kSenderH) + kHeadH + 8 + body + 10 + kFootH + 8;
}

// Placing the face and painting both start from this box, which keeps them aligned.
QRect MomentShareBubble::boxRect() const { return sideBubbleRect(width(), m_f.mine, dpi(kWidth), dpi(boxHeight())); }

QSize MomentShareBubble::sizeHint() const { return QSize(dpi(kWidth + 68), dpi(boxHeight() + 4)); }

void MomentShareBubble::resizeEvent(QResizeEvent *)
{
    const QRect b = boxRect();
    // The same offset at which paintEvent starts the body: 34 below the box top without a sender,
    // 54 with one.
    const double top = b.top() + dp(8 + (m_f.sender.isEmpty() ? 0 : kSenderH) + kHeadH + 8);
    m_avatar->setGeometry(b.left() + dpi(kPad), int(top), dpi(22), dpi(22));
}

void MomentShareBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF box = boxRect();
    const QPainterPath shape = paintBubbleFill(p, this, box, m_f.mine);
    const QColor text = d ? QColor(Qt::white) : Jb::ink(d);
    const QColor faint = m_f.mine && d ? QColor(255, 255, 255, 0xB3) : QColor(0x8893A3);
    const double x = box.left() + dp(kPad), w = box.width() - 2 * dp(kPad);
    // y runs down the box from part to part, each step adding the height boxHeight counted for it.
    double y = box.top() + dp(8);
    if (!m_f.sender.isEmpty()) {
        p.setPen(Jb::avatarColor(m_f.sender));
        p.setFont(uiFont(14, 600));
        p.drawText(QRectF(x, y, w, dp(kSenderH)), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(uiFont(14, 600)).elidedText(m_f.sender, Qt::ElideRight, w));
        y += dp(kSenderH);
    }
    const QColor blue = m_f.mine ? Jb::accentMine(d) : Jb::brand();
    paintJbIcon(p, JbIcon::Camera, QRectF(x, y + dp(1), dp(16), dp(16)), blue);
    p.setPen(blue);
    p.setFont(uiFont(13, 600));
    p.drawText(QRectF(x + dp(21), y, w - dp(21), dp(kHeadH)), Qt::AlignLeft | Qt::AlignVCenter,
               L(QStringLiteral("朋友圈")));
    y += dp(kHeadH + 8);

    const bool thumb = m_f.share.thumb.startsWith(QLatin1String("http"));
    // Has to match the width boxHeight wraps at, or the number of lines painted would differ from
    // the number measured.
    const double textW = w - (thumb ? dp(kThumb + 10) : 0);
    p.setPen(text);
    p.setFont(uiFont(15, 600));
    // The name starts 28 in: 22 for the face and a gap of 6.
    p.drawText(QRectF(x + dp(28), y, textW - dp(28), dp(22)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(uiFont(15, 600)).elidedText(m_f.name, Qt::ElideRight, textW - dp(28)));
    // The text gets its own running position because the picture beside it still hangs from y.
    double ty = y + dp(22);
    p.setFont(uiFont(14));
    for (const QString &line : wrapped(bodyText(), uiFont(14), textW, 3)) {
        p.drawText(QRectF(x, ty, textW, dp(19)), Qt::AlignLeft | Qt::AlignVCenter, line);
        ty += dp(19);
    }
    if (thumb) {
        const QRectF t(x + w - dp(kThumb), y, dp(kThumb), dp(kThumb));
        QPainterPath clip;
        clip.addRoundedRect(t, dp(4), dp(4));
        // The rounded clip must end with the picture, or the play circle, the footer and the focus
        // ring would be cut to it.
        p.save();
        p.setClipPath(clip);
        if (m_thumb.isNull()) {
            p.fillRect(t, Jb::field(d));
        } else {
            // Fills the square and crops what sticks out: a 200 by 100 picture becomes 116 by 58,
            // losing 29 on each side.
            const QSizeF s = QSizeF(m_thumb.size()).scaled(t.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(t.center().x() - s.width() / 2, t.center().y() - s.height() / 2, s.width(), s.height()),
                        m_thumb);
        }
        p.restore();
        if (m_f.share.media == QLatin1String("video")) {
            // A white play circle.
            const QRectF c = t.adjusted(dp(17), dp(17), -dp(17), -dp(17));
            p.setPen(QPen(QColor(Qt::white), dp(1.6)));
            p.setBrush(QColor(0, 0, 0, 0x50));
            // The inset of 17 on every side leaves a circle 24 across in the 58 square.
            p.drawEllipse(c);
            QPainterPath tri;
            // The tip reaches 7 to the right and the base only 4 to the left, which puts the
            // triangle's centre of mass close to the middle of the circle.
            tri.moveTo(c.center() + QPointF(-dp(4), -dp(6)));
            tri.lineTo(c.center() + QPointF(dp(7), 0));
            tri.lineTo(c.center() + QPointF(-dp(4), dp(6)));
            tri.closeSubpath();
            p.fillPath(tri, QColor(Qt::white));
        }
    }
    // The taller of text and picture decides where the footer starts, as in boxHeight.
    const double bodyH = std::max(ty - y, thumb ? dp(kThumb) : 0.0);
    y += bodyH + dp(10);

    StampInfo s;
    s.time = m_f.time;
    s.status = m_f.status;
    // Ticks are shown only on my own messages.
    s.ticks = m_f.mine ? m_f.ticks : 0;
    s.timeColour = faint;
    s.readColour = Jb::accentMine(d);
    s.errorColour = Jb::danger();
    s.mine = m_f.mine;
    const double right = x + w;
    const double mid = y + dp(kFootH) / 2;
    p.setPen(faint);
    p.setFont(uiFont(12));
    // The hint gives way to the stamp: it ends 6 before the stamp's width begins.
    p.drawText(QRectF(x, y, w - stampWidth(s) - dp(6), dp(kFootH)), Qt::AlignLeft | Qt::AlignVCenter,
               L(QStringLiteral("查看 TA 的朋友圈")));
    p.save();
    paintStamp(p, s, right, mid);
    p.restore();
    // The button's place follows from the stamp's size, which is known only here, so it is moved
    // with each painting.
    if (m_retry)
        m_retry->placeOver(stampRetryRect(s, right, mid));
    // Drawn last, along the bubble's own outline, so nothing covers it.
    paintFocusRing(p, shape);
}

// May be called again and again; after the first call it does nothing, so labels and builder are
// registered once.
void installMomentRows()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Quotes and chat previews name a shared post by its own line.
    addMomentCardLabels();
    setRowContentBuilder(RowKind::Moment, [](const RowContext &c) -> QWidget * {
        const std::optional<MomentShare> share = MomentShare::from(c.message->card());
        // A card that does not read as a shared post yields no widget.
        if (!share)
            return nullptr;
        const MessageListInputs *in = c.inputs;
        MomentShareBubble::Fields f;
        f.share = *share;
        // The list may supply its own name for the person; without that callback the name stored
        // in the share is used.
        f.name = in->momentName ? in->momentName(*share) : share->name;
        f.sender = c.senderLabel;
        f.mine = c.mine;
        f.time = c.time;
        f.ticks = c.ticks;
        f.status = c.status;
        // The retry closure keeps its own copy of the message, as the context hands over only a
        // pointer.
        const TextMessage m = *c.message;
        // The bubble also wants the status "failed" before it makes a button, so both conditions
        // must hold.
        if (m.localStatus() == QLatin1String("failed") && in->onRetry)
            f.onRetry = [retry = in->onRetry, m] { retry(m); };
        // While messages are being selected the bubble gets no tap action of its own.
        if (!c.selecting && in->onOpenMoment)
            f.onTap = [open = in->onOpenMoment, s = *share] { open(s); };
        return new MomentShareBubble(std::move(f));
    });
}

} // namespace mv
