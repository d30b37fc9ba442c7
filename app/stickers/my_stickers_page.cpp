/*
 * Builds the page with the user's own packs, the installed packs and some optional rows, and
 * handles reordering and removal. Installed rows are read straight from the shelf, while own packs
 * come from m_owned, which loadOwned() fills. rebuild() makes the whole body anew on the shelf's
 * changed signal and after a load, so row callbacks hold pack copies, indexes and a QPointer to
 * the page instead of pointers to rows. Reorders and removals go to the shelf in detached
 * coroutines, and the list follows once the shelf signals a change.
 */
#include "stickers/my_stickers_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/sticker_api.h"
#include "stickers/pack_lines.h"
#include "stickers/sticker_buttons.h"
#include "stickers/pack_sheet.h"
#include "stickers/sticker_page_frame.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_row.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/mv_pressable.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mv::stickers {

namespace {

// The drag handle of an installed pack: pressed, it drags at once; the row lands where
// the pointer is let go (the page works out the place).
class DragHandle : public QWidget {
public:
    explicit DragHandle(std::function<void(QPoint)> onDrop) : m_onDrop(std::move(onDrop))
    {
        setFixedSize(dpi(36), dpi(36));
        setCursor(Qt::OpenHandCursor);
    }

protected:
    // Not calling the base class leaves the event accepted, so a press on the handle does not
    // reach the pack tile beneath and count as a tap. Qt then delivers the release to this widget
    // as well, even if the pointer has left it, which is how a drop on another row is noticed.
    void mousePressEvent(QMouseEvent *event) override
    {
        m_dragging = event->button() == Qt::LeftButton;
        if (m_dragging)
            setCursor(Qt::ClosedHandCursor);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_dragging)
            return;
        // The state and cursor are reset before the callback, because the drop can lead to a
        // rebuild that replaces this row; nothing of the handle is used afterwards.
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
        if (m_onDrop)
            m_onDrop(event->globalPosition().toPoint());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Jb::faint(Jb::darkOf(this)), dp(1.8), Qt::SolidLine, Qt::RoundCap));
        const double cx = width() / 2.0;
        const double cy = height() / 2.0;
        for (const double dy : {-dp(4), 0.0, dp(4)})
            p.drawLine(QPointF(cx - dp(7), cy + dy), QPointF(cx + dp(7), cy + dy));
    }

private:
    std::function<void(QPoint)> m_onDrop;
    bool m_dragging = false;
};

// The chevron at the end of an own pack's row.
class ChevronMark : public QWidget {
public:
    ChevronMark()
    {
        setFixedSize(dpi(28), dpi(28));
        // Lets a tap on the chevron fall through to the row, which opens the pack.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintJbIcon(p, JbIcon::ChevronRight, QRectF(dp(4), dp(4), dp(20), dp(20)), Jb::faint(Jb::darkOf(this)));
    }
};

// One pack: its cover (or a sticky-note stand-in), title, line and a trailing element.
class PackTile : public MvPressable {
public:
    PackTile(const StickerPack &pack, QWidget *trailing, std::function<void()> onTap)
        : MvPressable(std::move(onTap))
    {
        setLabel(pack.shownTitle());
        setAccessibleDescription(packLine(pack));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(dpi(12), dpi(8), dpi(4), dpi(8));
        row->setSpacing(dpi(12));
        auto *box = new QWidget;
        box->setFixedSize(dpi(48), dpi(48));
        // Covers the box and the sticker view inside it, so a tap on the cover reaches the tile.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (pack.cover) {
            auto *v = new StickerView(*pack.cover, 46, true, box);
            v->move(dpi(1), dpi(1));
        } else {
            m_noCover = true;
        }
        m_box = box;
        row->addWidget(box);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(dpi(2));
        JbTextStyle ts;
        ts.weight = 500;
        ts.maxLines = 1;
        texts->addWidget(new JbText(pack.shownTitle(), ts));
        JbTextStyle ss;
        ss.size = 12.5;
        ss.maxLines = 1;
        ss.colour = [](bool dark) { return Jb::sub(dark); };
        texts->addWidget(new JbText(packLine(pack), ss));
        row->addLayout(texts, 1);
        if (trailing)
            row->addWidget(trailing);
    }
    std::function<void(int)> onMove; // -1 up, +1 down (Ctrl+Up / Ctrl+Down)

