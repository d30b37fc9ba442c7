/*
 * Draws a call record as a chat bubble and turns a CallRecordInfo into its texts. The heading and
 * closing line come from a CallSignal built by signalOf, so the wording lives there and not in the
 * bubble. contentWidth feeds both sizeHint and boxRect, and paintEvent lays out icon, heading,
 * line and stamp with the same gaps and fonts, so a change to one of these numbers has to be made
 * in both places.
 */
#include "ui/kit/call_bubble.h"

#include "core/call_signal.h"
#include "core/lang.h"
#include "ui/kit/bubble_box.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"

#include <QPainter>

namespace mv {

bool isMissedCall(const CallRecordInfo &c)
{
    // A hangup of 0 seconds counts as missed, one of 1 second does not; "cancel" gives false
    // whatever its seconds.
    static const QStringList missed{QStringLiteral("reject"), QStringLiteral("timeout"), QStringLiteral("busy"),
                                    QStringLiteral("drop")};
    return missed.contains(c.action) || (c.action == QLatin1String("hangup") && c.seconds < 1);
}

namespace {

CallSignal signalOf(const CallRecordInfo &c)
{
    CallSignal s;
    s.action = c.action;
    // A kind other than "video", an empty one included, becomes "voice"; paintEvent draws the
    // handset for the same cases, so icon and label agree.
    s.kind = c.kind == QLatin1String("video") ? c.kind : QStringLiteral("voice");
    s.seconds = c.seconds;
    return s;
}

} // namespace

QString callKindLabel(const CallRecordInfo &c) { return signalOf(c).kindLabel(); }

QString callClock(int64_t seconds) { return CallSessionClock::format(seconds); }

QString callLine(const CallRecordInfo &c) { return signalOf(c).line(); }

// The base is initialised before the members, so the label reads call before m_call takes it by
// move.
CallBubble::CallBubble(CallRecordInfo call, bool mine, QString time, int ticks, std::function<void()> onTap,
                       QWidget *parent)
    : JbFocusPressable(callKindLabel(call) + QLatin1Char(' ') + callLine(call), std::move(onTap), parent),
      m_call(std::move(call)), m_mine(mine), m_time(std::move(time)), m_ticks(ticks)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_mine)
        applyMineSkin(this);
}

double CallBubble::contentWidth() const
{
    const double first = QFontMetricsF(uiFont(15.5, 600)).horizontalAdvance(callKindLabel(m_call));
    double second = QFontMetricsF(uiFont(13)).horizontalAdvance(callLine(m_call)) + dp(10) +
                    QFontMetricsF(uiFont(11)).horizontalAdvance(m_time);
    if (m_ticks > 0)
        second += dp(18);
    return dp(22) + dp(8) + std::max(first, second);
}

QRect CallBubble::boxRect() const
{
    return sideBubbleRect(width(), m_mine, qRound(contentWidth() + dp(20)), dpi(6 + 21 + 2 + 17 + 4));
}

QSize CallBubble::sizeHint() const
{
    // The 68 makes up for the 56 and 12 that sideBubbleRect keeps free at the sides.
    return QSize(qRound(contentWidth() + dp(20)) + dpi(68), dpi(6 + 21 + 2 + 17 + 4) + dpi(4));
}

void CallBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    const QRectF box = boxRect();
    const QPainterPath shape = paintBubbleFill(p, this, box, m_mine);
    if (isHovered() && isActive())
        p.fillPath(shape, Jb::hoverWash(d));
    const bool missed = isMissedCall(m_call);
    const QColor iconColour = missed ? QColor(0xE53935) : QColor(0x3DCC85);
    const double x = box.left() + dp(10);
    const QRectF icon(x, box.top() + (box.height() - dp(22)) / 2, dp(22), dp(22));
    if (m_call.kind == QLatin1String("video")) {
        paintJbIcon(p, JbIcon::Video, icon, iconColour);
    } else {
        paintJbIcon(p, JbIcon::Phone, icon, iconColour);
        if (missed) {
            // The missed-call mark: a small arrow pointing away, over the handset.
            p.setPen(QPen(iconColour, dp(1.8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The arrow starts 7 left of the icon's right edge and runs 6 right and down, so its
            // tip stays 1 inside that edge.
            const QPointF a(icon.right() - dp(7), icon.top() + dp(1));
            p.drawLine(a, a + QPointF(dp(6), dp(6)));
            p.drawLine(a + QPointF(dp(6), dp(6)), a + QPointF(dp(6), dp(2)));
            p.drawLine(a + QPointF(dp(6), dp(6)), a + QPointF(dp(2), dp(6)));
        }
    }
    const double tx = icon.right() + dp(8);
    const double tw = box.right() - dp(10) - tx;
    // dark() can be true here in a light theme: applyMineSkin overrides the widget's theme when
    // the own tone is solid.
    const bool lightText = m_mine && d;
    p.setPen(d || lightText ? QColor(Qt::white) : Jb::ink(d));
    p.setFont(uiFont(15.5, 600));
    p.drawText(QRectF(tx, box.top() + dp(6), tw, dp(21)), Qt::AlignLeft | Qt::AlignVCenter, callKindLabel(m_call));
    const double y2 = box.top() + dp(6 + 21 + 2);
    p.setFont(uiFont(13));
    p.setPen(lightText ? QColor(255, 255, 255, 0xC0) : Jb::sub(d));
    const QString line = callLine(m_call);
    const double lw = QFontMetricsF(uiFont(13)).horizontalAdvance(line);
    p.drawText(QRectF(tx, y2, lw + 1, dp(17)), Qt::AlignLeft | Qt::AlignVCenter, line);
    StampInfo s;
    s.time = m_time;
    s.ticks = m_ticks;
    s.timeColour = lightText ? QColor(255, 255, 255, 0xB3) : QColor(0x8893A3);
    s.readColour = Jb::accentMine(d);
    p.save();
    // paintStamp wants a right edge, so the stamp's width is added to make it begin 10 after the
    // line.
    const double sx = tx + lw + dp(10) + stampWidth(s);
    paintStamp(p, s, sx, y2 + dp(17) / 2);
    p.restore();
    paintFocusRing(p, shape);
}

} // namespace mv
