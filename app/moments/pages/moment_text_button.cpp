/*
 * A pressable that paints its own text and takes its size from that text, measured in the font it
 * is drawn with. Being filled or not decides the padding, the least width and how press, hover,
 * focus and the inactive state look.
 */
#include "moments/pages/moment_text_button.h"

#include "ui/kit/jb_style.h"
#include "ui/toolkit/ui_env.h"

#include <QFontMetricsF>
#include <QPainter>

namespace mv {

MomentTextButton::MomentTextButton(const QString &text, std::function<void()> onTap, std::optional<QColor> colour,
                                   bool filled, QWidget *parent) :
    MvPressable(std::move(onTap), parent),
    m_text(text), m_colour(colour), m_filled(filled)
{
    setLabel(text);
    setFocusPolicy(Qt::StrongFocus);
}

void MomentTextButton::setText(const QString &text)
{
    m_text = text;
    // Also replaces a label that was set apart from the text.
    setLabel(text);
    updateGeometry();
    update();
}

QSize MomentTextButton::sizeHint() const
{
    // At scale 1 an unfilled text 20 wide gives 36 and is widened to 40; filled, it gives 48 and
    // is widened to 64.
    const double w = QFontMetricsF(uiFont(15, 600)).horizontalAdvance(m_text) + dp(m_filled ? 28 : 16);
    return QSize(int(std::max(w, dp(m_filled ? 64 : 40))), int(dp(34)));
}

void MomentTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QColor colour = m_colour.value_or(Jb::accent(d));
    const bool on = isActive();
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_filled) {
        QColor fill = on ? colour : Jb::alpha(colour, 0.4);
        if (isPressed())
            fill = fill.darker(112);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, dp(6), dp(6));
    } else if (isHovered() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::hoverWash(d));
        p.drawRoundedRect(r, dp(6), dp(6));
    }
    // A filled button gets no wash, so focus is shown by an outline.
    if (hasFocus() && m_filled) {
        p.setPen(QPen(Jb::ink(d), dp(1.5)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, dp(6), dp(6));
    }
    p.setPen(m_filled ? QColor(Qt::white) : (on ? colour : Jb::sub(d)));
    p.setFont(uiFont(15, 600));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace mv