protected:
    // Only rows with onMove set take Ctrl+Up and Ctrl+Down; the page sets it for installed packs
    // and not for own ones. The rest, plain arrows included, goes to the base class.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (onMove && (event->modifiers() & Qt::ControlModifier)
            && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            onMove(event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        MvPressable::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        if (isHovered() || isPressed() || hasKeyboardFocus())
            paintGroupRowWash(p, this, Jb::hoverWash(dark));
        // The box itself paints nothing here, so the tile draws in the place the layout gave it:
        // 48 less 12 on each side leaves a square of 24, with 8 cut off the lower right corner.
        if (m_noCover && m_box) {
            // A sticky note: a square with a folded corner.
            const QRectF r = QRectF(m_box->geometry()).adjusted(dp(12), dp(12), -dp(12), -dp(12));
            QPainterPath path;
            path.moveTo(r.topLeft());
            path.lineTo(r.topRight());
            path.lineTo(r.right(), r.bottom() - dp(8));
            path.lineTo(r.right() - dp(8), r.bottom());
            path.lineTo(r.bottomLeft());
            path.closeSubpath();
            p.setPen(QPen(Jb::sub(dark), dp(1.6)));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }

private:
    QWidget *m_box = nullptr;
    bool m_noCover = false;
};

} // namespace

MyStickersPage::MyStickersPage(MyStickersInputs in, QWidget *parent) : MvPage(parent), m_in(std::move(in))
{
    setObjectName(QStringLiteral("myStickers"));
    m_scroll = buildStickerPageFrame(this, L(QStringLiteral("我的表情"))).scroll;
    // Connected before start() runs, so a change signalled during the first sync already rebuilds
    // the list.
    if (m_in.shelf)
        connect(m_in.shelf.get(), &StickerShelf::changed, this, [this] { rebuild(); });
    // Shows what the shelf holds right now without waiting for a request. m_owned is still empty,
    // so own packs appear only after the first load.
    rebuild();
    startDetached(start());
}

MyStickersPage::~MyStickersPage() = default;

// Loads the own packs twice: at once from what the shelf knows, so the user need not wait for the
// sync, and again after it, to pick up what the sync changed. The local shared_ptr keeps the shelf
// alive across the waits even if the page goes away.
QCoro::Task<> MyStickersPage::start()
{
    const std::shared_ptr<StickerShelf> shelf = m_in.shelf;
    if (!shelf)
        co_return;
    CoGuard alive(this);
    startDetached(loadOwned());
    co_await shelf->sync(true);
    if (alive)
        co_await loadOwned();
}

// Requests just the ids that ownedToFetch() returns, and skips the request when there are none. A
// failed request still ends in a rebuild with the packs at hand.
QCoro::Task<> MyStickersPage::loadOwned()
{
    const std::shared_ptr<StickerShelf> shelf = m_in.shelf;
    if (!shelf)
        co_return;
    CoGuard alive(this);
    const QStringList owned = shelf->owned();
    const QStringList fetch = ownedToFetch(owned, shelf->packs());
    QList<StickerPack> fetched;
    if (!fetch.isEmpty()) {
        const StickerApi api = shelf->api();
        try {
            fetched = co_await api.packs(fetch);
        } catch (const std::exception &) {
            fetched.clear(); // those packs are simply not listed
        }
    }
    // The page may have been closed during the request; m_owned and rebuild() must not be touched
    // then.
    if (!alive)
        co_return;
    // The shelf's packs are read again here, so the list is put together from their state after
    // the wait, while the owned ids are those taken before it.
    m_owned = ownedPacks(owned, shelf->packs(), fetched);
    rebuild();
}

