#include "media/shared_media_tabs.h"

#include "bridge/file_exchange.h"
#include "core/clock.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "media/download_center.h"
#include "media/file_labels.h"
#include "media/file_views.h"
#include "media/media_marks.h"
#include "media/media_origin.h"
#include "media/visual_media.h"
#include "ui/kit/jb_avatar.h"
#include "ui/kit/jb_icons.h"
#include "ui/kit/jb_menu.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/rich_text.h"
#include "ui/kit/voice_bubble.h"
#include "ui/toolkit/long_press.h"
#include "ui/toolkit/navigator.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace mv {

// ---- the rules ----------------------------------------------------------------------

QList<TextMessage> sharedNewest(const QList<TextMessage> &oldestFirst, const QString &senderID)
{
    QList<TextMessage> out;
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) {
        if (!it->serviceKind().isEmpty() || it->localStatus() == QLatin1String("failed"))
            continue;
        if (!senderID.isEmpty() && it->sendID() != senderID)
            continue;
        out << *it;
    }
    return out;
}

QList<TextMessage> shelfItems(Shelf shelf, const QList<TextMessage> &newest)
{
    QList<TextMessage> out;
    for (const TextMessage &m : newest) {
        const QString &kind = m.mediaKind();
        bool keep = false;
        switch (shelf) {
        case Shelf::media:
            keep = kind == QLatin1String("image") || kind == QLatin1String("video");
            break;
        case Shelf::files:
            keep = kind == QLatin1String("file");
            break;
        case Shelf::voice:
            keep = kind == QLatin1String("voice") && !m.mediaURL().isEmpty();
            break;
        case Shelf::links:
            keep = !m.text().trimmed().isEmpty() && !findLinks(m.text().trimmed()).isEmpty();
            break;
        case Shelf::groups:
            break;
        }
        if (keep)
            out << m;
    }
    return out;
}

QList<ShelfRow> monthGroups(const QList<TextMessage> &newest)
{
    QList<ShelfRow> out;
    QString last;
    bool first = true;
    for (const TextMessage &m : newest) {
        const QString month = mvMonth(QDateTime::fromMSecsSinceEpoch(m.sendTime()));
        if (first || month != last)
            out << ShelfRow{month, {}};
        first = false;
        last = month;
        out << ShelfRow{{}, m};
    }
    return out;
}

QString sharedDayLabel(int64_t time, const QDateTime &now)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(time);
    return mvDate(at, at.date().year() != now.date().year());
}

LinkTile linkTileOf(const TextMessage &message)
{
    LinkTile tile;
    const QString text = message.text().trimmed();
    const QList<LinkMatch> found = findLinks(text);
    for (const LinkMatch &l : found)
        tile.links << l.text;
    if (tile.links.isEmpty())
        return tile;
    const QString first = tile.links.first();
    const QUrl url(linkTarget(first));
    tile.site = url.isValid() && !url.host().isEmpty() ? url.host() : first;
    if (tile.site.isEmpty()) {
        tile.letter = QStringLiteral("?");
    } else {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, tile.site);
        const qsizetype end = graphemes.toNextBoundary();
        tile.letter = tile.site.left(end > 0 ? end : 1).toUpper();
    }
    if (text != first) {
        QString flat = text;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        tile.text = flat;
    }
    tile.links = tile.links.mid(0, 3);
    return tile;
}

// ---- the views ----------------------------------------------------------------------

