/*
 * Turns a channel card in a chat message into a bubble with its wording, button and delivery mark.
 * The row builder registered at the end maps a message to the bubble's inputs; the constructor
 * derives the look from them once and builds the child widgets inside a body. The bubble's shape
 * is painted behind that body from its laid-out geometry, so paint, layout and hit test share one
 * rectangle. The body lets mouse events through, and the release handler then tells a tap on the
 * retry mark from a tap on the card.
 */
#include "pages/channels/channel_card_bubble.h"

#include "chat/row_kinds.h"
#include "core/lang.h"
#include "pages/channels/channel_labels.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mv {

// The order of the tests matters: for the button, joined wins over the channel's kind, and the
// kind over who sent it. An own private card that is not joined gets "私有频道邀请", "等待对方加入" and a
// muted button; the same card from someone else gets "邀请你加入私有频道", "加入频道" and the accent button.
ChannelCardLook channelCardLook(const ChannelCard &card, bool mine, bool joined)
{
    ChannelCardLook l;
    // A name of nothing but spaces counts as empty and gets the generic title.
    const QString name = card.name.trimmed();
    l.title = name.isEmpty() ? L(QStringLiteral("频道")) : name;
    l.kindLine = card.isPublic ? L(QStringLiteral("公开频道"))
                 : mine        ? L(QStringLiteral("私有频道邀请"))
                               : L(QStringLiteral("邀请你加入私有频道"));
    l.button = joined          ? L(QStringLiteral("已加入，点开查看"))
               : card.isPublic ? L(QStringLiteral("查看频道"))
               : mine          ? L(QStringLiteral("等待对方加入"))
                               : L(QStringLiteral("加入频道"));
    // Muted means nothing is left for the viewer to do: already in the channel, or waiting for the
    // other side to accept.
    l.muted = joined || (mine && !card.isPublic);
    return l;
}

// The local status outranks the ticks, so a message with status "failed" and checks 2 still gives
// "failed". With no such status, 0 checks gives an empty mark, 1 gives "sent", and 2 or 3 give
// "read".
QString channelCardMark(bool mine, const QString &status, int checks)
{
    if (!mine)
        return {};
    if (status == QLatin1String("failed"))
        return QStringLiteral("failed");
    if (status == QLatin1String("pending"))
        return QStringLiteral("pending");
    if (checks >= 2)
        return QStringLiteral("read");
    if (checks == 1)
        return QStringLiteral("sent");
    return {};
}

namespace {

constexpr double kMinWidth = 220;
constexpr double kMaxWidth = 280;

QColor metaColour() { return QColor(0x8893A3); }

// The colour is a function of the dark flag and not a fixed value, so the text can follow a theme
// change without being rebuilt.
JbText *line(const QString &text, double size, int weight, std::function<QColor(bool)> colour, int maxLines = 1)
{
    JbTextStyle s;
    s.size = size;
    s.weight = weight;
    s.colour = std::move(colour);
    s.maxLines = maxLines;
    auto *made = new JbText(text, s);
    // A single line keeps the default size policy; a text that may wrap must report its height for
    // the given width, or the layout could not give the second line its room.
    if (maxLines != 1) {
        // As tall as its wrapped lines.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        made->setSizePolicy(policy);
    }
    return made;
}

// The button: a rounded box with the centred text.
class CardButton : public MvView {
public:
    // On an own bubble a muted button's text takes the bubble's ink.
    CardButton(const QString &text, bool muted, const QWidget *ownBubble) : m_muted(muted)
    {
        JbTextStyle s;
        s.size = 14;
        s.weight = 600;
        s.alignment = Qt::AlignHCenter;
        // The bubble pointer is kept raw: the button sits inside that bubble as a descendant, so
        // it goes away with it.
        s.colour = [muted, ownBubble](bool d) {
            if (!muted)
                return QColor(Qt::white);
            return ownBubble ? mineInk(ownBubble).text : Jb::sub(d);
        };
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, dpi(7), 0, dpi(7));
        layout->addWidget(new JbText(text, s));
        // The button is a picture of a button; its clicks go through to the bubble, which holds
        // the one tap handler.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        // The muted fill is translucent so that the bubble's colour shows through: white at 51 of
        // 255 (20%) in the dark, black at 20 of 255 (about 8%) in the light.
        const QColor fill = !m_muted ? Jb::brand() : d ? QColor(255, 255, 255, 51) : QColor(0, 0, 0, 0x14);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), dp(8), dp(8));
        p.fillPath(path, fill);
    }

