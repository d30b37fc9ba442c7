/*
 * Draws one chat row of the list and handles its swipe. set() takes the row's data, starts loading
 * the two faces and schedules a repaint; paintEvent then draws the action strip and, shifted left
 * by m_offset, the card with its texts and marks. Mouse moves change m_offset through dragBy(),
 * and release() picks the resting place that glide() animates to with a spring. m_offset,
 * m_actionWidth and the velocities are in unscaled units, so they pass through dp() when drawn.
 * The rows share one slot holding the open row, which lets claim() shut the previous one.
 */
#include "home/home_chat_row.h"

#include "core/clock.h"
#include "core/lang.h"
#include "home/home_nav.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_tile.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/net_image.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QHash>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace mv {

namespace {

// The open row shared by the ChatRows. A function-local static makes it on first use, and the
// QPointer turns null by itself when the row is destroyed.
QPointer<ChatRow> &openSlot()
{
    static QPointer<ChatRow> open;
    return open;
}

// Unscaled width of one action button. swipeActionWidth() holds the same measure as totals, 3 x 76
// = 228 and 2 x 76 = 152, so a change here has to be made there too.
constexpr double kButton = 76;

// A negative width, possible when marks and icons use up a narrow row, counts as 0.
QString elided(const QString &text, const QFont &font, double width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

// rightCentre is the middle of the pill's right edge, so the pill grows to the left. The width is
// at least the height, which makes a short number a circle. paintEvent repeats this width formula
// to move past the pill, so both must stay equal.
void drawPill(QPainter &p, const QPointF &rightCentre, const LineText &text, const QColor &fill, const QColor &ink)
{
    const double h = dp(19);
    const double w = std::max(h, text.width() + dp(12));
    const QRectF box(rightCentre.x() - w, rightCentre.y() - h / 2, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, h / 2, h / 2);
    p.setPen(ink);
    text.draw(p, box, Qt::AlignCenter);
}

} // namespace

// How far the row slides, unscaled: two buttons for a special row and three otherwise, but at most
// 78% of the row. A plain row 320 wide gets min(228, 249.6) = 228; one 280 wide gets 218.4.
double swipeActionWidth(bool special, double rowWidth)
{
    return std::min(special ? 152.0 : 228.0, 0.78 * rowWidth);
}

// A leftward flick above 700 units per second opens at any offset. Otherwise the row must be
// uncovered by more than 42% (95.76 of 228) and not be moving right at 280 or faster; such a
// rightward flick closes even a fully open row.
bool swipeOpens(double velocityLeft, double offset, double actionWidth)
{
    return velocityLeft > 700 || (velocityLeft > -280 && offset > 0.42 * actionWidth);
}

// Position after t seconds, velocity in units per second. The damping of 21 lies just below the
// critical 2·sqrt(280 · 0.42) ≈ 21.7, so the spring settles fast with hardly any overshoot.
double springAt(double from, double to, double velocity, double t)
{
    // Integrated in 1-ms steps: m x'' = −k (x − to) − c x'.
    constexpr double m = 0.42, k = 280, c = 21;
    double x = from, v = velocity;
    const int steps = int(t * 1000);
    for (int i = 0; i < steps; ++i) {
        const double a = (-k * (x - to) - c * v) / m;
        // The speed is updated before the position, which keeps the stepping stable. From 0 to 228
        // at rest, the first step gives a = 152000, v = 152 and x = 0.152.
        v += a * 0.001;
        x += v * 0.001;
    }
    return x;
}

ChatRow::ChatRow(QWidget *parent) : MvPressable({}, parent)
{
    // Hover makes Qt repaint the row when the pointer enters or leaves, as paintEvent draws a
    // hover wash. The fixed vertical policy below takes the height from sizeHint().
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ChatRow::~ChatRow()
{
    // The QPointer clears itself only later, in the base class destructors. Emptying the slot here
    // keeps openRow() from handing out a half-destroyed row.
    if (openSlot() == this)
        openSlot() = nullptr;
}

ChatRow *ChatRow::openRow() { return openSlot(); }

double ChatRow::rowHeight(bool compact) { return compact ? 60 : 72; }

// An inset row is 4 taller because cardRect() takes 2 off the top and the bottom: 76 - 4 leaves
// the usual card height of 72.
QSize ChatRow::sizeHint() const { return QSize(dpi(320), dpi(rowHeight(m_compact) + (m_inset ? 4 : 0))); }

void ChatRow::set(const RowTileInfo &info, bool inset, bool compact)
{
    // Setting equal data costs no repaint, font work or image request, so callers may set rows
    // freely.
    if (info == m_info && inset == m_inset && compact == m_compact)
        return;
    // Compared before the members are overwritten; only these two flags change the height that
    // sizeHint() reports.
    const bool resize = inset != m_inset || compact != m_compact;
    m_info = info;
    m_inset = inset;
    m_compact = compact;
    // A chat-list row paints the list's colour around its card itself: a changed row
    // repaints only itself, not the list and the frame under it. A compact row lies on
    // a card of its own page and leaves what is under it showing.
    setAttribute(Qt::WA_OpaquePaintEvent, !compact);
    setLabel(info.title);
    // Must come after m_info is assigned: it reads the new addresses from there, and its callbacks
    // compare against them.
    loadFaces();
    m_actionWidth = swipeActionWidth(info.special, width() / std::max(0.01, dp(1)));
    if (resize)
        updateGeometry();
    update();
}

void ChatRow::loadFaces()
{
    // Loads one face into its image. The last requested address is kept in "of", so a row updated
    // with the same address keeps its picture. The field pointer tells the callback which address
    // of m_info to check when the picture arrives.
    const auto load = [this](const QString &url, QImage &image, QString &of, int size, QString RowTileInfo::*field) {
        if (url == of)
            return;
        of = url;
        // The old picture is dropped before the request, so a new chat's row does not show the
        // previous face while loading, and a picture delivered at once is not wiped afterwards.
        image = QImage();
        if (url.isEmpty())
            return;
        const QPointer<ChatRow> self(this);
        // The captured image reference points at a member of the row, so it may be touched only
        // after self has been checked.
        loadNetImage(url, size, this, [self, url, field, &image](const QImage &picture) {
            // Only the picture of the address the row still shows.
            if (!self || self->m_info.*field != url)
                return;
            image = picture;
            self->update();
        });
    };
    // Requested in device pixels, rounded up: 50 units at scale 1 on a display with ratio 1.5 ask
    // for 75 pixels.
    const int faceSize = int(std::ceil(dp(50) * devicePixelRatioF()));
    load(m_info.face, m_face, m_faceOf, faceSize, &RowTileInfo::face);
    load(m_info.senderFace, m_senderFace, m_senderFaceOf, int(std::ceil(dp(16) * devicePixelRatioF())),
         &RowTileInfo::senderFace);
}

// Fonts are kept between paints and made again when the scale, the compact form or the application
// font changes. A new input to the fonts below has to join this comparison.
const ChatRow::Fonts &ChatRow::fonts()
{
    const double scale = dp(1);
    const QFont base = QApplication::font();
    if (!m_fonts.made || m_fonts.scale != scale || m_fonts.compact != m_compact || m_fonts.base != base) {
        m_fonts.made = true;
        m_fonts.scale = scale;
        m_fonts.compact = m_compact;
        m_fonts.base = base;
        m_fonts.time = uiFont(12);
        m_fonts.title = uiFont(m_compact ? 15 : 15.5, 600);
        m_fonts.line = uiFont(13.5);
        m_fonts.pill = uiFont(11.5, 700);
    }
    return m_fonts;
}

// Lays a text out again only when something that shapes it has changed, since paintEvent runs on
// every step of a swipe. Each text needs its own slot: sharing one would redo the layout on each
// paint and change the line behind a reference already returned.
const LineText &ChatRow::fit(Fitted &slot, const QString &text, const QFont &font, double room) const
{
    // A painter on the row lays text out in the application's direction.
    const Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
    if (slot.made && slot.room == room && slot.direction == direction && slot.text == text && slot.font == font)
        return slot.line;
    slot.made = true;
    slot.direction = direction;
    slot.text = text;
    slot.font = font;
    slot.room = room;
    slot.line = fittedLine(text, font, room, this);
    return slot.line;
}

QRectF ChatRow::cardRect() const
{
    QRectF r = rect();
    if (m_inset)
        r = r.adjusted(dp(8), dp(2), -dp(8), -dp(2));
    return r;
}

void ChatRow::resizeEvent(QResizeEvent *event)
{
    MvPressable::resizeEvent(event);
    // The width is divided by the scale because swipeActionWidth() works in unscaled units. The
    // offset is then cut to the new limit, so a narrowed open row does not stand beyond its strip.
    m_actionWidth = swipeActionWidth(m_info.special, width() / std::max(0.01, dp(1)));
    m_offset = std::min(m_offset, m_actionWidth);
}

void ChatRow::envChanged(int)
{
    // The initials' font follows the language and the scale: the faces are drawn again.
    m_faceDrawn.clear();
    m_senderFaceDrawn.clear();
    update();
}

// Names the action under a point, or gives an empty string when the row is not slid or the point
// is off the buttons. The order must match the buttons in paintEvent. With scale 1 and the card's
// right edge at 400, the three buttons start at 172, and x = 250 gives 78 / 76, index 1, "mute".
QString ChatRow::actionAt(const QPointF &at) const
{
    if (m_offset <= 0)
        return {};
    const QRectF card = cardRect();
    const double right = card.right();
    QStringList actions;
    if (!m_info.special)
        actions << QStringLiteral("delete");
    actions << QStringLiteral("mute") << QStringLiteral("hide");
    const double left = right - dp(kButton) * actions.size();
    if (at.x() < left || at.x() > right)
        return {};
    // The clamp matters at the right edge itself, where the division gives the number of actions,
    // one past the last index.
    const int i = std::clamp(int((at.x() - left) / dp(kButton)), 0, int(actions.size()) - 1);
    return actions.at(i);
}

void ChatRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    const QRectF card = cardRect();
    const double radius = m_inset ? dp(12) : 0;
    // Background.
    QColor bg = m_compact ? QColor(Qt::transparent) : (m_inset ? Jb::card(d) : Jb::surface(d));
    // A pinned row is tinted with 6% of the accent colour. The selection below replaces the colour
    // outright, so it wins over the tint.
    if (m_info.pinned && !m_compact)
        bg = QColor::fromRgbF(bg.redF() * 0.94 + Jb::accent(d).redF() * 0.06,
                              bg.greenF() * 0.94 + Jb::accent(d).greenF() * 0.06,
                              bg.blueF() * 0.94 + Jb::accent(d).blueF() * 0.06);
    if (m_info.selected)
        bg = Jb::pick(d);
    // What the chat list shows under the row (the row is drawn opaque, see set()); filled
    // before smoothing is turned on, which would send the whole area through the
    // antialiased rasterizer. A square card in place with an opaque colour covers it all.
    if (!m_compact && (m_inset || m_offset > 0 || bg.alpha() < 255))
        p.fillRect(rect(), Jb::surface(d));
    p.setRenderHint(QPainter::Antialiasing);
    // Everything of the row is drawn inside its rounded card; only a swipe moves it past
    // the card's edge, over the action strip. Without one no clip is set: a clip path
    // makes every fill and glyph of the row a masked blend.
    if (m_offset > 0) {
        QPainterPath clip;
        clip.addRoundedRect(card, radius, radius);
        p.setClipPath(clip);
    }

    // The action strip behind the row.
    if (m_offset > 0) {
        struct Btn {
            QColor colour;
            QString label;
            JbIcon icon;
        };
        // Left to right in the order actionAt() counts them: delete, mute, hide. Adding or moving
        // a button means changing both lists and the widths in swipeActionWidth().
        QList<Btn> buttons;
        if (!m_info.special)
            buttons.append({Jb::danger(), L(m_info.isGroup ? QStringLiteral("退出") : QStringLiteral("删除")), JbIcon::Trash});
        buttons.append({QColor(0x8A94A6), m_info.muted ? L(QStringLiteral("打开通知")) : L(QStringLiteral("免打扰")),
                        m_info.muted ? JbIcon::BellOff : JbIcon::Bell});
        buttons.append({Jb::accent(d), L(QStringLiteral("移除")), JbIcon::Eye});
        double x = card.right() - dp(kButton) * buttons.size();
        const QFont font = uiFont(12, 600);
        for (const Btn &b : buttons) {
            const QRectF box(x, card.top(), dp(kButton), card.height());
            p.fillRect(box, b.colour);
            paintJbIcon(p, b.icon, QRectF(box.center().x() - dp(11), box.center().y() - dp(18), dp(22), dp(22)),
                        Qt::white);
            p.setPen(Qt::white);
            p.setFont(font);
            p.drawText(QRectF(box.left(), box.center().y() + dp(6), box.width(), dp(18)), Qt::AlignHCenter, b.label);
            x += dp(kButton);
        }
    }

    // From here on everything moves with the swipe. The strip was drawn and the clip set before
    // the shift, so both stay in place while the card slides over them.
    p.translate(-dp(m_offset), 0);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(card, radius, radius);
    if (isHovered() && !m_info.selected) {
        p.setBrush(Jb::hoverWash(d));
        p.drawRoundedRect(card, radius, radius);
    }
    if (hasKeyboardFocus()) {
        p.setPen(QPen(Jb::accent(d), dp(1.5)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(dp(1), dp(1), -dp(1), -dp(1)), radius, radius);
    }

    const double pad = dp(m_inset ? 12 : 16);
    const double avatarR = dp(m_compact ? 20 : 25);
    const QRectF avatar(card.left() + pad, card.center().y() - avatarR, avatarR * 2, avatarR * 2);
    if (m_info.icon == 0) {
        std::optional<QColor> tone;
        // A tone outside 0 to 6 leaves the colour unset, and the avatar painter gets no tone.
        if (m_info.tone >= 0 && m_info.tone <= 6)
            tone = Jb::avatarColors().at(m_info.tone);
        // Key of the kept avatar drawing. It covers the title, picture, tone and dark mode the
        // lambda uses; anything more the lambda draws from must be added, or an outdated face
        // would stay.
        const uint64_t look = qHashMulti(0, m_info.title, m_face.cacheKey(), m_info.tone, d);
        m_faceDrawn.draw(p, this, avatar.toAlignedRect(), look, [&](QPainter &q) {
            JbAvatar::paint(q, avatar, m_info.title, m_face, tone, false, d, !m_face.isNull());
        });
    } else {
        JbTile::paint(p, avatar, m_info.icon == 1 ? JbGlyph(JbIcon::Megaphone) : JbGlyph(JbIcon::Bookmark),
                      m_info.icon == 1 ? JbTone::orange() : JbTone::blue());
    }
    if (m_info.autoDeleteDays > 0) {
        // Reaches 4 units past the avatar's right and bottom edges. The outline in the surface
        // colour sets the badge apart from the picture.
        const QRectF badge(avatar.right() - dp(14), avatar.bottom() - dp(14), dp(18), dp(18));
        p.setPen(QPen(Jb::surface(d), dp(2)));
        p.setBrush(Jb::accent(d));
        p.drawEllipse(badge);
        paintJbIcon(p, JbIcon::Timer, badge.adjusted(dp(3), dp(3), -dp(3), -dp(3)), Qt::white);
    }

    // A muted chat is quiet, with a grey counter and time, unless it has a mention, which brings
    // the accent colour back.
    const bool loud = !(m_info.muted && !m_info.mentioned);
    const double textLeft = avatar.right() + dp(12);
    const double right = card.right() - pad;
    // Centre heights of the two text lines. A 72-high card has them at 25 and 47, a compact
    // 60-high one at 20 and 40.
    const double line1 = card.top() + card.height() / 2 - dp(m_compact ? 10 : 11);
    const double line2 = card.top() + card.height() / 2 + dp(m_compact ? 10 : 11);
    const QColor sub = m_info.selected ? Jb::ink(d) : Jb::sub(d);

    // Trailing: time and counters.
    const Fonts &font = fonts();
    const LineText &time = fit(m_timeFit, m_info.time, font.time, -1);
    const double timeW = time.width();
    p.setPen(m_info.unread >= 1 && loud ? Jb::accent(d) : Jb::sub(d));
    time.draw(p, QRectF(right - timeW, line1 - dp(9), timeW, dp(18)), Qt::AlignRight | Qt::AlignVCenter);
    // trail is the left end of what the second line has taken so far. Counter, mention, pin and
    // bell are placed from right to left, each moving it on by its width and a gap. A one-digit
    // counter and a pin usually take 19 + 4 + 20 = 43.
    double trail = right;
    if (m_info.unread > 0) {
        const LineText &n = fit(m_pillFit, QString::number(m_info.unread), font.pill, -1);
        const double w = std::max(dp(19), n.width() + dp(12));
        drawPill(p, QPointF(trail, line2), n, loud ? Jb::accent(d) : Jb::faint(d), Qt::white);
        trail -= w + dp(4);
    }
    if (m_info.mentioned) {
        const QRectF at(trail - dp(19), line2 - dp(9.5), dp(19), dp(19));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::accent(d));
        p.drawEllipse(at);
        p.setPen(Qt::white);
        p.setFont(uiFont(12, 700));
        p.drawText(at, Qt::AlignCenter, QStringLiteral("@"));
        trail -= dp(23);
    }
    if (m_info.pinned) {
        paintJbIcon(p, JbIcon::Pin, QRectF(trail - dp(16), line2 - dp(8), dp(16), dp(16)), Jb::faint(d));
        trail -= dp(20);
    }
    if (m_info.muted) {
        paintJbIcon(p, JbIcon::BellOff, QRectF(trail - dp(16), line2 - dp(8), dp(16), dp(16)), Jb::faint(d));
        trail -= dp(20);
    }

    // First line.
    double x = textLeft;
    if (m_info.channel) {
        paintJbIcon(p, JbIcon::Megaphone, QRectF(x, line1 - dp(8), dp(16), dp(16)), Jb::sub(d));
        x += dp(20);
    }
    // The title gets what the time, a gap of 10, the channel icon and the star leave over. The
    // star's 20 are set aside beforehand because it is drawn right after the title's end.
    const double titleRoom = right - timeW - dp(10) - x - (m_info.starred ? dp(20) : 0);
    const LineText &title = fit(m_titleFit, m_info.title, font.title, titleRoom);
    p.setPen(isDeletedName(m_info.title) ? Jb::deletedGrey() : Jb::ink(d));
    const double titleW = title.width();
    title.draw(p, QRectF(x, line1 - dp(11), titleW + dp(2), dp(22)), Qt::AlignLeft | Qt::AlignVCenter);
    if (m_info.starred)
        paintJbIcon(p, JbIcon::Star, QRectF(x + titleW + dp(4), line1 - dp(7), dp(14), dp(14)), Jb::accent(d));

    // Second line.
    x = textLeft;
    const double limit = trail - dp(8);
    // 0 draws no mark and leaves the text at the left edge. -1 is an open ring, -2 a red disc with
    // "!", 2 or more a double check, and the rest a single check.
    if (m_info.checks != 0) {
        const QRectF tick(x, line2 - dp(8), dp(16), dp(16));
        if (m_info.checks == -1) {
            p.setPen(QPen(Jb::sub(d), dp(1.6)));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree: the arc starts at the top and runs
            // three quarters of a circle.
            p.drawArc(tick.adjusted(dp(2), dp(2), -dp(2), -dp(2)), 90 * 16, 270 * 16);
        } else if (m_info.checks == -2) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::danger());
            p.drawEllipse(tick.adjusted(dp(1), dp(1), -dp(1), -dp(1)));
            p.setPen(Qt::white);
            p.setFont(uiFont(11, 800));
            p.drawText(tick, Qt::AlignCenter, QStringLiteral("!"));
        } else {
            paintJbIcon(p, m_info.checks >= 2 ? JbIcon::DoubleCheck : JbIcon::Check, tick,
                        m_info.checks >= 2 ? Jb::accent(d) : Jb::sub(d));
        }
        x += dp(20);
    }
    if (!m_info.senderName.isEmpty()) {
        const QRectF face(x, line2 - dp(8), dp(16), dp(16));
        const uint64_t look = qHashMulti(0, m_info.senderName, m_senderFace.cacheKey(), d);
        m_senderFaceDrawn.draw(p, this, face.toAlignedRect(), look, [&](QPainter &q) {
            JbAvatar::paint(q, face, m_info.senderName, m_senderFace, std::nullopt, false, d, !m_senderFace.isNull());
        });
        x += dp(20);
    }
    const QFont &lineFont = font.line;
    // The mention and the "!" mark may have left their own font on the painter. The preview is
    // drawn from its laid-out line, so just the two drawText branches need the font set.
    if (!m_info.typingNames.isEmpty() || !m_info.draft.trimmed().isEmpty())
        p.setFont(lineFont);
    // One text fills the second line: typing comes before a draft, and a draft before the preview.
    // A draft of nothing but spaces counts as none.
    if (!m_info.typingNames.isEmpty()) {
        const QString typing = m_info.typingNames.size() == 1
            ? L(QStringLiteral("%s 正在输入…"), m_info.typingNames.first())
            : L(QStringLiteral("%s 人正在输入…"), QString::number(m_info.typingNames.size()));
        p.setPen(Jb::accent(d));
        p.drawText(QRectF(x, line2 - dp(10), limit - x, dp(20)), Qt::AlignLeft | Qt::AlignVCenter,
                   elided(typing, lineFont, limit - x));
    } else if (!m_info.draft.trimmed().isEmpty()) {
        const QString label = L(QStringLiteral("草稿："));
        const double w = QFontMetricsF(lineFont).horizontalAdvance(label);
        p.setPen(Jb::danger());
        p.drawText(QRectF(x, line2 - dp(10), w + dp(1), dp(20)), Qt::AlignLeft | Qt::AlignVCenter, label);
        QString draft = m_info.draft.trimmed();
        // Line breaks become spaces so that the draft stays on one line. Only the draft is
        // shortened to the room left; the label in front keeps its full width.
        draft.replace(QLatin1Char('\n'), QLatin1Char(' '));
        p.setPen(sub);
        p.drawText(QRectF(x + w, line2 - dp(10), limit - x - w, dp(20)), Qt::AlignLeft | Qt::AlignVCenter,
                   elided(draft, lineFont, limit - x - w));
    } else {
        p.setPen(sub);
        fit(m_lineFit, m_info.preview, lineFont, limit - x)
            .draw(p, QRectF(x, line2 - dp(10), limit - x, dp(20)), Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// ---- Swipe --------------------------------------------------------------------------------

void ChatRow::claim()
{
    if (openSlot() && openSlot() != this)
        openSlot()->shut();
    openSlot() = this;
    if (!m_open) {
        m_open = true;
        update();
    }
}

// Leaves the shared slot alone; claim() puts the new row there right after. The negative speed
// pushes the row to the right, shut.
void ChatRow::shut()
{
    m_open = false;
    update();
    glide(0, -1800);
}

// dx is unscaled and positive to the right, so moving left uncovers more: from offset 100, dx =
// -20 gives 120.
void ChatRow::dragBy(double dx)
{
    claim();
    // Makes a running glide outdated, so its next step does not pull the row away from the
    // pointer.
    ++m_glideSerial;
    m_offset = std::clamp(m_offset - dx, 0.0, m_actionWidth);
    update();
}

void ChatRow::release(double velocityLeft)
{
    const bool opens = swipeOpens(velocityLeft, m_offset, m_actionWidth);
    if (opens) {
        claim();
    } else if (openSlot() == this) {
        openSlot() = nullptr;
        m_open = false;
    }
    // The finger's speed carries over into the spring, limited so that a very fast flick cannot
    // throw the row about.
    glide(opens ? m_actionWidth : 0, std::clamp(velocityLeft, -2800.0, 2800.0));
}

// Shuts the row first and runs the action when the glide ends. If the row is dragged or glides
// anew before that, or is hidden or destroyed, the action does not run.
void ChatRow::closeThen(const QString &action)
{
    if (openSlot() == this)
        openSlot() = nullptr;
    m_open = false;
    update();
    const QPointer<ChatRow> self = this;
    glide(0, -1400, [self, action] {
        if (self && self->isVisible() && self->onAction)
            self->onAction(action);
    });
}

// Moves the row to the target, clamped to the strip's width. A newer glide or a drag raises the
// serial, and the older one then stops without calling done.
void ChatRow::glide(double target, double velocity, std::function<void()> done)
{
    const int serial = ++m_glideSerial;
    const double from = m_offset;
    const double to = std::clamp(target, 0.0, m_actionWidth);
    // Velocity is given to the left (opening direction), which raises the offset.
    const double v0 = velocity;
    // With motion off or less than half a unit to go, the row jumps there and done runs before
    // glide() returns.
    if (!motionEnabled() || std::abs(from - to) < 0.5) {
        m_offset = to;
        update();
        if (done)
            done();
        return;
    }
    const QPointer<ChatRow> self = this;
    animate(
        this, 600, QEasingCurve::Linear,
        [self, serial, from, to, v0](double t) {
            if (!self || self->m_glideSerial != serial)
                return;
            // The linear animation's t runs from 0 to 1 over 600 ms, so t * 0.6 is the time in
            // seconds. The clamp hides any overshoot past either end.
            const double x = std::clamp(springAt(from, to, v0, t * 0.6), 0.0, self->m_actionWidth);
            if (x != self->m_offset) {
                self->m_offset = x;
                self->update();
            }
        },
        [self, serial, to, done] {
            if (!self || self->m_glideSerial != serial)
                return;
            self->m_offset = to;
            self->update();
            // Called last, with nothing of the row used after it, since the action behind it may
            // change the list.
            if (done)
                done();
        });
}

void ChatRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position();
        m_lastX = event->position().x();
        m_lastMoveUs = mv::nowUs();
        m_velocity = 0;
        m_dragging = false;
        m_pressInside = true;
    }
    MvPressable::mousePressEvent(event);
}

