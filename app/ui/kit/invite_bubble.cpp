/*
 * Shows a group invitation as one pressable chat bubble whose wording is settled once, at
 * construction. inviteTexts() turns the group, the side it is seen from and the optional card into
 * finished strings, an icon choice and a muted flag; the constructor keeps them and builds the
 * screen-reader name from the same strings. After that resizeEvent() places the avatar child and
 * paintEvent() draws the rest. Both start from boxRect() and the same height constants, so a
 * change to the vertical layout has to reach both.
 */
#include "ui/kit/invite_bubble.h"

#include "core/lang.h"
#include "ui/kit/bubble_box.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"

#include <QPainter>

namespace mv {

// A card whose code and ticket are both empty is treated like no card: its isPublic flag is
// ignored and no icon is set. For the button, joined is tested before public and public before
// mine, so a member sees the joined text even on a private invitation of their own.
InviteTexts inviteTexts(const QString &groupName, int64_t members, bool mine, bool joined,
                        const std::optional<InviteCard> &card)
{
    InviteTexts t;
    t.name = groupName.isEmpty() ? L("群聊") : groupName;
    const bool plain = !card || (card->code.isEmpty() && card->ticket.isEmpty());
    const bool pub = !plain && card->isPublic;
    const QString count = QString::number(members);
    if (plain) {
        t.heading = mine ? L("进群邀请") : L("邀请你加入群聊");
        // Without a usable card a count below 1 is left out and only the group word remains; the
        // card branch prints the number even when it is 0.
        t.subline = members < 1 ? L("群聊") : L("%s 位成员", count);
    } else {
        t.heading = pub ? L("公开群") : (mine ? L("私有群邀请") : L("邀请你加入私有群"));
        t.icon = pub ? InviteTexts::Icon::Group : InviteTexts::Icon::Lock;
        t.subline = (pub ? L("公开群") : L("私有群")) + QStringLiteral(" · ") + L("%s 位成员", count);
    }
    if (joined)
        t.button = L("已加入，点开查看");
    else if (pub)
        t.button = L("加入群聊");
    else if (mine)
        t.button = plain ? L("等待对方确认") : L("等待对方加入");
    else
        t.button = L("加入");
    // Greys the button where there is nothing to join: already a member, or the sender's own plain
    // or private invitation. The sender of a public one who has not joined keeps the blue button.
    t.muted = joined || (mine && !pub);
    return t;
}

GroupInviteBubble::GroupInviteBubble(QString groupName, QString faceURL, int64_t members, bool mine, QString time,
                                     bool joined, std::optional<InviteCard> card, std::function<void()> onTap,
                                     QWidget *parent)
    : JbFocusPressable(QString(), std::move(onTap), parent), m_texts(inviteTexts(groupName, members, mine, joined, card)),
      m_mine(mine), m_time(std::move(time))
{
    setAccessibleName(m_texts.heading + QLatin1Char(' ') + m_texts.name + QLatin1Char(' ') + m_texts.button);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_avatar = new JbAvatar(m_texts.name, 22, faceURL);
    m_avatar->setParent(this);
    // The child would otherwise receive the press itself, and a tap on the avatar would not count
    // as a tap on the bubble.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (mine)
        applyMineSkin(this);
}

namespace {
constexpr double kHeadH = 18, kRowH = 44, kButtonH = 7 + 20 + 7, kTimeH = 14;
// At scale 1 the sum is 10 + 18 + 10 + 44 + 10 + 34 + 6 + 14 + 8 = 154. paintEvent() moves y
// through the same steps.
double boxHeight() { return 10 + kHeadH + 10 + kRowH + 10 + kButtonH + 6 + kTimeH + 8; }
} // namespace

QRect GroupInviteBubble::boxRect() const
{
    // As wide as the row allows, 220 to 280.
    return sideBubbleRect(width(), m_mine, dpi(280), dpi(boxHeight()));
}

QSize GroupInviteBubble::sizeHint() const { return QSize(dpi(280 + 68), dpi(boxHeight() + 4)); }

void GroupInviteBubble::resizeEvent(QResizeEvent *)
{
    const QRect b = boxRect();
    // 10 + 18 + 10 = 38 is where y stands in paintEvent() once the heading is done; 44 is twice
    // the radius given to the avatar.
    m_avatar->setGeometry(b.left() + dpi(12), b.top() + dpi(10 + kHeadH + 10), dpi(44), dpi(44));
}

void GroupInviteBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    const QRectF box = boxRect();
    const QPainterPath shape = paintBubbleFill(p, this, box, m_mine);
    const bool lightText = m_mine && d;
    const QColor blue = m_mine ? Jb::accentMine(d) : QColor(0x1A7FFB);
    const double x = box.left() + dp(12), w = box.width() - dp(24);
    double y = box.top() + dp(10);
    double hx = x;
    if (m_texts.icon != InviteTexts::Icon::None) {
        paintJbIcon(p, m_texts.icon == InviteTexts::Icon::Group ? JbIcon::People : JbIcon::Lock,
                    QRectF(x, y + dp(1), dp(16), dp(16)), blue);
        // 16 for the icon and 5 of gap. The heading's width is reckoned from hx, so its right edge
        // stays put.
        hx += dp(21);
    }
    p.setPen(blue);
    p.setFont(uiFont(13, 600));
    p.drawText(QRectF(hx, y, x + w - hx, dp(kHeadH)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(uiFont(13, 600)).elidedText(m_texts.heading, Qt::ElideRight, x + w - hx));
    y += dp(kHeadH + 10);
    const double nx = x + dp(44 + 10), nw = x + w - nx;
    p.setPen(d || lightText ? QColor(Qt::white) : Jb::ink(d));
    p.setFont(uiFont(16, 600));
    p.drawText(QRectF(nx, y + dp(2), nw, dp(21)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(uiFont(16, 600)).elidedText(m_texts.name, Qt::ElideRight, nw));
    p.setPen(lightText ? QColor(255, 255, 255, 0xC0) : Jb::sub(d));
    p.setFont(uiFont(13));
    p.drawText(QRectF(nx, y + dp(25), nw, dp(17)), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(uiFont(13)).elidedText(m_texts.subline, Qt::ElideRight, nw));
    y += dp(kRowH + 10);
    const QRectF button(x, y, w, dp(kButtonH));
    QColor face = m_texts.muted ? (d ? QColor(255, 255, 255, 0x33) : QColor(0, 0, 0, 0x14)) : QColor(0x1A7FFB);
    if (m_texts.muted && lightText && !d)
        face = QColor(255, 255, 255, 0x33);
    if (isPressed() && isActive())
        face = face.darker(112);
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(button, dp(8), dp(8));
    p.setPen(m_texts.muted ? (lightText ? QColor(255, 255, 255, 0xD0) : Jb::sub(d)) : QColor(Qt::white));
    p.setFont(uiFont(14, 600));
    p.drawText(button, Qt::AlignCenter, m_texts.button);
    y += dp(kButtonH + 6);
    p.setPen(m_mine && (d || lightText) ? QColor(255, 255, 255, 0xB3) : QColor(0x8893A3));
    p.setFont(uiFont(11));
    p.drawText(QRectF(x, y, w, dp(kTimeH)), Qt::AlignRight | Qt::AlignVCenter, m_time);
    paintFocusRing(p, shape);
}

} // namespace mv
