/*
 * Draws a rounded button in one of three looks and leaves hover, press, focus and tap handling to
 * MvPressable. paintEvent picks fill and ink from the look, then paints shape, outline, focus
 * ring, icon and text in that order, so later parts lie on top. sizeHint and paintEvent must agree
 * on the font, the icon size and the gap, or the content no longer fits the room asked for.
 */
#include "account/qr_button.h"

#include "ui/kit/jb_style.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace mv {

QrButton::QrButton(Look look, const QString &text, std::function<void()> onTap, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_look(look), m_text(text)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setLabel(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void QrButton::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setLabel(text);
    updateGeometry();
    update();
}

void QrButton::setIcon(JbIcon icon)
{
    m_icon = icon;
    update();
}

void QrButton::setHeight(double logical)
{
    m_height = logical;
    updateGeometry();
}

QSize QrButton::sizeHint() const
{
    const QFontMetricsF fm(uiFont(16, 600));
    const double icon = m_icon == JbIcon::None ? 0 : dp(22 + 8);
    return QSize(int(fm.horizontalAdvance(m_text) + icon + dp(48)), dpi(m_height));
}

void QrButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    MvPressable::changeEvent(event);
}

void QrButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isActive() && isEnabled();
    p.setOpacity(on ? 1.0 : 0.45);
    // Half of the 1.5 wide outline falls outside the path it follows, so the shape is inset by
    // 0.75 to keep the whole line inside the widget.
    const QRectF r = QRectF(rect()).adjusted(dp(0.75), dp(0.75), -dp(0.75), -dp(0.75));
    const double radius = dp(14);
    const QColor brand = Jb::brand();
    QColor fill;
    QColor ink;
    switch (m_look) {
    case Look::filled:
        fill = brand;
        ink = Qt::white;
        break;
    case Look::outlined:
        fill = Jb::surface(this); // readable over a dimmed barrier too
        ink = Jb::darkOf(this) ? QColor(0x6FB1FF) : brand;
        break;
    case Look::light:
        fill = Qt::white;
        ink = brand;
        break;
    }
    // darker() divides the brightness by the percentage, so 112 gives a stronger shade for a press
    // than 106 for hovering. A faded button shows neither.
    if (on && (isHovered() || isPressed()))
        fill = fill.darker(isPressed() ? 112 : 106);
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, fill);
    if (m_look == Look::outlined) {
        p.setPen(QPen(ink, dp(1.5)));
        p.drawPath(shape);
    }
    if (hasKeyboardFocus()) {
        p.setPen(QPen(Jb::alpha(m_look == Look::light ? QColor(Qt::white) : brand, 0.55), dp(2)));
        p.drawRoundedRect(QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1)), radius, radius);
    }
    const QFont font = uiFont(16, 600);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double textW = fm.horizontalAdvance(m_text);
    const double iconW = m_icon == JbIcon::None ? 0 : dp(22);
    const double gap = m_icon == JbIcon::None ? 0 : dp(8);
    // Icon, gap and text are centred as one group: at scale 1, a width of 200 and a text 100 wide
    // give (200 - 100 - 22 - 8) / 2 = 35, so the icon starts at 35 and the text at 65.
    double x = (width() - textW - iconW - gap) / 2;
    if (m_icon != JbIcon::None) {
        paintJbIcon(p, m_icon, QRectF(x, (height() - iconW) / 2, iconW, iconW), ink);
        x += iconW + gap;
    }
    p.setPen(ink);
    p.drawText(QRectF(x, 0, textW + dp(2), height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

} // namespace mv
