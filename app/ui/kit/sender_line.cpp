#include "ui/kit/sender_line.h"

#include "core/lang.h"
#include "ui/kit/auto_delete_texts.h"
#include "ui/kit/chat_look.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"

#include <QPainter>

#include <cmath>

namespace mv {

RoleTag::RoleTag(const QString &role, QWidget *parent) : MvView(parent), m_role(role)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_text.setText(L(role));
    m_text.setMaxLines(1);
    m_text.setLineHeight(1.3);
    m_text.setFont(uiFont(11.5, 500));
}

void RoleTag::envChanged(int changes)
{
    m_cache.clear();
    if (changes & UiChangeLang)
        m_text.setText(L(m_role));
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(11.5, 500));
}

bool RoleTag::isOwner() const
{
    const QString owner = QStringLiteral("群主");
    return m_role == L(owner) || m_role == owner;
}

QColor RoleTag::roleColour() const
{
    const bool d = dark();
    if (isOwner())
        return d ? QColor(0xB794F6) : QColor(0x8E59E0);
    return d ? QColor(0x5FC77B) : QColor(0x2E9E5B);
}

QColor RoleTag::colour() const
{
    const QColor own = roleColour();
    if (!onMineBubble(this))
        return own;
    // On an own bubble the role's colour is drawn toward the bubble's ink until it reads
    // on the chip.
    return legibleOn(own, over(chipTint(), mineFill(this)), mineInk(this).text);
}

QColor RoleTag::chipTint() const
{
    if (!onMineBubble(this))
        return Jb::alpha(roleColour(), 0.16);
    // On an own bubble the chip sets its text off the fill: darker under light ink, paler
    // under dark ink.
    return mineInk(this).text.lightness() > 128 ? QColor(0, 0, 0, 0x33) : QColor(255, 255, 255, 0x73);
}

QColor RoleTag::over(const QColor &tint, const QColor &under)
{
    const double a = tint.alphaF();
    return QColor::fromRgbF(float(under.redF() + (tint.redF() - under.redF()) * a),
                            float(under.greenF() + (tint.greenF() - under.greenF()) * a),
                            float(under.blueF() + (tint.blueF() - under.blueF()) * a));
}

QSize RoleTag::sizeHint() const
{
    return QSize(int(std::ceil(m_text.naturalWidth() + 2 * dp(6))), int(std::ceil(m_text.lineBox() + 2 * dp(1) - 0.01)));
}

void RoleTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colour();
    const QColor tint = chipTint();
    // Drawn once into a picture: a list repaints every visible tag while it scrolls.
    m_cache.draw(p, this, rect(), (uint64_t(c.rgba()) << 32) | tint.rgba(), [&](QPainter &q) {
        q.setPen(Qt::NoPen);
        q.setBrush(tint);
        q.drawRoundedRect(QRectF(rect()), dp(8), dp(8));
        m_text.paint(q, QPointF(dp(6), (height() - m_text.lineBox()) / 2), width() - 2 * dp(6), c);
    });
}

SenderLine::SenderLine(const QString &name, const QColor &colour, const QString &role, std::function<void()> onTap,
                       QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_name(name), m_colour(colour)
{
    setLabel(name);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    m_text.setText(name);
    m_text.setMaxLines(1);
    m_text.setLineHeight(kJbNaturalLine);
    m_text.setFont(uiFont(13, 600));
    if (!role.isEmpty())
        m_tag = new RoleTag(role, this);
}

void SenderLine::envChanged(int changes)
{
    m_cache.clear();
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(13, 600));
    resizeEvent(nullptr);
}

QColor SenderLine::nameColour() const
{
    const QColor c = isDeletedName(m_name) ? Jb::deletedGrey() : m_colour;
    // The name keeps its colour where it reads on an own bubble, else goes toward the ink.
    return onMineBubble(this) ? legibleOn(c, mineFill(this), mineInk(this).text) : c;
}

QRectF SenderLine::nameRect() const
{
    const double h = height();
    double room = width();
    if (m_tag)
        room -= m_tag->sizeHint().width() + dp(10);
    const double w = std::max(0.0, std::min(m_text.naturalWidth() + 1, room));
    return QRectF(0, (h - m_text.lineBox()) / 2, w, m_text.lineBox());
}

int SenderLine::heightForWidth(int) const { return sizeHint().height(); }

QSize SenderLine::sizeHint() const
{
    double h = m_text.lineBox();
    double w = m_text.naturalWidth() + 1;
    if (m_tag) {
        h = std::max<double>(h, m_tag->sizeHint().height());
        w += dp(10) + m_tag->sizeHint().width();
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h - 0.01)));
}

QSize SenderLine::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void SenderLine::resizeEvent(QResizeEvent *)
{
    if (m_tag) {
        const QSize t = m_tag->sizeHint();
        m_tag->setGeometry(width() - t.width(), (height() - t.height()) / 2, t.width(), t.height());
    }
}

void SenderLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = nameRect();
    const QColor c = nameColour();
    // Drawn once into a picture: a list repaints every visible name while it scrolls.
    m_cache.draw(p, this, rect(), c.rgba(), [&](QPainter &q) { m_text.paint(q, r.topLeft(), r.width(), c); });
}

} // namespace mv
