#include "core/picture_scale.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mv {

namespace {

constexpr uint32_t kOne = 1u << 16; // a weight of 1 in 16.16 fixed point

// For each pixel of the scaled axis, the run of source pixels it takes and their weights,
// which add up to kOne.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<uint32_t> weights;
};

Taps tapsOf(int from, int to)
{
    Taps t;
    t.first.resize(size_t(to));
    t.count.resize(size_t(to));
    t.offset.resize(size_t(to));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        t.offset[size_t(i)] = int(t.weights.size());
        if (to < from) {
            // Shrinking: the source pixels the target pixel covers, each by its overlap.
            const double lo = i * step, hi = std::min(double(from), (i + 1) * step);
            const int j0 = int(std::floor(lo)), j1 = std::min(from, int(std::ceil(hi)));
            uint32_t sum = 0;
            size_t largest = t.weights.size();
            for (int j = j0; j < j1; ++j) {
                const double cover = std::min(hi, j + 1.0) - std::max(lo, double(j));
                const auto w = uint32_t(std::lround(std::max(0.0, cover) / step * kOne));
                if (t.weights.size() == largest || w > t.weights[largest])
                    largest = t.weights.size();
                t.weights.push_back(w);
                sum += w;
            }
            t.weights[largest] += kOne - sum; // rounding never loses or adds light
            t.first[size_t(i)] = j0;
            t.count[size_t(i)] = j1 - j0;
        } else {
            // Growing (or equal): between the two nearest source pixels.
            const double x = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
            const int j0 = std::min(int(x), from - 1);
            const auto w1 = j0 + 1 < from ? uint32_t(std::lround((x - j0) * kOne)) : 0u;
            t.first[size_t(i)] = j0;
            if (w1 == 0) {
                t.weights.push_back(kOne);
                t.count[size_t(i)] = 1;
            } else {
                t.weights.push_back(kOne - w1);
                t.weights.push_back(w1);
                t.count[size_t(i)] = 2;
            }
        }
    }
    return t;
}

// Four channel sums (blue, green, red, alpha) of weights in 16.16, back to one pixel.
inline uint32_t packed(const uint32_t *acc)
{
    const auto channel = [](uint32_t v) { return std::min<uint32_t>(255, (v + kOne / 2) >> 16); };
    return channel(acc[0]) | channel(acc[1]) << 8 | channel(acc[2]) << 16 | channel(acc[3]) << 24;
}

inline void add(uint32_t *acc, uint32_t px, uint32_t w)
{
    acc[0] += (px & 0xff) * w;
    acc[1] += (px >> 8 & 0xff) * w;
    acc[2] += (px >> 16 & 0xff) * w;
    acc[3] += (px >> 24) * w;
}

// The picture as 32-bit pixels: RGB32 when opaque, else premultiplied. Converted a band of
// rows at a time, each small enough that Qt converts it on this thread.
QImage workingCopy(const QImage &picture)
{
    const QImage::Format want =
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (picture.format() == want)
        return picture;
    QImage out(picture.size(), want);
    if (out.isNull())
        return {};
    const int band = std::max(1, (1 << 15) / std::max(1, picture.width()));
    for (int y = 0; y < picture.height(); y += band) {
        const int rows = std::min(band, picture.height() - y);
        const QImage part = picture.copy(0, y, picture.width(), rows).convertToFormat(want);
        for (int r = 0; r < rows; ++r)
            std::copy_n(part.constScanLine(r), size_t(picture.width()) * 4, out.scanLine(y + r));
    }
    return out;
}

// The reduced sizes a JPEG decodes at are m/8 of the stored size (rounded up), m = 1..8.
// Qt's reader takes the m that makes the size asked for fit, and scales (with Qt's own
// scaling) when the result differs; so only a size it decodes at exactly is asked for.
QSize jpegDecodeSize(const QSize &stored, const QSize &atLeast)
{
    for (int m = 1; m < 8; ++m) {
        const QSize reduced((stored.width() * m + 7) / 8, (stored.height() * m + 7) / 8);
        if (reduced.width() < atLeast.width() || reduced.height() < atLeast.height())
            continue;
        const double f = std::min(double(stored.width()) / reduced.width(), double(stored.height()) / reduced.height());
        if (std::clamp(int(std::ceil(8 / f)), 1, 8) == m)
            return reduced;
    }
    return {};
}

// Whether the reader turns the picture a quarter as it reads it: such a picture is stored
// on its side.
bool turnedQuarter(QImageReader &reader)
{
    return reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
}

} // namespace

QImage scalePicture(const QImage &picture, const QSize &size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    const QImage src = workingCopy(picture);
    if (src.isNull() || src.size() == size)
        return src;
    const int sw = src.width(), sh = src.height(), dw = size.width(), dh = size.height();
    const Taps across = tapsOf(sw, dw), down = tapsOf(sh, dh);

    // Across every source row, then down.
    std::vector<uint32_t> mid(size_t(dw) * size_t(sh));
    for (int y = 0; y < sh; ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(src.constScanLine(y));
        uint32_t *out = mid.data() + size_t(y) * size_t(dw);
        for (int x = 0; x < dw; ++x) {
            uint32_t acc[4] = {0, 0, 0, 0};
            const uint32_t *w = across.weights.data() + across.offset[size_t(x)];
            const uint32_t *p = line + across.first[size_t(x)];
            for (int k = 0; k < across.count[size_t(x)]; ++k)
                add(acc, p[k], w[k]);
            out[x] = packed(acc);
        }
    }
    QImage out(size, src.format());
    if (out.isNull())
        return {};
    std::vector<uint32_t> acc(size_t(dw) * 4);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0u);
        const uint32_t *w = down.weights.data() + down.offset[size_t(y)];
        for (int k = 0; k < down.count[size_t(y)]; ++k) {
            const uint32_t *row = mid.data() + size_t(down.first[size_t(y)] + k) * size_t(dw);
            const uint32_t wk = w[k];
            for (int x = 0; x < dw; ++x)
                add(acc.data() + size_t(x) * 4, row[x], wk);
        }
        auto *line = reinterpret_cast<uint32_t *>(out.scanLine(y));
        for (int x = 0; x < dw; ++x)
            line[x] = packed(acc.data() + size_t(x) * 4);
    }
    return out;
}

QSize shownSize(QImageReader &reader)
{
    const QSize stored = reader.size();
    return turnedQuarter(reader) ? stored.transposed() : stored;
}

QImage readPicture(QImageReader &reader, const QSize &size)
{
    const QSize stored = reader.size();
    if (size.isValid() && !size.isEmpty() && stored.isValid() && !stored.isEmpty()) {
        const QSize storedWant = turnedQuarter(reader) ? size.transposed() : size;
        if (reader.format() == "jpeg" && storedWant.width() < stored.width() && storedWant.height() < stored.height()) {
            const QSize reduced = jpegDecodeSize(stored, storedWant);
            if (reduced.isValid())
                reader.setScaledSize(reduced);
        }
    }
    QImage picture;
    if (!reader.read(&picture))
        return {};
    if (size.isValid() && !size.isEmpty() && picture.size() != size)
        return scalePicture(picture, size);
    // Premultiplied once here, off the UI thread: drawing a straight-alpha picture
    // converts it again on every paint.
    if (picture.format() == QImage::Format_ARGB32)
        return workingCopy(picture);
    return picture;
}

} // namespace mv
