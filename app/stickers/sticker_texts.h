#pragma once
// Text layers of a sticker: the layer record, the palette, the outline's colour and
// stroke, the selection frame and drag rule, and the one routine that paints the layers,
// used on the editor's stage and for the finished sticker alike. Positions and sizes are
// fractions of the canvas, and the text is laid out once at a reference size and scaled,
// so a small stage and the 512 px output show the same relative layout. Widget-free.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace mv::stickers {

inline constexpr int kStickerTextMax = 40;
inline constexpr double kStickerTextMinSize = 0.07;
inline constexpr double kStickerTextMaxSize = 0.24;

struct StickerText {
    QString text;
    double x = 0.5;     // centre, fraction of the canvas width
    double y = 0.82;    // centre, fraction of the canvas height
    double size = 0.13; // font size, fraction of the canvas width
    QColor color = Qt::white;
    bool outline = true;
    bool operator==(const StickerText &) const = default;
};

// White, black, red, yellow, green, blue, pink, purple.
const QList<QColor> &stickerTextPalette();
// The stroke behind outlined text: black behind light text (relative luminance above
// 0.5), white behind dark text.
QColor stickerOutlineColour(const QColor &text);
// The stroke's width for a font of `fontPx` pixels: 16 % of it, at least 2 px.
double stickerOutlineWidth(double fontPx);
// The number of grapheme clusters (what a reader counts as characters).
int graphemeCount(const QString &text);
// The frame around a layer on a canvas (also the area its drag handle takes).
QRectF stickerTextFrame(const StickerText &layer, QSizeF canvas);
// The layer moved by a drag of `delta` pixels on a canvas; its centre stays within 5 %
// of the edges.
StickerText stickerTextMoved(StickerText layer, QPointF delta, QSizeF canvas);
// The laid-out block of a layer on a canvas (centred on its point); empty for a layer
// that does not paint.
QRectF stickerTextBlock(const StickerText &layer, QSizeF canvas);
// Paints every layer in order (later ones over earlier ones); a layer whose trimmed
// text is empty is skipped.
void paintStickerTexts(QPainter &p, QSizeF canvas, const QList<StickerText> &layers);

} // namespace mv::stickers
