/*
 * Shows the sticker shelf as one scrolling column of sections with a strip of tabs above it, and
 * passes taps, long presses and tab choices on to the caller's actions. A shelf change or a new
 * cell size runs rebuild, which works out geometry, sections and tabs, then calls layoutBody to
 * size the body, which calls placeCells to fill the rows near the view. Scrolling runs placeCells
 * again and then follow, which marks the tab of the section reached; a tapped tab goes the other
 * way through jump, which holds follow off while it scrolls. The geometry helpers count in layout
 * units and dp() turns these into pixels, while scroll bars and widget sizes are in pixels.
 * m_sections, m_geometry and the cells must describe the same layout, so a change to sections or
 * geometry has to go through rebuild.
 */
#include "stickers/sticker_grid.h"

#include "core/detached.h"
#include "core/lang.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/jb_style.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace mv::stickers {

namespace {

constexpr int kLongPressMs = 400;

// A pack tab: the cover still (or an icon), tinted when selected.
class PackTab : public MvPressable {
public:
    PackTab(const Section &section, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_icon(section.icon)
    {
        setFixedSize(int(dp(kTabWidth)), int(dp(44)));
        setLabel(section.title);
        setToolTip(section.title);
        if (section.cover) {
            m_cover = new StickerView(*section.cover, 30, true, this);
            // The cover is a child lying over the tab; letting the mouse through keeps hover and
            // taps on the tab itself.
            m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_cover->move((width() - m_cover->width()) / 2, (height() - m_cover->height()) / 2);
        }
    }
    void setSelected(bool selected)
    {
        if (selected != m_selected) {
            m_selected = selected;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile = QRectF(rect()).adjusted(dp(3), dp(3), -dp(3), -dp(3));
        const bool darkLook = Jb::darkOf(this);
        if (m_selected)
            p.setBrush(Jb::alpha(Jb::accent(darkLook), 0.14));
        else if (isHovered() || hasKeyboardFocus())
            p.setBrush(Jb::hoverWash(darkLook));
        else
            p.setBrush(Qt::NoBrush);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(tile, dp(10), dp(10));
        // Without a cover the icon is painted here. buildSections gives each section either a
        // cover or an icon, so the Image fallback serves a section that has neither.
        if (!m_cover) {
            const double s = dp(21);
            paintJbIcon(p, m_icon == JbIcon::None ? JbIcon::Image : m_icon,
                        QRectF(tile.center().x() - s / 2, tile.center().y() - s / 2, s, s),
                        m_selected ? Jb::accent(darkLook) : Jb::sub(darkLook));
        }
    }

private:
    JbIcon m_icon;
    StickerView *m_cover = nullptr;
    bool m_selected = false;
};

// A round icon button of the strip (store, my stickers).
class StripButton : public MvPressable {
public:
    StripButton(JbIcon icon, double size, const QString &label, std::function<void()> onTap, QWidget *parent)
        : MvPressable(std::move(onTap), parent), m_icon(icon), m_size(size)
    {
        setFixedSize(int(dp(40)), int(dp(44)));
        setLabel(label);
        setToolTip(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool darkLook = Jb::darkOf(this);
        if (isHovered() || hasKeyboardFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::hoverWash(darkLook));
            // The insets turn the 40 by 44 button into a 32 by 32 circle: 40 - 2 * 4 across and 44
            // - 2 * 6 down.
            p.drawEllipse(QRectF(rect()).adjusted(dp(4), dp(6), -dp(4), -dp(6)));
        }
        const double s = dp(m_size);
        paintJbIcon(p, m_icon, QRectF(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s), Jb::sub(darkLook));
    }

private:
    JbIcon m_icon;
    double m_size;
};

// The body of the sections: headers painted here, cells are children placed by the grid.
class GridBody : public QWidget {
public:
    // Both callbacks may stay unset. paint gets the bounding rectangle of the exposed part in body
    // pixels, and click the position where the left button was released; cells are child widgets
    // and handle their own mouse events.
    std::function<void(QPainter &, const QRect &)> paint;
    std::function<void(QPointF)> click;
    explicit GridBody(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        if (paint)
            paint(p, event->rect());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (click && event->button() == Qt::LeftButton)
            click(event->position());
    }
};

// The shelf without sections: a progress ring until it is ready, then the empty note.
class EmptyShelf : public QWidget {
public:
    // Readiness is fixed at construction. The ring gives way to the note because the grid makes a
    // new EmptyShelf on each rebuild that finds no sections. The add button exists only when the
    // shelf is ready and there is an action for it, so the other methods check m_add.
    EmptyShelf(bool ready, std::function<void()> onAdd, QWidget *parent) : QWidget(parent), m_ready(ready)
    {
        if (ready && onAdd) {
            m_add = new MvPressable(std::move(onAdd), this);
            m_add->setLabel(L("添加表情包"));
        }
        if (!ready) {
            auto *spin = new QTimer(this);
            connect(spin, &QTimer::timeout, this, [this] {
                // 12 degrees every 40 ms take 30 steps for a full turn, about 1.2 seconds.
                m_turn = (m_turn + 12) % 360;
                update();
            });
            spin->start(40);
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (m_add)
            m_add->setGeometry(int(width() / 2.0 - dp(60)), int(height() / 2.0 + dp(24)), int(dp(120)), int(dp(32)));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool darkLook = Jb::darkOf(this);
        const QPointF c = QRectF(rect()).center();
        if (!m_ready) {
            p.setPen(QPen(Jb::accent(darkLook), dp(2), Qt::SolidLine, Qt::RoundCap));
            // Qt measures arcs in sixteenths of a degree and counts counter-clockwise, so the
            // negated start makes the 270 degree arc turn clockwise.
            p.drawArc(QRectF(c.x() - dp(11), c.y() - dp(11), dp(22), dp(22)), -m_turn * 16, 270 * 16);
            return;
        }
        const double icon = dp(40);
        // Measured from the centre in layout units, the note spans -52 to -12, the text below it
        // -4 to 16, and the add button set in resizeEvent 24 to 56, so the three stack without
        // touching.
        const QRectF note(c.x() - icon / 2, c.y() - icon - dp(12), icon, icon);
        p.setPen(QPen(Jb::alpha(Jb::sub(darkLook), 0.6), dp(2.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // A sticky note with its corner folded.
        QPainterPath path;
        path.moveTo(note.left() + dp(5), note.top() + dp(5));
        path.lineTo(note.right() - dp(5), note.top() + dp(5));
        path.lineTo(note.right() - dp(5), note.bottom() - dp(15));
        path.lineTo(note.right() - dp(15), note.bottom() - dp(5));
        path.lineTo(note.left() + dp(5), note.bottom() - dp(5));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(note.right() - dp(15), note.bottom() - dp(5)),
                   QPointF(note.right() - dp(15), note.bottom() - dp(15)));
        p.drawLine(QPointF(note.right() - dp(15), note.bottom() - dp(15)),
                   QPointF(note.right() - dp(5), note.bottom() - dp(15)));
        p.setFont(uiFont(14));
        p.setPen(Jb::sub(darkLook));
        p.drawText(QRectF(0, note.bottom() + dp(8), width(), dp(20)), Qt::AlignHCenter | Qt::AlignVCenter,
                   L("还没有表情包"));
        if (m_add) {
            // The button's caption is drawn by this widget over the child's geometry, so it
            // follows wherever resizeEvent puts the button.
            const QRectF b = m_add->geometry();
            p.setFont(uiFont(14, 600));
            p.setPen(Jb::accent(darkLook));
            p.drawText(b, Qt::AlignCenter, L("添加表情包"));
        }
    }

private:
    bool m_ready;
    MvPressable *m_add = nullptr;
    int m_turn = 0;
};

} // namespace

// As many columns as fit at 84 units or more, but at least 4, with 12 units kept for the side
// padding; the cells then stretch or shrink to fill the row. Width 360 gives 348 / 84 = 4 columns
// of 87; width 300 would give 3, is raised to 4, and the cells become 72.
GridGeometry gridGeometry(double width)
{
    GridGeometry g;
    g.columns = std::max(4, int(std::floor((width - 12) / 84)));
    g.cell = (width - 12) / g.columns;
    return g;
}

// The order here is the order of the tabs and of the body: recent, favourites, then packs as the
// shelf lists them. Empty groups get no section, which is also what makes stickers.first() valid
// as the cover of a pack without its own. Recent is cut to two rows, at most 8 stickers with 4
// columns, so its content depends on the column count and must be built again when that changes.
QList<Section> buildSections(const StickerShelf &shelf, int columns)
{
    QList<Section> out;
    if (!shelf.recent().isEmpty())
        out.append(Section{QStringLiteral("recent"), L("最近使用"), shelf.recent().mid(0, 2 * columns), JbIcon::Timer,
                           std::nullopt, QString()});
    if (!shelf.favs().isEmpty())
        out.append(Section{QStringLiteral("favs"), L("收藏"), shelf.favs(), JbIcon::Star, std::nullopt, QString()});
    for (const StickerPack &p : shelf.packs())
        if (!p.stickers.isEmpty())
            out.append(Section{p.id, p.shownTitle(), p.stickers, JbIcon::None, p.cover ? p.cover : p.stickers.first(), p.id});
    return out;
}

double sectionHeight(const Section &section, const GridGeometry &g)
{
    // Division rounded up, so a partly filled last row counts in full: 9 stickers in 4 columns
    // give (9 + 3) / 4 = 3 rows.
    const int rows = int((section.stickers.size() + g.columns - 1) / g.columns);
    return rows * g.cell + kHeaderHeight;
}

// Adds up the heights of the sections before the key. An unknown key yields the height of the
// whole list rather than an error, so jump checks that the key exists first.
double offsetOf(const QList<Section> &sections, const QString &key, const GridGeometry &g)
{
    double y = 0;
    for (const Section &s : sections) {
        if (s.key == key)
            return y;
        y += sectionHeight(s, g);
    }
    return y;
}

// The last section whose top is no more than 8 units below the offset. With a second section
// starting at 300, offset 291 still gives the first and 292 gives the second, so a jump that lands
// a rounding step short still counts as arrived. Empty only when there are no sections.
QString sectionAt(const QList<Section> &sections, double offset, const GridGeometry &g)
{
    if (sections.isEmpty())
        return {};
    QString key = sections.first().key;
    double top = 0;
    for (const Section &s : sections) {
        if (top <= offset + 8)
            key = s.key;
        else
            break;
        top += sectionHeight(s, g);
    }
    return key;
}

double tabScrollFor(int index, double stripWidth, double maxScroll)
{
    // Puts the middle of the tab at the middle of the strip, held within the scroll range. The
    // inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds in
    // order.
    return std::clamp(index * kTabWidth - stripWidth / 2 + kTabWidth / 2, 0.0, std::max(0.0, maxScroll));
}

// ---------------------------------------------------------------- cells

StickerCell::StickerCell(const Sticker &sticker, double size, std::function<void()> onTap,
                         std::function<void()> onPreview, QWidget *parent)
    : MvPressable(std::move(onTap), parent), m_sticker(sticker), m_onPreview(std::move(onPreview))
{
    const int side = int(std::lround(dp(size)));
    setFixedSize(side, side);
    setLabel(sticker.emoji.isEmpty() ? sticker.label() : sticker.emoji);
    // The picture is 10 units smaller than the cell, which leaves a rim for the hover wash, and
    // never smaller than 1 unit. It is centred in whole pixels and lets the mouse through, so
    // presses and hover reach the cell.
    m_view = new StickerView(sticker, std::max(1.0, size - 10), true, this);
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_view->move((side - m_view->width()) / 2, (side - m_view->height()) / 2);
}

void StickerCell::setHovered(bool hovered) { m_view->setStill(!hovered); }

// Lets a cell be used again for another sticker: the stored sticker, the label and the picture
// change together. The size stays, so the cell must have been made for the present geometry.
void StickerCell::setSticker(const Sticker &sticker)
{
    m_sticker = sticker;
    setLabel(sticker.emoji.isEmpty() ? sticker.label() : sticker.emoji);
    m_view->showAnother(sticker, true);
}

void StickerCell::paintEvent(QPaintEvent *)
{
    if (!isHovered() && !hasKeyboardFocus() && !isPressed())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::hoverWash(Jb::darkOf(this)));
    p.drawRoundedRect(QRectF(rect()).adjusted(dp(2), dp(2), -dp(2), -dp(2)), dp(12), dp(12));
}

void StickerCell::enterEvent(QEnterEvent *event)
{
    MvPressable::enterEvent(event);
    setHovered(true); // a sticker under the pointer plays
}

void StickerCell::leaveEvent(QEvent *event)
{
    MvPressable::leaveEvent(event);
    setHovered(false);
}

void StickerCell::mousePressEvent(QMouseEvent *event)
{
    MvPressable::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_longFired = false;
    // Each press takes a new serial and each release raises it, so a timer left over from an
    // earlier press does nothing. Press (1), release (2) and press again after 200 ms (3): the
    // first timer fires at 400 ms, finds 1 instead of 3 and returns. The isPressed() check alone
    // would open the preview halfway through the second press. With the cell as its context, the
    // timer is dropped if the cell is destroyed.
    const int serial = ++m_pressSerial;
    QTimer::singleShot(kLongPressMs, this, [this, serial] {
        if (serial != m_pressSerial || !isPressed())
            return;
        m_longFired = true;
        if (m_onPreview)
            m_onPreview();
    });
}

void StickerCell::mouseReleaseEvent(QMouseEvent *event)
{
    ++m_pressSerial;
    if (m_longFired) {
        // The long press opened the preview: the release is not a tap as well.
        m_longFired = false;
        // The base class still gets the release, to end its own press, but with the cell inactive
        // meanwhile.
        setActive(false);
        MvPressable::mouseReleaseEvent(event);
        setActive(true);
        return;
    }
    MvPressable::mouseReleaseEvent(event);
}

void StickerCell::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Menu) {
        if (m_onPreview)
            m_onPreview();
        return;
    }
    MvPressable::keyPressEvent(event);
}

void StickerCell::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted, so the request does not travel on to the parent widgets.
    event->accept();
    if (m_onPreview)
        m_onPreview();
}

// ---------------------------------------------------------------- the grid

StickerGrid::StickerGrid(std::shared_ptr<StickerShelf> shelf, GridActions actions, QWidget *parent)
    : MvView(parent), m_shelf(std::move(shelf)), m_actions(std::move(actions))
{
    m_tabScroll = new QScrollArea(this);
    m_tabScroll->setFrameShape(QFrame::NoFrame);
    m_tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The areas do not size their contents: rebuild fixes the size of the strip and layoutBody
    // that of the body.
    m_tabScroll->setWidgetResizable(false);
    m_tabScroll->setAutoFillBackground(false);
    m_tabScroll->viewport()->setAutoFillBackground(false);
    // Tab moves between the tabs and the cells, never onto the unnamed scroll areas.
    m_tabScroll->setFocusPolicy(Qt::NoFocus);
    m_scroll = new QScrollArea(this);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // as the emoji mode: the wheel, a drag and the keys scroll
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *body = new GridBody(nullptr);
    body->paint = [this](QPainter &p, const QRect &exposed) { paintHeaders(p, exposed); };
    body->click = [this](QPointF at) {
        // The close mark after "最近使用" empties the recent list.
        if (m_sections.isEmpty() || m_sections.first().key != QLatin1String("recent"))
            return;
        // Must be the font paintHeaders uses, as the position of the close mark is worked out
        // again here from the width of the title.
        const QFontMetricsF fm(uiFont(12.5, 600, 0.2));
        const double x = dp(kSidePadding + 6) + fm.horizontalAdvance(m_sections.first().title) + dp(6);
        // Recent is always the first section, so its header starts at the top of the body. The
        // target is the 15 unit mark with 4 units added on either side, 23 in all, over the full
        // header height.
        if (QRectF(x - dp(4), 0, dp(23), dp(kHeaderHeight)).contains(at) && m_shelf)
            m_shelf->clearRecent();
    };
    m_body = body;
    m_scroll->setWidget(m_body);
    m_scroll->viewport()->installEventFilter(this);
    // The body paints the panel's surface itself: an opaque body scrolls by moving its
    // pixels, and only the strip that comes into view is painted.
    m_body->setAutoFillBackground(true);
    fillBody();
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Cells come first, for jumps as well, so the rows passed on the way are filled. follow is
        // held off during a jump, or the selection would run through every section in between.
        placeCells();
        if (!m_jumping)
            follow();
    });
    if (m_shelf) {
        // Connected before the sync starts, so a change signalled early on still reaches rebuild.
        connect(m_shelf.get(), &StickerShelf::changed, this, [this] { rebuild(); });
        startDetached(m_shelf->sync());
    }
    rebuild();
}

