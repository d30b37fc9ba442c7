/*
 * Shows one sticker pack as a bottom sheet and runs its actions. The constructor creates the
 * widgets once and keeps them in Controls; after that rebuild() copies m_pack, m_error and m_busy
 * into them, so a change to any of the three has to be followed by a rebuild(). load() and
 * toggle() are coroutines that change this state after a wait, and they touch the sheet again only
 * if their CoGuard says it still exists. rebuildGrid() lays out the stickers and also runs on each
 * resize. The free functions at the end open the sheet, find an open one and send a report.
 */
#include "stickers/pack_sheet.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/sticker_api.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_buttons.h"
#include "stickers/sticker_preview.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/report_dialog.h"
#include "ui/toolkit/mv_pressable.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace mv::stickers {

namespace {

// The big button under the grid: filled blue (add), red outline (remove) or tonal (edit).
class SheetActionButton : public MvPressable {
public:
    explicit SheetActionButton(std::function<void()> onTap, QWidget *parent = nullptr)
        : MvPressable(std::move(onTap), parent)
    {
        setFixedHeight(dpi(48));
    }
    // Stores the state that paintEvent() draws from. The name hides QWidget::show(), so the
    // button's visibility is switched with setVisible().
    void show(const PackButton &b, bool spinning)
    {
        m_button = b;
        m_spinning = spinning;
        setLabel(b.label);
        setActive(b.enabled);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        // One unit of inset keeps the outline of the remove style, which is centred on this edge,
        // from being cut off by the widget's border.
        const QRectF r = QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1));
        const double radius = dp(12);
        QColor text;
        switch (m_button.action) {
        case PackAction::edit:
            p.setPen(Qt::NoPen);
            p.setBrush(Jb::alpha(Jb::brand(), dark ? 0.24 : 0.12));
            p.drawRoundedRect(r, radius, radius);
            text = Jb::accent(dark);
            break;
        case PackAction::remove:
            p.setPen(QPen(Jb::alpha(Jb::danger(), 0.5), dp(1)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, radius, radius);
            text = Jb::danger();
            break;
        case PackAction::add:
            p.setPen(Qt::NoPen);
            // While spinning the button keeps its full blue even if it is disabled, so the white
            // ring stands out; it fades only when disabled and idle.
            p.setBrush(m_button.enabled || m_spinning ? Jb::brand() : Jb::alpha(Jb::brand(), 0.4));
            p.drawRoundedRect(r, radius, radius);
            text = Qt::white;
            break;
        }
        if (!m_button.enabled && m_button.action == PackAction::remove)
            text = Jb::alpha(text, 0.45);
        if (hasKeyboardFocus()) {
            p.setPen(QPen(Jb::accent(dark), dp(2)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(-dp(0.5), -dp(0.5), dp(0.5), dp(0.5)), radius, radius);
        }
        // The ring takes the place of the label, hence the early return. Only the add style has
        // one: a removal in progress keeps its label.
        if (m_spinning && m_button.action == PackAction::add) {
            p.setPen(QPen(Qt::white, dp(2.2), Qt::SolidLine, Qt::RoundCap));
            const QRectF ring(width() / 2.0 - dp(10), height() / 2.0 - dp(10), dp(20), dp(20));
            // drawArc() counts in sixteenths of a degree: the arc starts at twelve o'clock and
            // runs 270 degrees clockwise, leaving a quarter open.
            p.drawArc(ring, 90 * 16, -270 * 16);
            return;
        }
        p.setPen(text);
        p.setFont(uiFont(16, 600));
        p.drawText(rect(), Qt::AlignCenter, m_button.label);
    }

private:
    PackButton m_button;
    bool m_spinning = false;
};

// One sticker of the grid; a tap shows its preview.
class SheetCell : public MvPressable {
public:
    SheetCell(const Sticker &sticker, double side, std::function<void()> onTap, QWidget *parent = nullptr)
        : MvPressable(std::move(onTap), parent)
    {
        setLabel(sticker.label());
        setFixedSize(int(side), int(side));
        // The sticker gets the cell less 5 units on each side, and dividing by dp(1) turns pixels
        // back into units. With dp(1) at 2 pixels, a side of 160 gives (160 - 20) / 2 = 70. The
        // lower bound of 1 covers a cell smaller than its margins.
        m_view = new StickerView(sticker, std::max(1.0, (side - dp(10)) / dp(1)), true, this);
        // The view covers most of the cell, so it has to let the mouse through for the tap and the
        // hover to reach the cell.
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_view->move(dpi(5), dpi(5));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!(isHovered() || hasKeyboardFocus() || isPressed()))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::hoverWash(Jb::darkOf(this)));
        p.drawRoundedRect(QRectF(rect()), dp(12), dp(12));
    }