// Sends the shelf a complete new order of ids and leaves the rows alone; they change when the
// shelf signals it.
void MyStickersPage::move(int from, int to)
{
    const std::shared_ptr<StickerShelf> shelf = m_in.shelf;
    if (!shelf)
        return;
    QStringList ids;
    for (const StickerPack &p : shelf->packs())
        ids.append(p.id);
    // Callers rely on this check instead of testing for the ends. With 3 packs, Ctrl+Up on the
    // first row asks for place -1 and Ctrl+Down on the last for place 3; both are dropped, as are
    // a drop without a target (-1) and one on the row's own place.
    if (from < 0 || from >= ids.size() || to < 0 || to >= ids.size() || from == to)
        return;
    const QStringList next = movedIds(ids, from, to);
    // The lambda captures nothing and gets its values as parameters on purpose: parameters are
    // copied into the coroutine's frame, while captures would die with the temporary lambda at the
    // end of this statement. The same pattern is used further down.
    startDetached([](QPointer<MyStickersPage> self, std::shared_ptr<StickerShelf> shelf, QStringList next) -> QCoro::Task<> {
        try {
            co_await shelf->reorder(next);
        } catch (const std::exception &e) {
            // The reorder carries on without the page; its failure is shown only if the page still
            // exists.
            if (self)
                showCenterToast(self, errorText(e));
        }
    }(this, shelf, next));
}

// Takes the pack by value, since the row it came from may be rebuilt while the question is open.
QCoro::Task<> MyStickersPage::remove(StickerPack pack)
{
    CoGuard alive(this);
    const bool yes = co_await showJbConfirm(
        this, L(QStringLiteral("移除表情包")),
        L(QStringLiteral("「%s」会从你的表情面板里移除，以后还可以再添加。"), pack.shownTitle()), L(QStringLiteral("移除")),
        QString(), true);
    if (!yes || !alive || !m_in.shelf)
        co_return;
    // The shelf drops the pack at once; a refusal of the service is the shelf's concern.
    startDetached([](std::shared_ptr<StickerShelf> shelf, QString id) -> QCoro::Task<> {
        try {
            co_await shelf->uninstall(id);
        } catch (const std::exception &) {
            // ignored here: the shelf's next sync brings back what the service kept
        }
    }(m_in.shelf, pack.id));
}

