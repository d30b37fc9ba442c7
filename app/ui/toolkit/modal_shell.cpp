/*
 * Lays out and paints the widget that holds the page of a placed route. pageRect() works out the
 * page's rectangle from the route's options and the page's own size limits, and layout, painting
 * and the barrier hit test all use that one result. While the entry runs, the real page is hidden
 * and a picture of it is painted with growing opacity and scale. Afterwards the page draws itself,
 * and the shell adds only the barrier and the shadows.
 */
#include "ui/toolkit/modal_shell.h"

#include "ui/toolkit/motion.h"
#include "ui/toolkit/soft_shadow.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace mv {

ModalShell::ModalShell(Route *route, QWidget *page, QWidget *parent) : MvView(parent), m_route(route), m_page(page)
{
    page->setParent(this);
    setAttribute(Qt::WA_NoSystemBackground);
    // A menu without a barrier colour still catches the tap outside it (which closes it).
}

QRect ModalShell::pageRect() const
{
    // Both are guarded pointers: a page or route destroyed before the shell gives an empty
    // rectangle.
    if (!m_page || !m_route)
        return QRect();
    const RouteOptions &o = m_route->options();
    const QRect area = rect().adjusted(dpi(o.insets.left()), dpi(o.insets.top()), -dpi(o.insets.right()),
                                       -dpi(o.insets.bottom()));
    if (o.placement == RoutePlacement::Fill)
        return rect();
    QSize hint = m_page->sizeHint();
    if (!hint.isValid())
        hint = m_page->minimumSizeHint();
    hint = hint.expandedTo(m_page->minimumSize()).boundedTo(m_page->maximumSize());
    // A page with its own maximum width is given that width, not its hint: maximum 400 in an area
    // of 1000 gives 400 even for a hint of 250. Without a maximum the hint decides.
    int maxW = m_page->maximumWidth();
    if (maxW >= QWIDGETSIZE_MAX)
        maxW = hint.width() > 0 ? hint.width() : area.width();
    int w = std::min(maxW, area.width());
    w = std::max(w, std::min(m_page->minimumWidth(), area.width()));
    // Asked only once the width is final, as wrapped text changes height with it. A result of 0 or
    // less falls back to the hint.
    int h = m_page->hasHeightForWidth() ? m_page->heightForWidth(w) : -1;
    if (h <= 0)
        h = hint.height();
    h = std::max(h, m_page->minimumHeight());
    // The outer maximum keeps the height from going negative when the insets exceed the shell's
    // height.
    h = std::max(0, std::min({h, area.height(), m_page->maximumHeight()}));
    switch (o.placement) {
    case RoutePlacement::Centre:
        return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    case RoutePlacement::Bottom:
        return QRect(area.x() + (area.width() - w) / 2, area.bottom() + 1 - h, w, h);
    case RoutePlacement::Anchored: {
        // Moves the page back inside the area: 800 wide from 0, a 200 wide page anchored at 700
        // lands at 600. The inner maximum keeps the upper bound from falling below the lower one,
        // which std::clamp requires.
        const int x = std::clamp(o.anchor.x(), area.left(), std::max(area.left(), area.right() + 1 - w));
        const int y = std::clamp(o.anchor.y(), area.top(), std::max(area.top(), area.bottom() + 1 - h));
        return QRect(x, y, w, h);
    }
    case RoutePlacement::Fill:
        break;
    }
    return rect();
}

void ModalShell::placePage()
{
    if (m_page)
        m_page->setGeometry(pageRect());
    update();
}

void ModalShell::startEntry()
{
    placePage();
    if (!motionEnabled() || !m_page || (m_route && !m_route->options().animate)) {
        m_progress = 1.0;
        return;
    }
    // Taken after placePage(), so that the picture has the page's final size.
    m_snapshot = m_page->grab();
    m_page->hide();
    QPointer<QWidget> page = m_page;
    animate(
        this, 150, QEasingCurve::OutCubic,
        [this](double t) {
            m_progress = t;
            update();
        },
        [this, page] {
            m_snapshot = QPixmap();
            m_progress = 1.0;
            if (page)
                page->show();
            update();
        });
}

bool ModalShell::event(QEvent *event)
{
    // Qt posts this when the page's size hint changes, so the page is placed anew.
    if (event->type() == QEvent::LayoutRequest) {
        placePage();
        return true;
    }
    return MvView::event(event);
}

void ModalShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_route) {
        QColor barrier = m_route->options().barrier;
        if (barrier.alpha() > 0) {
            barrier.setAlphaF(barrier.alphaF() * m_progress);
            p.fillRect(rect(), barrier);
        }
    }
    if (!m_page)
        return;
    const QRectF r = pageRect();
    const auto *caster = dynamic_cast<const ShadowCaster *>(m_page.data());
    if (!caster && m_snapshot.isNull())
        return;
    const double s = 0.96 + 0.04 * m_progress;
    p.setOpacity(m_progress);
    // Scales about the page's centre, then moves the origin to its top left corner, so that
    // shadows and picture are drawn in page coordinates.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(r.center());
    p.scale(s, s);
    p.translate(-r.width() / 2, -r.height() / 2);
    if (caster)
        for (const SoftShadow &shadow : caster->castShadows())
            paintSoftShadow(p, shadow);
    if (!m_snapshot.isNull())
        p.drawPixmap(QRectF(0, 0, r.width(), r.height()), m_snapshot, m_snapshot.rect());
}

void ModalShell::resizeEvent(QResizeEvent *) { placePage(); }

void ModalShell::mousePressEvent(QMouseEvent *event)
{
    m_pressedOnBarrier = event->button() == Qt::LeftButton && !pageRect().contains(event->position().toPoint());
    event->accept();
}

void ModalShell::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap must both start and end outside the page; a drag from the page onto the barrier closes
    // nothing.
    const bool tap = m_pressedOnBarrier && !pageRect().contains(event->position().toPoint());
    m_pressedOnBarrier = false;
    event->accept();
    if (tap && m_route && m_route->options().dismissible)
        m_route->close();
}

} // namespace mv
