/*
 * Builds and runs pop-up menus: rows stacked in a scrolling card, which is either placed at an
 * anchor by a page-filling layer or pushed as a dialog itself. A show function hands the entries
 * over, pushes the menu through the navigator and waits for its route to close. The value comes
 * back from an entry through closeMenu, which climbs the parents to find what has to close. The
 * anchored layer moves a picture of its card, so taking the picture, hiding the card and
 * repainting depend on their order. Card metrics are logical pixels, converted to widget pixels
 * when used.
 */
#include "ui/kit/jb_menu.h"

#include "core/lang.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_ink.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/menu_placement.h"
#include "ui/toolkit/motion.h"
#include "ui/toolkit/soft_shadow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace mv {

// --- JbMenuAction ---

JbMenuAction::JbMenuAction(JbGlyph icon, const QString &label, std::function<void()> onTap, bool danger,
                           QWidget *parent)
    : JbFocusPressable(label, std::move(onTap), parent), m_icon(std::move(icon)), m_danger(danger)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_text.setMaxLines(1);
    m_text.setText(label);
    m_text.setFont(uiFont(16, 500));
}

void JbMenuAction::envChanged(int changes)
{
    // The font is built for the current scale and language, so a change of either needs a new one.
    if (changes & (UiChangeScale | UiChangeLang))
        m_text.setFont(uiFont(16, 500));
}

QSize JbMenuAction::sizeHint() const
{
    // The sum is in logical pixels, hence the division of the measured text by dp(1). The 34 is
    // the icon with its gap, and paintEvent uses the same numbers: at scale 1 a 100 px label with
    // an icon gives 14 + 34 + 100 + 14 = 162.
    const double w = 14 + (m_icon.isNull() ? 0 : 34) + m_text.naturalWidth() / dp(1) + 14;
    return QSize(dpCeil(w), dpi(44));
}

void JbMenuAction::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    const QRectF r = rect();
    if (isPressed() || isHovered() || hasFocus()) {
        QColor wash = Jb::hoverWash(d);
        // Doubling the alpha makes a press deeper than hover or focus; the cap keeps it a valid
        // alpha.
        if (isPressed())
            wash.setAlphaF(std::min(1.0, double(wash.alphaF()) * 2));
        p.fillRect(r, wash);
    }
    const QColor colour = m_danger ? Jb::danger() : Jb::ink(d);
    double x = dp(14);
    if (!m_icon.isNull()) {
        m_icon.paint(p, QRectF(x, (r.height() - dp(20)) / 2, dp(20), dp(20)), colour);
        x += dp(34);
    }
    // What remains between the text start and the right margin; a row 162 px wide with an icon
    // leaves 162 - 48 - 14 = 100 at scale 1.
    const double w = r.width() - x - dp(14);
    const QSizeF ts = m_text.size(w);
    m_text.paint(p, QPointF(x, (r.height() - ts.height()) / 2), w, colour);
}

// --- closing ---

void closeMenu(QWidget *entry, std::optional<std::any> value)
{
    // The nearest JbMenuHost wins, since it can play its closing motion first. A centre menu's
    // card is no such host, so with none further up its entries reach the route directly below.
    for (QWidget *w = entry; w; w = w->parentWidget()) {
        if (auto *host = dynamic_cast<JbMenuHost *>(w)) {
            host->closeWith(std::move(value));
            return;
        }
    }
    closeRouteWith(Navigator::routeOf(entry), value);
}

void playMenuMotion(QObject *owner, int ms, bool closing, std::function<void(double)> progress,
                    std::function<void()> done)
{
    // Time runs linearly here and any easing is left to the painter. Closing mirrors it: a quarter
    // of the way through, progress is 0.75.
    animate(
        owner, ms, QEasingCurve::Linear, [closing, progress](double t) { progress(closing ? 1 - t : t); },
        std::move(done));
}

void closeRouteWith(Route *route, const std::optional<std::any> &value)
{
    if (!route)
        return;
    // A close without a value is a separate call, so that an empty optional is not passed on as a
    // result.
    if (value)
        route->close(*value);
    else
        route->close();
}