namespace {

constexpr int kBarHeight = 48;
constexpr double kGap = 2;

QString clipClock(int64_t seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

class ShelfTab : public JbFocusPressable {
public:
    ShelfTab(const QString &title, std::function<void()> onTap, QWidget *parent)
        : JbFocusPressable(title, std::move(onTap), parent), m_title(title)
    {
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        setAccessibleDescription(selected ? L(QStringLiteral("已选中")) : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The bar is drawn again in every frame of a scroll while it is pinned: the tab's
        // look is kept as a picture and drawn again while nothing it shows has changed.
        const bool d = isDark(this);
        const bool washed = isHovered() || isPressed();
        const double ratio = devicePixelRatioF();
        const QFont titleFont = uiFont(15, m_selected ? 600 : 400);
        const Look look{size(), ratio, washed, m_selected, titleFont.key(),
                        {Jb::page(d).rgba(), Jb::hoverWash(d).rgba(), Jb::accent(d).rgba(), Jb::sub(d).rgba()}};
        if (m_look != look || m_picture.isNull()) {
            m_look = look;
            m_picture = QPixmap((QSizeF(size()) * ratio).toSize());
            m_picture.setDevicePixelRatio(ratio);
            m_picture.fill(Qt::transparent);
            QPainter p(&m_picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(rect(), Jb::page(d));
            if (washed)
                p.fillRect(rect(), Jb::hoverWash(d));
            p.setFont(titleFont);
            p.setPen(m_selected ? Jb::accent(d) : Jb::sub(d));
            p.drawText(QRectF(rect()), Qt::AlignCenter, m_title);
            if (m_selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(Jb::accent(d));
                const double w = std::min(28.0, width() * 0.5);
                p.drawRoundedRect(QRectF((width() - w) / 2, height() - dp(3), w, dp(3)), dp(1.5), dp(1.5));
            }
        }
        QPainter p(this);
        p.drawPixmap(0, 0, m_picture);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, shape);
    }

private:
    struct Look {
        QSize size;
        double ratio = 0;
        bool washed = false;
        bool selected = false;
        QString fontKey;                // the interface scale and fonts
        std::array<QRgb, 4> colours{}; // the theme's page, wash, accent and secondary text
        bool operator==(const Look &) const = default;
    };
    QString m_title;
    bool m_selected = false;
    Look m_look;
    QPixmap m_picture;
};

// A row or cell whose menu opens on a right click or the menu key.
class ShelfItem : public JbFocusPressable {
public:
    ShelfItem(const QString &name, std::function<void()> onTap, std::function<void(QPointF)> onMenu, QWidget *parent = nullptr)
        : JbFocusPressable(name, std::move(onTap), parent), m_onMenu(std::move(onMenu))
    {
        if (m_onMenu)
            setFocusPolicy(Qt::StrongFocus);
    }
    std::function<void(QPainter &, const QRectF &, bool dark)> painter;
    int fixedHeight = 64;
    // A row whose height follows its width (logical px for a width), and what it places
    // inside when its size changes.
    std::function<int(int width)> heightFor;
    std::function<void(QWidget *)> onResize;

    QSize sizeHint() const override { return QSize(dpi(300), heightFor ? heightFor(dpi(300)) : dpi(fixedHeight)); }
    bool hasHeightForWidth() const override { return bool(heightFor); }
    int heightForWidth(int width) const override { return heightFor ? heightFor(width) : dpi(fixedHeight); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (onResize)
            onResize(this);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!m_onMenu)
            return;
        // A mouse's right click was taken by the item's long-press handler already.
        if (event->reason() == QContextMenuEvent::Mouse && qobject_cast<MvLongPress *>(parentWidget())) {
            event->accept();
            return;
        }
        const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->pos() : rect().center();
        m_onMenu(QPointF(mapTo(window(), at)));
        event->accept();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool d = isDark(this);
        if (isActive() && (isHovered() || isPressed()))
            p.fillRect(rect(), Jb::hover(d));
        if (painter)
            painter(p, QRectF(rect()), d);
        QPainterPath shape;
        shape.addRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, shape);
    }

private:
    std::function<void(QPointF)> m_onMenu;
};

// An item inside its long-press handler: a touch or pen held for the long-press time (on
// the clock) or a right click opens the item's menu at the pointer.
QWidget *held(ShelfItem *item, std::function<void(QPointF)> onMenu)
{
    LongPressActions actions;
    actions.onStart = std::move(onMenu);
    auto *wrap = new MvLongPress(item, std::move(actions));
    wrap->setSizePolicy(item->sizePolicy());
    return wrap;
}

// One cell of the media grid: the picture fills it, cropped; decoded once it is drawn.
class SharedThumb : public ShelfItem {
public:
    SharedThumb(TextMessage message, DownloadCenter *downloads, std::function<void()> onTap, std::function<void(QPointF)> onMenu)
        : ShelfItem(isVideoMessage(message) ? L(QStringLiteral("视频")) : L(QStringLiteral("图片")), std::move(onTap),
                    std::move(onMenu)),
          m_message(std::move(message)), m_downloads(downloads),
          m_anchor(new MediaOriginAnchor(this, [this] { return QRectF(rect()); }, this))
    {
        m_anchor->set(m_message.clientMsgID(), 2, std::nullopt);
        // Painted whole, so a scroll moves its pixels and nothing beneath is drawn.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    bool loadStarted() const { return m_started; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_started) {
            m_painting = true;
            start();
            m_painting = false;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRectF r(rect());
        const bool d = isDark(this);
        if (m_anchor->hidden()) {
            // Lifted off into the viewer: the page shows through.
            p.fillRect(r, Jb::page(d));
        } else {
            if (m_image.isNull()) {
                p.fillRect(r, d ? QColor(0x2A, 0x2F, 0x38) : QColor(0xE4, 0xE8, 0xEE));
            } else {
                if (m_cover.isNull() || m_cover.size() != coverSize())
                    makeCover();
                p.drawPixmap(0, 0, m_cover);
            }
            if (isVideoMessage(m_message)) {
                p.setRenderHint(QPainter::Antialiasing);
                QFont f = uiFont(11, 500);
                const QString clock = m_message.mediaSeconds() > 0 ? clipClock(m_message.mediaSeconds()) : QString();
                const double textW = clock.isEmpty() ? 0 : QFontMetricsF(f).horizontalAdvance(clock) + dp(4);
                const QRectF label(dp(4), r.height() - dp(4) - dp(18), dp(18) + textW, dp(18));
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 140));
                p.drawRoundedRect(label, dp(9), dp(9));
                QPainterPath tri;
                const QPointF c(label.left() + dp(9), label.center().y());
                tri.moveTo(c + QPointF(-dp(3), -dp(4)));
                tri.lineTo(c + QPointF(dp(4), 0));
                tri.lineTo(c + QPointF(-dp(3), dp(4)));
                tri.closeSubpath();
                p.setBrush(Qt::white);
                p.drawPath(tri);
                if (!clock.isEmpty()) {
                    p.setFont(f);
                    p.setPen(Qt::white);
                    p.drawText(QRectF(label.left() + dp(16), label.top(), textW, label.height()), Qt::AlignVCenter, clock);
                }
            }
        }
        QPainterPath shape;
        shape.addRect(r.adjusted(1, 1, -1, -1));
        paintFocusRing(p, shape);
    }

