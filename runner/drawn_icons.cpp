/*
 * Paints small square pictures with QPainter: the program mark, a counter badge over an image or
 * alone, and a coloured square with an initial. ProgramIconEngine calls ProgramIcon for each size
 * requested. DrawBadgeIcon and BadgeOnlyIcon both end in DrawBadge, which takes its text size from
 * BadgeFontPixels. DrawInitialsAvatar picks a letter and a colour from the name, paints them, then
 * copies the pixels out as plain bytes.
 */
#include "drawn_icons.h"

#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace mv {
namespace {

const QColor kBadgeRed(0xE5, 0x39, 0x35);
// InitialsColorIndex reduces modulo 7 to index this array, so the length and that divisor must
// change together.
const QRgb kInitialsColors[7] = {0xFFE17076, 0xFFFAA774, 0xFFA695E7, 0xFF7BC862,
                                 0xFF6EC9CB, 0xFF65AADD, 0xFFEE7AAE};

// A font of the given pixel size on the painter's device (sizes are real numbers).
QFont fontOfPixels(QPainter &painter, QFont font, double pixels)
{
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // Points carry the fraction that setPixelSize, which takes an int, would lose: at 96 dpi, 15
    // pixels become 11.25 points. The floor keeps the size positive, as setPointSizeF requires.
    font.setPointSizeF(std::max(0.01, pixels * 72.0 / (dpi > 0 ? dpi : 96)));
    return font;
}

QFont badgeFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Draws the mark at the size asked for; the desktop takes each size once, so nothing
// is kept.
class ProgramIconEngine : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // The mark is square, so a wider or higher rectangle is filled from its top-left corner
        // only.
        const int side = std::min(rect.width(), rect.height());
        if (side > 0)
            painter->drawImage(QRect(rect.topLeft(), QSize(side, side)), ProgramIcon(side));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return side > 0 ? QPixmap::fromImage(ProgramIcon(side)) : QPixmap();
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : {16, 32, 48, 64, 128, 256})
            sizes << QSize(side, side);
        return sizes;
    }
    QIconEngine *clone() const override { return new ProgramIconEngine; }
    QString key() const override { return QStringLiteral("zindle-program"); }
};

} // namespace

QIcon ProgramIconSet() { return QIcon(new ProgramIconEngine); }

QString BadgeText(int64_t count) { return count < 100 ? QString::number(count) : QStringLiteral("99+"); }

QRectF BadgeRect(int64_t count, double size)
{
    const double bh = size * 0.62;
    // For size 100, a count of 7 gives a 62 × 62 circle at (38, 38), while 12 gives a pill 89.9
    // wide starting at x = 10.1.
    const double bw = BadgeText(count).size() == 1 ? bh : std::min(bh * 1.45, size);
    return QRectF(size - bw, size - bh, bw, bh);
}

double BadgeFontPixels(QPainter &painter, const QRectF &rect, int64_t count)
{
    const QString text = BadgeText(count);
    const double w = rect.width();
    double s = rect.height() * 0.5 * (text.size() == 1 ? 1.35 : 1.15);
    // Text width does not scale exactly with font size, so it is measured again after each step.
    // Aiming at 95% while accepting 98% leaves room for that: with w = 20, a text 25 wide at size
    // 10 is retried at 7.6. A width of zero or less stops the loop before the division.
    for (int i = 0; i < 6; ++i) {
        const double m = QFontMetricsF(fontOfPixels(painter, badgeFont(), s), painter.device()).horizontalAdvance(text);
        if (m <= w * 0.98 || m <= 0)
            break;
        s = s * (w * 0.95) / m;
    }
    return s;
}