// --- JbMenuCard ---

JbMenuCard::JbMenuCard(QList<QWidget *> entries, double radius, double padding, QWidget *parent)
    : MvView(parent), m_entries(std::move(entries)), m_radius(radius), m_padding(padding)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The entries become children of the card, which places them itself without a layout and
    // deletes them with itself.
    for (QWidget *e : m_entries)
        e->setParent(this);
}

QColor JbMenuCard::fill(bool dark) { return dark ? QColor(0x18233A) : QColor(Qt::white); }

QSize JbMenuCard::contentSize(double width) const
{
    // Gives the widest entry and the summed heights in logical pixels, rounded up. A width of 0
    // means that none is known yet, so each entry counts with its hint; two 44 px rows with a
    // padding of 6 give 12 + 88 = 100.
    double w = 0, h = 2 * m_padding;
    for (QWidget *e : m_entries) {
        const QSize s = e->sizeHint();
        w = std::max(w, s.width() / dp(1));
        const int hh = e->hasHeightForWidth() && width > 0 ? e->heightForWidth(dpi(width)) : s.height();
        h += hh / dp(1);
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QSize JbMenuCard::sizeHint() const
{
    const QSize c = contentSize(0);
    return QSize(dpCeil(c.width()), dpCeil(c.height()));
}

int JbMenuCard::heightForWidth(int width) const { return dpCeil(contentSize(width / dp(1)).height()); }

void JbMenuCard::resizeEvent(QResizeEvent *) { placeEntries(); }

// The entries stacked between the padding; when they are taller than the card they
// scroll with the wheel.
void JbMenuCard::placeEntries()
{
    // The height is measured at the present width, because entries that wrap grow taller as the
    // card narrows.
    const int total = dpi(contentSize(width() / dp(1)).height());
    // Callers may move m_scrollY freely and rely on this clamp: 600 px of content in a 400 px card
    // allows 0 to 200, and content that fits resets it to 0.
    m_scrollY = std::clamp(m_scrollY, 0, std::max(0, total - height()));
    int y = dpi(m_padding) - m_scrollY;
    for (QWidget *e : m_entries) {
        const int h = e->hasHeightForWidth() ? e->heightForWidth(width()) : e->sizeHint().height();
        e->setGeometry(0, y, width(), h);
        y += h;
    }
}

void JbMenuCard::wheelEvent(QWheelEvent *event)
{
    // Turning the wheel away from the user gives a positive delta and moves towards the top; a
    // usual notch of 120 scrolls 60 px.
    m_scrollY -= event->angleDelta().y() / 2;
    placeEntries();
    event->accept();
}

void JbMenuCard::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool moves = key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Home || key == Qt::Key_End;
    QList<QWidget *> stops;
    // Only entries that Tab can reach count as stops, so headings, hidden rows and disabled rows
    // are stepped over.
    for (QWidget *e : m_entries)
        if (e->isEnabled() && !e->isHidden() && (e->focusPolicy() & Qt::TabFocus))
            stops << e;
    // Other keys, modified keys and menus without a stop go to the base class, which may pass them
    // on.
    if (!moves || event->modifiers() != Qt::NoModifier || stops.isEmpty()) {
        MvView::keyPressEvent(event);
        return;
    }
    const QWidget *focused = QApplication::focusWidget();
    int at = -1;
    // An entry also counts as focused when the focus is on a widget inside it; at stays -1 when
    // the focus is elsewhere.
    for (int i = 0; i < stops.size(); ++i)
        if (focused && (focused == stops[i] || stops[i]->isAncestorOf(focused)))
            at = i;
    const int n = int(stops.size());
    int next = 0;
    // Down and Up wrap by the remainder: with three stops, Down from 2 gives 3 % 3 = 0 and Up from
    // 0 gives (0 - 1 + 3) % 3 = 2. Adding n keeps the left side from going negative. Without a
    // focused stop, Down starts at the first and Up at the last.
    if (key == Qt::Key_Home)
        next = 0;
    else if (key == Qt::Key_End)
        next = n - 1;
    else if (key == Qt::Key_Down)
        next = at < 0 ? 0 : (at + 1) % n;
    else
        next = at < 0 ? n - 1 : (at - 1 + n) % n;
    QWidget *target = stops[next];
    reveal(target);
    // The reason tells the entry which side the focus came from, as Tab and Shift+Tab would.
    target->setFocus(key == Qt::Key_Up || key == Qt::Key_End ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    event->accept();
}

void JbMenuCard::reveal(const QWidget *widget)
{
    const QWidget *entry = nullptr;
    // The widget may be the entry itself or lie deep inside it; isAncestorOf is false for the
    // widget itself, so both are tested.
    for (const QWidget *e : m_entries)
        if (widget && (e == widget || e->isAncestorOf(widget)))
            entry = e;
    if (!entry)
        return;
    const QRect r = entry->geometry();
    // Moves only as far as needed. QRect::bottom() is the last row inside, hence the + 1: in a 200
    // px card an entry at 180 with height 44 has its bottom at 223, so the scroll grows by 24 and
    // the bottom lands on 199.
    if (r.top() < 0)
        m_scrollY += r.top();
    else if (r.bottom() >= height())
        m_scrollY += r.bottom() - height() + 1;
    placeEntries();
}

namespace {
// Moves the focus round the menu's controls; the card that holds the one reached
// scrolls it into view.
bool menuFocusRound(QWidget *menu, bool next)
{
    // False tells the caller that the focus did not move, so that it can fall back to its base
    // class.
    if (!focusRoundWithin(menu, next))
        return false;
    // The climb includes the menu itself, because a centre menu is its own card, and stops before
    // its parent.
    for (QWidget *w = QApplication::focusWidget(); w && w != menu->parentWidget(); w = w->parentWidget())
        if (auto *card = qobject_cast<JbMenuCard *>(w)) {
            card->reveal(QApplication::focusWidget());
            break;
        }
    return true;
}
} // namespace

void JbMenuCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool d = dark();
    p.setPen(Qt::NoPen);
    p.setBrush(fill(d));
    p.drawRoundedRect(QRectF(rect()), dp(m_radius), dp(m_radius));
    if (d) {
        // On a dark page a faint outline sets the card off. The half-pixel inset keeps the 1 px
        // pen inside the widget, where its outer half would otherwise be cut.
        p.setPen(QPen(QColor(255, 255, 255, 0x10), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dp(m_radius), dp(m_radius));
    }
}

// --- AnchoredMenuLayer ---

AnchoredMenuLayer::AnchoredMenuLayer(QRectF anchor, QList<QWidget *> entries, QWidget *parent)
    : JbMenuPage(160, parent), m_anchor(anchor)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(closeL());
    // The radius of 12 is repeated in paintEvent for the shadow and has to match it.
    m_card = new JbMenuCard(std::move(entries), 12, 6, this);
}

QRect AnchoredMenuLayer::cardRect() const
{
    // Works in logical pixels throughout and converts only the result. The content is measured
    // twice, as the height of wrapping entries is known only once the first pass has fixed the
    // width.
    const double unit = dp(1);
    const QSizeF area(width() / unit, height() / unit);
    // The width follows the longest entry; the heights are those at that width.
    const double wide = anchoredMenuSize(QSizeF(m_card->contentSize(0)), area, QMarginsF()).width();
    const QSizeF panel = anchoredMenuSize(QSizeF(m_card->contentSize(wide)), area, QMarginsF());
    // The anchor is given in window coordinates; this layer may sit lower in the window.
    const QPointF origin = window() ? QPointF(mapFrom(window(), QPoint(0, 0))) / unit : QPointF();
    // The origin is the window's corner seen from this layer: if the layer starts 40 px down, it
    // is (0, -40) at scale 1, and an anchor at y 100 moves to 60.
    const QRectF anchor = m_anchor.translated(origin);
    const QRectF r = anchoredMenuRect(anchor, panel, area, QMarginsF());
    return QRect(qRound(r.x() * unit), qRound(r.y() * unit), qRound(r.width() * unit), qRound(r.height() * unit));
}

void AnchoredMenuLayer::setAnchor(QRectF anchor)
{
    m_anchor = anchor;
    place();
}

void AnchoredMenuLayer::place()
{
    m_card->setGeometry(cardRect());
    // The shadow is painted by the layer and not by the card, so moving the card alone would leave
    // it behind.
    update();
}

void AnchoredMenuLayer::resizeEvent(QResizeEvent *) { place(); }

// The first entry that takes the focus (a heading line above the entries does not).
QWidget *firstFocusEntry(const QList<QWidget *> &entries)
{
    for (QWidget *e : entries)
        if (e->isEnabled() && !e->isHidden() && (e->focusPolicy() & Qt::TabFocus))
            return e;
    return nullptr;
}

QWidget *AnchoredMenuLayer::initialFocus() { return firstFocusEntry(m_card->entries()); }

void AnchoredMenuLayer::showEvent(QShowEvent *)
{
    // The card needs its final geometry before startEntry, which takes its picture.
    place();
    startEntry();
}

void AnchoredMenuLayer::takeShots() { m_snapshot = m_card->grab(); }

void AnchoredMenuLayer::setLive(bool live)
{
    m_card->setVisible(live);
    // At rest the picture is dropped, so paintEvent draws just the shadow and the live card shows
    // above it.
    if (live)
        m_snapshot = QPixmap();
    update();
}

// --- JbMenuPage ---

JbMenuPage::JbMenuPage(int motionMs, QWidget *parent) : MvPage(parent), m_ms(motionMs) {}

bool JbMenuPage::focusNextPrevChild(bool next)
{
    // While nothing inside shows (the motion's pictures stand in), as any page.
    return menuFocusRound(this, next) || MvPage::focusNextPrevChild(next);
}

void JbMenuPage::startEntry()
{
    // A page can be shown more than once, but it enters only the first time.
    if (m_entered)
        return;
    m_entered = true;
    // Without motion m_progress stays at 1 and the live cards are left visible.
    if (!motionEnabled())
        return;
    // The pictures come first, so that they are ready to paint as soon as the live cards are
    // hidden.
    takeShots();
    setLive(false);
    m_progress = 0;
    playMenuMotion(
        this, m_ms, false,
        [this](double v) {
            m_progress = v;
            update();
        },
        [this] {
            m_progress = 1;
            setLive(true);
            settled();
        });
}

void JbMenuPage::closeWith(std::optional<std::any> value)
{
    // The first call decides the value; further taps during the closing motion are ignored.
    if (m_closing)
        return;
    m_closing = true;
    // The value is copied into the callback, as this function returns long before the motion ends.
    auto finish = [this, value] { closeRouteWith(route(), value); };
    // A page that nobody can see has no motion to play and closes at once.
    if (!motionEnabled() || !isVisible()) {
        finish();
        return;
    }
    takeShots();
    setLive(false);
    playMenuMotion(
        this, m_ms, true,
        [this](double v) {
            m_progress = v;
            update();
        },
        finish);
}

void AnchoredMenuLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = cardRect();
    // Scales from 0.92, where the curve gives 0, to full size, where it gives 1.
    const double s = 0.92 + 0.08 * easeOutBack(progress());
    p.setOpacity(std::clamp(progress(), 0.0, 1.0));
    // The two shifts put the fixed point of the scaling at the middle of the card's top edge, so
    // it unfolds downwards from there.
    p.translate(r.center().x(), r.top());
    p.scale(s, s);
    p.translate(-r.center().x(), -r.top());
    paintSoftShadow(p, SoftShadow{r, dp(12), QColor(0, 0, 0, dark() ? 0x66 : 0x33), dp(18), QPointF(0, dp(6))});
    if (!m_snapshot.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The source is the whole picture in its own pixels, so it fills the card's rectangle on
        // high-density screens too.
        p.drawPixmap(r, m_snapshot, m_snapshot.rect());
    }
}

