#include "chat/dust_cloud.h"

#include "ui/toolkit/ui_env.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>
#include <cmath>

namespace mv {

double dustCellSize(const QList<DustShard> &shards)
{
    double total = 0;
    for (const auto &p : shards)
        total += p.rect.width() * p.rect.height();
    return std::max(3.0, std::sqrt(0.45 * total / 14000.0));
}

QList<DustGrain> grainsOf(const DustShard &shard, std::mt19937 &random, double cell)
{
    QList<DustGrain> out;
    // The rows are photographed as 32-bit ARGB; other pictures are converted first.
    const bool argb = shard.image.format() == QImage::Format_ARGB32_Premultiplied ||
                      shard.image.format() == QImage::Format_ARGB32;
    const QImage img = argb ? shard.image : shard.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    const double r = shard.ratio;
    const int d = dustGrainPixels(r, cell);
    const int half = d / 2;
    // One 32-bit draw per number (a double's full 53 bits would take two, and the first
    // frame cuts tens of thousands of grains).
    const auto u = [&random] { return double(random()) / 4294967296.0; };
    out.reserve(qsizetype((w + d - 1) / d) * ((h + d - 1) / d));
    for (int y = 0; y < h; y += d) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(std::min(h - 1, y + half)));
        for (int x = 0; x < w; x += d) {
            const int sx = std::min(w - 1, x + half);
            if (qAlpha(line[sx]) <= 23)
                continue;
            DustGrain g;
            g.cell = QRectF(x, y, d, d);
            g.home = QPointF(x / r + shard.rect.left(), y / r + shard.rect.top());
            const double u1 = u(), u2 = u(), u3 = u();
            g.drift = QPointF(24 + 70 * u1, -(18 + 64 * u2));
            g.delay = double(x) / w * 0.42 + 0.14 * u3;
            out << g;
        }
    }
    return out;
}

int dustGrainPixels(double ratio, double cell) { return std::max(2, int(std::lround(cell * ratio))); }

