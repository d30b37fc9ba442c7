/*
 * Draws the page from a few members (the official and featured lists, the last error and the set
 * of busy pack ids) by throwing the whole body away and building it anew. A load, a toggle, the
 * shelf's change signal and a large enough width change all end in rebuild(), so no widget holds
 * state that must survive. Rows start with empty preview strips; fillRowsInView() fills them after
 * each rebuild, on scrolling and on small resizes. The coroutines can outlive the page, so they
 * check a guard after each await before touching a member, and widget callbacks hold the page
 * through a QPointer.
 */
#include "stickers/sticker_store_page.h"

#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/sticker_api.h"
#include "stickers/pack_lines.h"
#include "stickers/pack_sheet.h"
#include "stickers/sticker_buttons.h"
#include "stickers/sticker_page_frame.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/center_toast.h"
#include "ui/kit/jb_group.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_round_button.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/jb_text.h"
#include "ui/kit/jb_tile.h"
#include "ui/kit/page_bar.h"
#include "ui/toolkit/mv_pressable.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace mv::stickers {

namespace {

// A large action of the store: a toned tile and its label (two lines at most) on a card.
class BigAction : public MvPressable {
public:
    BigAction(JbIcon icon, const QString &label, JbTone tone, std::function<void()> onTap, QWidget *parent = nullptr)
        : MvPressable(std::move(onTap), parent), m_icon(icon), m_tone(tone)
    {
        setLabel(label);
        JbTextStyle ts;
        ts.size = 14;
        ts.weight = 600;
        ts.maxLines = 2;
        m_text = new JbText(label, ts, this);
        // Lets clicks on the label fall through to the card, which owns the tap.
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumHeight(dpi(64));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        MvPressable::resizeEvent(event);
        // The label starts after a 12 margin, the 36 tile and a gap of 10, so at 58; paintEvent
        // places the tile with the same numbers. On a card 200 wide at scale 1 the text gets 200 -
        // 58 - 12 = 130.
        const int left = dpi(12 + 36 + 10);
        const int w = std::max(1, width() - left - dpi(12));
        // Keeps 8 free above and below: a card 64 high allows 48 of text, and a label 40 high then
        // sits at y = 12.
        const int h = std::min(m_text->heightForWidth(w), height() - dpi(16));
        m_text->setGeometry(left, (height() - h) / 2, w, h);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        // Half a unit inwards, so that the 1-unit border is not cut at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(dp(0.5), dp(0.5), -dp(0.5), -dp(0.5));
        p.setPen(dark ? QPen(QColor(255, 255, 255, 0x0D), dp(1)) : Qt::NoPen);
        p.setBrush(Jb::card(dark));
        p.drawRoundedRect(r, dp(16), dp(16));
        if (isHovered() || isPressed() || hasKeyboardFocus()) {
            p.setPen(hasKeyboardFocus() ? QPen(Jb::accent(dark), dp(2)) : Qt::NoPen);
            p.setBrush(Jb::hoverWash(dark));
            p.drawRoundedRect(r, dp(16), dp(16));
        }
        JbTile::paint(p, QRectF(dp(12), height() / 2.0 - dp(18), dp(36), dp(36)), JbGlyph(m_icon), m_tone);
    }

private:
    JbIcon m_icon;
    JbTone m_tone;
    JbText *m_text = nullptr;
};

// A row's compact button: "已添加" outlined with a check, or "添加" filled blue.
class AddButton : public MvPressable {
public:
    AddButton(bool installed, bool busy, std::function<void()> onTap, QWidget *parent = nullptr)
        : MvPressable(std::move(onTap), parent), m_installed(installed), m_busy(busy)
    {
        m_text = installed ? L(QStringLiteral("已添加")) : L(QStringLiteral("添加"));
        setLabel(m_text);
        // A busy button is inactive; toggle() also turns away a busy id by itself.
        setActive(!busy);
        const double textWidth = QFontMetricsF(uiFont(13.5, 600)).horizontalAdvance(m_text);
        // The outlined form is padding 14, check 16, gap 4, text, padding 14; paintEvent starts
        // the text at 34 = 14 + 16 + 4, so the two must change together.
        setFixedSize(int(installed ? dp(14 + 16 + 4 + 14) + textWidth : dp(18 + 18) + textWidth), dpi(32));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Jb::darkOf(this);
        const QRectF r = QRectF(rect()).adjusted(dp(1), dp(1), -dp(1), -dp(1));
        const double radius = r.height() / 2;
        if (m_installed) {
            p.setPen(QPen(hasKeyboardFocus() ? Jb::accent(dark) : Jb::line(dark), dp(hasKeyboardFocus() ? 2 : 1)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, radius, radius);
            // Busy looks different in each form: the outlined one keeps its words and goes faint,
            // the filled one swaps its words for an arc.
            const QColor ink = m_busy ? Jb::faint(dark) : Jb::sub(dark);
            paintJbIcon(p, JbIcon::Check, QRectF(dp(14), height() / 2.0 - dp(8), dp(16), dp(16)), ink);
            p.setPen(ink);
            p.setFont(uiFont(13.5, 600));
            p.drawText(QRectF(dp(34), 0, width() - dp(34), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
            return;
        }
        p.setPen(hasKeyboardFocus() ? QPen(Jb::ink(dark), dp(2)) : Qt::NoPen);
        p.setBrush(Jb::brand());
        p.drawRoundedRect(r, radius, radius);
        if (m_busy) {
            p.setPen(QPen(Qt::white, dp(2), Qt::SolidLine, Qt::RoundCap));
            // Qt counts in sixteenths of a degree, anticlockwise when positive: from twelve
            // o'clock clockwise over three quarters, leaving the upper left quarter open.
            p.drawArc(QRectF(width() / 2.0 - dp(8), height() / 2.0 - dp(8), dp(16), dp(16)), 90 * 16, -270 * 16);
            return;
        }
        p.setPen(Qt::white);
        p.setFont(uiFont(13.5, 600));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    bool m_installed;
    bool m_busy;
    QString m_text;
};

// One pack of the store: title, subtitle, the button, and the preview strip below.
class StoreRow : public MvPressable {
public:
    // `width` is the row's expected width in pixels, passed in because the row has no size of its
    // own yet; the number and size of the cells are fixed from it here and do not follow a later
    // resize. The button becomes the row's child through the layout.
    StoreRow(const StickerPack &pack, int width, QWidget *button, std::function<void()> onTap, QWidget *parent = nullptr)
        : MvPressable(std::move(onTap), parent)
    {
        setLabel(pack.shownTitle());
        setAccessibleDescription(storeSubtitle(pack));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(dpi(16), dpi(12), dpi(12), dpi(12));
        column->setSpacing(0);
        auto *top = new QHBoxLayout;
        top->setSpacing(dpi(8));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(dpi(2));
        JbTextStyle ts;
        ts.size = 16;
        ts.weight = 600;
        ts.maxLines = 1;
        texts->addWidget(new JbText(pack.shownTitle(), ts));
        JbTextStyle ss;
        ss.size = 12.5;
        ss.maxLines = 1;
        ss.colour = [](bool dark) { return Jb::sub(dark); };
        texts->addWidget(new JbText(storeSubtitle(pack), ss));
        top->addLayout(texts, 1);
        top->addWidget(button, 0, Qt::AlignVCenter);
        column->addLayout(top);
        column->addSpacing(dpi(10));
        // The strip: n square cells across the inner width.
        const double inner = std::max(1.0, width / dp(1) - 28);
        const int n = previewCells(inner);
        const double cell = inner / n;
        m_strip = new QWidget;
        m_strip->setFixedHeight(int(cell * dp(1)));
        // Only the sticker data is kept for now; the strip already has its full height, so filling
        // it later does not move the rows below.
        m_shown = previewStickers(pack, n);
        m_cell = cell;
        column->addWidget(m_strip);
    }

    // The strip's stickers are made when the row first comes near the view: a store of
    // many packs opens without making every row's pictures.
    bool stripFilled() const { return m_filled; }
    void fillStrip()
    {
        if (m_filled)
            return;
        // Set before the loop and never reset: a strip is filled once in the life of its row.
        m_filled = true;
        for (int i = 0; i < m_shown.size(); ++i) {
            // Each picture is 8 smaller than its cell and set in by 4 on each side: with cells of
            // 62 the pictures are 54 wide and start at 4, 66, 128.
            auto *v = new StickerView(m_shown.at(i), std::max(1.0, m_cell - 8), true, m_strip);
            // A click on a picture must count as a tap on the row.
            v->setAttribute(Qt::WA_TransparentForMouseEvents);
            v->move(int((i * m_cell + 4) * dp(1)), dpi(4));
            // Children added to a parent that is already visible stay hidden until they are shown.
            v->show();
        }
        m_shown.clear();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!(isHovered() || isPressed() || hasKeyboardFocus()))
            return;
        QPainter p(this);
        paintGroupRowWash(p, this, Jb::hoverWash(Jb::darkOf(this)));
    }

private:
    QWidget *m_strip = nullptr;
    QList<Sticker> m_shown;
    // In unscaled units; multiplied by dp(1) where pixels are needed.
    double m_cell = 0;
    bool m_filled = false;
};

// The centred state of the official group before its first load: a spinner, or the
// error with "重试".
class StoreWaiting : public QWidget {
public:
    // An empty `error` chooses the spinner, which is painted and has no child widgets; other text
    // chooses the message with the retry button.
    StoreWaiting(const QString &error, std::function<void()> onRetry, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(dpi(40), dpi(40), dpi(40), dpi(40));
        if (error.isEmpty()) {
            // The margins 40 + 40 plus the spinner's diameter of 24; without it the empty layout
            // would leave no room for the arc.
            setMinimumHeight(dpi(104));
            setAccessibleName(L(QStringLiteral("加载中")));
            return;
        }
        JbTextStyle es;
        es.alignment = Qt::AlignHCenter;
        es.colour = [](bool dark) { return Jb::sub(dark); };
        column->addWidget(new JbText(error, es));
        column->addSpacing(dpi(8));
        auto *retry = new RetryButton(std::move(onRetry));
        column->addWidget(retry, 0, Qt::AlignHCenter);
        m_error = true;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_error)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Jb::accent(Jb::darkOf(this)), dp(2.5), Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(rect()).center();
        p.drawArc(QRectF(c.x() - dp(12), c.y() - dp(12), dp(24), dp(24)), 90 * 16, -270 * 16);
    }

private:
    class RetryButton : public MvPressable {
    public:
        explicit RetryButton(std::function<void()> onTap) : MvPressable(std::move(onTap))
        {
            setLabel(L(QStringLiteral("重试")));
            setFixedSize(dpi(72), dpi(36));
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const bool dark = Jb::darkOf(this);
            if (isHovered() || hasKeyboardFocus()) {
                p.setPen(Qt::NoPen);
                p.setBrush(Jb::hoverWash(dark));
                p.drawRoundedRect(QRectF(rect()), dp(8), dp(8));
            }
            p.setPen(Jb::accent(dark));
            p.setFont(uiFont(15, 600));
            p.drawText(rect(), Qt::AlignCenter, L(QStringLiteral("重试")));
        }
    };
    bool m_error = false;
};

// The note on where the official art comes from; a link when the credits page is there.
class StoreNote : public MvPressable {
public:
    StoreNote(std::function<void()> onTap) : MvPressable(std::move(onTap))
    {
        m_text = L(QStringLiteral("官方表情包的美术来自 Microsoft Fluent Emoji（MIT 许可）和 Google Noto Emoji Animation（CC BY 4.0 许可）。"));
        setLabel(m_text);
        // Without a credits action the note is plain text, so the Tab key should not stop on it.
        if (!hasTapAction())
            setFocusPolicy(Qt::NoFocus);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const QFontMetricsF fm(uiFont(12));
        // Measures the wrapped text at the width paintEvent draws it in, 20 free on each side; the
        // height of 10000 is just ample room.
        const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1, w - dpi(40)), 10000), Qt::TextWordWrap, m_text);
        // 15% spare on the measured height, then 14 above the text and 4 below: a measure of 30
        // gives 34 + 18 = 52 at scale 1.
        return int(r.height() * 1.15) + dpi(14 + 4);
    }
    // Before the first layout the widget may have no width, so the height is worked out for 400.
    QSize sizeHint() const override { return QSize(dpi(300), heightForWidth(width() > 0 ? width() : dpi(400))); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool dark = Jb::darkOf(this);
        if (hasKeyboardFocus())
            p.fillRect(rect(), Jb::hoverWash(dark));
        p.setPen(Jb::sub(dark));
        p.setFont(uiFont(12));
        p.drawText(QRectF(dp(20), dp(14), width() - dp(40), height() - dp(14)), Qt::TextWordWrap, m_text);
    }

private:
    QString m_text;
};

} // namespace