void AnchoredMenuLayer::mousePressEvent(QMouseEvent *event)
{
    m_pressedOutside = !cardRect().contains(event->position().toPoint());
    event->accept();
}

void AnchoredMenuLayer::mouseReleaseEvent(QMouseEvent *event)
{
    // Both press and release must fall outside the card, so a drag that starts or ends on it
    // leaves the menu open.
    const bool outside = m_pressedOutside && !cardRect().contains(event->position().toPoint());
    m_pressedOutside = false;
    event->accept();
    if (outside)
        closeWith(std::nullopt);
}

QRectF menuAnchorOf(const QWidget *widget)
{
    if (!widget)
        return QRectF();
    // At a scale of 1.5 a widget 150 px from the window's left edge gets an anchor at 100.
    const double unit = dp(1);
    const QPointF at = QPointF(widget->mapTo(widget->window(), QPoint(0, 0)));
    return QRectF(at / unit, QSizeF(widget->size()) / unit);
}

QRectF menuAnchorAt(const QWidget *widget, QPointF local)
{
    if (!widget)
        return QRectF();
    return menuAnchorAtWindow(widget->mapTo(widget->window(), local));
}

QRectF menuAnchorAtWindow(QPointF windowPos) { return QRectF(windowPos / dp(1), QSizeF(1, 1)); }

