#pragma once
// JbTile: a rounded square (corner radius 0.3 × side) filled with a tone's gradient,
// with a white icon at 0.6 × side in the middle.

#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/ui_env.h"

namespace mv {

class JbTile : public MvView {
    Q_OBJECT
public:
    JbTile(JbGlyph icon, JbTone tone, double side, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints a tile into the square box (widget pixels).
    static void paint(QPainter &p, const QRectF &box, const JbGlyph &icon, const JbTone &tone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JbGlyph m_icon;
    JbTone m_tone;
    double m_side;
};

} // namespace mv
