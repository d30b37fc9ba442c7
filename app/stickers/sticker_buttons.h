#pragma once
// The round icon button of the sticker pages: a kit icon in a circle that lights up on
// hover, press and keyboard focus; faint while it has no action. And the wash of a row
// in a kit group.

#include "ui/kit/jb_icons.h"
#include "ui/toolkit/mv_pressable.h"

#include <QColor>

class QPainter;
class QSlider;

namespace mv::stickers {

// Washes a row of a kit group (hover, press, keyboard focus) within the group's rounded
// card, so the first and last rows keep the card's corners.
void paintGroupRowWash(QPainter &p, const QWidget *row, const QColor &wash);

// Gives a slider of the sticker pages the kit's look (a thin rounded track filled in the
// accent up to a round handle) in place of the platform's.
void styleStickerSlider(QSlider *slider);

class StickerIconButton : public MvPressable {
public:
    // `side` and `iconSide` in logical px; an invalid colour draws the icon in ink.
    StickerIconButton(JbIcon icon, const QString &label, std::function<void()> onTap, double side = 40,
                      double iconSide = 22, QColor colour = {}, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JbIcon m_icon;
    double m_iconSide;
    QColor m_colour;
};

} // namespace mv::stickers