StickerGrid::~StickerGrid() = default;

// dp(1) is the number of pixels in one layout unit: at 1.5, a bar value of 300 is offset 200.
// scrollTo is the reverse, rounded to a whole pixel, and the bar itself limits it to its range.
double StickerGrid::scrollOffset() const { return m_scroll->verticalScrollBar()->value() / dp(1); }

void StickerGrid::scrollTo(double offset) { m_scroll->verticalScrollBar()->setValue(int(std::lround(dp(offset)))); }

// Visible here means truly shown: isVisible() is false for every cell while the grid or its window
// is hidden, so the list is empty then.
QList<StickerCell *> StickerGrid::cells() const
{
    QList<StickerCell *> out;
    for (const auto &c : m_cells)
        if (c && c->isVisible())
            out.append(c);
    return out;
}

void StickerGrid::fillBody()
{
    const QColor surface = Jb::surface(Jb::darkOf(this));
    // Stops when the colour is already set, so showing the grid again does not cause a palette
    // change and a repaint of the body.
    if (m_body->palette().color(QPalette::Window) == surface)
        return;
    QPalette palette = m_body->palette();
    palette.setColor(QPalette::Window, surface);
    m_body->setPalette(palette);
}

void StickerGrid::envChanged(int changes)
{
    if (changes & UiChangeTheme)
        fillBody();
    // The kept header texts were laid out for the old font size or language; paintHeaders makes
    // them again as they are needed.
    if (changes & (UiChangeScale | UiChangeLang))
        m_headerTexts.clear();
}

