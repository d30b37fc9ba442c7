/*
 * Builds a tabbed emoji picker in which page 0 of the stack holds the recent emoji and the later
 * pages follow the category table, so a tab index is also a page index. A tab tap goes through
 * setCurrentTab, which moves the stack and the bar together. A cell tap goes through pick, which
 * hands the emoji to the owner and then updates the shared recent list. The stored list arrives
 * after construction through load, which replaces page 0 unless a pick came first.
 */
#include "ui/kit/emoji_panel.h"

#include "core/json.h"
#include "core/lang.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/kit_surface.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mv {

const QList<EmojiCategory> &emojiCategories()
{
    // Parsed on the first call and kept for the rest of the run. A resource that can't be opened
    // or parsed leaves an empty table, and a panel then has the recent tab alone.
    static const QList<EmojiCategory> table = [] {
        QList<EmojiCategory> out;
        QFile f(QStringLiteral(":/emoji/emoji.json"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        const std::optional<json::object> root = parseJsonObject(f.readAll());
        if (!root)
            return out;
        for (const json::object &c : jsonMaps(*root, "categories"))
            out.append({jsonText(c, "title"), jsonTexts(jsonAt(c, "emoji"))});
        return out;
    }();
    return table;
}

// --- EmojiCell ---

EmojiCell::EmojiCell(const QString &emoji, std::function<void()> onTap, QWidget *parent)
    : JbFocusPressable(emoji, std::move(onTap), parent), m_emoji(emoji)
{
    QFont f = uiFont(24);
    // The colour emoji families first, whatever the surroundings use.
    f.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Apple Color Emoji"),
                   QStringLiteral("Segoe UI Emoji")});
    m_text.setFont(f);
    m_text.setText(emoji);
    m_text.setAlignment(Qt::AlignHCenter);
    m_text.setMaxLines(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click leaves the focus (and the caret) in the text field the panel serves.
    setFocusPolicy(Qt::TabFocus);
}

QSize EmojiCell::sizeHint() const { return QSize(dpi(44), dpi(44)); }

void EmojiCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The highlight is a centred square, however wide the grid stretches the cell. With dp(1) at
    // one pixel, a cell of 60 by 44 gives a side of 40 and a box at x 10, y 2.
    const double side = std::min(width(), height()) - dp(4);
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    QPainterPath shape;
    shape.addRoundedRect(box, dp(10), dp(10));
    if (isHovered() || isPressed())
        p.fillPath(shape, isPressed() ? Jb::pick(dark()) : Jb::hover(dark()));
    // The text gets the full cell width and centres itself across it, so only the vertical offset
    // is worked out here.
    const QSizeF ts = m_text.size(width());
    m_text.paint(p, QPointF(0, (height() - ts.height()) / 2), width(), Jb::ink(dark()));
    paintFocusRing(p, shape);
}

// --- The tab bar ---

class EmojiTab : public JbFocusPressable {
public:
    EmojiTab(const QString &title, std::function<void()> onTap) : JbFocusPressable(title, std::move(onTap))
    {
        m_text.setMaxLines(1);
        m_text.setText(title);
        m_text.setFont(uiFont(14, 500));
        setFocusPolicy(Qt::TabFocus);
    }
    // A plain flag: whoever changes it must also call update(), as EmojiTabBar::select does.
    bool selected = false;
    // The measured width is already scaled, so it is divided by dp(1) before the unscaled 28 of
    // padding is added and the sum is scaled again.
    QSize sizeHint() const override { return QSize(dpCeil(m_text.naturalWidth() / dp(1) + 28), dpi(40)); }
    // Never narrower than its title: the bar scrolls sideways instead of cutting titles.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = dark();
        const QRectF r = rect();
        if (isHovered() && !selected) {
            QPainterPath hp;
            hp.addRoundedRect(r.adjusted(dp(2), dp(4), -dp(2), -dp(6)), dp(8), dp(8));
            p.fillPath(hp, Jb::hoverWash(d));
        }
        const QColor c = selected ? QColor(0x1A7FFB) : Jb::sub(d);
        const QSizeF ts = m_text.size(r.width());
        m_text.paint(p, QPointF(0, (r.height() - ts.height()) / 2 - dp(1)), r.width(), c);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x1A7FFB));
            // The underline follows the title's width but keeps at least 16 units, so a very short
            // title still gets a clear mark.
            const double w = std::max(dp(16), ts.width());
            p.drawRoundedRect(QRectF((r.width() - w) / 2, r.height() - dp(3), w, dp(3)), dp(1.5), dp(1.5));
        }
        QPainterPath fr;
        fr.addRoundedRect(r.adjusted(dp(1), dp(3), -dp(1), -dp(5)), dp(8), dp(8));
        paintFocusRing(p, fr);
    }
    // The font depends on the interface scale, and a new font changes the tab's width, so the
    // layout has to ask for the size hint again.
    void envChanged(int) override
    {
        m_text.setFont(uiFont(14, 500));
        updateGeometry();
    }

private:
    mutable TextBox m_text;
};

