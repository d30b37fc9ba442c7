/*
 * Draws the name above a group message and the role chip at its right edge. One value class works
 * out the chip's text, colours and size; it is painted either by a child widget or by the line's
 * owner, and the line asks whichever of the two its constructor made. What is drawn by a widget
 * goes through a picture cache whose key holds colours but no font or text, so a change of those
 * has to clear it. On an own bubble the colours are fitted to the bubble's fill and ink.
 */
#include "ui/kit/sender_line.h"

#include "core/lang.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QPainter>

#include <cmath>

namespace mv {

RoleChip::RoleChip(const QString &role) : m_role(role)
{
    m_text.setText(L(role));
    m_text.setMaxLines(1);
    m_text.setLineHeight(1.3);
    m_text.setFont(uiFont(11.5, 500));
}

// m_role keeps the label as it was given, so a new language translates from that and not from the
// previous translation.
void RoleChip::restyle(int changes)
{
    if (changes & UiChangeLang)
        m_text.setText(L(m_role));
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(11.5, 500));
}

// Accepts the label both untranslated and in the current language, as the role is kept as given.
bool RoleChip::isOwner() const
{
    const QString owner = QStringLiteral("群主");
    return m_role == L(owner) || m_role == owner;
}

QColor RoleChip::roleColour(bool dark) const
{
    if (isOwner())
        return dark ? QColor(0xB794F6) : QColor(0x8E59E0);
    return dark ? QColor(0x5FC77B) : QColor(0x2E9E5B);
}

// The tint is translucent, so it is first blended over the bubble's fill: legibleOn then judges
// the colour against what really lies under the text.
QColor RoleChip::colour(const QWidget *on) const
{
    const QColor own = roleColour(isDark(on));
    if (!onMineBubble(on))
        return own;
    // On an own bubble the role's colour is drawn toward the bubble's ink until it reads
    // on the chip.
    return legibleOn(own, RoleTag::over(chipTint(on), mineFill(on)), mineInk(on).text);
}

// colour() calls this to learn its background, so the tint must not be derived from colour() in
// turn.
QColor RoleChip::chipTint(const QWidget *on) const
{
    if (!onMineBubble(on))
        return Jb::alpha(roleColour(isDark(on)), 0.16);
    // On an own bubble the chip sets its text off the fill: darker under light ink, paler
    // under dark ink.
    return mineInk(on).text.lightness() > 128 ? QColor(0, 0, 0, 0x33) : QColor(255, 255, 255, 0x73);
}

QSize RoleChip::size() const
{
    // Padding is 6 on each side and 1 above and below. The 0.01 keeps floating-point noise from
    // adding a pixel row: 17.004 gives 17, not 18.
    return QSize(int(std::ceil(m_text.naturalWidth() + 2 * dp(6))), int(std::ceil(m_text.lineBox() + 2 * dp(1) - 0.01)));
}

void RoleChip::paint(QPainter &p, const QRectF &box, const QColor &colour, const QColor &tint) const
{
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(box, dp(8), dp(8));
    m_text.paint(p, QPointF(box.left() + dp(6), box.top() + (box.height() - m_text.lineBox()) / 2),
                 box.width() - 2 * dp(6), colour);
}

RoleTag::RoleTag(const QString &role, QWidget *parent) : MvView(parent), m_chip(role)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RoleTag::envChanged(int changes)
{
    m_cache.clear();
    m_chip.restyle(changes);
}

bool RoleTag::isOwner() const { return m_chip.isOwner(); }

QColor RoleTag::colour() const { return m_chip.colour(this); }

QColor RoleTag::chipTint() const { return m_chip.chipTint(this); }

// Moves each channel from under toward tint by the tint's alpha and returns an opaque colour; the
// alpha of under is ignored. Black at 0.2 over white gives 1 + (0 - 1) * 0.2 = 0.8 in each
// channel.
QColor RoleTag::over(const QColor &tint, const QColor &under)
{
    const double a = tint.alphaF();
    return QColor::fromRgbF(float(under.redF() + (tint.redF() - under.redF()) * a),
                            float(under.greenF() + (tint.greenF() - under.greenF()) * a),
                            float(under.blueF() + (tint.blueF() - under.blueF()) * a));
}

QSize RoleTag::sizeHint() const { return m_chip.size(); }

void RoleTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colour();
    const QColor tint = chipTint();
    // Drawn once into a picture: a list repaints every visible tag while it scrolls.
    m_cache.draw(p, this, rect(), (uint64_t(c.rgba()) << 32) | tint.rgba(),
                 [&](QPainter &q) { m_chip.paint(q, QRectF(rect()), c, tint); });
}