void StickerGrid::showEvent(QShowEvent *event)
{
    MvView::showEvent(event);
    fillBody(); // the look of the window it is shown in
}

void StickerGrid::paintHeaders(QPainter &p, const QRect &exposed)
{
    // Only the headers in the exposed part: a scroll step exposes a strip of the body.
    const bool darkLook = Jb::darkOf(this);
    const QFont font = uiFont(12.5, 600, 0.2);
    p.setFont(font);
    p.setPen(Jb::sub(darkLook));
    double y = 0;
    for (const Section &s : std::as_const(m_sections)) {
        const QRectF head(dp(kSidePadding + 6), dp(y), m_body->width() - dp(2 * kSidePadding + 12), dp(kHeaderHeight));
        y += sectionHeight(s, m_geometry);
        // QRect::bottom() is the last row inside the rectangle, one less than its lower edge,
        // hence the + 1.
        if (head.bottom() < exposed.top() || head.top() > exposed.bottom() + 1)
            continue;
        // Texts are laid out once and kept by section key. The key says nothing of title, font or
        // width, so whatever changes one of these must clear m_headerTexts, as rebuild and
        // envChanged do.
        auto it = m_headerTexts.find(s.key);
        if (it == m_headerTexts.end()) {
            const QFontMetricsF fm(font);
            // The 24 units held back leave room for the close mark, which needs a gap of 6 and a
            // width of 15.
            QStaticText text(fm.elidedText(s.title, Qt::ElideRight, head.width() - dp(24)));
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), font);
            it = m_headerTexts.insert(s.key, text);
        }
        const QSizeF size = it->size();
        p.drawStaticText(QPointF(head.left(), head.center().y() - size.height() / 2), *it);
        if (s.key == QLatin1String("recent")) {
            const double x = head.left() + size.width() + dp(6);
            paintJbIcon(p, JbIcon::Close, QRectF(x, head.center().y() - dp(7.5), dp(15), dp(15)), Jb::sub(darkLook));
        }
    }
}

