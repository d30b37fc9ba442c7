#include "stickers/sticker_texts.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace mv::stickers {

namespace {

// The text is laid out with a font of this many pixels and scaled onto the canvas.
constexpr double kRefPx = 100;
constexpr double kLineHeight = 1.1;
constexpr double kMaxWidth = 0.96; // of the canvas width

QFont layerFont()
{
    QFont f;
    f.setFamilies({f.defaultFamily(), QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji"),
                   QStringLiteral("Segoe UI Emoji")});
    f.setPixelSize(int(kRefPx));
    f.setWeight(QFont::Black);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

double linear(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The layer's text laid out at the reference size, wrapped at the canvas's share of
// the width, lines centred; `width` and `height` give the block in reference units.
struct Laid {
    QTextLayout layout;
    double wrap = 0;
    double width = 0;
    double height = 0;
};

void layOut(Laid &l, const StickerText &layer)
{
    const double size = std::max(layer.size, 0.01);
    l.wrap = kMaxWidth * kRefPx / size; // 0.96 × canvas width, in reference units
    l.layout.setText(layer.text.trimmed());
    l.layout.setFont(layerFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    l.layout.setTextOption(option);
    l.layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = l.layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(l.wrap);
        const double lead = (kLineHeight * kRefPx - (line.ascent() + line.descent())) / 2;
        line.setPosition(QPointF(0, y + lead));
        y += kLineHeight * kRefPx;
        l.width = std::max(l.width, line.naturalTextWidth());
    }
    l.layout.endLayout();
    l.height = y;
}

// Whether a font draws its glyphs as colour pictures (an emoji font).
bool isColourFont(const QRawFont &font)
{
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QString family = font.familyName();
    QMutexLocker lock(&mutex);
    const auto it = known.constFind(family);
    if (it != known.cend())
        return *it;
    const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("COLR").isEmpty()
                        || !font.fontTable("sbix").isEmpty();
    known.insert(family, colour);
    return colour;
}

} // namespace

const QList<QColor> &stickerTextPalette()
{
    static const QList<QColor> palette{QColor(Qt::white),     QColor(Qt::black),     QColor(0xFF, 0x4D, 0x4F),
                                       QColor(0xFF, 0xC5, 0x3D), QColor(0x52, 0xC4, 0x1A), QColor(0x33, 0x90, 0xEC),
                                       QColor(0xEB, 0x2F, 0x96), QColor(0x92, 0x54, 0xDE)};
    return palette;
}

QColor stickerOutlineColour(const QColor &text)
{
    const double lum = 0.2126 * linear(text.redF()) + 0.7152 * linear(text.greenF()) + 0.0722 * linear(text.blueF());
    return lum > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

double stickerOutlineWidth(double fontPx)
{
    return std::max(2.0, fontPx * 0.16);
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QRectF stickerTextFrame(const StickerText &layer, QSizeF canvas)
{
    const double f = canvas.width() * layer.size;
    double w = std::max(60.0, graphemeCount(layer.text) * f * 0.9);
    double h = 1.5 * f;
    // Wide glyphs (CJK, emoji) and wrapped lines draw more than the count gives: the
    // frame grows to hold the drawn block with its outline and a little room.
    const QRectF block = stickerTextBlock(layer, canvas);
    if (!block.isEmpty()) {
        const double stroke = stickerOutlineWidth(f);
        w = std::max(w, block.width() + stroke + 0.2 * f);
        h = std::max(h, block.height() + stroke); // the block's lines carry their own leading
    }
    w = std::min(canvas.width(), w);
    return QRectF(layer.x * canvas.width() - w / 2, layer.y * canvas.height() - h / 2, w, h);
}

StickerText stickerTextMoved(StickerText layer, QPointF delta, QSizeF canvas)
{
    if (canvas.width() > 0)
        layer.x = std::clamp(layer.x + delta.x() / canvas.width(), 0.05, 0.95);
    if (canvas.height() > 0)
        layer.y = std::clamp(layer.y + delta.y() / canvas.height(), 0.05, 0.95);
    return layer;
}

QRectF stickerTextBlock(const StickerText &layer, QSizeF canvas)
{
    if (layer.text.trimmed().isEmpty() || canvas.isEmpty())
        return {};
    Laid l;
    layOut(l, layer);
    const double k = canvas.width() * layer.size / kRefPx;
    const double w = l.width * k;
    const double h = l.height * k;
    return QRectF(layer.x * canvas.width() - w / 2, layer.y * canvas.height() - h / 2, w, h);
}

void paintStickerTexts(QPainter &p, QSizeF canvas, const QList<StickerText> &layers)
{
    if (canvas.isEmpty())
        return;
    for (const StickerText &layer : layers) {
        if (layer.text.trimmed().isEmpty())
            continue;
        Laid l;
        layOut(l, layer);
        const double f = canvas.width() * layer.size;
        const double k = f / kRefPx;
        const QPointF topLeft(layer.x * canvas.width() - l.width * k / 2, layer.y * canvas.height() - l.height * k / 2);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(topLeft);
        p.scale(k, k);
        // The lines are centred in the wrap width; the block starts where the widest does.
        p.translate(-(l.wrap - l.width) / 2, 0);
        if (layer.outline) {
            // The outline of the laid-out glyphs themselves, where the fill will draw them.
            // Colour emoji have no outline to stroke (and asking their font for text
            // paths spoils how it draws afterwards): they are left out of it.
            QPainterPath path;
            for (const QGlyphRun &run : l.layout.glyphRuns()) {
                const QRawFont font = run.rawFont();
                if (isColourFont(font))
                    continue;
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> at = run.positions();
                for (qsizetype g = 0; g < glyphs.size() && g < at.size(); ++g)
                    path.addPath(font.pathForGlyph(glyphs.at(g)).translated(at.at(g)));
            }
            QPen pen(stickerOutlineColour(layer.color), stickerOutlineWidth(f) / k, Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);
            p.strokePath(path, pen);
        }
        p.setPen(layer.color);
        l.layout.draw(&p, QPointF(0, 0));
        p.restore();
    }
}

} // namespace mv::stickers