class EmojiTabBar : public QScrollArea {
public:
    EmojiTabBar(const QStringList &titles, std::function<void(int)> onTab)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The row fills the bar when the titles fit. When they don't, the tabs' minimum widths
        // keep the row wider than the view, and it scrolls.
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
        auto *row = new JbSurface([](bool d) { return Jb::card(d); });
        auto *l = new QHBoxLayout(row);
        l->setContentsMargins(dpi(6), 0, dpi(6), 0);
        l->setSpacing(0);
        for (int i = 0; i < titles.size(); ++i) {
            auto *t = new EmojiTab(titles[i], [onTab, i] { onTab(i); });
            l->addWidget(t);
            m_tabs << t;
        }
        // Takes the spare width, so the tabs stay together at the left.
        l->addStretch(1);
        setWidget(row);
        setFixedHeight(dpi(40));
    }
    void select(int index)
    {
        // Every tab is visited, so the mark leaves the old one without the bar having to remember
        // it. An index outside the list clears all marks and scrolls nothing.
        for (int i = 0; i < m_tabs.size(); ++i) {
            m_tabs[i]->selected = i == index;
            m_tabs[i]->update();
        }
        if (index >= 0 && index < m_tabs.size())
            ensureWidgetVisible(m_tabs[index], dpi(24), 0);
    }

private:
    QList<EmojiTab *> m_tabs;
};

// --- EmojiPanel ---

EmojiPanel::EmojiPanel(RecentEmoji &recent, std::function<void(const QString &)> onPick, QWidget *parent)
    : MvView(parent), m_recent(recent), m_onPick(std::move(onPick)), m_copy(recent.list())
{
    // paintEvent fills the whole rectangle itself.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // The callback needs m_pages, which is created below; it runs only on a later tap, when the
    // stack exists.
    m_bar = new EmojiTabBar(tabTitles(), [this](int i) { setCurrentTab(i); });
    l->addWidget(m_bar);
    m_pages = new QStackedWidget;
    // The recent page must go in first and the categories in table order, to match tabTitles.
    m_pages->addWidget(gridPage(recentShown()));
    for (const EmojiCategory &c : emojiCategories())
        m_pages->addWidget(gridPage(c.emoji));
    l->addWidget(m_pages, 1);
    m_bar->select(0);
    // The stored list is read right after the panel is made; a pick made before then
    // wins over it.
    QTimer::singleShot(0, this, [this] { load(); });
}

QStringList EmojiPanel::tabTitles() const
{
    QStringList t{L("常用")};
    for (const EmojiCategory &c : emojiCategories())
        t << L(c.title);
    return t;
}

QStringList EmojiPanel::recentShown() const { return m_copy.isEmpty() ? defaultRecentEmoji() : m_copy; }

void EmojiPanel::load()
{
    if (m_loaded)
        return;
    // Set before reading, so that the timer and a direct call to load together read the store
    // once.
    m_loaded = true;
    const QStringList stored = m_recent.readStored();
    if (m_picked)
        return;
    // Adopted before any pick, so that the next pick extends the stored list instead of starting
    // from the defaults.
    m_recent.adopt(stored);
    m_copy = stored;
    rebuildRecent();
}

void EmojiPanel::rebuildRecent()
{
    QWidget *old = m_pages->widget(0);
    // Asked while the old page is still in place, since replacing it would lose the focus.
    const bool focused = old->isAncestorOf(QApplication::focusWidget());
    // Inserting at 0 shifts the other pages up by one, and removing the old page shifts them back,
    // so category indexes hold again afterwards.
    m_pages->insertWidget(0, gridPage(recentShown()));
    m_pages->removeWidget(old);
    old->deleteLater();
    // Removing the page on show makes the stack choose a neighbour; this returns to the tab the
    // user was on.
    m_pages->setCurrentIndex(m_tab);
    if (focused)
        focusFirst();
}

void EmojiPanel::focusFirst()
{
    if (QWidget *page = m_pages->currentWidget()) {
        const QList<EmojiCell *> cells = page->findChildren<EmojiCell *>();
        if (!cells.isEmpty())
            cells.first()->setFocus(Qt::TabFocusReason);
    }
}

// Keeps m_tab, the stack and the bar in step, so tab changes should go through here.
void EmojiPanel::setCurrentTab(int index)
{
    if (index < 0 || index >= m_pages->count())
        return;
    m_tab = index;
    m_pages->setCurrentIndex(index);
    m_bar->select(index);
}

void EmojiPanel::pick(const QString &emoji)
{
    if (m_onPick)
        m_onPick(emoji);
    // Stops a load that is still to come from replacing the list this pick saves. m_copy stays as
    // it was, so the cells don't change places while the user is picking.
    m_picked = true;
    m_recent.pick(emoji);
}

QWidget *EmojiPanel::gridPage(const QStringList &emoji)
{
    QScrollArea *scroll = jbScrollArea();
    // A click on an emoji leaves the focus where it was (no scroll area takes it); the
    // cells themselves are reached with Tab.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *body = new JbSurface([](bool d) { return Jb::card(d); });
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // A tap that arrives after the panel is gone finds a null pointer and does nothing.
    QPointer<EmojiPanel> self = this;
    for (int i = 0; i < emoji.size(); ++i) {
        const QString e = emoji[i];
        grid->addWidget(new EmojiCell(e, [self, e] {
                            if (self)
                                self->pick(e);
                        }),
                        i / 8, i % 8);
    }
    // Equal stretch keeps eight equal columns even when the list fills only part of one row.
    for (int c = 0; c < 8; ++c)
        grid->setColumnStretch(c, 1);
    // The first row after the last emoji takes the spare height and keeps the cells at the top: 8
    // emoji give row 1, 9 give row 2.
    grid->setRowStretch((emoji.size() + 7) / 8, 1);
    scroll->setWidget(body);
    return scroll;
}

void EmojiPanel::resizeEvent(QResizeEvent *event) { MvView::resizeEvent(event); }

void EmojiPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool d = dark();
    p.fillRect(rect(), Jb::card(d));
}

} // namespace mv
