#pragma once
// The delete animation's particles: each deleted row photographed (DustShard), cut into
// small squares (DustGrain) that drift up and to the right and fade, sweeping from the
// left edge of each row to its right over 1,100 ms. DustCloud is a floating entry of the
// window's overlay that paints every grain of a shard in one batched draw per frame.

#include "chat/row_effects.h"
#include "ui/toolkit/overlay_host.h"

#include <QImage>
#include <QRectF>

#include <functional>
#include <random>

namespace mv {

struct DustShard {
    QImage image;   // the row at `ratio` pixels per logical pixel
    QRectF rect;    // where the row was, window coordinates, logical px
    double ratio = 1;
};

struct DustGrain {
    QRectF cell;    // source square in the picture, picture pixels
    QPointF home;   // where the square sits at rest, window coordinates
    QPointF drift;  // full movement, logical px (y negative = up)
    double delay = 0; // start, as a fraction of the animation (0 .. 0.56)
};

inline constexpr int kDustMs = 1100;
inline constexpr int kDustMaxShards = 30;

// The grain size for the captured area: about 31,000 squares in all, never under 3 px.
double dustCellSize(const QList<DustShard> &shards);
// The grains of a shard: one per square whose centre pixel is not (nearly) transparent.
QList<DustGrain> grainsOf(const DustShard &shard, std::mt19937 &random, double cell);
// Where a grain is at progress t: its progress p (1: gone), top-left corner and scale.
struct GrainPose {
    double p = 0;
    QPointF at;
    double scale = 1;
};
GrainPose grainPose(const DustGrain &g, double t, double ratio);
// The grains' side in picture pixels for a shard's ratio and the cell size.
int dustGrainPixels(double ratio, double cell);
// Draws the square `cell` of `picture` (clipped to the picture) over `frame`, scaled to a
// square of `side` frame pixels whose top-left corner is at `at`, nearest pixel, at
// `alpha` (0 .. 255), only in `clip`, pixel for pixel as a painter without smoothing
// draws that square scaled.
// Both images are premultiplied 32-bit ARGB. Returns the frame pixels it covered.
QRect drawGrain(QImage &frame, const QImage &picture, const QRect &cell, QPointF at, double side, int alpha,
               const QRect &clip);
// The first grain column (picture x) from which every grain of a shard `width` pixels
// wide is still at rest at progress t: the part of the row from there on looks as the
// row did, and is drawn as one picture instead of a grain at a time.
int dustRestColumn(int width, int grainPixels, double t);

class DustCloud : public QWidget {
    Q_OBJECT
public:
    // area: the message list in window coordinates; onDone after the last frame.
    DustCloud(QList<DustShard> shards, QRectF area, std::function<void()> onDone, QWidget *parent = nullptr);
    double progress() const { return m_t; }
    int grainCount() const;
    const QList<QList<DustGrain>> &grains() const { return m_grains; }

    // Where grains may have moved between progress `from` and `to` (window coordinates,
    // logical px; a bound that holds every square at both).
    QRectF changedArea(double from, double to) const;
    // The area the grains are drawn in, in the coordinates of `host` (a widget of the
    // same window), device-independent pixels rounded outwards.
    QRect areaIn(const QWidget *host) const;
    // The cloud's place in the window's overlay: over the area only, so that showing
    // and removing it repaints the list under it and not the whole window.
    static OverlayHost::Placement overArea();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DustShard> m_shards; // pictures as premultiplied 32-bit ARGB
    QList<QList<DustGrain>> m_grains;
    // The frame drawn before it goes on screen, in this widget's device pixels; clear
    // between paints (a paint clears what it drew once it is on screen).
    QImage m_frame;
    QRectF m_area;
    double m_cell = 3; // the grains' size, logical px
    double m_t = 0;
    ClockAnimation m_clock;
};

} // namespace mv
