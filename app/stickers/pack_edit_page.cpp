/*
 * Draws the edit page of a sticker pack and runs the coroutines behind its menus. The shown pack
 * lives in m_pack; after construction took() alone assigns it, then rebuild() updates the bar and
 * has the grid throw away its cells and make new ones through its Make callback. Taps start
 * detached coroutines that ask the user something and pass a request closure to change(), which
 * awaits it and hands the answer to took(). The page may be closed during an await, so the
 * coroutines copy what they need beforehand and test a CoGuard before touching the page again.
 */
#include "stickers/pack_edit_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/sticker_api.h"
#include "stickers/pack_edit_lines.h"
#include "stickers/pack_name_dialog.h"
#include "stickers/sticker_buttons.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "stickers/wrapped_text.h"
#include "ui/toolkit/mv_pressable.h"
#include "ui/toolkit/text_tools.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace mv::stickers {

namespace {

constexpr int kEditHoldMs = 400; // as long as a long press anywhere else
const QColor kEditAddBlue(0x1A7FFB);

// A grid cell: a tap runs its action, a long press (the pointer held) its other one.
class EditCell : public MvPressable {
public:
    // The base starts with an empty action; the real one is set in the body because it has to read
    // and clear m_longDone through this.
    EditCell(std::function<void()> onTap, std::function<void()> onLongPress)
        : MvPressable({}), m_onLongPress(std::move(onLongPress))
    {
        // A press held past kEditHoldMs can still end as a tap, and the flag swallows that one
        // tap. Released after 250 ms, the timer is stopped and the tap runs; held for 600 ms, the
        // long action runs at 400 ms and the tap on release only clears the flag.
        setOnTap([this, tap = std::move(onTap)] {
            if (std::exchange(m_longDone, false))
                return; // the press was a long one
            if (tap)
                tap();
        });
        m_hold.setSingleShot(true);
        m_hold.setInterval(kEditHoldMs);
        QObject::connect(&m_hold, &QTimer::timeout, this, [this] {
            if (!m_onLongPress)
                return;
            // Set before the callback, so a tap that arrives while the callback runs is already
            // swallowed.
            m_longDone = true;
            m_onLongPress();
        });
    }

protected:
    void feedback(Feedback kind, const QPointF &) override
    {
        // The timer starts only for cells with a long action and not while the cell has keyboard
        // focus, so a press made then can only be a tap. Feedback of a kind other than Down ends
        // the wait.
        if (kind == Feedback::Down && m_onLongPress && !hasKeyboardFocus())
            m_hold.start();
        else if (kind != Feedback::Down)
            m_hold.stop();
    }
    void paintHighlight(QPainter &p) const
    {
        if (!(isHovered() || hasKeyboardFocus() || isPressed()))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::hoverWash(Jb::darkOf(this)));
        p.drawRoundedRect(QRectF(rect()), dp(14), dp(14));
    }

private:
    std::function<void()> m_onLongPress;
    QTimer m_hold;
    // True from the moment the long action fires until the next tap consumes it.
    bool m_longDone = false;
};

