#pragma once
// The application's mark and the splash that shows it. MvLogo draws the mark in a
// square of the given logical size; MvSplash fills its area with the splash colour
// #0A101A and shows the mark at 96 in the middle.

#include "ui/toolkit/ui_env.h"

class QPainter;

namespace mv {

class MvLogo : public MvView {
    Q_OBJECT
public:
    explicit MvLogo(double size, QWidget *parent = nullptr);
    double logoSize() const { return m_size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints the mark into the square box (widget pixels).
    static void paint(QPainter &p, const QRectF &box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
};

class MvSplash : public MvView {
    Q_OBJECT
public:
    explicit MvSplash(QWidget *parent = nullptr);
    static QColor colour() { return QColor(0x0A101A); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mv