// Builds the body once before the load starts, so the page opens with the official group's waiting
// state. The frame must come first, since rebuild() and the scroll connection use m_scroll.
StickerStorePage::StickerStorePage(StickerStoreInputs in, QWidget *parent) : MvPage(parent), m_in(std::move(in))
{
    setObjectName(QStringLiteral("stickerStore"));
    const StickerPageFrame frame = buildStickerPageFrame(this, L(QStringLiteral("表情包")));
    m_scroll = frame.scroll;
    if (m_in.onMyStickers) {
        auto *mine = new JbRoundButton(JbIcon::Settings, [onMine = m_in.onMyStickers] { onMine(); });
        mine->setToolTip(L(QStringLiteral("我的表情")));
        mine->setAccessibleName(L(QStringLiteral("我的表情")));
        frame.bar->setAction(mine);
    }
    if (m_in.shelf)
        connect(m_in.shelf.get(), &StickerShelf::changed, this, [this] { rebuild(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillRowsInView(); });
    rebuild();
    startDetached(load());
}

StickerStorePage::~StickerStorePage() = default;

// Fetches both lists in one call and redraws whether it worked or not. A failure leaves the lists
// as they were and only sets the error, which rebuild() shows while m_official is unset. Without a
// shelf there is no service handle, and nothing is fetched.
QCoro::Task<> StickerStorePage::load()
{
    if (!m_in.shelf)
        co_return;
    CoGuard alive(this);
    // A copy held by the coroutine, as the page may be gone before the reply comes.
    const StickerApi api = m_in.shelf->api();
    try {
        auto [featured, official] = co_await api.store();
        if (!alive)
            co_return;
        // Set even when the reply is empty: an unset value means not loaded yet, an empty list
        // means loaded with nothing to show.
        m_official = std::move(official);
        m_featured = std::move(featured);
        m_error.clear();
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        m_error = errorText(e); // shown only while nothing was loaded yet
    }
    rebuild();
}

// Adds the pack when the shelf lacks it and removes it otherwise, deciding when it runs and not by
// what the button showed. The id stays in m_busy for the whole call, so a second tap on the same
// pack does nothing.
QCoro::Task<> StickerStorePage::toggle(StickerPack pack)
{
    // Its own share of the shelf, which keeps it alive through the await even if the page is
    // destroyed.
    const std::shared_ptr<StickerShelf> shelf = m_in.shelf;
    if (!shelf || m_busy.contains(pack.id))
        co_return;
    CoGuard alive(this);
    const QString id = pack.id;
    m_busy.insert(id);
    // Draws the button as busy before the service is asked.
    rebuild();
    try {
        if (shelf->has(id))
            co_await shelf->uninstall(id);
        else
            co_await shelf->install(pack);
    } catch (const std::exception &e) {
        if (alive)
            showCenterToast(this, errorText(e));
    }
    if (!alive)
        co_return;
    // Reached after success and failure alike, so a failed call does not leave the button busy.
    m_busy.remove(id);
    rebuild();
}

// Makes one row from the shelf and busy set as they are now; a later change shows only through
// another rebuild(). The callbacks carry their own copy of the pack, because the lists may be
// replaced by a reload.
QWidget *StickerStorePage::row(const StickerPack &pack)
{
    const QPointer<StickerStorePage> self = this;
    const bool installed = m_in.shelf && m_in.shelf->has(pack.id);
    auto *button = new AddButton(installed, m_busy.contains(pack.id), [self, pack] {
        if (self)
            startDetached(self->toggle(pack));
    });
    button->setObjectName(QStringLiteral("add-") + pack.id);
    // Measured from the viewport, as the row is not laid out yet; the lower bound of 200 covers a
    // page that has no real width so far.
    const int width = std::max(dpi(200), m_scroll->viewport()->width() - dpi(24));
    auto *r = new StoreRow(pack, width, button, [self, pack] {
        if (!self)
            return;
        PackSheetArgs args;
        args.known = pack;
        args.onSend = self->m_in.onSend;
        startDetached(showStickerPack(self, self->m_in.shelf, std::move(args)));
    });
    r->setObjectName(QStringLiteral("row-") + pack.id);
    m_rows.append(r);
    return r;
}

void StickerStorePage::fillRowsInView()
{
    QWidget *body = m_scroll->widget();
    if (!body)
        return;
    if (body->layout())
        body->layout()->activate(); // the rows' places, before the first frame
    QWidget *viewport = m_scroll->viewport();
    // One viewport height of lead in both directions, at least 200. With a viewport 600 high, rows
    // touching -600 to 1200 are filled: one starting at 1150 is, one at 1250 has to wait for
    // scrolling.
    const int reach = std::max(viewport->height(), dpi(200));
    const QRect near = viewport->rect().adjusted(0, -reach, 0, reach);
    for (const QPointer<QWidget> &w : std::as_const(m_rows)) {
        // The cast holds because row() is the only place that appends here, and it appends
        // StoreRow objects; a deleted row reads as null and is skipped.
        auto *r = static_cast<StoreRow *>(w.data());
        if (!r || r->stripFilled())
            continue;
        if (QRect(r->mapTo(viewport, QPoint(0, 0)), r->size()).intersects(near))
            r->fillStrip();
    }
}

void StickerStorePage::rebuild()
{
    // The old rows go with the old body, so the list must hold only those made below.
    m_rows.clear();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, dpi(24));
    column->setSpacing(0);
    const QPointer<StickerStorePage> self = this;
    // Both tiles have stretch 1: two share the width equally, a single one takes all of it.
    if (m_in.onCreate || m_in.onImport) {
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(dpi(12), dpi(12), dpi(12), dpi(4));
        actions->setSpacing(dpi(10));
        if (m_in.onCreate)
            actions->addWidget(new BigAction(JbIcon::Image, L(QStringLiteral("创建表情包")), JbTone::violet(),
                                             m_in.onCreate), 1);
        if (m_in.onImport)
            actions->addWidget(new BigAction(JbIcon::Download, L(QStringLiteral("导入 Telegram 表情包")),
                                             JbTone::blue(), m_in.onImport), 1);
        column->addLayout(actions);
    }
    const auto retry = [self] {
        if (self)
            startDetached(self->load());
    };
    // Three cases: unset shows the spinner or error, a filled list shows its rows, and an empty
    // list leaves the group out, title included.
    if (!m_official) {
        column->addWidget(new JbGroup({new StoreWaiting(m_error, retry)}, L(QStringLiteral("官方热门"))));
    } else if (!m_official->isEmpty()) {
        QList<QWidget *> rows;
        for (const StickerPack &p : *m_official)
            rows.append(row(p));
        column->addWidget(new JbGroup(rows, L(QStringLiteral("官方热门"))));
    }
    if (!m_featured.isEmpty()) {
        QList<QWidget *> rows;
        for (const StickerPack &p : std::as_const(m_featured))
            rows.append(row(p));
        column->addWidget(new JbGroup(rows, L(QStringLiteral("推荐"))));
    }
    column->addWidget(new StoreNote(m_in.onCredits));
    column->addStretch(1);
    // The width the rows above were measured for; resizeEvent compares against it.
    m_builtWidth = m_scroll->viewport()->width();
    // The new body goes in before the fill, which looks for the scroll area's widget and maps each
    // row into its viewport.
    replaceStickerPageBody(m_scroll, body);
    fillRowsInView();
}

void StickerStorePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Jb::page(this));
}

void StickerStorePage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 || (event->key() == Qt::Key_R && event->modifiers() & Qt::ControlModifier)) {
        startDetached(load());
        return;
    }
    MvPage::keyPressEvent(event);
}

void StickerStorePage::resizeEvent(QResizeEvent *event)
{
    MvPage::resizeEvent(event);
    // Rows keep the cells they were built with, so a real width change needs new ones. The
    // comparison is with the last build, not the last resize, so small steps add up: built at 800,
    // a width of 805 keeps the rows and 810 rebuilds them.
    if (std::abs(m_scroll->viewport()->width() - m_builtWidth) > dpi(8))
        rebuild();
    else
        fillRowsInView();
}

} // namespace mv::stickers