private:
    QSize coverSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }
    // The picture as the cell shows it, cropped to the cell and at its size in device
    // pixels: a scroll then draws each cell as it is, with nothing scaled in the frame.
    // Made when the picture arrives (and again when the cell's size changes).
    void makeCover()
    {
        const QSize cell = coverSize();
        if (m_image.isNull() || cell.isEmpty()) {
            m_cover = QPixmap();
            return;
        }
        const QSizeF s = m_image.size();
        const double k = std::max(cell.width() / s.width(), cell.height() / s.height());
        const QSize scaled(std::max(cell.width(), int(std::ceil(s.width() * k))), std::max(cell.height(), int(std::ceil(s.height() * k))));
        const QImage fitted = m_image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QImage cropped = fitted.copy(QRect(QPoint((scaled.width() - cell.width()) / 2, (scaled.height() - cell.height()) / 2), cell));
        m_cover = QPixmap::fromImage(cropped);
        m_cover.setDevicePixelRatio(devicePixelRatioF());
    }
    void showPicture(const QImage &image)
    {
        if (image.isNull())
            return;
        m_image = image;
        makeCover();
        if (!m_painting) // a picture found at once, while the cell is being painted, is drawn now
            update();
    }
    void start()
    {
        m_started = true;
        std::optional<PictureSource> source;
        if (isVideoMessage(m_message)) {
            source = mediaPreview(m_downloads, m_message);
            if (!source && m_downloads)
                startDetached(frameLater());
        } else if (m_message.localBytes() && !m_message.localBytes()->isEmpty()) {
            source = PictureSource{QStringLiteral("sb:") + m_message.clientMsgID(), *m_message.localBytes(), {}, {}, shownWidth()};
        } else if (!m_message.mediaURL().isEmpty()) {
            source = PictureSource{QStringLiteral("su:") + m_message.mediaURL(), {}, {}, m_message.mediaURL(), shownWidth()};
        }
        if (source)
            loadPicture(*source, this, [this](const QImage &image) { showPicture(image); });
    }
    // The width a picture is read at to cover the cell, in device pixels: wider than the
    // cell by the picture's ratio when it is landscape, twice the cell when its shape is
    // not known yet.
    int shownWidth() const
    {
        const double side = std::max(1, width()) * devicePixelRatioF();
        const double w = m_message.mediaWidth() > 0 && m_message.mediaHeight() > 0
                             ? side * std::max(1.0, double(m_message.mediaWidth()) / m_message.mediaHeight())
                             : side * 2;
        return int(std::ceil(w));
    }
    QCoro::Task<void> frameLater()
    {
        CoGuard alive(this);
        QCoro::Task<std::optional<VideoFrame>> making = m_downloads->visuals().videoFrameOf(m_message);
        const std::optional<VideoFrame> frame = co_await std::move(making);
        if (!alive || !frame)
            co_return;
        if (const std::optional<PictureSource> source = mediaPreview(m_downloads, m_message))
            loadPicture(*source, this, [this](const QImage &image) { showPicture(image); });
    }

    TextMessage m_message;
    QPointer<DownloadCenter> m_downloads;
    MediaOriginAnchor *m_anchor;
    QImage m_image;
    QPixmap m_cover;
    bool m_started = false;
    bool m_painting = false;
};

// A run of whole rows of the grid: the cells of those rows, and the page colour in the
// gaps between them. Cells are made into a block while it is hidden and the block is
// shown once it holds all of them, so a batch of new cells is shown at once (not one by
// one, each looking for the pointer) and each frame weighs a few blocks, not every cell.
class GridBlock : public QWidget {
public:
    explicit GridBlock(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), Jb::page(isDark(this)));
    }
};

// The grid of cells: three square cells a row, 2 px apart and from the sides. The cells
// of the first rows are made at once and the rest in small batches once the grid has
// been shown (a share of every few frames), so that a chat with a thousand items opens
// its tab at once; a cell not shown yet is drawn as the grey square every cell starts as.
class SharedGrid : public QWidget {
public:
    // A block is 4 rows: showing one costs a share of a frame (every cell's show and
    // move events), paid at once when its last cell is made.
    static constexpr int kBlockRows = 4;
    static constexpr int kBlockCells = 3 * kBlockRows;
    static constexpr int kFirstCells = 8 * kBlockCells; // 32 rows, more than a tall window shows
    // A batch is short, so a wheel turn or key that comes meanwhile waits little for it;
    // at about 15 cells a batch every 8 ms the cells stay far ahead of any scroll.
    static constexpr int64_t kBatchNs = 500'000;
    static constexpr int kBatchEveryMs = 8;

