/*
 * Draws the link state as a tinted pill whose dot and text share one colour. setState() stores the
 * state, and refresh() derives the text, the active flag and the spoken label from it before
 * asking for a new layout and a repaint. sizeHint() and paintEvent() add up the same horizontal
 * distances, so they have to change together.
 */
#include "shell/link_chip.h"

#include "core/lang.h"
#include "ui/kit/jb_style.h"

#include <QPainter>

#include <cmath>

namespace mv {

namespace {

QColor linkColour(LinkState state, bool dark)
{
    switch (state) {
    case LinkState::connecting:
        return dark ? QColor(0xF5B94A) : QColor(0xE09A1B);
    case LinkState::online:
        return dark ? QColor(0x5FC77B) : QColor(0x2E9E5B);
    case LinkState::failed:
        return Jb::danger();
    }
    // A value outside the three states gets the muted text colour.
    return Jb::sub(dark);
}

} // namespace

QString linkStateLabel(LinkState state)
{
    switch (state) {
    case LinkState::connecting:
        return L(QStringLiteral("连接中…"));
    case LinkState::online:
        return L(QStringLiteral("在线"));
    case LinkState::failed:
        return L(QStringLiteral("网络异常"));
    }
    return QString();
}

LinkChip::LinkChip(std::function<void()> onRetry, QWidget *parent) : MvPressable(std::move(onRetry), parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_text.setMaxLines(1);
    // Gives the chip its text and size for the initial connecting state, before any setState().
    refresh();
}

void LinkChip::setState(LinkState state)
{
    m_state = state;
    refresh();
}

void LinkChip::refresh()
{
    m_text.setFont(uiFont(13, 600));
    m_text.setText(linkStateLabel(m_state));
    const bool failed = m_state == LinkState::failed;
    // paintEvent() reads this flag too, so hovering lights the chip only while the link has
    // failed.
    setActive(failed);
    setLabel(failed ? L(QStringLiteral("网络异常，点一下重新连接")) : linkStateLabel(m_state));
    // The texts differ in width, so the layout has to ask sizeHint() again.
    updateGeometry();
    update();
}

QSize LinkChip::sizeHint() const
{
    // Left inset 12, dot 8, gap 8, text, right inset 14: at scale 1 a text 40 wide gives 82.
    return QSize(int(std::ceil(dp(12) + dp(8) + dp(8) + m_text.naturalWidth() + dp(14))), dpi(30));
}

void LinkChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF chip = QRectF(rect());
    const QColor c = linkColour(m_state, d);
    const bool lit = isActive() && (isHovered() || isPressed());
    p.setPen(hasKeyboardFocus() ? QPen(Jb::alpha(c, 0.8), dp(1.5)) : Qt::NoPen);
    p.setBrush(Jb::alpha(c, lit ? 0.22 : 0.13));
    // Inset by half of the 1.5 pen, so the focus ring is not cut off at the widget's edge.
    p.drawRoundedRect(chip.adjusted(dp(0.75), dp(0.75), -dp(0.75), -dp(0.75)), chip.height() / 2, chip.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(chip.left() + dp(12) + dp(4), chip.center().y()), dp(4), dp(4));
    const double tw = m_text.naturalWidth() + 1;
    m_text.paint(p, QPointF(chip.left() + dp(12) + dp(8) + dp(8), chip.center().y() - m_text.size(tw).height() / 2), tw,
                 c);
}

} // namespace mv
