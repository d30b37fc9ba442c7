#include "ui/toolkit/text_tools.h"

#include "core/lang.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QCache>
#include <QRawFont>
#include <QTextBoundaryFinder>

#include <cmath>

namespace mv {

std::vector<int> graphemeBoundaries(const QString &text)
{
    std::vector<int> out;
    out.push_back(0);
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at;
    while ((at = finder.toNextBoundary()) > 0)
        out.push_back(int(at));
    if (out.back() != text.size())
        out.push_back(int(text.size()));
    return out;
}

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString graphemeLeft(const QString &text, int n)
{
    if (n <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= 0)
            return text;
        at = next;
        ++count;
    }
    return text.left(at);
}

QString graphemeTruncate(const QString &text, int max, const QString &ellipsis)
{
    const QString head = graphemeLeft(text, max);
    if (head.size() == text.size())
        return text;
    return head + ellipsis;
}

QString firstGrapheme(const QString &text) { return graphemeLeft(text, 1); }

QStringList uiFontFamilies()
{
    QString cjk = QStringLiteral("Noto Sans CJK SC");
    switch (mvLang()) {
    case MvLang::zhHant:
        cjk = QStringLiteral("Noto Sans CJK TC");
        break;
    case MvLang::ja:
        cjk = QStringLiteral("Noto Sans CJK JP");
        break;
    default:
        break;
    }
    return {cjk, QStringLiteral("Noto Color Emoji")};
}

void applyUiFontFamilies()
{
    if (!qApp)
        return;
    QFont f = QApplication::font();
    f.setFamilies(uiFontFamilies());
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(f);
}

// --- Colour glyphs ---

namespace {

// Whether a font draws its glyphs as colour pictures (the emoji font).
bool isColourFont(const QRawFont &font)
{
    static QHash<QString, bool> known;
    const QString family = font.familyName();
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return it.value();
    const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("COLR").isEmpty();
    known.insert(family, colour);
    return colour;
}

struct ColourGlyph {
    QImage image;
    QPointF offset; // from the glyph's origin to the image's top-left, in pixels
};

// The picture of one colour glyph at a size, rendered once.
const ColourGlyph *colourGlyph(const QRawFont &font, quint32 glyph, double ratio)
{
    static QCache<QString, ColourGlyph> cache(512);
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(font.familyName()).arg(font.pixelSize()).arg(glyph).arg(ratio);
    if (ColourGlyph *hit = cache.object(key))
        return hit;
    const QRectF box = font.boundingRect(glyph).adjusted(-1, -1, 1, 1);
    auto *out = new ColourGlyph;
    const QSize size(std::max(1, int(std::ceil(box.width() * ratio))), std::max(1, int(std::ceil(box.height() * ratio))));
    out->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    out->image.setDevicePixelRatio(ratio);
    out->image.fill(Qt::transparent);
    {
        QPainter p(&out->image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        p.drawGlyphRun(-box.topLeft(), run);
    }
    out->offset = box.topLeft();
    cache.insert(key, out);
    return out;
}

} // namespace

// --- TextBox ---

TextBox::TextBox(const QString &text, const QFont &font, double lineHeight)
    : m_text(text), m_font(font), m_lineHeight(lineHeight)
{
}

void TextBox::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_laidWidth = -1;
    m_natural = -1;
}

void TextBox::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_laidWidth = -1;
    m_natural = -1;
}

void TextBox::setLineHeight(double factor)
{
    if (factor == m_lineHeight)
        return;
    m_lineHeight = factor;
    m_laidWidth = -1;
}

void TextBox::setMaxLines(int lines)
{
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    m_laidWidth = -1;
}

void TextBox::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_align)
        return;
    m_align = alignment;
    m_laidWidth = -1;
}

double TextBox::lineBox() const
{
    if (m_lineHeight > 0)
        return m_font.pixelSize() > 0 ? m_font.pixelSize() * m_lineHeight : QFontMetricsF(m_font).height() * m_lineHeight;
    return QFontMetricsF(m_font).height();
}