    SharedGrid(int count, std::function<QWidget *(int)> make, QWidget *parent = nullptr)
        : QWidget(parent), m_count(count), m_make(std::move(make))
    {
        // Painted whole (blocks, gaps and cells to come), so nothing beneath is drawn.
        setAttribute(Qt::WA_OpaquePaintEvent);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        makeCells(std::min(m_count, kFirstCells));
        m_batches.setCallback([this] { makeMore(); });
        if (m_cells.size() < m_count)
            m_batches.start(kBatchEveryMs, true);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const double cell = (w - 4 * kGap) / 3;
        const int rows = (m_count + 2) / 3;
        return int(std::ceil(rows * cell + (rows + 1) * kGap));
    }
    QSize sizeHint() const override { return QSize(dpi(300), heightForWidth(dpi(300))); }
    int cellsMade() const { return int(m_cells.size()); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        for (int b = 0; b < m_blocks.size(); ++b)
            m_blocks[b]->setGeometry(blockRect(b));
        for (int i = 0; i < m_cells.size(); ++i)
            m_cells[i]->setGeometry(cellRect(i).translated(-blockRect(i / kBlockCells).topLeft()));
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        const bool d = isDark(this);
        p.fillRect(event->rect(), Jb::page(d));
        const int shown = shownCells();
        if (shown >= m_count || width() < 1)
            return;
        const double cell = (width() - 4 * kGap) / 3;
        const int firstRow = std::max(0, int(event->rect().top() / (cell + kGap)));
        const int lastRow = int(event->rect().bottom() / (cell + kGap));
        const QColor grey = d ? QColor(0x2A, 0x2F, 0x38) : QColor(0xE4, 0xE8, 0xEE);
        for (int i = std::max(shown, firstRow * 3); i < m_count && i < (lastRow + 1) * 3; ++i)
            p.fillRect(cellRect(i), grey);
    }

private:
    QRect cellRect(int i) const
    {
        const double cell = (width() - 4 * kGap) / 3;
        return QRectF(kGap + (i % 3) * (cell + kGap), kGap + (i / 3) * (cell + kGap), cell, cell).toRect();
    }
    // A block spans its rows from the gap above the first to the gap above the next
    // block's (the last block: to the grid's end), across the whole width.
    QRect blockRect(int b) const
    {
        const double cell = (width() - 4 * kGap) / 3;
        const int top = b == 0 ? 0 : int(std::lround(b * kBlockRows * (cell + kGap)));
        const int firstOfNext = (b + 1) * kBlockCells;
        const int bottom = firstOfNext >= m_count ? height() : int(std::lround((b + 1) * kBlockRows * (cell + kGap)));
        return QRect(0, top, width(), std::max(0, bottom - top));
    }
    // The cells of the blocks shown so far (every block but a last one still filling).
    int shownCells() const
    {
        const int blocks = int(m_blocks.size()) - (m_blocks.isEmpty() || m_blocks.last()->isVisible() ? 0 : 1);
        return std::min(m_count, blocks * kBlockCells);
    }
    void makeCells(int upTo)
    {
        const bool later = !m_cells.isEmpty();
        while (m_cells.size() < upTo) {
            const int i = int(m_cells.size());
            const int b = i / kBlockCells;
            if (b == m_blocks.size()) {
                auto *block = new GridBlock(this);
                block->setGeometry(blockRect(b));
                m_blocks << block;
            }
            GridBlock *block = m_blocks[b];
            QWidget *c = m_make(i);
            c->setParent(block);
            c->setGeometry(cellRect(i).translated(-block->pos()));
            // Cells made later still follow the earlier ones in the Tab order: each
            // focusable widget of the cell takes its place behind the last one.
            QList<QWidget *> parts{c};
            parts << c->findChildren<QWidget *>();
            for (QWidget *part : parts) {
                if (part->focusPolicy() == Qt::NoFocus)
                    continue;
                if (later && m_lastInChain)
                    QWidget::setTabOrder(m_lastInChain, part);
                m_lastInChain = part;
            }
            // Shown with its block (the block is still hidden).
            c->show();
            m_cells << c;
            if (m_cells.size() == std::min(m_count, (b + 1) * kBlockCells))
                block->show();
        }
    }
    void makeMore()
    {
        // A batch takes a small share of a frame, so a scroll meanwhile stays smooth.
        QElapsedTimer spent;
        spent.start();
        while (m_cells.size() < m_count && spent.nsecsElapsed() < kBatchNs)
            makeCells(int(m_cells.size()) + 1);
        if (m_cells.size() >= m_count)
            m_batches.stop();
    }

    int m_count;
    std::function<QWidget *(int)> m_make;
    QList<QWidget *> m_cells;
    QList<GridBlock *> m_blocks;
    QWidget *m_lastInChain = nullptr; // the last widget of the cells in the Tab order
    ClockTimer m_batches;
};