// Cell 0: a card-coloured tile with a blue plus and "添加".
class EditAddCell : public EditCell {
public:
    // The empty long action keeps the hold timer from ever starting, so a slow press on this cell
    // still counts as a tap.
    explicit EditAddCell(std::function<void()> onTap) : EditCell(std::move(onTap), {})
    {
        setObjectName(QStringLiteral("addSticker"));
        setLabel(L(QStringLiteral("添加")));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        const QRectF tile = QRectF(rect()).adjusted(dp(5), dp(5), -dp(5), -dp(5));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::card(dark));
        p.drawRoundedRect(tile, dp(14), dp(14));
        // The wash covers the inset tile, not the full cell that paintHighlight() fills, so it
        // keeps to the visible card.
        if (isHovered() || hasKeyboardFocus() || isPressed()) {
            p.setBrush(Jb::hoverWash(dark));
            p.drawRoundedRect(tile, dp(14), dp(14));
        }
        if (hasKeyboardFocus()) {
            p.setPen(QPen(Jb::accent(dark), dp(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(tile, dp(14), dp(14));
        }
        const QFont font = uiFont(13, 600);
        const double textHeight = QFontMetricsF(font).height();
        // Icon, gap and text are centred as one block: with a text height of 16 the block is 50
        // high and starts 25 above the tile's centre. The text's offset of 34 below is the same 30
        // + 4, so the three numbers change together.
        const double block = dp(30) + dp(4) + textHeight;
        const double top = tile.center().y() - block / 2;
        paintJbIcon(p, JbIcon::Plus, QRectF(tile.center().x() - dp(15), top, dp(30), dp(30)), kEditAddBlue);
        p.setPen(kEditAddBlue);
        p.setFont(font);
        p.drawText(QRectF(tile.left(), top + dp(34), tile.width(), textHeight), Qt::AlignCenter, label());
    }
};

// Cell i ≥ 1: the sticker (still) and its emoji under it.
class EditStickerCell : public EditCell {
public:
    // Takes the cell's width in logical px. The StickerView gets its size once, here, which is why
    // the grid makes new cells when the width changes instead of stretching the old ones.
    EditStickerCell(const Sticker &sticker, double width, std::function<void()> onTap, std::function<void()> onLongPress)
        : EditCell(std::move(onTap), std::move(onLongPress)), m_emoji(sticker.emoji)
    {
        setObjectName(QStringLiteral("sticker-") + sticker.id);
        setLabel(sticker.emoji.isEmpty() ? L(QStringLiteral("表情")) : sticker.label());
        // Leaves 5 px on both sides, matching the move() below; the floor of 1 keeps the side
        // positive in a very narrow cell.
        const double side = std::max(1.0, width - 10);
        m_view = new StickerView(sticker, side, true, this);
        // Without this the child view would take the mouse events and the cell would see neither
        // taps nor long presses.
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_view->move(dpi(5), dpi(5));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintHighlight(p);
        if (m_emoji.isEmpty())
            return;
        p.setPen(Jb::ink(Jb::darkOf(this)));
        p.setFont(uiFont(12));
        // The strip sits in the 18 px by which a cell is taller than wide. For a cell 84 wide and
        // 102 high the sticker spans 5 to 79 and the emoji 82 to 100.
        p.drawText(QRectF(0, height() - dp(20), width(), dp(18)), Qt::AlignCenter, m_emoji);
    }

private:
    QString m_emoji;
    StickerView *m_view = nullptr;
};

} // namespace

// The bar: back, the pack's title over "%s / 120 个表情", and the menu button.
class EditBar : public MvView {
public:
    EditBar(std::function<void()> onBack, std::function<void()> onMenu)
    {
        // Promises Qt that paintEvent() covers every pixel, so the fillRect() there must stay.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_back = new JbRoundButton(JbIcon::ChevronLeft, std::move(onBack), this);
        m_back->setLabel(L(QStringLiteral("返回")));
        m_menu = new StickerIconButton(JbIcon::More, L(QStringLiteral("更多")), std::move(onMenu), 40, 22, {}, this);
        m_menu->setObjectName(QStringLiteral("packMenu"));
        m_title.setMaxLines(1);
        m_line.setMaxLines(1);
        refreshFonts();
    }
    // Hides the inherited show() without arguments for calls made through an EditBar. The texts
    // also go to the accessible name and description, since the bar paints them itself and has no
    // label widgets.
    void show(const QString &title, const QString &line)
    {
        m_title.setText(title);
        m_line.setText(line);
        setAccessibleName(title);
        setAccessibleDescription(line);
        update();
    }
    QString title() const { return m_title.text(); }
    QString line() const { return m_line.text(); }
    QSize sizeHint() const override { return QSize(dpi(360), dpi(56)); }

protected:
    void envChanged(int) override { refreshFonts(); }
    void resizeEvent(QResizeEvent *) override
    {
        m_back->setGeometry(dpi(8), (height() - dpi(40)) / 2, dpi(40), dpi(40));
        m_menu->setGeometry(width() - dpi(8) - dpi(40), (height() - dpi(40)) / 2, dpi(40), dpi(40));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        p.fillRect(rect(), Jb::page(dark));
        // 56 is the 8 px margin, the 40 px button and an 8 px gap, kept free on both sides. A bar
        // 360 wide leaves 248 for the text; the max() stops a narrower bar from giving a negative
        // width.
        const double left = dp(56);
        const double w = std::max(0.0, width() - left - dp(56));
        const QSizeF ts = m_title.size(w);
        const QSizeF ls = m_line.size(w);
        const double top = (height() - ts.height() - ls.height()) / 2.0;
        m_title.paint(p, QPointF(left, top), w, Jb::ink(dark));
        m_line.paint(p, QPointF(left, top + ts.height()), w, Jb::sub(dark));
    }

private:
    // Runs from the constructor and again from envChanged(), because the text boxes hold on to the
    // fonts they were given.
    void refreshFonts()
    {
        m_title.setFont(uiFont(17, 600));
        m_line.setFont(uiFont(12.5));
        update();
    }
    JbRoundButton *m_back = nullptr;
    StickerIconButton *m_menu = nullptr;
    mutable TextBox m_title;
    mutable TextBox m_line;
};

// The grid: the add cell, then one cell per sticker, laid out for the width.
class EditGridView : public QWidget {
public:
    using Make = std::function<QList<QWidget *>(double cellWidth)>;
    explicit EditGridView(Make make) : m_make(std::move(make))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Remakes the cells even when the width is unchanged. The list is cleared so that place()
    // doesn't delete the same widgets again, and m_builtFor is reset so that it sees a new width.
    void refill()
    {
        qDeleteAll(m_cells);
        m_cells.clear();
        m_builtFor = -1;
        place();
    }
    QList<QWidget *> cells() const { return m_cells; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Dividing by dp(1) turns widget pixels into the logical px that editGridOf() expects.
        const EditGrid g = editGridOf(w / dp(1));
        // Integer division rounded up: 9 cells in 4 columns give (9 + 3) / 4 = 3 rows. At scale 1
        // with cells 102 high that makes 12 + 306 = 318 px.
        const int rows = (int(m_count) + g.columns - 1) / g.columns;
        return dpi(12) + int(std::ceil(rows * dp(g.cellHeight)));
    }
    QSize sizeHint() const override { return QSize(dpi(360), heightForWidth(dpi(360))); }
    // The layout has to be told, because the height from heightForWidth() depends on this count
    // and not on the cells that exist.
    void setCount(qsizetype n) { m_count = n; updateGeometry(); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    void place()
    {
        // Without a width no cells are made; m_builtFor keeps its value, so a later resize can
        // still build them.
        if (width() <= 0)
            return;
        const EditGrid g = editGridOf(width() / dp(1));
        // The width is compared in hundredths of a logical px, which avoids testing doubles for
        // equality. A resize that changes only the height keeps the cells and just places them
        // again.
        if (m_builtFor != qRound(g.cellWidth * 100)) {
            qDeleteAll(m_cells);
            m_cells = m_make(g.cellWidth);
            for (QWidget *c : std::as_const(m_cells)) {
                c->setParent(this);
                c->show();
            }
            m_builtFor = qRound(g.cellWidth * 100);
        }
        // Positions come from the index and are rounded last, so rounding errors don't add up
        // along a row. With 4 columns of 84 by 102 at scale 1, cell 5 is in row 1, column 1, at x
        // = 96 and y = 114.
        for (int i = 0; i < m_cells.size(); ++i) {
            const int row = i / g.columns;
            const int col = i % g.columns;
            m_cells[i]->setGeometry(QRectF(dp(12) + col * dp(g.cellWidth), dp(12) + row * dp(g.cellHeight),
                                           dp(g.cellWidth), dp(g.cellHeight))
                                        .toRect());
        }
    }
    Make m_make;
    QList<QWidget *> m_cells;
    // Counts the add cell too, so an empty pack has 1.
    qsizetype m_count = 1;
    // The cell width the present cells were made for, times 100; -1 forces the next place() to
    // make them.
    int m_builtFor = -1;
};

StickerPackEditPage::StickerPackEditPage(std::shared_ptr<StickerShelf> shelf, StickerPack pack, bool justCreated,
                                         PackEditHooks hooks, QWidget *parent)
    : MvPage(parent), m_shelf(std::move(shelf)), m_pack(std::move(pack)), m_justCreated(justCreated),
      m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("packEdit"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The callbacks hold this pointer without owning the page; it turns null when the page is
    // destroyed, and they test it before use.
    const QPointer<StickerPackEditPage> self = this;
    m_bar = new EditBar(
        [self] {
            if (self && self->route())
                self->route()->dismiss();
        },
        [self] {
            if (self)
                startDetached(self->menu());
        });
    column->addWidget(m_bar);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    m_grid = new EditGridView([self](double cellWidth) {
        QList<QWidget *> cells;
        if (!self)
            return cells;
        cells.append(new EditAddCell([self] {
            if (self)
                startDetached(self->add());
        }));
        // The index i captured below is the sticker's place in m_pack at this moment. It stays
        // right because took() remakes the cells whenever it replaces the pack.
        const QList<Sticker> stickers = self->m_pack.stickers;
        for (int i = 0; i < stickers.size(); ++i) {
            const Sticker s = stickers.at(i);
            cells.append(new EditStickerCell(
                s, cellWidth,
                [self, s, i] {
                    if (self)
                        startDetached(self->stickerMenu(s, i));
                },
                [self, s] {
                    if (self)
                        startDetached(showStickerPreview(self, self->m_shelf, s));
                }));
        }
        return cells;
    });
    inner->addWidget(m_grid);
    JbTextStyle help;
    help.size = 12.5;
    help.lineHeight = 1.45;
    help.colour = [](bool dark) { return Jb::sub(dark); };
    auto *helpBox = new QWidget;
    auto *helpRow = new QVBoxLayout(helpBox);
    helpRow->setContentsMargins(dpi(20), dpi(18), dpi(20), dpi(32));
    helpRow->addWidget(new WrappedText(
        L(QStringLiteral("可以用照片（能去背景、加文字）、GIF、短视频，或 Telegram 的 .webp / .tgs / .webm 表情。"
                         "复制链接发给朋友，他们就能添加这个表情包。")),
        help));
    inner->addWidget(helpBox);
    inner->addStretch(1);
    m_scroll->setWidget(body);
    // Has to follow setWidget(), which switches auto-fill on for the widget it is given.
    body->setAutoFillBackground(false); // the page's colour shows through
    // Shows the opener's pack at once; refresh() then asks for the current one. The bar and the
    // grid must exist by now, as rebuild() uses both.
    rebuild();
    startDetached(refresh());
}

StickerPackEditPage::~StickerPackEditPage() = default;

QWidget *StickerPackEditPage::initialFocus()
{
    // The first cell is the add cell. With no cells there is nothing to name, hence the null.
    return m_grid && !m_grid->cells().isEmpty() ? m_grid->cells().first() : nullptr;
}

void StickerPackEditPage::rebuild()
{
    m_bar->show(m_pack.shownTitle(), packCountLine(m_pack.count));
    // One more than the stickers, for the add cell. The bar's line shows m_pack.count instead, the
    // same number add() checks against the limit.
    m_grid->setCount(m_pack.stickers.size() + 1);
    const QWidget *focused = QApplication::focusWidget();
    // Refilling deletes the focused cell, so its object name is kept to find its successor. Names
    // carry the sticker's ID and not its position, so focus follows a moved sticker; after a
    // delete no name matches and focus is not set again.
    const QString focusName = focused && m_grid->isAncestorOf(focused) ? focused->objectName() : QString();
    m_grid->refill();
    if (!focusName.isEmpty())
        if (QWidget *again = m_grid->findChild<QWidget *>(focusName))
            again->setFocus(Qt::TabFocusReason);
}

QCoro::Task<> StickerPackEditPage::refresh()
{
    CoGuard alive(this);
    const StickerApi api = m_shelf->api();
    const QString id = m_pack.id;
    try {
        const StickerPack fresh = co_await api.pack(id);
        if (alive)
            took(fresh);
    } catch (const std::exception &) {
        // the opener's pack stays shown
    }
}

QCoro::Task<> StickerPackEditPage::add()
{
    CoGuard alive(this);
    // Checked before anything is counted or opened: at 119 the flow starts, at 120 only the toast
    // appears.
    if (m_pack.count >= kMaxPackStickers) {
        showCenterToast(this, L(QStringLiteral("一个表情包最多 120 个表情")));
        co_return;
    }
    if (!m_hooks.addSticker)
        co_return; // the sticker editor is not there yet
    ++m_addsStarted;
    // The copy lives in the coroutine's frame; if the page closes during the flow, m_hooks goes
    // with it, but the running function does not.
    const auto flow = m_hooks.addSticker;
    const StickerPack pack = m_pack;
    const std::optional<StickerPack> back = co_await flow(this, pack);
    if (!alive || !back)
        co_return;
    took(*back);
    showCenterToast(this, L(QStringLiteral("已添加")));
}

void StickerPackEditPage::took(const StickerPack &pack)
{
    m_pack = pack;
    rebuild();
    // createStickerPack() uses the same replace() to put a new pack on the shelf, so without this
    // test editing a pack that is not there could add it.
    if (m_shelf && m_shelf->has(pack.id))
        m_shelf->replace(pack);
}

// The function is taken by value, so the coroutine's frame keeps it and its captures until the
// request ends. On failure m_pack is untouched, so there is nothing to roll back.
QCoro::Task<> StickerPackEditPage::change(std::function<QCoro::Task<StickerPack>()> call)
{
    CoGuard alive(this);
    try {
        const StickerPack back = co_await call();
        if (alive)
            took(back);
    } catch (const std::exception &e) {
        if (alive)
            showCenterToast(this, errorText(e));
    }
}

QCoro::Task<> StickerPackEditPage::stickerMenu(Sticker sticker, int position)
{
    CoGuard alive(this);
    QList<JbChoice<QString>> choices;
    for (const PackMenuEntry &e : stickerMenuOf(position, int(m_pack.stickers.size())))
        choices.append({e.value, e.label, e.danger});
    const QString title = sticker.emoji.isEmpty() ? L(QStringLiteral("表情")) : sticker.emoji;
    const std::optional<QString> picked = co_await showJbChoices<QString>(this, choices, title);
    if (!picked || !alive)
        co_return;
    // Copied while the page is known to be alive; the requests below use only these copies.
    const StickerApi api = m_shelf->api();
    const QString packID = m_pack.id;
    const QString stickerID = sticker.id;
    if (*picked == QLatin1String("preview")) {
        const std::shared_ptr<StickerShelf> shelf = m_shelf;
        co_await showStickerPreview(this, shelf, sticker);
    } else if (*picked == QLatin1String("emoji")) {
        if (!m_hooks.pickEmoji)
            co_return; // the emoji picker is not there yet
        const auto pick = m_hooks.pickEmoji;
        const std::optional<QString> emoji = co_await pick(this, sticker.emoji);
        if (!emoji || !alive)
            co_return;
        const QString chosen = *emoji;
        // Only wraps the request. It is sent when change() calls it inside its try block, so a
        // failure ends in the toast there.
        const std::function<QCoro::Task<StickerPack>()> call = [api, packID, stickerID, chosen]() {
            return api.setEmoji(packID, stickerID, chosen);
        };
        co_await change(call);
    } else if (const std::optional<int> to = moveTargetOf(*picked, position)) {
        // moveTargetOf() gives a place only for the move entries, so "delete" falls through to the
        // branch after this one.
        const int target = *to;
        const std::function<QCoro::Task<StickerPack>()> call = [api, packID, stickerID, target]() {
            return api.move(packID, stickerID, target);
        };
        co_await change(call);
    } else if (*picked == QLatin1String("delete")) {
        const QString question = L(QStringLiteral("删除这个表情？"));
        const QString body = L(QStringLiteral("已经发出的不受影响。"));
        const QString action = L(QStringLiteral("删除"));
        const bool yes = co_await showJbConfirm(this, question, body, action, QString(), true);
        if (!yes || !alive)
            co_return;
        const std::function<QCoro::Task<StickerPack>()> call = [api, packID, stickerID]() {
            return api.removeSticker(packID, stickerID);
        };
        co_await change(call);
    }
}

QCoro::Task<> StickerPackEditPage::menu()
{
    CoGuard alive(this);
    QList<JbChoice<QString>> choices;
    // Asked each time the menu opens, so "install" is gone once the shelf has the pack.
    for (const PackMenuEntry &e : packEditMenuOf(m_shelf && m_shelf->has(m_pack.id)))
        choices.append({e.value, e.label, e.danger});
    const QString title = m_pack.shownTitle();
    const std::optional<QString> picked = co_await showJbChoices<QString>(this, choices, title);
    if (!picked || !alive)
        co_return;
    const StickerApi api = m_shelf->api();
    const QString packID = m_pack.id;
    if (*picked == QLatin1String("rename")) {
        PackNameAsk ask;
        ask.title = L(QStringLiteral("重命名"));
        // The field starts with the stored title, while the menu's heading uses shownTitle().
        ask.text = m_pack.title;
        ask.action = L(QStringLiteral("保存"));
        const std::optional<QString> typed = co_await askPackName(this, ask);
        // A cancelled dialog and a blank name both end as no title, and nothing is sent.
        const std::optional<QString> title = typed ? packTitleOf(*typed) : std::nullopt;
        if (!title || !alive)
            co_return;
        const QString name = *title;
        const std::function<QCoro::Task<StickerPack>()> call = [api, packID, name]() { return api.rename(packID, name); };
        co_await change(call);
    } else if (*picked == QLatin1String("link")) {
        QGuiApplication::clipboard()->setText(mvStickerLinkOf(m_pack.name));
        showCenterToast(this, L(QStringLiteral("链接已复制，发给朋友就能添加")));
    } else if (*picked == QLatin1String("install")) {
        try {
            const StickerPack pack = m_pack;
            co_await m_shelf->install(pack);
            if (alive)
                showCenterToast(this, L(QStringLiteral("已添加表情包")));
        } catch (const std::exception &e) {
            if (alive)
                showCenterToast(this, errorText(e));
        }
    } else if (*picked == QLatin1String("delete")) {
        const QString question = L(QStringLiteral("删除表情包"));
        const QString body = L(QStringLiteral("删除后，添加了这个表情包的人都不能再用它；已经发出的表情不受影响。"));
        const bool yes = co_await confirmTwice(this, question, body);
        if (!yes || !alive)
            co_return;
        // Held apart from the page, because the shelf must still be updated if the page closes
        // while the request runs.
        const std::shared_ptr<StickerShelf> shelf = m_shelf;
        try {
            co_await api.remove(packID);
        } catch (const std::exception &e) {
            if (alive)
                showCenterToast(this, errorText(e));
            co_return;
        }
        // Reached only after the service removed the pack, and deliberately before the alive test:
        // a closed page must not leave the deleted pack on the shelf.
        shelf->forget(packID);
        startDetached(shelf->sync(true));
        if (alive && route())
            route()->dismiss();
    }
}

void StickerPackEditPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
    // The exchange comes first, so the first paint always clears the flag and later repaints can't
    // start another add flow.
    if (!std::exchange(m_firstFrame, false) || !m_justCreated)
        return;
    // A new pack starts the add flow once its page is on the screen.
    const QPointer<StickerPackEditPage> self = this;
    // Deferred to the event loop because add() may open other UI, which must not happen inside a
    // paint event. With this as context, the timer does nothing once the page is gone.
    QTimer::singleShot(0, this, [self] {
        if (self)
            startDetached(self->add());
    });
}

QCoro::Task<> showPackEdit(QWidget *context, std::shared_ptr<StickerShelf> shelf, StickerPack pack, PackEditHooks hooks,
                           bool justCreated)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav || !shelf)
        co_return;
    // The shelf is tested above, before it is moved into the page.
    auto *page = new StickerPackEditPage(std::move(shelf), std::move(pack), justCreated, std::move(hooks));
    const RouteOptions options = RouteOptions::page(QStringLiteral("/stickers/edit"));
    co_await nav->push<std::any>(page, options);
}

