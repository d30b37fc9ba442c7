#include "ui/kit/message_stage.h"

#include "core/lang.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/soft_shadow.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace mv {

namespace {

// The header strip: scrolls sideways when too wide, 6 px side and 2 px vertical spacing,
// in a card with corner radius 24.
class HeaderCard : public MvView {
public:
    explicit HeaderCard(QWidget *header, QWidget *parent = nullptr) : MvView(parent), m_header(header)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        m_scroll = jbScrollArea(true);
        m_scroll->setParent(this);
        m_scroll->setWidgetResizable(false);
        auto *body = new JbSurface([](bool d) { return JbMenuCard::fill(d); });
        header->setParent(body);
        m_scroll->setWidget(body);
        m_body = body;
    }
    QSize sizeHint() const override
    {
        const QSize h = m_header->sizeHint();
        return QSize(h.width() + 2 * sideInset(h.height() + dpi(4)), h.height() + dpi(4));
    }
    void setMaxWidth(int w) { m_max = w; }
    static int sideInset(int height) { return std::max(dpi(6), int(std::min(dp(24), height / 2.0)) - dpi(4)); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // 6 px at the sides, and inside the rounded ends.
        const int side = sideInset(height());
        m_scroll->setGeometry(rect().adjusted(side, dpi(2), -side, -dpi(2)));
        m_body->resize(std::max(m_header->sizeHint().width(), m_scroll->width()), m_scroll->height());
        m_header->setGeometry(0, 0, std::max(m_header->sizeHint().width(), m_scroll->width()), m_scroll->height());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(JbMenuCard::fill(dark()));
        const double r = std::min(dp(24), height() / 2.0);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QWidget *m_header;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll;
    int m_max = 0;
};

} // namespace

class MessageMenuStage::BackdropBody : public QWidget {
public:
    explicit BackdropBody(MessageMenuStage *stage) : m_stage(stage) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.translate(-mapTo(m_stage, QPoint(0, 0)));
        m_stage->paintBackdrop(p);
    }

private:
    MessageMenuStage *m_stage;
};