void StickerGrid::rebuild()
{
    // The cell with the keyboard on it is made again below: the keys stay on its sticker.
    QString focusedCell;
    bool keyed = false;
    // Has to come before the cells are dropped below, since the focused widget is looked up among
    // them.
    if (QWidget *f = QApplication::focusWidget(); f && isAncestorOf(f)) {
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
            if (it.value() == f) {
                focusedCell = it.key();
                keyed = it.value()->keyed();
            }
    }
    m_headerTexts.clear();
    const double w = std::max(1.0, width() / dp(1));
    m_geometry = gridGeometry(w);
    m_sections = m_shelf ? buildSections(*m_shelf, m_geometry.columns) : QList<Section>{};
    bool known = false;
    // The selected section is kept as long as it still exists; otherwise the first takes its
    // place, or an empty key when there are no sections.
    for (const Section &s : std::as_const(m_sections))
        known = known || s.key == m_current;
    if (!known)
        m_current = m_sections.isEmpty() ? QString() : m_sections.first().key;
    // The tab strip.
    QWidget *strip = new QWidget;
    strip->setAutoFillBackground(false);
    // The list points at children of the old strip, which die with it at setWidget below, so it is
    // emptied first.
    m_tabButtons.clear();
    int x = int(dp(4));
    for (const Section &s : std::as_const(m_sections)) {
        const QString key = s.key;
        auto *tab = new PackTab(s, [this, key] { jump(key); }, strip);
        tab->setSelected(key == m_current);
        tab->setProperty("sectionKey", key);
        tab->move(x, 0);
        x += tab->width();
        // Only PackTabs go into this list, one per section and in the same order. follow and jump
        // cast its entries to PackTab, which the strip's other buttons are not, and revealTab uses
        // a section's index as its tab's position.
        m_tabButtons.append(tab);
    }
    if (m_actions.onStore) {
        auto *add = new StripButton(JbIcon::Plus, 22, L("添加表情包"), m_actions.onStore, strip);
        add->move(x, 0);
        x += add->width();
    }
    if (m_actions.onMyStickers) {
        auto *tune = new StripButton(JbIcon::Settings, 21, L("我的表情"), m_actions.onMyStickers, strip);
        tune->move(x, 0);
        x += tune->width();
    }
    strip->setFixedSize(x + int(dp(4)), int(dp(44)));
    m_tabScroll->setWidget(strip); // the old strip goes
    strip->setAutoFillBackground(false);
    m_tabStrip = strip;
    // The cells are made again for the rows in view.
    for (const auto &c : std::as_const(m_cells))
        if (c)
            c->deleteLater();
    // deleteLater leaves the cells alive until control is back in the event loop, because this can
    // run while a cell is still handling its own event. Emptying the map at once keeps placeCells
    // from counting them as placed.
    m_cells.clear();
    for (const auto &c : std::as_const(m_spare))
        if (c)
            c->deleteLater();
    // Spare cells go too: they have the old cell size, and takeCell hands them out without
    // resizing.
    m_spare.clear();
    if (m_empty) {
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    if (m_sections.isEmpty()) {
        m_empty = new EmptyShelf(m_shelf && m_shelf->ready(), m_actions.onStore, this);
        m_empty->show();
    }
    m_scroll->setVisible(!m_sections.isEmpty());
    layoutBody();
    if (!focusedCell.isEmpty()) {
        // The same sticker may no longer have a cell, because it left the shelf or its row is now
        // out of view; the focus then goes to the first tab. The focus reason carries over whether
        // the old cell was keyed().
        if (StickerCell *again = m_cells.value(focusedCell))
            again->setFocus(keyed ? Qt::TabFocusReason : Qt::OtherFocusReason);
        else
            focusFirst();
    }
}

void StickerGrid::layoutBody()
{
    // The extra pixel is the gap in which paintEvent draws the dividing line.
    const int top = int(dp(44)) + 1;
    m_tabScroll->setGeometry(0, 0, width(), int(dp(44)));
    m_scroll->setGeometry(0, top, width(), std::max(0, height() - top));
    if (m_empty)
        m_empty->setGeometry(0, top, width(), std::max(0, height() - top));
    double total = 0;
    for (const Section &s : std::as_const(m_sections))
        total += sectionHeight(s, m_geometry);
    // Falls back to the grid's own width while the viewport has none. The height is rounded up,
    // with 12 units free below the last row.
    m_body->setFixedSize(m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : width(),
                         int(std::ceil(dp(total + 12))));
    // Called even if the new size has already moved the scroll bar, because the bar is silent when
    // its value stays the same. A repeated call does no harm: cells already in place are left
    // alone.
    placeCells();
}

void StickerGrid::placeCells()
{
    if (m_sections.isEmpty())
        return;
    const double viewTop = m_scroll->verticalScrollBar()->value();
    const double viewBottom = viewTop + m_scroll->viewport()->height();
    // One row of cells beyond each edge is kept ready. Scrolled to 1000 in a 400 pixel view with
    // 87 pixel cells, the rows touching 913 to 1487 have cells.
    const double margin = dp(m_geometry.cell);
    QSet<QString> wanted;
    // Holds a pointer into m_sections, so the sections must not be replaced until the last of
    // these is served.
    struct Missing {
        QString id;
        const Sticker *sticker;
        QPoint at;
    };
    QList<Missing> missing;
    double y = 0;
    for (const Section &s : std::as_const(m_sections)) {
        const double h = sectionHeight(s, m_geometry);
        if (dp(y + h) >= viewTop - margin && dp(y) <= viewBottom + margin) {
            for (qsizetype i = 0; i < s.stickers.size(); ++i) {
                const int row = int(i / m_geometry.columns);
                const int col = int(i % m_geometry.columns);
                const double top = y + kHeaderHeight + row * m_geometry.cell;
                if (dp(top + m_geometry.cell) < viewTop - margin || dp(top) > viewBottom + margin)
                    continue;
                const Sticker &sticker = s.stickers.at(i);
                // The section key is part of the id because one sticker can be in several
                // sections, each needing its own cell: recent/abc and favs/abc are different
                // cells.
                const QString id = s.key + QLatin1Char('/') + sticker.key;
                wanted.insert(id);
                // A cell already there is not moved: within one set of sections and geometry its
                // position is fixed, and rebuild starts from an empty map.
                if (!m_cells.value(id))
                    missing.append({id, &sticker, QPoint(int(std::lround(dp(kSidePadding + col * m_geometry.cell))),
                                                         int(std::lround(dp(top))))});
            }
        }
        y += h;
    }
    // Cells far out of view are kept aside, hidden (their frames let go), and taken
    // again for the rows coming into view: a scroll makes no widgets.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (!wanted.contains(it.key())) {
            if (*it) {
                (*it)->hide();
                m_spare.append(*it);
            }
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    // Done after the sweep above, so cells that have just left at one edge can serve the rows
    // coming in at the other.
    for (const Missing &m : std::as_const(missing)) {
        StickerCell *cell = takeCell(*m.sticker);
        m_cells.insert(m.id, cell);
        cell->move(m.at);
        cell->show();
    }
}

StickerCell *StickerGrid::takeCell(const Sticker &sticker)
{
    // Takes the cell put aside last, and passes over entries whose widget has been destroyed
    // since.
    while (!m_spare.isEmpty()) {
        const QPointer<StickerCell> spare = m_spare.takeLast();
        if (spare) {
            spare->setSticker(sticker);
            return spare;
        }
    }
    // Made without handlers, since these need the cell itself. They ask it for its sticker when
    // they run instead of keeping a copy, so after setSticker a reused cell sends and previews its
    // new sticker without being wired again.
    auto *cell = new StickerCell(sticker, m_geometry.cell, {}, {}, m_body);
    const QPointer<StickerCell> self(cell);
    cell->setOnTap([this, self] {
        if (self && m_actions.onSend)
            m_actions.onSend(self->sticker());
    });
    cell->setOnPreview([this, self] {
        if (self)
            preview(self->sticker());
    });
    return cell;
}

void StickerGrid::follow()
{
    const QString key = sectionAt(m_sections, scrollOffset(), m_geometry);
    // Most scroll steps stay within one section and end here, with the tabs untouched.
    if (key.isEmpty() || key == m_current)
        return;
    m_current = key;
    for (MvPressable *tab : std::as_const(m_tabButtons))
        static_cast<PackTab *>(tab)->setSelected(tab->property("sectionKey").toString() == key);
    revealTab(key);
}

void StickerGrid::revealTab(const QString &key)
{
    int index = -1;
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections.at(i).key == key)
            index = i;
    if (index < 0 || !m_tabStrip)
        return;
    QScrollBar *bar = m_tabScroll->horizontalScrollBar();
    const int from = bar->value();
    // tabScrollFor works in layout units, so the strip's width and range are divided by dp(1) on
    // the way in and the result is turned back into pixels.
    const int to = int(std::lround(dp(tabScrollFor(index, m_tabScroll->width() / dp(1), bar->maximum() / dp(1)))));
    const QPointer<QScrollBar> target = bar;
    animate(bar, 200, QEasingCurve::OutQuad, [target, from, to](double t) {
        if (target)
            target->setValue(int(std::lround(from + (to - from) * t)));
    });
}

