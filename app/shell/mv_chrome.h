#pragma once
// What the window's edges keep free of pages: MvChrome is computed from the window's
// size, its safe-area padding and its display cut-outs; MvSafeFrame lays its child out
// inside it. On a desktop window without padding or cut-outs the child gets the whole
// window.

#include "ui/toolkit/ui_env.h"

#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace mv {

struct MvChrome {
    double rail = 0;  // width of a side rail at the right edge, 0 for none
    double left = 0;  // width kept free at the left edge
    double right = 0; // width kept free at the right edge

    // `cutouts`: the display cut-outs; `split`: whether the pane layout of the size is
    // split (two panes side by side).
    static MvChrome from(QSizeF size, QMarginsF padding, const QList<QRectF> &cutouts, bool split);
    bool operator==(const MvChrome &) const = default;
};

class MvSafeFrame : public MvView {
    Q_OBJECT
public:
    explicit MvSafeFrame(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    // The window's safe-area padding (none on desktop windows).
    void setPadding(QMarginsF padding);
    MvChrome chrome() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    QMarginsF m_padding;
};

} // namespace mv