namespace {

// Each channel of a premultiplied pixel times a / 255.
inline QRgb scaledPixel(QRgb x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint u = ((x >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return u | t;
}

// The nearest whole number, halves away from zero (std::round is a library call on the
// baseline instruction set, and a frame asks for tens of thousands).
inline int roundOf(double v) { return v >= 0 ? int(v + 0.5) : -int(0.5 - v); }

// An opacity as the painter applies it to a picture: in 256ths, then on a 0 .. 255 scale.
inline uint fadeOf(double opacity) { return uint(roundOf(std::clamp(opacity, 0.0, 1.0) * 256) * 255) >> 8; }

// Where grains are drawn: the frame's pixels, and the part of them that may be drawn
// (right and bottom exclusive).
struct Canvas {
    uchar *bits = nullptr;
    qsizetype stride = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct Source {
    const uchar *bits = nullptr;
    qsizetype stride = 0;
    int width = 0, height = 0;
};

Canvas canvasOf(QImage &frame, const QRect &clip)
{
    const QRect c = clip & frame.rect();
    if (c.isEmpty())
        return {};
    return {frame.bits(), frame.bytesPerLine(), c.left(), c.top(), c.right() + 1, c.bottom() + 1};
}

Source sourceOf(const QImage &picture)
{
    return {picture.constBits(), picture.bytesPerLine(), picture.width(), picture.height()};
}

// drawGrain on raw pixels: the square at (cx, cy), `cw` × `ch` picture pixels (already
// inside the picture) standing for `side` / `cellSide` of its own size.
QRect blendGrain(const Canvas &to, const Source &from, int cx, int cy, int cw, int ch, double perPixel, double x0,
                 double y0, uint alpha)
{
    // Placed as the painter places a scaled picture without smoothing: the corner
    // rounded to a pixel and the size rounded with the corner's shift; each pixel takes
    // the picture pixel under its centre (16.16 steps, a hair before the centre), and a
    // last column or row that would read past the square (past the picture, for rows) is
    // left out.
    const double w = cw * perPixel, h = ch * perPixel;
    const int left = roundOf(x0), top = roundOf(y0);
    const int i0 = std::max(to.left, left);
    int i1 = std::min(to.right, left + roundOf(w + (x0 - left) / 2));
    const int j0 = std::max(to.top, top);
    int j1 = std::min(to.bottom, top + roundOf(h + (y0 - top) / 2));
    if (i0 >= i1 || j0 >= j1)
        return {};
    const double step = 1 / perPixel;
    const qint64 ix = qint64(65536 * step);
    const qint64 baseX = qint64(cx) * 65536 + qint64(std::ceil((i0 + 0.5 - x0) * step * 65536)) - 1;
    const qint64 baseY = qint64(cy) * 65536 + qint64(std::ceil((j0 + 0.5 - y0) * step * 65536)) - 1;
    constexpr int kMaxSide = 256;
    i1 = std::min(i1, i0 + kMaxSide);
    if (((baseX + ix * (i1 - i0 - 1)) >> 16) >= cx + cw)
        --i1;
    if (((baseY + ix * (j1 - j0 - 1)) >> 16) >= from.height)
        --j1;
    if (i0 >= i1 || j0 >= j1)
        return {};
    int columns[kMaxSide];
    const int n = i1 - i0;
    for (int k = 0; k < n; ++k)
        columns[k] = std::clamp(int((baseX + ix * k) >> 16), cx, cx + cw - 1);
    for (int j = j0; j < j1; ++j) {
        const int row = std::clamp(int((baseY + ix * (j - j0)) >> 16), 0, from.height - 1);
        const auto *line = reinterpret_cast<const QRgb *>(from.bits + row * from.stride);
        auto *out = reinterpret_cast<QRgb *>(to.bits + j * to.stride) + i0;
        for (int k = 0; k < n; ++k) {
            QRgb c = line[columns[k]];
            if (alpha < 255)
                c = scaledPixel(c, alpha);
            const uint ca = qAlpha(c);
            if (ca == 0)
                continue;
            out[k] = ca == 255 ? c : c + scaledPixel(out[k], 255 - ca);
        }
    }
    return QRect(i0, j0, n, j1 - j0);
}

} // namespace

QRect drawGrain(QImage &frame, const QImage &picture, const QRect &cell, QPointF at, double side, int alpha,
                const QRect &clip)
{
    if (alpha <= 0 || side <= 0 || cell.width() != cell.height())
        return {};
    // The part of the square inside the picture, the drawn square shrunk alike.
    const QRect source = cell & picture.rect();
    const Canvas canvas = canvasOf(frame, clip);
    if (source.isEmpty() || !canvas.bits)
        return {};
    const double perPixel = side / cell.width();
    return blendGrain(canvas, sourceOf(picture), source.left(), source.top(), source.width(), source.height(), perPixel,
                      at.x() + (source.left() - cell.left()) * perPixel, at.y() + (source.top() - cell.top()) * perPixel,
                      uint(std::min(alpha, 255)));
}

int dustRestColumn(int width, int grainPixels, double t)
{
    // A grain's delay is x/w × 0.42 plus up to 0.14: it has not started while
    // x/w × 0.42 > t.
    if (width <= 0 || grainPixels <= 0)
        return 0;
    const double from = std::max(0.0, t) / 0.42 * width;
    if (from >= width)
        return width;
    int column = int(std::floor(from / grainPixels)) * grainPixels;
    while (double(column) * 0.42 < t * width) // past the band, on a column edge
        column += grainPixels;
    return std::min(column, width);
}

GrainPose grainPose(const DustGrain &g, double t, double ratio)
{
    GrainPose pose;
    pose.p = std::clamp((t - g.delay) / 0.44, 0.0, 1.0);
    const double e = easeOutCubic(pose.p);
    pose.at = g.home + g.drift * e;
    pose.scale = (1 - 0.5 * pose.p) / ratio;
    return pose;
}

DustCloud::DustCloud(QList<DustShard> shards, QRectF area, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_shards(std::move(shards)), m_area(area)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    std::mt19937 random(std::random_device{}());
    m_cell = dustCellSize(m_shards);
    for (DustShard &p : m_shards) {
        if (p.image.format() != QImage::Format_ARGB32_Premultiplied)
            p.image = p.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_grains << grainsOf(p, random, m_cell);
    }
    m_clock.start(kDustMs, [this](double t) {
        if (std::abs(t - m_t) > 1e-6 || t == 0) {
            // Only where grains moved between the two frames (within the list's area):
            // grains still at rest and grains gone look the same in both, and each frame
            // repaints (and sends to the screen) everything under the cloud it covers.
            const QRectF moved = t == 0 ? m_area : changedArea(m_t, t).intersected(m_area);
            m_t = t;
            if (moved.isEmpty())
                return;
            const double px = dp(1);
            const QPointF origin = mapTo(window(), QPoint(0, 0));
            const QRectF area(moved.topLeft() * px - origin, moved.size() * px);
            // Nothing is drawn outside the area: the margin for the squares' rounding
            // stops at its edge, or the widgets beside the list (the chat list, the
            // title bar, the composer) repaint on every frame.
            update(area.toAlignedRect().adjusted(-2, -2, 2, 2) & areaIn(this));
        }
    }, [onDone] {
        if (onDone)
            onDone();
    });
}

QRectF DustCloud::changedArea(double from, double to) const
{
    // A grain moves while its delay lies between to − 0.44 (it ends) and to (it starts);
    // its delay is x/w × 0.42 plus up to 0.14, so the grains moving between the two
    // frames sit in a band of each row, and drift at most 94 px right and 82 px up.
    const double lo = std::clamp((std::min(from, to) - 0.44 - 0.14) / 0.42, 0.0, 1.0);
    const double hi = std::clamp(std::max(from, to) / 0.42, 0.0, 1.0);
    if (hi <= lo)
        return {};
    QRectF out;
    for (const DustShard &shard : m_shards) {
        const QRectF &r = shard.rect;
        out |= QRectF(QPointF(r.left() + r.width() * lo, r.top() - 82 - m_cell),
                      QPointF(r.left() + r.width() * hi + 94 + m_cell, r.bottom() + m_cell));
    }
    return out;
}

QRect DustCloud::areaIn(const QWidget *host) const
{
    const double px = dp(1);
    const QPointF origin = host->mapTo(host->window(), QPoint(0, 0));
    return QRectF(m_area.topLeft() * px - origin, m_area.size() * px).toAlignedRect();
}

OverlayHost::Placement DustCloud::overArea()
{
    return [](const QSize &, QWidget *entry) {
        const auto *cloud = qobject_cast<const DustCloud *>(entry);
        QWidget *host = entry->parentWidget();
        return cloud && host ? cloud->areaIn(host) : QRect();
    };
}

int DustCloud::grainCount() const
{
    int n = 0;
    for (const auto &g : m_grains)
        n += int(g.size());
    return n;
}

void DustCloud::paintEvent(QPaintEvent *event)
{
    // The flying grains are drawn into the frame where the paint asks, inside the area,
    // and go on screen together, in one copy: each is a few pixels copied by hand, which costs far
    // less than a painter's call per grain (tens of thousands of them a frame).
    const QRect asked = event->rect() & areaIn(this);
    if (asked.isEmpty())
        return;
    const double ratio = devicePixelRatioF();
    const QSize deviceSize = (QSizeF(size()) * ratio).toSize();
    if (m_frame.size() != deviceSize) {
        m_frame = QImage(deviceSize, QImage::Format_ARGB32_Premultiplied);
        if (m_frame.isNull())
            return;
        m_frame.fill(Qt::transparent);
    }
    const QRect part = QRectF(QPointF(asked.topLeft()) * ratio, QSizeF(asked.size()) * ratio).toAlignedRect()
                       & m_frame.rect();
    // Window coordinates (logical) to frame pixels.
    const double px = dp(1);
    const double toPixels = px * ratio;
    const QPointF origin = mapTo(window(), QPoint(0, 0));
    const auto toFrame = [&](QPointF at) { return (at * px - origin) * ratio; };
    const QRectF areaInFrame(toFrame(m_area.topLeft()), m_area.size() * toPixels);
    // Pixels whose centres lie in the area, as the area's clip of a painter keeps them.
    const QRect inArea(QPoint(int(std::ceil(areaInFrame.left() - 0.5)), int(std::ceil(areaInFrame.top() - 0.5))),
                       QPoint(int(std::ceil(areaInFrame.right() - 0.5)) - 1,
                              int(std::ceil(areaInFrame.bottom() - 0.5)) - 1));
    const QRect clip = part & inArea;
    if (clip.isEmpty())
        return;
    QList<int> rests;
    rests.reserve(m_shards.size());
    for (const DustShard &shard : std::as_const(m_shards))
        rests << dustRestColumn(shard.image.width(), dustGrainPixels(shard.ratio, m_cell), m_t);
    QPainter p(this);
    {
        // The part of each row no grain has left yet is the row itself: one picture,
        // straight on screen.
        p.save();
        p.translate(-origin);
        p.scale(px, px);
        p.setClipRect(m_area);
        for (int i = 0; i < m_shards.size(); ++i) {
            const DustShard &shard = m_shards[i];
            const int w = shard.image.width();
            if (rests[i] >= w)
                continue;
            const double r = shard.ratio;
            const QRectF source(rests[i], 0, w - rests[i], shard.image.height());
            p.drawImage(QRectF(shard.rect.left() + rests[i] / r, shard.rect.top(), source.width() / r, source.height() / r),
                        shard.image, source);
        }
        p.restore();
    }
    // What the grains covered, by bands of frame rows: only that goes on screen and is
    // cleared again (the grains of a moment fill a band of each row, not the area).
    constexpr int kBand = 16;
    struct Span {
        int left = std::numeric_limits<int>::max();
        int right = std::numeric_limits<int>::min(); // exclusive
    };
    std::vector<Span> bands(size_t(m_frame.height() / kBand + 1));
    const auto cover = [&](const QRect &r) {
        if (r.isEmpty())
            return;
        for (int b = r.top() / kBand; b <= r.bottom() / kBand; ++b) {
            bands[size_t(b)].left = std::min(bands[size_t(b)].left, r.left());
            bands[size_t(b)].right = std::max(bands[size_t(b)].right, r.right() + 1);
        }
    };
    // The grains left of it, one by one.
    const Canvas canvas = canvasOf(m_frame, clip);
    const QPointF shift = -origin * ratio; // window (device px) to frame
    for (int i = 0; canvas.bits && i < m_shards.size(); ++i) {
        const DustShard &shard = m_shards[i];
        const Source source = sourceOf(shard.image);
        const int rest = rests[i];
        for (const DustGrain &g : std::as_const(m_grains[i])) {
            const int cx = int(g.cell.left()), cy = int(g.cell.top());
            if (cx >= rest)
                continue;
            const GrainPose pose = grainPose(g, m_t, shard.ratio);
            if (pose.p >= 1)
                continue;
            // The square inside the picture (the last column and row may reach past it).
            const int side = int(g.cell.width());
            const int cw = std::min(side, source.width - cx), ch = std::min(side, source.height - cy);
            if (cw <= 0 || ch <= 0)
                continue;
            const double perPixel = pose.scale * toPixels;
            cover(blendGrain(canvas, source, cx, cy, cw, ch, perPixel, pose.at.x() * toPixels + shift.x(),
                             pose.at.y() * toPixels + shift.y(), fadeOf(1 - pose.p)));
        }
    }
    for (size_t b = 0; b < bands.size(); ++b) {
        const Span &span = bands[b];
        if (span.right <= span.left)
            continue;
        const int top = int(b) * kBand;
        const QRect band = QRect(span.left, top, span.right - span.left, kBand) & m_frame.rect();
        p.drawImage(QRectF(QPointF(band.topLeft()) / ratio, QSizeF(band.size()) / ratio), m_frame, band);
        // Clear again for the next paint.
        for (int y = band.top(); y <= band.bottom(); ++y)
            std::memset(m_frame.scanLine(y) + band.left() * 4, 0, size_t(band.width()) * 4);
    }
}

} // namespace mv