QCoro::Task<std::optional<std::any>> showAnchoredMenuAny(QWidget *context, QRectF anchor, QList<QWidget *> entries)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav) {
        // The entries were handed over by the caller and no card will own them, so they are
        // deleted here.
        qDeleteAll(entries);
        co_return std::nullopt;
    }
    RouteOptions o;
    o.name = QStringLiteral("menu");
    o.opaque = false;
    o.placement = RoutePlacement::Fill;
    // The layer plays its own motion, so the route must not add another.
    o.animate = false;
    co_return co_await nav->push<std::any>(new AnchoredMenuLayer(anchor, std::move(entries)), o);
}

namespace {
// The centre menu's card: at most 360 × 520, entries between 8 px above and below.
class CenterMenuCard : public JbMenuCard, public ShadowCaster {
public:
    explicit CenterMenuCard(QList<QWidget *> entries) : JbMenuCard(std::move(entries), 20, 8)
    {
        setMaximumWidth(dpi(360));
        setMinimumWidth(dpi(240));
        // It takes the keyboard when it opens, and hands it to its first entry at once
        // (as the anchored menu does); Tab never stops on the card itself.
        setFocusPolicy(Qt::ClickFocus);
    }
    // Content beyond 520 logical pixels is reached by scrolling; sizeHint applies the same limit.
    int heightForWidth(int width) const override { return std::min(JbMenuCard::heightForWidth(width), dpi(520)); }
    void focusInEvent(QFocusEvent *event) override
    {
        JbMenuCard::focusInEvent(event);
        // An entry that is not visible yet cannot take the focus usefully, so the card keeps it
        // then.
        if (QWidget *first = firstFocusEntry(entries()); first && first->isVisible())
            first->setFocus(Qt::TabFocusReason);
    }
    // Tab and Shift+Tab go round the entries while it is open, as Down and Up do.
    bool focusNextPrevChild(bool next) override
    {
        return menuFocusRound(this, next) || JbMenuCard::focusNextPrevChild(next);
    }
    QSize sizeHint() const override
    {
        return QSize(dpi(360), std::min(JbMenuCard::sizeHint().height(), dpi(520)));
    }
    std::vector<SoftShadow> castShadows() const override
    {
        return {SoftShadow{QRectF(rect()), dp(20), QColor(0, 0, 0, 0x40), dp(24), QPointF(0, dp(8))}};
    }
};
} // namespace

QCoro::Task<std::optional<std::any>> showCenterMenuAny(QWidget *context, QList<QWidget *> entries)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav) {
        qDeleteAll(entries);
        co_return std::nullopt;
    }
    RouteOptions o = RouteOptions::dialog(QColor(0, 0, 0, 0x99), true);
    o.name = QStringLiteral("center-menu");
    o.insets = QMargins(36, 24, 36, 24);
    // The card is pushed without a page of its own, so the route gets no motion from JbMenuPage.
    co_return co_await nav->push<std::any>(new CenterMenuCard(std::move(entries)), o);
}

} // namespace mv
