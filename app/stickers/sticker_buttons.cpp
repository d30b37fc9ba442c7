/*
 * Drawing helpers for sticker pages: a row wash cut to its group's card, a style sheet for
 * sliders, and an icon button whose colours follow its state.
 */
#include "stickers/sticker_buttons.h"

#include "ui/kit/jb_group.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/ui_env.h"

#include <QPainter>
#include <QPainterPath>
#include <QSlider>

namespace mv::stickers {

void paintGroupRowWash(QPainter &p, const QWidget *row, const QColor &wash)
{
    QPainterPath shape;
    shape.addRect(row->rect());
    // The clip shape is in the group's coordinates, so it is shifted by the row's position: for a
    // row at y = 48, the group's y = 48 becomes the row's 0. A row whose direct parent is not a
    // JbGroup gets a plain rectangle.
    if (const auto *group = qobject_cast<const JbGroup *>(row->parentWidget()))
        shape = shape.intersected(group->clipShape().translated(-row->pos()));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, wash);
    p.restore();
}

void styleStickerSlider(QSlider *slider)
{
    const QString accent = Jb::brand().name();
    // The handle is taller than the groove, and the negative margin lets it stick out by 7 px
    // above and below: 4 + 7 + 7 = 18.
    slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;border-radius:2px;background:rgba(128,140,160,90);}"
                       "QSlider::sub-page:horizontal{height:4px;border-radius:2px;background:%1;}"
                       "QSlider::handle:horizontal{width:18px;height:18px;margin:-7px 0;border-radius:9px;"
                       "background:white;border:1px solid rgba(0,0,0,40);}"
                       "QSlider::handle:horizontal:focus{border:2px solid %1;}")
            .arg(accent));
    slider->setMinimumHeight(dpi(24));
}

StickerIconButton::StickerIconButton(JbIcon icon, const QString &label, std::function<void()> onTap, double side,
                                     double iconSide, QColor colour, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_icon(icon), m_iconSide(iconSide), m_colour(colour)
{
    setLabel(label);
    setToolTip(label);
    setFixedSize(dpi(side), dpi(side));
}

void StickerIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Jb::darkOf(this);
    if (isActive() && (isHovered() || hasKeyboardFocus() || isPressed())) {
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::hoverWash(dark));
        p.drawEllipse(QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2)));
    }
    // Being inactive outranks the button's own colour, so a coloured icon also turns faint when it
    // has no action.
    const QColor ink = !isActive() ? Jb::faint(dark) : m_colour.isValid() ? m_colour : Jb::ink(dark);
    const double half = dp(m_iconSide) / 2;
    paintJbIcon(p, m_icon, QRectF(width() / 2.0 - half, height() / 2.0 - half, 2 * half, 2 * half), ink);
}

} // namespace mv::stickers
