#include "chat/dust_cloud.h"

#include "ui/toolkit/ui_env.h"

#include <QPainter>

#include <algorithm>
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
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int y = 0; y < h; y += d) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(std::min(h - 1, y + half)));
        for (int x = 0; x < w; x += d) {
            const int sx = std::min(w - 1, x + half);
            if (qAlpha(line[sx]) <= 23)
                continue;
            DustGrain g;
            g.cell = QRectF(x, y, d, d);
            g.home = QPointF(x / r + shard.rect.left(), y / r + shard.rect.top());
            const double u1 = u(random), u2 = u(random), u3 = u(random);
            g.drift = QPointF(24 + 70 * u1, -(18 + 64 * u2));
            g.delay = double(x) / w * 0.42 + 0.14 * u3;
            out << g;
        }
    }
    return out;
}

int dustGrainPixels(double ratio, double cell) { return std::max(2, int(std::lround(cell * ratio))); }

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
    for (const auto &p : m_shards) {
        m_grains << grainsOf(p, random, m_cell);
        m_pixmaps << QPixmap::fromImage(p.image);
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

void DustCloud::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Window coordinates (logical) to this widget.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    p.translate(-QPointF(origin));
    p.scale(dp(1), dp(1));
    p.setClipRect(m_area);
    for (int i = 0; i < m_shards.size(); ++i) {
        const DustShard &shard = m_shards[i];
        // The part of the row no grain has left yet is the row itself: one picture. Only
        // the grains left of it are drawn one by one (early on, few of them).
        const int w = shard.image.width();
        const int rest = dustRestColumn(w, dustGrainPixels(shard.ratio, m_cell), m_t);
        if (rest < w) {
            const double r = shard.ratio;
            const QRectF source(rest, 0, w - rest, shard.image.height());
            p.drawPixmap(QRectF(shard.rect.left() + rest / r, shard.rect.top(), source.width() / r, source.height() / r),
                         m_pixmaps[i], source);
        }
        QList<QPainter::PixmapFragment> fragments;
        fragments.reserve(m_grains[i].size());
        for (const auto &g : m_grains[i]) {
            if (g.cell.left() >= rest)
                continue;
            const GrainPose pose = grainPose(g, m_t, shard.ratio);
            if (pose.p >= 1)
                continue;
            const double size = g.cell.width() * pose.scale;
            fragments << QPainter::PixmapFragment::create(pose.at + QPointF(size / 2, size / 2), g.cell, pose.scale,
                                                          pose.scale, 0, 1 - pose.p);
        }
        if (fragments.isEmpty())
            continue;
        p.drawPixmapFragments(fragments.constData(), int(fragments.size()), m_pixmaps[i]);
    }
}

} // namespace mv
