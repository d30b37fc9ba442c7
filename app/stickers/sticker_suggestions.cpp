/*
 * Decides which stickers to offer for the composer's text and shows them as one row of tappable
 * cells that scrolls sideways. The row is built once in the constructor, so other stickers need a
 * new strip.
 */
#include "stickers/sticker_suggestions.h"

#include "stickers/sticker_grid.h"
#include "stickers/sticker_shelf.h"
#include "stickers/sticker_view.h"
#include "ui/kit/jb_style.h"
#include "ui/kit/rich_text.h"
#include "ui/toolkit/text_tools.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace mv::stickers {

QList<Sticker> suggestionsFor(const StickerShelf *shelf, const QString &composerText, bool panelOpen, bool editing)
{
    if (!shelf || panelOpen || editing)
        return {};
    const QString text = composerText.trimmed();
    // Two boundaries, start and end, mean a single cluster; the emoji test then turns away a lone
    // letter, which is one cluster too.
    if (text.isEmpty() || graphemeBoundaries(text).size() != 2 || !hasEmoji(text))
        return {};
    return shelf->matching(text);
}

StickerSuggestions::StickerSuggestions(QList<Sticker> stickers, std::function<void(const Sticker &)> onSend,
                                       QWidget *parent)
    : MvView(parent), m_stickers(std::move(stickers))
{
    setAccessibleName(QStringLiteral("stickerSuggestions"));
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(int(dp(6)), int(dp(6)), int(dp(6)), int(dp(6)));
    layout->setSpacing(0);
    for (const Sticker &s : std::as_const(m_stickers)) {
        const Sticker copy = s;
        // The cell keeps its own copies of the sticker and the callback.
        layout->addWidget(new StickerCell(s, 72, [onSend, copy] {
            if (onSend)
                onSend(copy);
        }, {}, row));
    }
    // The scroll area does not resize its widget by default, so the row takes its full width here.
    row->adjustSize();
    m_scroll->setWidget(row);
    // Again, because QScrollArea::setWidget() switches the background fill on.
    row->setAutoFillBackground(false);
    setFixedHeight(sizeHint().height());
}

// 84 is a cell of 72 plus margins of 6 above and below; the other 6 leave room for the shadow.
QSize StickerSuggestions::sizeHint() const { return QSize(int(dp(300)), int(dp(84 + 6))); }

void StickerSuggestions::resizeEvent(QResizeEvent *event)
{
    MvView::resizeEvent(event);
    // The same rectangle as the strip in paintEvent; change both together.
    m_scroll->setGeometry(int(dp(8)), 0, width() - int(dp(16)), int(dp(84)));
}

void StickerSuggestions::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF strip(dp(8), 0, width() - dp(16), dp(84));
    // A soft shadow below, then the strip.
    for (int i = 0; i < 4; ++i) {
        p.setPen(Qt::NoPen);
        // Alpha falls 10, 8, 6, 4 as the shapes grow, which softens the edge.
        p.setBrush(QColor(0, 0, 0, 10 - 2 * i));
        p.drawRoundedRect(strip.translated(0, dp(3)).adjusted(-i, -i + dp(2), i, i), dp(14) + i, dp(14) + i);
    }
    p.setBrush(Jb::surface(Jb::darkOf(this)));
    p.drawRoundedRect(strip, dp(14), dp(14));
}

} // namespace mv::stickers