QWidget *monthHeader(const QString &text)
{
    auto *w = new ShelfItem(text, {}, {});
    w->fixedHeight = 32;
    w->setFocusPolicy(Qt::NoFocus);
    w->painter = [text](QPainter &p, const QRectF &r, bool dark) {
        p.setFont(uiFont(13, 500));
        p.setPen(Jb::sub(dark));
        p.drawText(r.adjusted(dp(16), dp(8), -dp(16), 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    return w;
}

void paintTwoLines(QPainter &p, const QRectF &r, double left, const QString &title, const QString &subtitle, bool dark)
{
    const QFont t = uiFont(15, 500);
    p.setFont(t);
    p.setPen(Jb::ink(dark));
    const QRectF titleBox(left, r.top() + dp(12), r.width() - left - dp(16), dp(20));
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(t).elidedText(title, Qt::ElideRight, titleBox.width()));
    const QFont s = uiFont(13);
    p.setFont(s);
    p.setPen(Jb::sub(dark));
    const QRectF subBox(left, r.top() + dp(34), r.width() - left - dp(16), dp(18));
    p.drawText(subBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(s).elidedText(subtitle, Qt::ElideRight, subBox.width()));
}

// The tab bar: opaque, so that the content scrolling under it while it is pinned
// does not show through (nor is painted beneath it), with a hairline under it.
class ShelfBar : public QWidget {
public:
    explicit ShelfBar(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool d = isDark(this);
        p.fillRect(rect(), Jb::page(d));
        p.fillRect(QRectF(0, height() - dp(0.5), width(), dp(0.5)), Jb::line(d));
    }
};

// Paints the page colour over what a widget is about to paint, before the widget
// itself: the pages the tabs sit in leave their scrolled column transparent over a page
// of that colour, which a scroll area cannot move by copying.
class PageUnder : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            QPainter p(w);
            const QColor page = Jb::page(isDark(w));
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                p.fillRect(r, page);
        }
        return false;
    }
};

} // namespace

SharedMediaTabs::SharedMediaTabs(SharedMediaInputs inputs, QWidget *parent) : QWidget(parent), m_in(std::move(inputs))
{
    if (!m_in.openLink)
        m_in.openLink = [](const QString &address) { openExternal(address); };
    m_bar = new ShelfBar(this);
    for (const auto &[shelf, title] : shelves()) {
        const Shelf s = shelf;
        auto *tab = new ShelfTab(title, [this, s] { setShelf(s); }, m_bar);
        m_tabs << tab;
    }
    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, dpi(24));
    m_column->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The tabs paint their own page colour: opaque, a scroll moves their pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_in.voicePlayer)
        connect(m_in.voicePlayer.data(), &VoicePlayback::changed, this, [this] {
            if (m_shelf == Shelf::voice)
                for (QWidget *w : m_content->findChildren<QWidget *>())
                    w->update();
        });
    build();
}

SharedMediaTabs::~SharedMediaTabs() { holdPage(nullptr); }

QList<std::pair<Shelf, QString>> SharedMediaTabs::shelves() const
{
    QList<std::pair<Shelf, QString>> out{{Shelf::media, L(QStringLiteral("媒体"))},
                                         {Shelf::files, L(QStringLiteral("文件"))},
                                         {Shelf::voice, L(QStringLiteral("语音"))},
                                         {Shelf::links, L(QStringLiteral("链接"))}};
    if (m_in.commonGroups)
        out.append({Shelf::groups, L(QStringLiteral("群组"))});
    return out;
}

void SharedMediaTabs::setShelf(Shelf shelf)
{
    if (shelf == m_shelf)
        return;
    m_shelf = shelf;
    build();
}

void SharedMediaTabs::refresh() { build(); }

QWidget *SharedMediaTabs::emptyText(const QString &text)
{
    auto *w = new ShelfItem(text, {}, {});
    w->setFocusPolicy(Qt::NoFocus);
    w->fixedHeight = 36 + 20 + 36;
    w->painter = [text](QPainter &p, const QRectF &r, bool dark) {
        p.setFont(uiFont(14));
        p.setPen(Jb::sub(dark));
        p.drawText(r, Qt::AlignCenter, text);
    };
    return w;
}