void StickerGrid::jump(const QString &key)
{
    bool known = false;
    for (const Section &s : std::as_const(m_sections))
        known = known || s.key == key;
    if (!known)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Held to the end of the scroll range, as a short last section cannot reach the top: with a
    // body of 2000 pixels and a view of 400, a section at 1800 stops at 1600.
    const int to = std::clamp(int(std::lround(dp(offsetOf(m_sections, key, m_geometry)))), 0, bar->maximum());
    // Selected at once rather than by follow, which at the end of the range could find an earlier
    // section than the one tapped.
    m_current = key;
    for (MvPressable *tab : std::as_const(m_tabButtons))
        static_cast<PackTab *>(tab)->setSelected(tab->property("sectionKey").toString() == key);
    const int from = bar->value();
    m_jumping = true;
    const QPointer<StickerGrid> self = this;
    animate(
        bar, 260, QEasingCurve::OutCubic,
        [self, from, to](double t) {
            if (self)
                self->m_scroll->verticalScrollBar()->setValue(int(std::lround(from + (to - from) * t)));
        },
        [self] {
            if (self)
                self->m_jumping = false;
        });
}

// The closures hold copies of the action and of the sticker or its pack, because the preview runs
// detached and the cell may show another sticker, or be gone, by the time one is called. An action
// that does not apply stays an empty function, as does opening the pack for a sticker without one.
void StickerGrid::preview(const Sticker &sticker)
{
    std::function<void()> send;
    if (m_actions.onSend)
        send = [f = m_actions.onSend, sticker] { f(sticker); };
    std::function<void()> open;
    if (m_actions.onOpenPack && !sticker.pack.isEmpty())
        open = [f = m_actions.onOpenPack, pack = sticker.pack] { f(pack); };
    startDetached(showStickerPreview(this, m_shelf, sticker, send, open));
}