void TextBox::ensure(double width)
{
    width = std::max(0.0, width);
    if (m_layout && std::abs(width - m_laidWidth) < 0.01)
        return;
    m_laidWidth = width;
    m_lines.clear();
    m_elided = false;
    m_layout = std::make_unique<QTextLayout>(m_text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);

    const double box = lineBox();
    double widest = 0;
    m_layout->beginLayout();
    int index = 0;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const double glyphs = line.ascent() + line.descent();
        const double y = index * box + (box - glyphs) / 2.0;
        Line out;
        out.start = line.textStart();
        out.length = line.textLength();
        out.y = y;
        const bool last = m_maxLines > 0 && index == m_maxLines - 1;
        if (last && line.textStart() + line.textLength() < m_text.size()) {
            // More text follows than the limit allows: the rest goes on this line, elided.
            const QFontMetricsF fm(m_font);
            QString rest = m_text.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out.text = fm.elidedText(rest, Qt::ElideRight, width);
            out.elidedLine = true;
            out.width = fm.horizontalAdvance(out.text);
            m_elided = true;
        } else {
            out.width = line.naturalTextWidth();
        }
        out.width = std::min(out.width, width);
        if (m_align & Qt::AlignHCenter)
            out.x = (width - out.width) / 2.0;
        else if (m_align & Qt::AlignRight)
            out.x = width - out.width;
        line.setPosition(QPointF(out.x, y));
        widest = std::max(widest, out.width);
        m_lines.push_back(out);
        ++index;
        if (last)
            break;
    }
    m_layout->endLayout();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        Line &l = m_lines[i];
        if (l.elidedLine)
            continue;
        QList<QGlyphRun> runs = m_layout->lineAt(int(i)).glyphRuns();
        bool colour = false;
        for (const QGlyphRun &r : runs)
            colour |= isColourFont(r.rawFont());
        if (colour)
            l.runs.assign(runs.begin(), runs.end());
    }
    m_size = QSizeF(widest, m_lines.empty() ? 0 : m_lines.size() * box);
}

QSizeF TextBox::size(double width)
{
    ensure(width);
    return m_size;
}

double TextBox::naturalWidth()
{
    if (m_natural < 0) {
        QTextLayout layout(m_text, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        double w = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(1e6);
            w = std::max(w, line.naturalTextWidth());
        }
        layout.endLayout();
        m_natural = w;
    }
    return m_natural;
}

int TextBox::lineCount(double width)
{
    ensure(width);
    return int(m_lines.size());
}

bool TextBox::elided(double width)
{
    ensure(width);
    return m_elided;
}

void TextBox::paint(QPainter &p, const QPointF &topLeft, double width, const QColor &color)
{
    ensure(width);
    if (m_lines.empty())
        return;
    p.save();
    p.setPen(color);
    p.setFont(m_font);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.elidedLine) {
            const QFontMetricsF fm(m_font);
            const double glyphs = fm.ascent() + fm.descent();
            const double y = i * lineBox() + (lineBox() - glyphs) / 2.0;
            p.drawText(QPointF(topLeft.x() + l.x, topLeft.y() + y + fm.ascent()), l.text);
        } else if (!l.runs.empty()) {
            const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            for (const QGlyphRun &run : l.runs) {
                if (!isColourFont(run.rawFont())) {
                    p.drawGlyphRun(topLeft, run);
                    continue;
                }
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype g = 0; g < glyphs.size(); ++g) {
                    if (const ColourGlyph *pic = colourGlyph(run.rawFont(), glyphs[g], ratio))
                        p.drawImage(topLeft + positions[g] + pic->offset, pic->image);
                }
            }
        } else {
            m_layout->lineAt(int(i)).draw(&p, topLeft);
        }
    }
    p.restore();
}

} // namespace mv