QImage blurredBackdrop(const QImage &image, double sigma)
{
    if (image.isNull())
        return image;
    // Downscaling and smooth upscaling twice approaches a gaussian of that spread.
    const double f = std::clamp(1.0 / std::max(1.0, sigma), 0.04, 1.0);
    const QSize small(std::max(1, int(image.width() * f)), std::max(1, int(image.height() * f)));
    QImage s = image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    s = s.scaled(std::max(1, small.width() * 2), std::max(1, small.height() * 2), Qt::IgnoreAspectRatio,
                 Qt::SmoothTransformation);
    return s.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

MessageMenuStage::MessageMenuStage(MessagePeek peek, QWidget *header, QList<QWidget *> entries, QImage backdrop,
                                   QWidget *parent)
    : JbMenuPage(220, parent), m_peek(std::move(peek)), m_backdrop(std::move(backdrop))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(closeL());
    m_blurred = blurredBackdrop(m_backdrop, dp(10) * (m_backdrop.isNull() ? 1 : m_backdrop.devicePixelRatio()));
    m_column = jbScrollArea();
    m_column->setParent(this);
    m_column->setWidgetResizable(false);
    // The column's body shows the blurred chat behind it (a scroll area's viewport
    // paints nothing of its own).
    m_columnBody = new BackdropBody(this);
    m_column->setWidget(m_columnBody);
    m_column->hide();
    if (m_peek.bubble)
        m_bubble = m_peek.bubble();
    if (m_bubble) {
        m_bubble->setParent(this);
        // A tap on the lifted bubble closes the stage.
        m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (header)
        m_header = new HeaderCard(header, this);
    m_menu = new JbMenuCard(std::move(entries), 14, 6, this);
}

QPointF MessageMenuStage::origin() const
{
    return window() ? QPointF(mapTo(window(), QPoint(0, 0))) / dp(1) : QPointF();
}

QRectF MessageMenuStage::toLocal(QRectF r) const
{
    const double u = dp(1);
    r.translate(-origin());
    return QRectF(r.x() * u, r.y() * u, r.width() * u, r.height() * u);
}

StageLayout MessageMenuStage::currentLayout() const
{
    const double u = dp(1);
    StageInput in;
    in.window = window() ? QSizeF(window()->size()) / u : QSizeF(size()) / u;
    in.bubble = m_peek.bubbleRect;
    in.area = m_peek.stageArea;
    in.own = m_peek.own;
    in.service = m_peek.service;
    in.sideInset = m_peek.sideInset;
    const double areaW = stageArea(in.area, in.window).width();
    const double menuW = std::min(areaW - 16, 250.0);
    in.menu = QSizeF(menuW, m_menu->contentSize(menuW).height());
    if (m_header)
        in.header = QSizeF(m_header->sizeHint()) / u;
    return stageLayout(in);
}

void MessageMenuStage::place()
{
    const StageLayout l = currentLayout();
    const double u = dp(1);
    const double bh = m_peek.bubbleRect.height();
    const double mH = m_menu->contentSize(l.menuWidth).height();
    const double e = easeOutCubic(progress());
    if (l.fits) {
        m_column->hide();
        const double top = l.bubbleTopAt(e);
        const QRectF b(m_peek.bubbleRect.left(), top, m_peek.bubbleRect.width(), bh);
        if (m_bubble) {
            m_bubble->setParent(this);
            m_bubble->setGeometry(toLocal(b).toRect());
        }
        m_menu->setParent(this);
        m_menu->setGeometry(toLocal(QRectF(l.menuLeft, b.bottom() + 8, l.menuWidth, mH)).toRect());
        if (m_header) {
            const QSizeF hs = QSizeF(m_header->sizeHint()) / u;
            const double hw = std::min(hs.width(), std::max(l.area.width() - 16, 0.0));
            m_header->setGeometry(toLocal(QRectF(l.headerLeft, b.top() - 8 - hs.height(), hw, hs.height())).toRect());
        }
    } else {
        // The column: a spacer of the header gap, the bubble, 8 px, the menu; it starts
        // scrolled to its bottom so that the menu is in view first.
        m_column->setGeometry(toLocal(l.column).toRect());
        const double innerH = l.gap + bh + 8 + mH;
        m_columnBody->setFixedSize(m_column->viewport()->width(), dpi(innerH));
        const double left = l.column.left();
        if (m_bubble) {
            m_bubble->setParent(m_columnBody);
            m_bubble->setGeometry(QRectF((m_peek.bubbleRect.left() - left) * u, l.gap * u,
                                         m_peek.bubbleRect.width() * u, bh * u)
                                      .toRect());
        }
        m_menu->setParent(m_columnBody);
        m_menu->setGeometry(QRectF((l.menuLeft - left) * u, (l.gap + bh + 8) * u, l.menuWidth * u, mH * u).toRect());
        m_column->show();
        m_column->verticalScrollBar()->setValue(m_column->verticalScrollBar()->maximum());
        if (m_header) {
            const QSizeF hs = QSizeF(m_header->sizeHint()) / u;
            const double hw = std::min(hs.width(), std::max(l.area.width() - 16, 0.0));
            m_header->setParent(this);
            m_header->setGeometry(toLocal(QRectF(l.headerLeft, l.top, hw, hs.height())).toRect());
            m_header->raise();
        }
    }
    if (m_bubble)
        m_bubble->show();
    m_menu->show();
    if (m_header)
        m_header->show();
    update();
}

void MessageMenuStage::setLive(bool live)
{
    if (m_bubble)
        m_bubble->setVisible(live);
    m_menu->setVisible(live);
    if (m_header)
        m_header->setVisible(live);
    if (!live && !currentLayout().fits)
        m_column->hide();
}

void MessageMenuStage::resizeEvent(QResizeEvent *)
{
    if (progress() >= 1)
        place();
}

QWidget *MessageMenuStage::initialFocus() { return firstFocusEntry(m_menu->entries()); }

void MessageMenuStage::showEvent(QShowEvent *)
{
    place();
    startEntry();
}

void MessageMenuStage::takeShots()
{
    m_bubbleShot = m_bubble ? m_bubble->grab() : QPixmap();
    m_menuShot = m_menu->grab();
    m_headerShot = m_header ? m_header->grab() : QPixmap();
}

void MessageMenuStage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StageLayout l = currentLayout();
    const double v = std::clamp(progress(), 0.0, 1.0);
    paintBackdrop(p);
    const double u = dp(1);
    const double e = easeOutCubic(v), k = easeOutBack(v);
    const double bh = m_peek.bubbleRect.height();
    const double mH = m_menu->contentSize(l.menuWidth).height();
    double top = l.fits ? l.bubbleTopAt(e) : l.bottom - mH - 8 - bh + l.columnShift * (1 - e);
    const QRectF bubble = toLocal(QRectF(m_peek.bubbleRect.left(), top, m_peek.bubbleRect.width(), bh));
    const QRectF menu = toLocal(QRectF(l.menuLeft, top + bh + 8, l.menuWidth, mH));
    const bool live = m_menu->isVisible();
    if (!live) {
        // Motion frames: the cards grow from the edge nearest the bubble, on the
        // bubble's side.
        auto drawScaled = [&](const QPixmap &shot, const QRectF &r, double s, QPointF pivot, double opacity,
                              double radius) {
            if (shot.isNull())
                return;
            p.save();
            p.setOpacity(opacity);
            p.translate(pivot);
            p.scale(s, s);
            p.translate(-pivot);
            if (radius > 0)
                paintSoftShadow(p, SoftShadow{r, radius, QColor(0, 0, 0, 0x55), dp(20), QPointF(0, dp(6))});
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(r, shot, shot.rect());
            p.restore();
        };
        auto pivotX = [&](const QRectF &r) {
            return m_peek.service ? r.center().x() : (m_peek.own ? r.right() : r.left());
        };
        drawScaled(m_bubbleShot, bubble, 0.96 + 0.04 * k, bubble.center(), 1.0, 0);
        const double cs = 0.85 + 0.15 * k;
        drawScaled(m_menuShot, menu, cs, QPointF(pivotX(menu), menu.top()), e, dp(14));
        if (m_header) {
            const QSizeF hs = QSizeF(m_header->sizeHint());
            const double hw = std::min(hs.width(), std::max(l.area.width() - 16, 0.0) * u);
            const double hy = l.fits ? bubble.top() - dp(8) - hs.height() : toLocal(QRectF(0, l.top, 1, 1)).top();
            const QRectF hr(toLocal(QRectF(l.headerLeft, 0, 1, 1)).left(), hy, hw, hs.height());
            drawScaled(m_headerShot, hr, cs, QPointF(pivotX(hr), hr.bottom()), e, dp(24));
        }
        return;
    }
    // At rest: the cards' shadows under the live widgets.
    const QRectF mr = m_column->isVisible() ? QRectF() : QRectF(m_menu->geometry());
    if (!mr.isEmpty())
        paintSoftShadow(p, SoftShadow{mr, dp(14), QColor(0, 0, 0, 0x55), dp(20), QPointF(0, dp(6))});
    if (m_header && m_header->parentWidget() == this)
        paintSoftShadow(p, SoftShadow{QRectF(m_header->geometry()), std::min(dp(24), m_header->height() / 2.0),
                                      QColor(0, 0, 0, 0x55), dp(20), QPointF(0, dp(6))});
}