void ChatRow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressInside && (event->buttons() & Qt::LeftButton)) {
        const QPointF at = event->position();
        // A drag begins after more than 8 units sideways and only when the move is more horizontal
        // than vertical, which leaves vertical moves to the base class.
        if (!m_dragging && std::abs(at.x() - m_pressAt.x()) > dp(8)
            && std::abs(at.x() - m_pressAt.x()) > std::abs(at.y() - m_pressAt.y()))
            m_dragging = true;
        if (m_dragging) {
            // On the first drag step m_lastX is still the press position, so the card catches up
            // with the distance moved before the drag was recognised.
            const double dx = (at.x() - m_lastX) / dp(1);
            const int64_t now = mv::nowUs();
            const double dt = std::max<int64_t>(now - m_lastMoveUs, 1) / 1e6;
            // Smoothed speed in units per second, positive to the right. Two steps of 8 units in
            // 10 ms each, 800 per second, give 480 and then 672. The 1 µs minimum above prevents a
            // division by zero.
            m_velocity = 0.6 * (dx / dt) + 0.4 * m_velocity;
            m_lastX = at.x();
            m_lastMoveUs = now;
            dragBy(dx);
            return;
        }
    }
    MvPressable::mouseMoveEvent(event);
}

void ChatRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressInside) {
        m_pressInside = false;
        if (m_dragging) {
            m_dragging = false;
            // The sign turns because release() takes speed to the left. Returning here skips the
            // base class, so the end of a drag is not handled as an ordinary release.
            release(-m_velocity);
            return;
        }
        // A tap on an uncovered action runs it; a tap on a slid row closes it.
        if (m_open || m_offset > 24) {
            const QString action = m_open ? actionAt(event->position()) : QString();
            if (!action.isEmpty()) {
                closeThen(action);
            } else {
                if (openSlot() == this)
                    openSlot() = nullptr;
                m_open = false;
                glide(0, -900);
            }
            return;
        }
    }
    MvPressable::mouseReleaseEvent(event);
}

void ChatRow::contextMenuEvent(QContextMenuEvent *event)
{
    // The anchor is a 1 x 1 rectangle at the pointer, in window coordinates with the scale divided
    // out.
    if (onMenu)
        onMenu(QRect((QPointF(mapTo(window(), event->pos())) / dp(1)).toPoint(), QSize(1, 1)));
    event->accept();
}

} // namespace mv
