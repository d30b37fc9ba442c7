#pragma once
// The widget of a transparent route with a placement: paints the barrier over the
// routes below, places the page (centred dialog, bottom sheet, anchored menu), closes
// the route on a barrier tap when allowed, and fades the page in.

#include "ui/toolkit/navigator.h"

#include <QPixmap>

namespace mv {

class ModalShell : public MvView {
    Q_OBJECT
public:
    ModalShell(Route *route, QWidget *page, QWidget *parent);

    // The page's rectangle for the shell's current size.
    QRect pageRect() const;
    void placePage();
    void startEntry();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<Route> m_route;
    QPointer<QWidget> m_page;
    double m_progress = 1.0; // entry animation, 0..1
    QPixmap m_snapshot;      // the page while it fades in
    bool m_pressedOnBarrier = false;
};

} // namespace mv