void SharedMediaTabs::build()
{
    const QList<std::pair<Shelf, QString>> all = shelves();
    for (int i = 0; i < m_tabs.size() && i < all.size(); ++i)
        static_cast<ShelfTab *>(m_tabs[i])->setSelected(all[i].first == m_shelf);
    // The items are made anew (new messages, another shelf): a keyboard user on one goes
    // on from its new row.
    m_refocus.note(m_content);
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Off screen at once: the new content is drawn in the next frame, which may
            // come before the loop deletes the old.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<TextMessage> newest = sharedNewest(m_in.messages ? m_in.messages() : QList<TextMessage>{}, m_in.senderID);
    const QList<TextMessage> items = shelfItems(m_shelf, newest);
    switch (m_shelf) {
    case Shelf::media:
        if (items.isEmpty())
            m_column->addWidget(emptyText(L(QStringLiteral("还没有图片和视频"))));
        else
            m_column->addWidget(mediaGrid(items));
        break;
    case Shelf::files:
    case Shelf::voice:
    case Shelf::links: {
        if (items.isEmpty()) {
            m_column->addWidget(emptyText(m_shelf == Shelf::files   ? L(QStringLiteral("还没有文件"))
                                          : m_shelf == Shelf::voice ? L(QStringLiteral("还没有语音"))
                                                                    : L(QStringLiteral("还没有链接"))));
            break;
        }
        for (const ShelfRow &row : monthGroups(items)) {
            if (!row.month.isEmpty())
                m_column->addWidget(monthHeader(row.month));
            else
                m_column->addWidget(m_shelf == Shelf::files   ? fileRow(row.message)
                                    : m_shelf == Shelf::voice ? voiceRow(row.message)
                                                              : linkRow(row.message));
        }
        break;
    }
    case Shelf::groups:
        if (!m_groupsStarted) {
            m_groupsStarted = true;
            startDetached(loadGroups());
        }
        if (!m_groups) {
            auto *spinner = new ShelfItem(L(QStringLiteral("正在加载")), {}, {});
            spinner->setFocusPolicy(Qt::NoFocus);
            spinner->fixedHeight = 32 + 32 + 32;
            spinner->painter = [](QPainter &p, const QRectF &r, bool) { paintSpinner(p, r.center(), 28); };
            m_column->addWidget(spinner);
        } else if (m_groups->isEmpty()) {
            m_column->addWidget(emptyText(L(QStringLiteral("没有共同的群组"))));
        } else {
            for (const GroupRoom &g : *m_groups)
                m_column->addWidget(groupRow(g));
        }
        break;
    }
    m_column->addStretch(1);
    place();
    updateGeometry();
    m_refocus.restore(m_content);
}

QCoro::Task<void> SharedMediaTabs::loadGroups()
{
    CoGuard alive(this);
    ++m_groupLoads;
    QList<GroupRoom> groups;
    try {
        QCoro::Task<QList<GroupRoom>> loading = m_in.commonGroups();
        groups = co_await std::move(loading);
    } catch (const std::exception &) {
        // A failed load lists no groups: "没有共同的群组".
    }
    if (!alive)
        co_return;
    m_groups = groups;
    if (m_shelf == Shelf::groups)
        build();
}