private:
    StickerView *m_view = nullptr;
};

// The body with no pack: a spinner, or a sad face over the error text.
class SheetEmpty : public MvView {
public:
    explicit SheetEmpty(QWidget *parent = nullptr) : MvView(parent) { setFixedHeight(dpi(220)); }
    // An empty error means the pack is still on its way, and paintEvent() then draws the spinner
    // instead of the face.
    void setError(const QString &error)
    {
        m_error = error;
        setAccessibleName(error);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        const QPointF c = QRectF(rect()).center();
        if (m_error.isEmpty()) {
            p.setPen(QPen(Jb::accent(dark), dp(2.5), Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(c.x() - dp(12), c.y() - dp(12), dp(24), dp(24)), 90 * 16, -270 * 16);
            // The face and its text share the middle of the box: at a height of 220 units the
            // centre is 110, the face spans 72 to 112 and the text starts at 120.
            return;
        }
        // A sad face: ring, eyes, a downturned mouth.
        const QRectF face(c.x() - dp(20), c.y() - dp(38), dp(40), dp(40));
        p.setPen(QPen(Jb::sub(dark), dp(2)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(face.adjusted(dp(2), dp(2), -dp(2), -dp(2)));
        p.setBrush(Jb::sub(dark));
        p.drawEllipse(QPointF(face.center().x() - dp(6), face.center().y() - dp(4)), dp(1.6), dp(1.6));
        p.drawEllipse(QPointF(face.center().x() + dp(6), face.center().y() - dp(4)), dp(1.6), dp(1.6));
        p.setBrush(Qt::NoBrush);
        // From 20 to 160 degrees the arc passes over the top of its ellipse, which is what turns
        // the mouth down.
        p.drawArc(QRectF(face.center().x() - dp(7), face.center().y() + dp(5), dp(14), dp(10)), 20 * 16, 140 * 16);
        p.setPen(Jb::sub(dark));
        p.setFont(uiFont(14));
        p.drawText(QRectF(dp(16), c.y() + dp(10), width() - dp(32), dp(40)), Qt::AlignHCenter | Qt::TextWordWrap,
                   m_error);
    }

private:
    QString m_error;
};

// The credit line; a tap opens its address (web addresses only).
class SheetCredit : public MvPressable {
public:
    SheetCredit(QString text, std::function<void()> onTap, QWidget *parent = nullptr)
        : MvPressable(std::move(onTap), parent), m_text(std::move(text))
    {
        setLabel(m_text);
        setFixedHeight(dpi(28));
    }
    void setText(const QString &text)
    {
        m_text = text;
        setLabel(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool dark = Jb::darkOf(this);
        if (hasKeyboardFocus())
            p.fillRect(rect(), Jb::hoverWash(dark));
        p.setPen(Jb::sub(dark));
        p.setFont(uiFont(11.5));
        // The text is elided to the width of the rectangle it is drawn in, which is the widget
        // less 16 units on either side; the two numbers have to change together.
        p.drawText(rect().adjusted(dpi(16), 0, -dpi(16), 0), Qt::AlignCenter,
                   QFontMetrics(p.font()).elidedText(m_text, Qt::ElideRight, width() - dpi(32)));
    }

private:
    QString m_text;
};

// The grid's scroller asks for the grid's whole height at its whole width (with or
// without a scroll bar shown, so the ask never changes with it); the sheet's height
// limit shrinks it and it scrolls.
class SheetScroll : public QScrollArea {
public:
    int wanted = -1; // the grid's height at the whole width, once known
    QSize sizeHint() const override
    {
        const QWidget *w = widget();
        if (!w)
            return QScrollArea::sizeHint();
        return QSize(w->width(), wanted >= 0 ? wanted : w->height());
    }
    // The low minimum lets the layout take height from the scroller when the sheet hits its limit,
    // so the header and the button keep theirs.
    QSize minimumSizeHint() const override { return QSize(0, dpi(72)); }
};

} // namespace

// Plain pointers to widgets that belong to their Qt parents; the struct frees none of them.
struct PackSheet::Controls {
    QVBoxLayout *column = nullptr;
    StickerIconButton *close = nullptr;
    StickerIconButton *more = nullptr;
    JbText *title = nullptr;
    JbText *line = nullptr;
    SheetEmpty *empty = nullptr;
    SheetScroll *scroll = nullptr;
    QWidget *grid = nullptr;
    SheetCredit *credit = nullptr;
    SheetActionButton *action = nullptr;
    // The width and sticker keys the present grid was built for. rebuildGrid() keeps the grid
    // while both still match.
    int gridWidth = -1;
    QString gridKey;
};

PackSheet::PackSheet(std::shared_ptr<StickerShelf> shelf, PackSheetArgs args, QWidget *parent)
    : MvPage(parent), m_shelf(std::move(shelf)), m_args(std::move(args)), m_ui(std::make_unique<Controls>())
{
    setObjectName(QStringLiteral("packSheet"));
    setFocusPolicy(Qt::StrongFocus);
    // A known pack without stickers is not shown, but load() can still take its ID from m_args.
    if (m_args.known && !m_args.known->stickers.isEmpty())
        m_pack = m_args.known;

    Controls &u = *m_ui;
    u.column = new QVBoxLayout(this);
    u.column->setContentsMargins(0, dpi(20), 0, dpi(12));
    u.column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(dpi(8), 0, dpi(8), 0);
    const QPointer<PackSheet> self = this;
    u.close = new StickerIconButton(JbIcon::Close, L(QStringLiteral("关闭")), [self] {
        if (self)
            self->close();
    });
    header->addWidget(u.close, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(dpi(2));
    JbTextStyle ts;
    ts.size = 17;
    ts.weight = 600;
    ts.maxLines = 1;
    ts.alignment = Qt::AlignHCenter;
    u.title = new JbText({}, ts);
    titles->addWidget(u.title);
    JbTextStyle ls;
    ls.size = 12.5;
    ls.colour = [](bool dark) { return Jb::sub(dark); };
    ls.maxLines = 1;
    ls.alignment = Qt::AlignHCenter;
    u.line = new JbText({}, ls);
    titles->addWidget(u.line);
    header->addLayout(titles, 1);
    u.more = new StickerIconButton(JbIcon::More, L(QStringLiteral("更多")), [self] {
        if (self)
            startDetached(self->menu());
    });
    header->addWidget(u.more, 0, Qt::AlignTop);
    u.column->addLayout(header);
    u.column->addSpacing(dpi(8));

    u.empty = new SheetEmpty;
    u.column->addWidget(u.empty);
    u.scroll = new SheetScroll;
    u.scroll->setFrameShape(QFrame::NoFrame);
    // The grid keeps the size that rebuildGrid() gives it; the scroller must not stretch it.
    u.scroll->setWidgetResizable(false);
    u.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    u.scroll->viewport()->setAutoFillBackground(false);
    u.scroll->setAutoFillBackground(false);
    // The only stretch in the column: the scroller takes up the height left over by the fixed
    // rows.
    u.column->addWidget(u.scroll, 1);
    u.credit = new SheetCredit({}, [self] {
        if (self)
            self->openCredit();
    });
    u.column->addWidget(u.credit);
    auto *actionRow = new QHBoxLayout;
    actionRow->setContentsMargins(dpi(16), dpi(8), dpi(16), 0);
    u.action = new SheetActionButton([self] {
        if (self)
            self->pressAction();
    });
    actionRow->addWidget(u.action);
    u.column->addLayout(actionRow);
    // Both calls come last because they need every control in place: a QCoro task starts running
    // at once, so load() may already reach rebuild() inside this call.
    rebuild();
    startDetached(load());
}

PackSheet::~PackSheet() = default;

bool PackSheet::installed() const
{
    if (!m_pack)
        return false;
    return packInstalled(*m_pack, m_shelf && m_shelf->has(m_pack->id));
}

// Asks for the layout's own height up to 82 percent of the host's: a host 720 pixels high allows
// 590. Fallback sizes stand in while the host has none, so that the first layout gets a usable
// answer.
QSize PackSheet::sizeHint() const
{
    const QWidget *host = parentWidget() ? parentWidget() : this;
    const int width = std::min(host->width() > 0 ? host->width() : dpi(kPackSheetMaxWidth), dpi(kPackSheetMaxWidth));
    const int maxHeight = int(0.82 * (host->height() > 0 ? host->height() : dpi(800)));
    return QSize(width, std::min(layout()->sizeHint().height(), maxHeight));
}

// The action button is hidden until there is a pack, so the close button takes the focus while
// loading.
QWidget *PackSheet::initialFocus() { return m_pack ? static_cast<QWidget *>(m_ui->action) : m_ui->close; }

// Brings every control in line with the state and can be called at any time. The scroller's
// visibility is set before rebuildGrid() runs, because that method reads it to tell whether the
// sheet has been laid out.
void PackSheet::rebuild()
{
    Controls &u = *m_ui;
    if (m_pack) {
        u.title->setText(m_pack->shownTitle());
        u.line->setText(packLine(*m_pack));
        setAccessibleName(m_pack->shownTitle());
    } else {
        // After a failed load the title stays blank and the message under the face speaks for
        // itself; the accessible name still says what the sheet is.
        u.title->setText(m_error.isEmpty() ? L(QStringLiteral("表情包")) : QString());
        u.line->setText({});
        setAccessibleName(L(QStringLiteral("表情包")));
    }
    u.line->setVisible(bool(m_pack));
    u.more->setActive(bool(m_pack));
    u.empty->setVisible(!m_pack);
    // A failed reload of a shown pack also sets m_error, but this widget stays hidden then, as the
    // pack is kept.
    u.empty->setError(m_error);
    u.scroll->setVisible(bool(m_pack));
    const bool credited = m_pack && !m_pack->credit.name.isEmpty();
    u.credit->setVisible(credited);
    if (credited) {
        u.credit->setText(L(QStringLiteral("美术：%s · %s 许可"), m_pack->credit.name, m_pack->credit.license));
        // Only a web address makes the line a link.
        u.credit->setActive(isOpenableCreditUrl(m_pack->credit.url));
    }
    u.action->setVisible(bool(m_pack));
    if (m_pack)
        u.action->show(packButtonOf(*m_pack, installed(), m_busy), m_busy);
    rebuildGrid();
    updateGeometry();
    if (Route *r = route(); r && r->widget() != this)
        r->widget()->update();
}

void PackSheet::rebuildGrid()
{
    Controls &u = *m_ui;
    if (!m_pack)
        return;
    // The grid takes the scroller's whole width while it fits the height the sheet gave
    // it (no scroll bar then); only a grid taller than that keeps a scroll bar's room.
    // Before the scroller has its place, the whole width sets the sheet's height.
    const int full = u.scroll->width() > 0 && u.scroll->isVisible() ? u.scroll->width() : sizeHint().width();
    // Rows are rounded up: 10 stickers in 4 columns give (10 + 3) / 4 = 3 rows. With a cell of 80
    // units that makes 4 + 240 + 8 = 252 units, the 4 and the 8 being the space above and below.
    const auto gridHeight = [this](int w) {
        const PackGrid g = packGridOf(w / dp(1));
        const qsizetype rows = (m_pack->stickers.size() + g.columns - 1) / g.columns;
        return int(dp(4) + double(rows) * g.cell * dp(1) + dp(8));
    };
    const bool placed = u.scroll->isVisible() && u.scroll->height() > 0;
    // Decided at the full width, never at the narrowed one. Otherwise the bar's own width could
    // change the columns, and with them the answer, from one pass to the next.
    const bool scrolls = placed && gridHeight(full) > u.scroll->height();
    u.scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Set before the early return below, so that the size hint is up to date even when the cells
    // are kept.
    u.scroll->wanted = gridHeight(full);
    const int width =
        scrolls ? std::max(0, full - u.scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, u.scroll))
                : full;
    // Joins the sticker keys in order, so an added, removed or moved sticker gives a different
    // text and new cells.
    QString key;
    for (const Sticker &s : m_pack->stickers)
        key += s.key + QLatin1Char('\n');
    // Resizes and busy changes come through here often; returning keeps the existing cells and
    // their sticker views.
    if (width == u.gridWidth && key == u.gridKey && u.grid)
        return;
    u.gridWidth = width;
    u.gridKey = key;
    const PackGrid g = packGridOf(width / dp(1));
    const double cell = g.cell * dp(1);
    auto *grid = new QWidget;
    const QPointer<PackSheet> self = this;
    for (int i = 0; i < m_pack->stickers.size(); ++i) {
        // The tap handler gets its own copy, because load() or toggle() may replace m_pack while
        // this cell is still on screen.
        const Sticker sticker = m_pack->stickers.at(i);
        auto *c = new SheetCell(sticker, cell, [self, sticker] {
            if (self)
                self->preview(sticker);
        }, grid);
        // Each place is worked out from the index, so rounding does not add up along a row. With 4
        // columns of 80 units, index 5 is column 1 of row 1, at x 8 + 80 = 88 and y 4 + 80 = 84.
        c->move(int(dp(8) + (i % g.columns) * cell), int(dp(4) + (i / g.columns) * cell));
    }
    grid->resize(width, gridHeight(width));
    // takeWidget() hands the old grid over to the caller, who has to delete it. The first time it
    // returns nullptr, and deleting that does nothing.
    delete u.scroll->takeWidget();
    u.scroll->setWidget(grid);
    // Has to follow setWidget(), which switches the background fill on.
    grid->setAutoFillBackground(false); // the sheet's surface shows through
    u.grid = grid;
    u.scroll->updateGeometry();
}

// Replaces m_pack on success; on failure sets just m_error, so a pack already shown stays. Both
// ways end in rebuild().
QCoro::Task<> PackSheet::load()
{
    CoGuard alive(this);
    if (!m_shelf)
        co_return;
    QString id = m_args.packID;
    if (id.isEmpty() && m_args.known)
        id = m_args.known->id;
    // The arguments and the service are locals of the coroutine, so the pending request does not
    // depend on the sheet's members.
    const QString name = m_args.name;
    const StickerApi api = m_shelf->api();
    try {
        StickerPack got = co_await api.pack(id, name);
        // If the sheet is gone, so are its members, and this check has to come before the first
        // use of them.
        if (!alive)
            co_return;
        m_pack = std::move(got);
        m_error.clear();
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        m_error = errorText(e);
    }
    rebuild();
}

QCoro::Task<> PackSheet::toggle()
{
    if (!m_pack || m_busy || !m_shelf)
        co_return;
    CoGuard alive(this);
    // Set before the first wait, so a second tap meets the check above and returns. The rebuild
    // then shows the busy button.
    m_busy = true;
    rebuild();
    const StickerPack pack = *m_pack;
    // Holding the shelf here keeps it alive until the request ends, even if the sheet is closed
    // meanwhile.
    const std::shared_ptr<StickerShelf> shelf = m_shelf;
    // Read once up front, since the shelf's answer can change while the request runs.
    const bool wasInstalled = installed();
    try {
        if (wasInstalled) {
            const QString id = pack.id;
            co_await shelf->uninstall(id);
            if (alive) {
                // Marks the pack shown now, which load() may have replaced during the wait. Once
                // set, m_pack is never emptied again, so it needs no check here.
                m_pack = m_pack->copyWith(false);
                showCenterToast(this, L(QStringLiteral("已移除表情包")));
            }
        } else {
            co_await shelf->install(pack);
            if (alive) {
                m_pack = m_pack->copyWith(true);
                showCenterToast(this, L(QStringLiteral("已添加表情包")));
            }
        }
    } catch (const std::exception &e) {
        if (alive)
            showCenterToast(this, errorText(e));
    }
    if (!alive)
        co_return;
    // Reached after success and after a caught error alike, so the button can be used again.
    m_busy = false;
    rebuild();
}

// Without onSend the function passed on stays empty. With it, the handler carries its own copy of
// onSend, because closing the sheet may take m_args away before the sticker is sent.
void PackSheet::preview(const Sticker &sticker)
{
    std::function<void()> send;
    if (m_args.onSend) {
        const QPointer<PackSheet> self = this;
        send = [self, onSend = m_args.onSend, sticker] {
            if (self)
                self->close();
            onSend(sticker);
        };
    }
    startDetached(showStickerPreview(window(), m_shelf, sticker, std::move(send)));
}

QCoro::Task<> PackSheet::openEdit()
{
    if (!m_pack)
        co_return;
    // The pack and the callback are copied before close(), and no member is used after it, as the
    // sheet may be destroyed by then.
    const StickerPack pack = *m_pack;
    const auto onEdit = m_args.onEdit;
    close();
    if (onEdit)
        co_await onEdit(pack);
}

void PackSheet::pressAction()
{
    if (!m_pack)
        return;
    // Works the state out afresh, so a tap is judged by the pack, shelf and busy flag of this
    // moment. Add and remove both lead to toggle(), which picks the direction itself.
    const PackButton b = packButtonOf(*m_pack, installed(), m_busy);
    if (!b.enabled)
        return;
    if (b.action == PackAction::edit)
        startDetached(openEdit());
    else
        startDetached(toggle());
}

QCoro::Task<> PackSheet::menu()
{
    if (!m_pack)
        co_return;
    CoGuard alive(this);
    // The choices, the copied link and the report all refer to the pack as it was when the menu
    // opened, even if load() replaces it meanwhile.
    const StickerPack pack = *m_pack;
    QList<JbChoice<QString>> choices;
    for (const PackMenuEntry &e : packMenuOf(pack))
        choices.append({e.value, e.label, e.danger});
    const std::optional<QString> picked = co_await showJbChoices<QString>(this, choices, pack.shownTitle());
    if (!picked || !alive)
        co_return;
    // These values have to match the ones packMenuOf() puts in its entries; a value not listed
    // here does nothing.
    if (*picked == QLatin1String("link")) {
        QGuiApplication::clipboard()->setText(pack.link());
        showCenterToast(this, L(QStringLiteral("链接已复制")));
    } else if (*picked == QLatin1String("edit")) {
        co_await openEdit();
    } else if (*picked == QLatin1String("report") && m_shelf) {
        const StickerApi api = m_shelf->api();
        co_await reportStickerPack(this, api, pack);
    }
}

void PackSheet::openCredit() const
{
    // Checked here too, and not just where rebuild() sets the line active, because this method is
    // public.
    if (!m_pack || !isOpenableCreditUrl(m_pack->credit.url))
        return;
    QDesktopServices::openUrl(QUrl(m_pack->credit.url.trimmed()));
}

void PackSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Jb::darkOf(this);
    const QRectF r = rect();
    const double radius = dp(18);
    // Only the top corners are rounded. arcTo() takes whole degrees, unlike drawArc(): the first
    // arc goes from the left edge up to the top, the second from the top down to the right edge.
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    p.fillPath(path, Jb::surface(dark));
    p.setPen(Qt::NoPen);
    p.setBrush(Jb::line(dark));
    // The handle covers 8 to 12 units from the top, inside the 20 units of margin that the column
    // leaves there.
    p.drawRoundedRect(QRectF(r.center().x() - dp(18), dp(8), dp(36), dp(4)), dp(2), dp(2));
}

void PackSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    MvPage::keyPressEvent(event);
}

void PackSheet::resizeEvent(QResizeEvent *event)
{
    MvPage::resizeEvent(event);
    // A new width can change the columns and a new height the need for a scroll bar.
    rebuildGrid();
}

QCoro::Task<> showStickerPack(QWidget *context, std::shared_ptr<StickerShelf> shelf, PackSheetArgs args)
{
    Navigator *nav = dialogNavigator(context);
    if (!nav)
        co_return;
    RouteOptions options = RouteOptions::sheet();
    options.name = QStringLiteral("packSheet");
    // The result is dropped; waiting for it just tells when the sheet has closed.
    co_await nav->push<bool>(new PackSheet(std::move(shelf), std::move(args)), options);
}

PackSheet *openPackSheet(const QWidget *context)
{
    // dialogNavigator() takes a non-const widget, hence the cast; the context is only used for the
    // lookup.
    Navigator *nav = context ? dialogNavigator(const_cast<QWidget *>(context)) : nullptr;
    if (!nav)
        return nullptr;
    for (Route *r : nav->routes())
        if (auto *sheet = qobject_cast<PackSheet *>(r->page()))
            return sheet;
    return nullptr;
}

QCoro::Task<> reportStickerPack(QWidget *context, StickerApi api, StickerPack pack)
{
    CoGuard alive(context);
    const StickerApi service = api;
    const std::optional<QString> reason = co_await showReportDialog(context, L(QStringLiteral("举报表情包")));
    // A reason of spaces alone counts as empty. If the context went away during the dialog nothing
    // is sent, whereas after the request has started only the toasts are left out.
    if (!reason || reason->trimmed().isEmpty() || !alive)
        co_return;
    try {
        const QString id = pack.id;
        const QString text = *reason;
        co_await service.report(id, text);
        if (alive)
            showCenterToast(context, L(QStringLiteral("已提交举报，我们会尽快处理")));
    } catch (const std::exception &e) {
        if (alive)
            showCenterToast(context, errorText(e));
    }
}

} // namespace mv::stickers