// Reads m_owned and the shelf, builds a fresh body and puts it into the scroll area at the end.
// Call it whenever either source changes; it requests nothing itself.
void MyStickersPage::rebuild()
{
    const QPointer<MyStickersPage> self = this;
    // Copied into the row callbacks, so it checks the page itself before reading its inputs.
    const auto openSheet = [self](const StickerPack &pack) {
        if (!self)
            return;
        PackSheetArgs args;
        args.known = pack;
        args.onSend = self->m_in.onSend;
        startDetached(showStickerPack(self, self->m_in.shelf, std::move(args)));
    };
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, dpi(6), 0, dpi(24));
    column->setSpacing(0);

    QList<QWidget *> mine;
    for (const StickerPack &p : std::as_const(m_owned)) {
        auto *tile = new PackTile(p, new ChevronMark, [self, p, openSheet] {
            if (!self)
                return;
            if (!self->m_in.onEdit) {
                openSheet(p);
                return;
            }
            // The edit function and the pack travel as parameters because a rebuild can destroy
            // this tile and its callback while the edit is open. The reload afterwards is needed:
            // the shelf's signal alone would redraw the own rows from the old m_owned.
            startDetached([](QPointer<MyStickersPage> self, std::function<QCoro::Task<>(StickerPack)> edit,
                             StickerPack p) -> QCoro::Task<> {
                co_await edit(p);
                if (self)
                    co_await self->loadOwned();
            }(self, self->m_in.onEdit, p));
        });
        tile->setObjectName(QStringLiteral("own-") + p.id);
        mine.append(tile);
    }
    if (m_in.onCreate) {
        JbRowOptions o;
        o.icon = JbIcon::Plus;
        o.tone = JbTone::violet();
        o.title = L(QStringLiteral("创建新表情包"));
        o.accent = true;
        // Copies the create function into the callback and on into the coroutine, then reloads the
        // own packs so that a newly made one gets listed.
        o.onTap = [self, create = m_in.onCreate] {
            startDetached([](QPointer<MyStickersPage> self, std::function<QCoro::Task<>()> create) -> QCoro::Task<> {
                co_await create();
                if (self)
                    co_await self->loadOwned();
            }(self, create));
        };
        mine.append(new JbRow(o));
    }
    if (m_in.onImport) {
        JbRowOptions o;
        o.icon = JbIcon::Download;
        o.tone = JbTone::blue();
        o.title = L(QStringLiteral("导入 Telegram 表情包"));
        o.accent = true;
        o.onTap = m_in.onImport;
        mine.append(new JbRow(o));
    }
    // Without own packs and with neither callback set, the group is left out, heading included.
    if (!mine.isEmpty())
        column->addWidget(new JbGroup(mine, L(QStringLiteral("我创建的")), 76));

    QList<QWidget *> installed;
    const QList<StickerPack> packs = m_in.shelf ? m_in.shelf->packs() : QList<StickerPack>();
    for (int i = 0; i < packs.size(); ++i) {
        // A copy, because the callbacks below outlive this loop and the local list.
        const StickerPack p = packs.at(i);
        auto *trailing = new QWidget;
        auto *buttons = new QHBoxLayout(trailing);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(0);
        auto *removeButton = new StickerIconButton(JbIcon::Trash, L(QStringLiteral("移除")), [self, p] {
            if (self)
                startDetached(self->remove(p));
        }, 36, 20, Jb::alpha(Jb::danger(), 0.8));
        removeButton->setObjectName(QStringLiteral("remove-") + p.id);
        buttons->addWidget(removeButton);
        // The index i is the row's place when it was built, which holds as long as each change of
        // the shelf rebuilds the rows. The target is worked out only at the drop.
        buttons->addWidget(new DragHandle([self, i](QPoint at) {
            if (self)
                self->move(i, self->installedIndexAt(at));
        }));
        auto *tile = new PackTile(p, trailing, [p, openSheet] { openSheet(p); });
        tile->setObjectName(QStringLiteral("installed-") + p.id);
        tile->onMove = [self, i](int by) {
            if (self)
                self->move(i, i + by);
        };
        installed.append(tile);
    }
    // The installed group stays even without packs, with this line in place of the rows.
    if (installed.isEmpty()) {
        JbTextStyle es;
        es.alignment = Qt::AlignHCenter;
        es.colour = [](bool dark) { return Jb::sub(dark); };
        auto *none = new QWidget;
        auto *l = new QVBoxLayout(none);
        l->setContentsMargins(dpi(24), dpi(24), dpi(24), dpi(24));
        l->addWidget(new JbText(L(QStringLiteral("还没有表情包")), es));
        installed.append(none);
    }
    column->addWidget(new JbGroup(installed, L(QStringLiteral("已添加的表情包（拖动排序）")), 58));

    QList<QWidget *> more;
    if (m_in.onStore) {
        JbRowOptions o;
        o.icon = JbIcon::Smile;
        o.tone = JbTone::orange();
        o.title = L(QStringLiteral("表情包"));
        o.subtitle = L(QStringLiteral("官方热门表情包"));
        o.onTap = m_in.onStore;
        more.append(new JbRow(o));
    }
    if (m_in.onCredits) {
        JbRowOptions o;
        o.icon = JbIcon::Info;
        o.tone = JbTone::grey();
        o.title = L(QStringLiteral("来源与授权"));
        o.onTap = m_in.onCredits;
        more.append(new JbRow(o));
    }
    if (!more.isEmpty())
        column->addWidget(new JbGroup(more, L(QStringLiteral("更多")), 58));
    // Takes up the spare height, so the groups keep to the top on a tall window.
    column->addStretch(1);
    replaceStickerPageBody(m_scroll, body);
}

// Finds the last row whose top is at or above the point; only the height counts, so the pointer
// may be let go beside the list. With tops at 100, 164 and 228, a y of 170 gives 1, 40 gives 0 and
// 500 gives 2. Without a shelf or any row it returns -1, which move() ignores.
int MyStickersPage::installedIndexAt(QPoint global) const
{
    if (!m_in.shelf)
        return -1;
    const QList<StickerPack> &packs = m_in.shelf->packs();
    int best = -1;
    for (int i = 0; i < packs.size(); ++i) {
        // Relies on the object names that rebuild() gives the installed rows; a pack without such
        // a row is passed over.
        const QWidget *tile = findChild<QWidget *>(QStringLiteral("installed-") + packs.at(i).id);
        if (!tile)
            continue;
        const QPoint top = tile->mapToGlobal(QPoint(0, 0));
        // Above the first row: the first place; below a row's top: at least that place.
        if (best < 0 || global.y() >= top.y())
            best = i;
    }
    return best;
}

void MyStickersPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

} // namespace mv::stickers