QWidget *SharedMediaTabs::mediaGrid(const QList<TextMessage> &items)
{
    return new SharedGrid(int(items.size()), [this, items](int i) -> QWidget * {
        const TextMessage &m = items.at(i);
        auto open = m_in.openMedia;
        auto *cell = new SharedThumb(
            m, m_in.downloads, [open, m] {
                if (open)
                    open(m);
            },
            [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
        return held(cell, [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
    });
}

QWidget *SharedMediaTabs::fileRow(const TextMessage &m)
{
    const QString name = m.mediaName().isEmpty() ? L(QStringLiteral("文件")) : m.mediaName();
    QStringList sub;
    if (m.mediaSize() > 0)
        sub << fileSizeLabel(m.mediaSize());
    sub << sharedDayLabel(m.sendTime(), QDateTime::fromMSecsSinceEpoch(nowMs()));
    const QString subtitle = sub.join(QStringLiteral(" · "));
    auto open = m_in.openMedia;
    auto *row = new ShelfItem(
        name, [open, m] {
            if (open)
                open(m);
        },
        [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
    row->setAccessibleDescription(subtitle);
    const QString badge = m.mediaName();
    row->painter = [name, subtitle, badge](QPainter &p, const QRectF &r, bool dark) {
        paintFileBadge(p, QRectF(dp(16), (r.height() - dp(44)) / 2, dp(44), dp(44)), badge);
        paintTwoLines(p, r, dp(72), name, subtitle, dark);
    };
    return held(row, [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
}

QWidget *SharedMediaTabs::voiceRow(const TextMessage &m)
{
    const QString title = m_in.nameOf ? m_in.nameOf(m.sendID()) : m.sendID();
    const QString subtitle =
        clipClock(m.mediaSeconds()) + QStringLiteral(" · ") + sharedDayLabel(m.sendTime(), QDateTime::fromMSecsSinceEpoch(nowMs()));
    QPointer<VoicePlayback> player = m_in.voicePlayer;
    const QString url = m.mediaURL();
    auto *row = new ShelfItem(
        title, [player, url] {
            if (player)
                player->toggleUrl(url, url);
        },
        [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
    row->setAccessibleDescription(subtitle);
    row->painter = [player, url, title, subtitle](QPainter &p, const QRectF &r, bool dark) {
        const bool playing = player && player->currentKey() == url && player->isPlaying();
        const QPointF c(dp(16) + dp(22), r.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::accent(dark));
        p.drawEllipse(c, dp(22), dp(22));
        p.setBrush(Qt::white);
        if (playing) {
            p.drawRect(QRectF(c.x() - dp(6), c.y() - dp(7), dp(4), dp(14)));
            p.drawRect(QRectF(c.x() + dp(2), c.y() - dp(7), dp(4), dp(14)));
        } else {
            QPainterPath tri;
            tri.moveTo(c + QPointF(-dp(5), -dp(8)));
            tri.lineTo(c + QPointF(dp(8), 0));
            tri.lineTo(c + QPointF(-dp(5), dp(8)));
            tri.closeSubpath();
            p.drawPath(tri);
        }
        paintTwoLines(p, r, dp(72), title, subtitle, dark);
    };
    return held(row, [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
}

QWidget *SharedMediaTabs::linkRow(const TextMessage &m)
{
    const LinkTile tile = linkTileOf(m);
    auto openLink = m_in.openLink;
    const QString first = tile.links.value(0);
    auto *row = new ShelfItem(
        tile.site, [openLink, first] { openLink(linkTarget(first)); },
        [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
    // The text takes one line when it fits in one at the row's width, else two.
    const QString text = tile.text;
    const auto textLines = [text](int width) {
        if (text.isEmpty())
            return 0;
        const double room = width - dp(74) - dp(16);
        return QFontMetricsF(uiFont(13)).horizontalAdvance(text) <= room ? 1 : 2;
    };
    const int links = int(tile.links.size());
    row->heightFor = [textLines, links](int width) { return dpi(12 + 22 + textLines(width) * 19 + links * 19 + 12); };
    row->setAccessibleDescription(tile.links.join(QLatin1Char(' ')));
    row->painter = [tile, textLines](QPainter &p, const QRectF &r, bool dark) {
        const QRectF box(dp(16), dp(12), dp(46), dp(46));
        p.setPen(Qt::NoPen);
        p.setBrush(Jb::field(dark));
        p.drawRoundedRect(box, dp(8), dp(8));
        p.setFont(uiFont(18, 600));
        p.setPen(Jb::accent(dark));
        p.drawText(box, Qt::AlignCenter, tile.letter);
        const double left = dp(74);
        const double w = r.width() - left - dp(16);
        const QFont siteFont = uiFont(15, 600);
        p.setFont(siteFont);
        p.setPen(Jb::ink(dark));
        p.drawText(QRectF(left, dp(12), w, dp(22)), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(siteFont).elidedText(tile.site, Qt::ElideRight, w));
        if (const int lines = textLines(int(r.width())); lines > 0) {
            p.setFont(uiFont(13));
            p.setPen(Jb::sub(dark));
            p.drawText(QRectF(left, dp(34), w, dp(lines * 19 - 2)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tile.text);
        }
    };
    // Each link line opens its own link, and reaches across the row.
    for (const QString &link : tile.links) {
        auto *line = new ShelfItem(link, [openLink, link] { openLink(linkTarget(link)); }, {}, row);
        line->painter = [link](QPainter &p, const QRectF &r, bool dark) {
            const QFont f = uiFont(13.5);
            p.setFont(f);
            p.setPen(Jb::accent(dark));
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(f).elidedText(link, Qt::ElideRight, r.width()));
        };
        line->setProperty("linkLine", true);
    }
    row->onResize = [textLines](QWidget *self) {
        double y = 34 + textLines(self->width()) * 19;
        for (QObject *child : self->children()) {
            auto *line = qobject_cast<QWidget *>(child);
            if (!line || !line->property("linkLine").toBool())
                continue;
            line->setGeometry(dpi(74), dpi(y), std::max(0, self->width() - dpi(74) - dpi(16)), dpi(19));
            y += 19;
        }
    };
    return held(row, [this, m](QPointF at) { startDetached(itemMenu(m, at)); });
}

QWidget *SharedMediaTabs::groupRow(const GroupRoom &group)
{
    static const QList<QColor> colours{QColor(0xE17076), QColor(0xFAA774), QColor(0xA695E7), QColor(0x7BC862),
                                       QColor(0x6EC9CB), QColor(0x65AADD), QColor(0xEE7AAE)};
    const QString title = group.title();
    const QString subtitle = L(QStringLiteral("%s 位成员")).replace(QStringLiteral("%s"), QString::number(group.memberCount));
    const int64_t index = group.settings.colorIndex;
    const std::optional<QColor> colour = index >= 0 && index <= 6 ? std::optional<QColor>(colours[int(index)]) : std::nullopt;
    std::function<void()> tap;
    if (m_in.onOpenGroup) {
        QPointer<SharedMediaTabs> self(this);
        tap = [self, group] {
            if (!self)
                return;
            auto open = self->m_in.onOpenGroup;
            // The page the tabs are on closes first.
            if (Route *route = Navigator::routeOf(self))
                route->close();
            open(group);
        };
    }
    auto *row = new ShelfItem(title, tap, {});
    row->setAccessibleDescription(subtitle);
    row->painter = [title, subtitle, colour](QPainter &p, const QRectF &r, bool dark) {
        JbAvatar::paint(p, QRectF(dp(16), (r.height() - dp(44)) / 2, dp(44), dp(44)), title, QImage(), colour, false, dark,
                        false);
        paintTwoLines(p, r, dp(72), title, subtitle, dark);
    };
    return row;
}

QCoro::Task<void> SharedMediaTabs::itemMenu(TextMessage message, QPointF windowPos)
{
    CoGuard alive(this);
    const bool canDelete = m_in.onDelete && m_in.canDelete && m_in.canDelete(message);
    QList<QWidget *> entries;
    if (m_in.onForward)
        entries << JbMenuAction::returning(JbGlyph(JbIcon::Share), L(QStringLiteral("转发")), QStringLiteral("forward"));
    entries << JbMenuAction::returning(JbGlyph(JbIcon::Chat), L(QStringLiteral("显示消息")), QStringLiteral("show"));
    if (canDelete)
        entries << JbMenuAction::returning(JbGlyph(JbIcon::Trash), L(QStringLiteral("删除")), QStringLiteral("delete"), true);
    QWidget *context = this;
    QCoro::Task<std::optional<QString>> menu = showAnchoredMenu<QString>(context, menuAnchorAtWindow(windowPos), entries);
    const std::optional<QString> picked = co_await std::move(menu);
    if (!alive || !picked)
        co_return;
    if (*picked == QLatin1String("forward") && m_in.onForward) {
        m_in.onForward(message);
    } else if (*picked == QLatin1String("show")) {
        auto show = m_in.onShow;
        if (Route *route = Navigator::routeOf(this))
            route->close();
        if (show)
            show(message);
    } else if (*picked == QLatin1String("delete") && m_in.onDelete) {
        QCoro::Task<void> deleting = m_in.onDelete(message);
        co_await std::move(deleting);
        if (alive)
            build();
    }
}

void SharedMediaTabs::place()
{
    const int w = width();
    m_bar->resize(w, dpi(kBarHeight));
    pinBar();
    const int n = int(m_tabs.size());
    for (int i = 0; i < n; ++i)
        m_tabs[i]->setGeometry(w * i / n, 0, w * (i + 1) / n - w * i / n, dpi(kBarHeight));
    const int h = m_content->layout()->hasHeightForWidth() ? m_content->layout()->totalHeightForWidth(w)
                                                            : m_content->sizeHint().height();
    m_content->setGeometry(0, dpi(kBarHeight), w, std::max(h, height() - dpi(kBarHeight)));
}

int SharedMediaTabs::heightForWidth(int width) const
{
    const int h = m_content->layout()->hasHeightForWidth() ? m_content->layout()->totalHeightForWidth(width)
                                                            : m_content->sizeHint().height();
    return dpi(kBarHeight) + h;
}

QSize SharedMediaTabs::sizeHint() const { return QSize(dpi(360), heightForWidth(dpi(360))); }

void SharedMediaTabs::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), Jb::page(isDark(this)));
}

void SharedMediaTabs::resizeEvent(QResizeEvent *) { place(); }

void SharedMediaTabs::moveEvent(QMoveEvent *) { pinBar(); }

void SharedMediaTabs::showEvent(QShowEvent *)
{
    watchScroll();
    pinBar();
}

bool SharedMediaTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        pinBar();
    return QWidget::eventFilter(watched, event);
}

void SharedMediaTabs::watchScroll()
{
    QAbstractScrollArea *found = nullptr;
    for (QWidget *w = parentWidget(); w && !found; w = w->parentWidget())
        found = qobject_cast<QAbstractScrollArea *>(w);
    // Only a scroll area whose viewport holds the tabs (not one the tabs sit beside).
    if (found && !found->viewport()->isAncestorOf(this))
        found = nullptr;
    if (found == m_scroll)
        return;
    if (m_scroll)
        m_scroll->viewport()->removeEventFilter(this);
    disconnect(m_scrolled);
    m_scroll = found;
    auto *area = qobject_cast<QScrollArea *>(found);
    holdPage(area ? area->widget() : nullptr);
    if (!found)
        return;
    found->viewport()->installEventFilter(this);
    m_scrolled = connect(found->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { pinBar(); });
}

// A scroll area moves its widget by copying the pixels already drawn only when that
// widget is opaque; otherwise every step paints and sends the whole visible area again,
// which is what made a long grid's scroll wait on the display. The moved widget (the
// page's column) is made opaque by painting the page colour under its children, and
// given back as it was when the tabs leave it.
void SharedMediaTabs::holdPage(QWidget *moved)
{
    if (moved == m_held)
        return;
    if (m_held) {
        m_held->removeEventFilter(m_pagePainter);
        m_held->setAttribute(Qt::WA_OpaquePaintEvent, m_heldWasOpaque);
    }
    m_held = moved;
    if (!moved)
        return;
    if (!m_pagePainter)
        m_pagePainter = new PageUnder(this);
    m_heldWasOpaque = moved->testAttribute(Qt::WA_OpaquePaintEvent);
    // Installed last, so it runs first: the page colour goes under the widget's own paint.
    moved->installEventFilter(m_pagePainter);
    moved->setAttribute(Qt::WA_OpaquePaintEvent);
}

void SharedMediaTabs::pinBar()
{
    int shift = 0;
    if (m_scroll && isVisible()) {
        // How far the tabs' top is above the viewport's top, at most down to the last
        // bar's height of the tabs (the bar leaves with the tabs' end).
        const int top = mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
        shift = std::clamp(-top, 0, std::max(0, height() - m_bar->height()));
    }
    if (m_bar->y() != shift || m_bar->x() != 0)
        m_bar->move(0, shift);
    m_bar->raise();
}

} // namespace mv