private:
    bool m_muted;
};

} // namespace

// The base class is initialised first, so it reads onTap before the inputs are moved into m_in.
// The look is computed from m_in, not from the moved parameter, which needs m_in to stay declared
// before m_look.
ChannelCardBubble::ChannelCardBubble(Inputs in, QWidget *parent)
    : MvPressable(in.onTap, parent), m_in(std::move(in)), m_look(channelCardLook(m_in.card, m_in.mine, m_in.joined))
{
    setObjectName(QStringLiteral("channelCardBubble"));
    setLabel(m_look.kindLine + QStringLiteral(" ") + m_look.title + QStringLiteral(" ") + m_look.button);
    // Own cards take the chat look's own colour and its ink, like every own bubble.
    if (m_in.mine)
        applyMineSkin(this);
    // Serves as both flag and source: null means another person's card with theme colours,
    // otherwise it is the widget whose ink the colour functions look up each time they run.
    const QWidget *own = m_in.mine ? this : nullptr;
    auto *outer = new QHBoxLayout(this);
    // The wide 56 margin is on the side away from the sender's edge, the 12 on the sender's own.
    outer->setContentsMargins(dpi(m_in.mine ? 56 : 12), dpi(2), dpi(m_in.mine ? 12 : 56), dpi(2));
    m_body = new QWidget;
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_body->setMinimumWidth(dpi(kMinWidth));
    m_body->setMaximumWidth(dpi(kMaxWidth));
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(dpi(12), dpi(10), dpi(12), dpi(8));
    col->setSpacing(0);
    const auto primary = [own](bool d) { return own ? mineInk(own).text : d ? QColor(Qt::white) : Jb::ink(d); };
    // The row builder leaves the sender empty for own messages, so the name line appears just on
    // others' cards that have a label.
    if (!m_in.sender.isEmpty()) {
        const QColor c = Jb::avatarColor(m_in.sender);
        col->addWidget(line(m_in.sender, 14, 600, [c](bool) { return c; }));
        col->addSpacing(dpi(4));
    }
    col->addWidget(line((m_in.card.isPublic ? QStringLiteral("📢 ") : QStringLiteral("🔒 ")) + m_look.kindLine, 13, 600,
                        [own](bool) { return own ? mineInk(own).accent : Jb::brand(); }));
    col->addSpacing(dpi(10));
    auto *row = new QHBoxLayout;
    row->setSpacing(dpi(10));
    row->addWidget(new JbAvatar(m_look.title, 22, m_in.card.face), 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(dpi(2));
    names->addWidget(line(m_look.title, 16, 600, primary));
    names->addWidget(line(channelKindLabel(m_in.card.isPublic) + QStringLiteral(" · ") + channelSubsLine(m_in.card.subs),
                          13, 400, [own](bool d) { return own ? mineInk(own).sub : Jb::sub(d); }));
    row->addLayout(names, 1);
    col->addLayout(row);
    if (!m_in.card.about.isEmpty()) {
        col->addSpacing(dpi(8));
        // The about text is cut at two lines, so a long one cannot stretch the chat row.
        col->addWidget(line(m_in.card.about, 14, 400, primary, 2));
    }
    col->addSpacing(dpi(10));
    m_button = new CardButton(m_look.button, m_look.muted, own);
    col->addWidget(m_button);
    col->addSpacing(dpi(6));
    // The meta row: the time, then the mark of an own message.
    QString meta = m_in.time;
    // "failed" adds no character here: its mark is painted, because it needs its own tap area.
    const QString mark = this->mark();
    if (mark == QLatin1String("pending"))
        meta += QStringLiteral(" 🕓");
    else if (mark == QLatin1String("sent"))
        meta += QStringLiteral(" ✓");
    else if (mark == QLatin1String("read"))
        meta += QStringLiteral(" ✓✓");
    auto *metaRow = new QHBoxLayout;
    metaRow->addStretch();
    metaRow->addWidget(line(meta, 11, 400, [own](bool) { return own ? mineInk(own).sub : metaColour(); }));
    // The painted mark is 16 wide and ends at the body's right padding of 12, so 20 keeps the time
    // clear of it with 4 to spare.
    if (mark == QLatin1String("failed"))
        metaRow->addSpacing(dpi(20)); // room for the retry mark, painted
    col->addLayout(metaRow);
    // The stretch takes the spare width on one side: before the body for own cards, after it for
    // others'.
    if (m_in.mine)
        outer->addStretch();
    outer->addWidget(m_body);
    if (!m_in.mine)
        outer->addStretch();
}

// The body is a direct child, so its geometry is already in this widget's coordinates.
QRectF ChannelCardBubble::bubbleRect() const { return m_body ? QRectF(m_body->geometry()) : QRectF(); }

// The insets repeat the body's right and bottom margins (12 and 8); change them together. At scale
// 1, a body ending at 300 by 100 puts the 16 by 16 mark at 272, 76.
QRectF ChannelCardBubble::retryRect() const
{
    const QRectF b = bubbleRect();
    return QRectF(b.right() - dp(12) - dp(16), b.bottom() - dp(8) - dp(16), dp(16), dp(16));
}

// Checks the mark again because it can be called without a mouse event. The handler may be missing
// even on a failed message, and then nothing happens.
void ChannelCardBubble::tapRetry()
{
    if (mark() == QLatin1String("failed") && m_in.onRetry)
        m_in.onRetry();
}

// The retry test comes first and returns, so the base class, which holds onTap, does not get that
// release. The area is 4 pixels larger on each side than the drawn circle.
void ChannelCardBubble::mouseReleaseEvent(QMouseEvent *event)
{
    if (mark() == QLatin1String("failed") && retryRect().adjusted(-4, -4, 4, 4).contains(event->position())) {
        tapRetry();
        return;
    }
    MvPressable::mouseReleaseEvent(event);
}

void ChannelCardBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    QPainterPath path;
    const double big = dp(18);
    const double small = dp(6);
    const QRectF b = bubbleRect();
    // The corner on the sender's side at the bottom is the small one.
    path.moveTo(b.left() + big, b.top());
    // Angles run counter-clockwise from three o'clock, so each -90 sweep turns a corner clockwise;
    // arcTo draws the straight edge up to the arc itself.
    path.arcTo(QRectF(b.right() - 2 * big, b.top(), 2 * big, 2 * big), 90, -90);
    const double br = m_in.mine ? small : big;
    const double bl = m_in.mine ? big : small;
    path.arcTo(QRectF(b.right() - 2 * br, b.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.arcTo(QRectF(b.left(), b.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.arcTo(QRectF(b.left(), b.top(), 2 * big, 2 * big), 180, -90);
    path.closeSubpath();
    p.fillPath(path, m_in.mine ? mineFill(this) : Jb::theirs(d));
    // The wash reuses the bubble's path, so hover and keyboard focus follow the rounded shape.
    if (isHovered() || hasKeyboardFocus())
        p.fillPath(path, Jb::hoverWash(d));
    if (mark() == QLatin1String("failed")) {
        const QRectF r = retryRect();
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::danger());
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, dp(1.8), Qt::SolidLine, Qt::RoundCap));
        // An exclamation mark: in the 16 high circle the stroke runs from 4 to 9 and the dot sits
        // at 12.
        p.drawLine(QPointF(r.center().x(), r.top() + dp(4)), QPointF(r.center().x(), r.center().y() + dp(1)));
        p.drawPoint(QPointF(r.center().x(), r.bottom() - dp(4)));
    }
}

void registerChannelCardBubble()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The flag is set before this call and never cleared, so later calls do not register a second
    // builder.
    setRowContentBuilder(RowKind::ChannelCard, [](const RowContext &c) -> QWidget * {
        const TextMessage &m = *c.message;
        const std::optional<ChannelCard> card = ChannelCard::from(m.card());
        if (!card)
            return nullptr; // another card's row, or the plain text of an unreadable one
        const MessageListInputs *in = c.inputs;
        ChannelCardBubble::Inputs b;
        b.card = *card;
        b.mine = c.mine;
        b.time = c.time;
        b.sender = c.mine ? QString() : c.senderLabel;
        // Without an inChannel callback the viewer counts as not joined.
        b.joined = in->inChannel && in->inChannel(card->channelID);
        b.checks = c.ticks;
        b.status = m.localStatus();
        // Both callbacks copy the handler and the message, so they do not depend on the row
        // context after the builder returns.
        if (b.status == QLatin1String("failed") && in->onRetry)
            b.onRetry = [f = in->onRetry, m] { f(m); };
        if (!c.selecting && in->onOpenChannelCard)
            b.onTap = [f = in->onOpenChannelCard, m] { f(m); };
        return new ChannelCardBubble(std::move(b));
    });
}

} // namespace mv
