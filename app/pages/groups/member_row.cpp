/*
 * Turns a group member's data into the texts and flags of a list row, and paints that row from
 * cached pieces. memberLook builds the look; the widget measures the role on the right first,
 * gives what is left to the name and the line under it, and keeps the shaped texts and the drawn
 * face until something they depend on changes. prepare fills the same caches that painting reads.
 * Touch and pen input goes through a press, move and release tracker with a hold timer, while
 * other events go on to the base class.
 */
#include "pages/groups/member_row.h"

#include "core/lang.h"
#include "core/mute_time.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/long_press.h"
#include "ui/toolkit/net_image.h"
#include "ui/toolkit/swipe_reply.h"
#include "ui/toolkit/ui_env.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

namespace mv {

// With showID false the line under the name carries no ID: it is the mute label or a plain member
// text. With showID true it is the ID, followed by the mute status when muted.
MemberRow::Look memberLook(const GroupMember &member, bool showID)
{
    MemberRow::Look look;
    look.title = member.title();
    look.muted = member.isMuted();
    look.role = member.roleLabel();
    // A level of exactly 60 already counts as staff, which gives the role label the accent colour.
    look.staff = member.roleLevel >= 60;
    look.faceURL = member.faceURL;
    if (!showID)
        look.subtitle = look.muted ? member.muteLabel() : L(QStringLiteral("群成员"));
    else if (look.muted)
        look.subtitle = L(QStringLiteral("用户 ID %s · %s"), member.publicID(), muteStatus(member.muteEndMs()));
    else
        look.subtitle = L(QStringLiteral("用户 ID %s"), member.publicID());
    return look;
}

// The base class is initialised before the members, so look.title is still intact when it is read
// here; the move into m_look happens afterwards.
MemberRow::MemberRow(Look look, std::function<void()> onTap, std::function<void(QRectF)> onMenu, QWidget *parent)
    : JbFocusPressable(look.title, std::move(onTap), parent), m_look(std::move(look)), m_onMenu(std::move(onMenu))
{
    setAccessibleDescription(m_look.subtitle + QStringLiteral(" · ") + m_look.role);
    setFocusPolicy(Qt::StrongFocus);
    // A long list scrolls; its rows never squeeze below their height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this attribute Qt does not deliver touch events to the widget, and the tracking in
    // event() would not see fingers.
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_hold.setCallback([this] {
        // With no menu callback m_held stays false, so even a long hold still ends as a tap when
        // lifted.
        if (!m_holdPointer || !m_onMenu)
            return;
        // Set before the menu opens, so that lifting the finger afterwards does not also run the
        // tap.
        m_held = true;
        // m_holdAt is kept in unscaled pixels, so it is multiplied by the scale before it is
        // mapped: with dp(1) at 1.5, the point (200, 100) becomes (300, 150).
        const QPointF at = window() ? QPointF(window()->mapFromGlobal(m_holdAt * dp(1))) : m_holdAt;
        m_onMenu(menuAnchorAtWindow(at));
    });
    if (m_look.faceURL.startsWith(QLatin1String("http"))) {
        const QPointer<MemberRow> self = this;
        // The image may arrive after the row is gone, hence the QPointer. Clearing m_facePicture
        // makes the next paint draw the avatar again with the photo in it.
        loadNetImage(m_look.faceURL, dpi(80), this, [self](const QImage &image) {
            if (self) {
                self->m_face = image;
                self->m_facePicture = QPixmap();
                self->update();
            }
        });
    }
}

void MemberRow::setLook(Look look)
{
    // Both comparisons need the old look, so they are made before m_look is overwritten. A new
    // field in Look that is drawn outside the subtitle has to join lineOnly, or its change would
    // not be repainted.
    const bool sameFace = look.faceURL == m_look.faceURL;
    // A running mute changes the line under the name alone, every second: only it is drawn again.
    const bool lineOnly = sameFace && look.title == m_look.title && look.role == m_look.role &&
                          look.muted == m_look.muted && look.staff == m_look.staff;
    // Title, mute flag and face URL go into the avatar picture, but title and URL are not part of
    // its cache key, so the picture is dropped here by hand.
    if (!lineOnly)
        m_facePicture = QPixmap();
    m_look = std::move(look);
    if (!sameFace)
        m_face = QImage();
    setAccessibleName(m_look.title);
    setAccessibleDescription(m_look.subtitle + QStringLiteral(" · ") + m_look.role);
    // Rows scrolled out of sight are drawn when they come back.
    if (visibleRegion().isEmpty())
        return;
    if (lineOnly && !isPressed() && !isHovered() && !hasFocus())
        update(subtitleBox().toAlignedRect());
    else
        update();
}

// The key is the full wanted text, not the shortened one, so a name that was cut still matches on
// the next call. A room of 155 with a text 200 wide gives an ellipsis; a negative room skips the
// cutting.
const QStaticText &MemberRow::Line::get(const QString &wanted, const QFont &wantedFont, double wantedRoom)
{
    if (wanted == text && wantedFont == font && wantedRoom == room)
        return shaped;
    text = wanted;
    font = wantedFont;
    room = wantedRoom;
    // QStaticText guesses the format by default; plain text makes a name containing markup show as
    // it was typed.
    shaped.setTextFormat(Qt::PlainText);
    shaped.setText(text);
    shaped.prepare(QTransform(), font);
    if (room >= 0 && shaped.size().width() > room) {
        shaped.setText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, room));
        shaped.prepare(QTransform(), font);
    }
    return shaped;
}