void DrawBadge(QPainter &painter, const QRectF &rect, int64_t count)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // Saved so that the caller's font, pen and render hints survive the badge.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    if (w <= h + 0.5) {
        shape.addEllipse(rect);
    } else {
        // The left half circle runs from the top anticlockwise to the bottom. The second arcTo
        // adds the bottom edge by joining its own start at 270 degrees, and closing the path adds
        // the top edge.
        shape.arcMoveTo(QRectF(x, y, h, h), 90);
        shape.arcTo(QRectF(x, y, h, h), 90, 180);
        shape.arcTo(QRectF(x + w - h, y, h, h), 270, 180);
        shape.closeSubpath();
    }
    painter.fillPath(shape, kBadgeRed);
    const double s = BadgeFontPixels(painter, rect, count);
    painter.setFont(fontOfPixels(painter, badgeFont(), s));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x, y + h * 0.04, w, h), Qt::AlignCenter | Qt::TextSingleLine, BadgeText(count));
    painter.restore();
}

QImage ProgramIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x7C, 0xF6));
    p.drawRoundedRect(box, size * 0.22, size * 0.22);
    // The "Z" is drawn as a shape, not as text: the window icons are made before the
    // first frame, and the font system would cost its whole set-up there.
    const double w = size * 0.40, h = size * 0.46;
    const QPointF o(box.center().x() - w / 2, box.center().y() - h / 2);
    const double t = 0.19; // bar thickness, share of the height
    const double d = 0.30; // width of the diagonal, share of the width
    // Corners in a unit square, in order around the outline, scaled by w and h and moved by o
    // below. At size 100 the origin is (30, 27), so {1, t} lands at (70, 35.74).
    const QPointF z[] = {{0, 0}, {1, 0}, {1, t}, {d, 1 - t}, {1, 1 - t}, {1, 1}, {0, 1}, {0, 1 - t}, {1 - d, t}, {0, t}};
    QPolygonF glyph;
    for (const QPointF &q : z)
        glyph << o + QPointF(q.x() * w, q.y() * h);
    p.setBrush(Qt::white);
    p.drawPolygon(glyph);
    return image;
}

QImage DrawBadgeIcon(const QImage &base, int64_t count, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!base.isNull())
        p.drawImage(QRectF(0, 0, size, size), base);
    if (count > 0)
        DrawBadge(p, BadgeRect(count, size), count);
    return image;
}

QImage BadgeOnlyIcon(int64_t count, int size)
{
    if (count <= 0 || size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The badge gets the whole square, so even "99+" sits in a circle here and the text shrinks to
    // fit.
    DrawBadge(p, QRectF(0, 0, size, size), count);
    return image;
}

QString AvatarInitial(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isBlank(name[i]))
            continue;
        // A high surrogate at the very end of the name has no partner and is taken alone.
        const qsizetype n = name[i].isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        return name.mid(i, n).toUpper();
    }
    return {};
}

int InitialsColorIndex(const QString &name)
{
    int index = 0;
    for (const QChar c : name)
        index = (index + c.unicode()) % 7;
    return index;
}

InitialsPicture DrawInitialsAvatar(const QString &name, int size)
{
    const QString initial = AvatarInitial(name);
    if (initial.isEmpty() || size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(kInitialsColors[InitialsColorIndex(name)]));
    {
        // The inner block ends the painter before the pixels are read below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"),
                          QStringLiteral("Noto Sans"), QStringLiteral("Noto Color Emoji")});
        font.setBold(true);
        p.setFont(fontOfPixels(p, font, size * 0.42));
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initial);
    }
    InitialsPicture out;
    out.width = size;
    out.height = size;
    // Widened before multiplying, so the byte count is not computed in int.
    out.pixels.resize(qsizetype(size) * size * 4);
    char *dst = out.pixels.data();
    for (int y = 0; y < size; ++y) {
        // Format_ARGB32 stores each pixel as a QRgb with colours not multiplied by alpha. Taking
        // the channels out by value fixes the byte order whatever the machine's endianness, and
        // going row by row leaves out any scan line padding.
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            *dst++ = char(qBlue(row[x]));
            *dst++ = char(qGreen(row[x]));
            *dst++ = char(qRed(row[x]));
            *dst++ = char(qAlpha(row[x]));
        }
    }
    return out;
}

} // namespace mv