SenderLine::SenderLine(const QString &name, const QColor &colour, const QString &role, std::function<void()> onTap,
                       QWidget *parent, Drawn drawn)
    : MvPressable(std::move(onTap), parent), m_name(name), m_colour(colour), m_byOwner(drawn == Drawn::ByOwner)
{
    setLabel(name);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    m_text.setText(name);
    m_text.setMaxLines(1);
    m_text.setLineHeight(kJbNaturalLine);
    m_text.setFont(uiFont(13, 600));
    // With a role exactly one of m_chip and m_tag is set, without one neither; tagSize, roleColour
    // and roleTint rely on that. The tag is a child of the line, which deletes it.
    if (!role.isEmpty()) {
        if (m_byOwner)
            m_chip.emplace(role);
        else
            m_tag = new RoleTag(role, this);
    }
}

void SenderLine::envChanged(int changes)
{
    m_cache.clear();
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(13, 600));
    if (m_chip)
        m_chip->restyle(changes);
    // The tag's size follows its font, so it is placed anew even if the line keeps its size. The
    // handler ignores its event, so null will do.
    resizeEvent(nullptr);
}

QColor SenderLine::nameColour() const
{
    const QColor c = isDeletedName(m_name) ? Jb::deletedGrey() : m_colour;
    // The name keeps its colour where it reads on an own bubble, else goes toward the ink.
    return onMineBubble(this) ? legibleOn(c, mineFill(this), mineInk(this).text) : c;
}

QColor SenderLine::roleColour() const
{
    if (m_tag)
        return m_tag->colour();
    return m_chip ? m_chip->colour(this) : QColor();
}

QColor SenderLine::roleTint() const
{
    if (m_tag)
        return m_tag->chipTint();
    return m_chip ? m_chip->chipTint(this) : QColor();
}

// Without a role this is an invalid size of -1 by -1, so callers ask hasRole first.
QSize SenderLine::tagSize() const
{
    if (m_tag)
        return m_tag->sizeHint();
    return m_chip ? m_chip->size() : QSize();
}

QRect SenderLine::roleRect() const
{
    if (!hasRole())
        return QRect();
    const QSize t = tagSize();
    return QRect(width() - t.width(), (height() - t.height()) / 2, t.width(), t.height());
}

QRectF SenderLine::nameRect() const
{
    const double h = height();
    double room = width();
    if (hasRole())
        room -= tagSize().width() + dp(10);
    const double w = std::max(0.0, std::min(m_text.naturalWidth() + 1, room));
    return QRectF(0, (h - m_text.lineBox()) / 2, w, m_text.lineBox());
}

int SenderLine::heightForWidth(int) const { return sizeHint().height(); }

QSize SenderLine::sizeHint() const
{
    double h = m_text.lineBox();
    double w = m_text.naturalWidth() + 1;
    if (hasRole()) {
        const QSize t = tagSize();
        h = std::max<double>(h, t.height());
        w += dp(10) + t.width();
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h - 0.01)));
}

// Width 0 lets a layout squeeze the line; nameRect then shortens the name.
QSize SenderLine::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void SenderLine::resizeEvent(QResizeEvent *)
{
    if (m_tag)
        m_tag->setGeometry(roleRect());
}

void SenderLine::paintOn(QPainter &p, QPoint origin) const
{
    // The name and the chip are each laid over the fill as the line's and the chip's own
    // pictures were.
    const QRectF r = nameRect();
    const QColor c = nameColour();
    drawAsLayer(p, origin, rect(), [&](QPainter &q) {
        q.setRenderHints(p.renderHints());
        m_text.paint(q, r.topLeft(), r.width(), c);
    });
    if (m_chip) {
        const QRect chip = roleRect();
        const QColor colour = m_chip->colour(this);
        const QColor tint = m_chip->chipTint(this);
        drawAsLayer(p, origin, chip, [&](QPainter &q) {
            q.setRenderHints(p.renderHints());
            m_chip->paint(q, QRectF(chip), colour, tint);
        });
    }
}

void SenderLine::paintEvent(QPaintEvent *)
{
    // The owner draws the line through paintOn; painting here too would draw the name twice.
    if (m_byOwner)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = nameRect();
    const QColor c = nameColour();
    // Drawn once into a picture: a list repaints every visible name while it scrolls.
    m_cache.draw(p, this, rect(), c.rgba(), [&](QPainter &q) { m_text.paint(q, r.topLeft(), r.width(), c); });
}

} // namespace mv