QFont MemberRow::partFont(int pixelSize, QFont::Weight weight) const
{
    QFont f = font();
    f.setPixelSize(dpi(pixelSize));
    if (weight != QFont::Normal)
        f.setWeight(weight);
    return f;
}

// The left edge of the role text, which ends 14 from the right. At scale 1, a row 320 wide with a
// role 26 wide gives 320 - 14 - 26 = 280.
double MemberRow::roleLeft(double rowWidth) const
{
    // Measured once per role text and size: the line under the name asks every second.
    const int size = dpi(13);
    if (m_roleWidthFor != m_look.role || m_roleWidthSize != size) {
        m_roleWidth = QFontMetricsF(partFont(13)).horizontalAdvance(m_look.role);
        m_roleWidthFor = m_look.role;
        m_roleWidthSize = size;
    }
    return (rowWidth < 0 ? width() : rowWidth) - dp(14) - m_roleWidth;
}

// The left edge is 14 + 40 + 12 = 66, past the avatar. Continuing the example of a role starting
// at 280, the width is 280 - 10 - 66 = 204; in a row 64 high the box runs from 34 to 52. The width
// is held at zero when the row is too narrow.
QRectF MemberRow::subtitleBox(double rowWidth) const
{
    const double left = dp(14) + dp(40) + dp(12);
    const double top = height() / 2.0 - dp(20);
    return QRectF(left, top + dp(22), std::max(0.0, roleLeft(rowWidth) - dp(10) - left), dp(18));
}

// The returned pointers lead into the row's own Line members, so they stay good only until the
// next shape() reshapes those lines.
MemberRow::Shaped MemberRow::shape(double rowWidth)
{
    Shaped out;
    out.role = &m_roleLine.get(m_look.role, partFont(13), -1);
    const QRectF sub = subtitleBox(rowWidth);
    if (m_look.muted) {
        out.chip = &m_chipLine.get(L(QStringLiteral("禁言中")), partFont(11), -1);
        out.chipWidth = out.chip->size().width() + dp(10);
    }
    // The chip and a gap of 6 come off the name's room. With 204 available and a chip 43 wide, the
    // name gets 155 before it is cut.
    out.titleRoom = std::max(0.0, sub.width() - (out.chipWidth > 0 ? out.chipWidth + dp(6) : 0));
    out.title = &m_titleLine.get(m_look.title, partFont(15, QFont::Medium), out.titleRoom);
    out.subtitle = &m_subtitleLine.get(m_look.subtitle, partFont(13), sub.width());
    return out;
}

// In a row 64 high at scale 1 the circle is at (14, 12), 40 wide, and the area is 46 by 46
// starting at (11, 9).
QRect MemberRow::faceArea() const
{
    const double side = dp(40);
    const QRectF face(dp(14), (height() - side) / 2, side, side);
    // With room for the badge, which reaches a little beyond the circle.
    return face.toAlignedRect().adjusted(-dpi(3), -dpi(3), dpi(3), dpi(3));
}

const QPixmap &MemberRow::facePicture(bool dark)
{
    const qreal ratio = devicePixelRatioF();
    const QRect area = faceArea();
    // Packs what the picture depends on into one number: theme in bit 0, mute in bit 1, width from
    // bit 8 and the pixel ratio in hundredths from bit 32, so 1.25 is stored as 125.
    const uint64_t key = (dark ? 1u : 0u) | (m_look.muted ? 2u : 0u) | uint64_t(area.width()) << 8 |
                         uint64_t(std::lround(ratio * 100)) << 32;
    if (!m_facePicture.isNull() && key == m_faceKey)
        return m_facePicture;
    QPixmap picture(area.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setFont(font());
        const double side = dp(40);
        // Centres the circle in the picture, (46 - 40) / 2 = 3, which leaves the margin for the
        // badge.
        const double inset = (area.width() - side) / 2;
        JbAvatar::paint(p, QRectF(inset, inset, side, side), m_look.title, m_face, std::nullopt, m_look.muted, dark,
                        m_look.faceURL.startsWith(QLatin1String("http")));
    }
    m_facePicture = picture;
    m_faceKey = key;
    return m_facePicture;
}

