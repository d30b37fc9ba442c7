#pragma once
// JbRoundButton: a round icon button of a bar or a field (back, show password): a
// circle of wash under the pointer, a deeper one while pressed, the icon centred.

#include "ui/kit/jb_icons.h"
#include "ui/toolkit/mv_pressable.h"

#include <functional>

class QPainter;

namespace mv {

class JbRoundButton : public MvPressable {
    Q_OBJECT
public:
    // Paints the icon into `box` in `colour` for a brightness.
    using PaintIcon = std::function<void(QPainter &p, const QRectF &box, bool dark)>;

    JbRoundButton(PaintIcon icon, std::function<void()> onTap, QWidget *parent = nullptr);
    // A kit icon in the ink colour.
    JbRoundButton(JbIcon icon, std::function<void()> onTap, QWidget *parent = nullptr);

    // The circle's inset from the widget's edge and the icon's size (logical pixels).
    void setMetrics(double inset, double iconSize);
    // A button whose action is unavailable draws its icon faded (it is made inactive apart).
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintIcon m_icon;
    double m_inset = 0;
    double m_iconSize = 24;
    bool m_dimmed = false;
};

} // namespace mv