QCoro::Task<> createStickerPack(QWidget *context, std::shared_ptr<StickerShelf> shelf, PackEditHooks hooks)
{
    // Guards the context widget, since no page exists yet while the name is asked for.
    CoGuard alive(context);
    if (!shelf)
        co_return;
    PackNameAsk ask;
    ask.title = L(QStringLiteral("创建表情包"));
    ask.hint = L(QStringLiteral("表情包名称"));
    ask.action = L(QStringLiteral("创建"));
    ask.enterAnswers = true;
    const std::optional<QString> typed = co_await askPackName(context, ask);
    const std::optional<QString> title = typed ? packTitleOf(*typed) : std::nullopt;
    if (!title || !alive)
        co_return;
    const StickerApi api = shelf->api();
    const QString name = *title;
    try {
        const StickerPack made = co_await api.create(name);
        StickerPack onShelf = made.copyWith(true);
        // The pack now exists on the service, so the shelf gets it before the alive test; if the
        // context is gone, only the opening of the page is skipped.
        shelf->replace(onShelf);
        startDetached(shelf->sync(true));
        if (!alive)
            co_return;
        co_await showPackEdit(context, shelf, onShelf, hooks, true);
    } catch (const std::exception &e) {
        if (alive)
            showCenterToast(context, errorText(e));
    }
}

StickerPackEditPage *openPackEdit(const QWidget *context)
{
    Navigator *nav = context ? dialogNavigator(const_cast<QWidget *>(context)) : nullptr;
    if (!nav)
        return nullptr;
    // Goes through the navigator's routes in their order and returns the first edit page; without
    // a context or navigator the answer is null.
    for (Route *r : nav->routes())
        if (auto *page = qobject_cast<StickerPackEditPage *>(r->page()))
            return page;
    return nullptr;
}

} // namespace mv::stickers