// The width has to match the one painted later: the room is part of the cache key of the name and
// the subtitle, so another width can mean shaping them again.
void MemberRow::prepare(int rowWidth)
{
    shape(rowWidth);
    facePicture(Jb::darkOf(this));
}

QSize MemberRow::sizeHint() const { return QSize(dpi(320), dpi(64)); }

void MemberRow::openMenu()
{
    if (!m_onMenu)
        return;
    m_onMenu(menuAnchorAt(this, QPointF(width() - dpi(40), height() / 2)));
}

bool MemberRow::event(QEvent *event)
{
    // Touch and pen: the mouse handling of the base sees none of it.
    const auto lift = [this] {
        m_holdPointer.reset();
        m_hold.stop();
        m_held = false;
    };
    const PointerTrack track{
        [this](int id, PointerKind kind, QPointF at) {
            // A second finger is ignored while the first is being followed.
            if (kind == PointerKind::Mouse || m_holdPointer)
                return;
            m_holdPointer = id;
            m_holdAt = at;
            m_held = false;
            m_hold.start(kLongPressMs);
        },
        [this, lift](int id, QPointF at) {
            // Moved beyond the slop: a scroll or a slip, neither tap nor hold.
            constexpr double kSlop = 18;
            // The distance is a straight line from the press: a shift of (12, 9) is 15 and keeps
            // the hold, (15, 12) is about 19 and ends it.
            if (m_holdPointer == id && !m_held && QLineF(at, m_holdAt).length() > kSlop)
                lift();
        },
        [this, lift](int id) {
            if (m_holdPointer != id)
                return;
            // Copied first because lift() clears m_held.
            const bool held = m_held;
            lift();
            if (!held)
                tap();
        },
        [lift](int) { lift(); },
    };
    if (trackPointers(this, event, track))
        return true;
    return JbFocusPressable::event(event);
}

void MemberRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier))) {
        openMenu();
        return;
    }
    JbFocusPressable::keyPressEvent(event);
}

void MemberRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_onMenu)
        return;
    // A request from the keyboard opens at the fixed spot near the right edge, not at the event's
    // position.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openMenu();
        return;
    }
    m_onMenu(menuAnchorAt(this, event->pos()));
}

void MemberRow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Jb::darkOf(this);
    if (isPressed() || isHovered() || hasFocus())
        p.fillRect(rect(), Jb::hover(dark));
    const QRectF sub = subtitleBox();
    // The line's text drawn centred on the box's height from its left edge, or from where
    // it ends on the right.
    const auto draw = [&p](const QStaticText &line, const QRectF &box, Qt::Alignment h) {
        const QSizeF size = line.size();
        const double x = h == Qt::AlignRight ? box.right() - size.width()
                         : h == Qt::AlignHCenter ? box.center().x() - size.width() / 2
                                                 : box.left();
        p.drawStaticText(QPointF(x, box.center().y() - size.height() / 2), line);
    };
    const Shaped lines = shape(width());
    // The time left of a mute redraws its line alone; the rest of the row stays as drawn.
    if (!sub.toAlignedRect().contains(event->rect())) {
        const QRect face = faceArea();
        p.drawPixmap(face.topLeft(), facePicture(dark));

        const double pad = dp(14);
        const double roleX = roleLeft();
        const double right = width() - pad;
        // The painter gets the font each line was prepared with; with a different one QStaticText
        // would lay the text out again while drawing.
        p.setFont(partFont(13));
        p.setPen(m_look.staff ? Jb::accent(dark) : Jb::sub(dark));
        draw(*lines.role, QRectF(roleX, 0, right - roleX, height()), Qt::AlignRight);

        const double left = sub.left();
        const double top = height() / 2.0 - dp(20);
        p.setFont(partFont(15, QFont::Medium));
        p.setPen(Jb::ink(dark));
        draw(*lines.title, QRectF(left, top, lines.titleRoom, dp(22)), Qt::AlignLeft);
        if (lines.chip) {
            // The chip follows the name's real width, not its room: a name 50 wide starting at 66
            // puts it at 122.
            const double x = left + lines.title->size().width() + dp(6);
            const QRectF box(x, top + dp(3), lines.chipWidth, dp(16));
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::alpha(Jb::danger(), 0.14));
            p.drawRoundedRect(box, dp(8), dp(8));
            p.setFont(partFont(11));
            p.setPen(Jb::danger());
            draw(*lines.chip, box, Qt::AlignHCenter);
        }
    }
    p.setFont(partFont(13));
    p.setPen(m_look.muted ? Jb::danger() : Jb::sub(dark));
    draw(*lines.subtitle, sub, Qt::AlignLeft);
    // Drawn last so that the ring lies over the row's contents.
    if (hasKeyboardFocus())
        paintFocusRing(p, [&] {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), dp(8), dp(8));
            return path;
        }());
}

} // namespace mv
