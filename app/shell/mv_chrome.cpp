/*
 * Works out which strips at the window's edges pages must avoid and places the child between them.
 * The strips are not stored: layout and painting both compute them from the current size and
 * padding, so the two agree.
 */
#include "shell/mv_chrome.h"

#include "ui/kit/jb_style.h"

#include <QPainter>

namespace mv {

MvChrome MvChrome::from(QSizeF size, QMarginsF padding, const QList<QRectF> &cutouts, bool split)
{
    const double w = size.width(), h = size.height();
    double r = padding.right();
    for (const QRectF &c : cutouts) {
        // In a 400 by 800 window, a cut-out starting at 340 and 200 high gives 60.
        if (c.left() > 0.55 * w && c.height() >= 0.2 * h)
            r = std::max(r, w - c.left());
    }
    MvChrome out;
    // A narrow strip is widened: 40 gives a rail of 52, and left and right stay 0.
    if (w < h && padding.left() < 12 && r >= 36 && !split) {
        out.rail = std::max(r, 52.0);
        return out;
    }
    out.left = padding.left();
    out.right = padding.right();
    return out;
}

MvSafeFrame::MvSafeFrame(QWidget *child, QWidget *parent) : MvView(parent), m_child(child)
{
    setAttribute(Qt::WA_NoSystemBackground);
    child->setParent(this);
    setFocusProxy(child);
}

void MvSafeFrame::setPadding(QMarginsF padding)
{
    m_padding = padding;
    // The handler does not read its event, so null will do.
    resizeEvent(nullptr);
    update();
}

MvChrome MvSafeFrame::chrome() const
{
    // A desktop window has no cut-outs and never shows the split question here.
    return MvChrome::from(QSizeF(width() / dp(1), height() / dp(1)), m_padding, {}, false);
}

void MvSafeFrame::resizeEvent(QResizeEvent *)
{
    const MvChrome c = chrome();
    const double a = c.left;
    const double end = c.rail > 0 ? c.rail : c.right;
    m_child->setGeometry(dpi(a), 0, std::max(0, width() - dpi(a) - dpi(end)), height());
}

void MvSafeFrame::paintEvent(QPaintEvent *)
{
    const MvChrome c = chrome();
    if (c.left <= 0 && c.right <= 0 && c.rail <= 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), Jb::surface(this));
}

} // namespace mv