// Every section has a tab, so the cells are only a fallback; with neither, no focus is set.
void StickerGrid::focusFirst()
{
    const QList<StickerCell *> shown = cells();
    if (!m_tabButtons.isEmpty())
        m_tabButtons.first()->setFocus(Qt::TabFocusReason);
    else if (!shown.isEmpty())
        shown.first()->setFocus(Qt::TabFocusReason);
}

void StickerGrid::resizeEvent(QResizeEvent *event)
{
    MvView::resizeEvent(event);
    const GridGeometry g = gridGeometry(std::max(1.0, width() / dp(1)));
    // Going from 360 to 361 units keeps 4 columns but takes the cell from 87 to 87.25, so
    // everything is made again. A change of height alone keeps cells and tabs and only lays them
    // out.
    if (g.columns != m_geometry.columns || std::abs(g.cell - m_geometry.cell) > 0.01)
        rebuild();
    else
        layoutBody();
}

bool StickerGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport can change size apart from the grid. A new width needs the body resized, and
    // since layoutBody then makes the two equal, this does not repeat; a new height only brings
    // other rows into reach. The event is passed on in both cases.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_body
        && m_body->width() != m_scroll->viewport()->width())
        layoutBody();
    else if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        placeCells();
    return MvView::eventFilter(watched, event);
}

void StickerGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRectF(0, dp(44), width(), 1), Jb::line(Jb::darkOf(this)));
}

} // namespace mv::stickers