void MessageMenuStage::paintBackdrop(QPainter &p) const
{
    const StageLayout l = currentLayout();
    const QRectF area = toLocal(l.area);
    const double v = std::clamp(progress(), 0.0, 1.0);
    if (v <= 0)
        return;
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    if (!m_backdrop.isNull()) {
        // The window as it was: sharp under the blur while the blur fades in.
        const double r = m_backdrop.devicePixelRatio();
        const QRectF src(QPointF(l.area.topLeft()) * dp(1) * r, QSizeF(l.area.size()) * dp(1) * r);
        p.drawImage(area, m_backdrop, src);
        p.setOpacity(v);
        p.drawImage(area, m_blurred, src);
        p.setOpacity(1);
    }
    p.fillRect(area, QColor(0, 0, 0, int(255 * 0.5 * v)));
    p.restore();
}

void MessageMenuStage::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void MessageMenuStage::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_pressed)
        closeWith(std::nullopt);
    m_pressed = false;
}

QCoro::Task<std::optional<std::any>> showMessageMenuAny(QWidget *context, QList<QWidget *> entries, MessagePeek peek,
                                                        QWidget *header)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav) {
        qDeleteAll(entries);
        delete header;
        co_return std::nullopt;
    }
    if (!peek.staged) {
        QList<QWidget *> all;
        if (header) {
            auto *box = new QWidget;
            auto *l = new QHBoxLayout(box);
            l->setContentsMargins(dpi(8), dpi(4), dpi(8), dpi(2));
            l->addWidget(header);
            all << box;
        }
        all << entries;
        co_return co_await showAnchoredMenuAny(context, peek.bubbleRect, all);
    }
    QWidget *win = nav->window();
    const QImage backdrop = win ? win->grab().toImage() : QImage();
    RouteOptions o;
    o.name = QStringLiteral("message-menu");
    o.opaque = false;
    o.placement = RoutePlacement::Fill;
    o.animate = false;
    auto drop = peek.drop;
    if (peek.lift)
        peek.lift();
    auto *stage = new MessageMenuStage(std::move(peek), header, std::move(entries), backdrop);
    const std::optional<std::any> value = co_await nav->push<std::any>(stage, o);
    if (drop)
        drop();
    co_return value;
}

} // namespace mv
