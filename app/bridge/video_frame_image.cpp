#include "bridge/video_frame_image.h"

#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>

namespace mv {

namespace {

// Y'CbCr → R'G'B' in 16.16 fixed point: the luma gain and offset, and the chroma terms.
struct Matrix {
    int yGain;
    int yOffset;
    int rv, gu, gv, bu;
};

Matrix matrixFor(const QVideoFrameFormat &format)
{
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const bool bt709 = format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709;
    const bool bt2020 = format.colorSpace() == QVideoFrameFormat::ColorSpace_BT2020;
    // Coefficients for full-range signals; video range stretches luma 16..235 and
    // chroma 16..240 over the full range first.
    double kr = 0.299, kb = 0.114; // BT.601
    if (bt709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (bt2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1 - kr - kb;
    const double c = full ? 1.0 : 255.0 / 224.0;
    const double rv = 2 * (1 - kr) * c;
    const double bu = 2 * (1 - kb) * c;
    const double gu = 2 * (1 - kb) * kb / kg * c;
    const double gv = 2 * (1 - kr) * kr / kg * c;
    const auto fix = [](double v) { return int(v * 65536 + 0.5); };
    return {fix(full ? 1.0 : 255.0 / 219.0), full ? 0 : 16, fix(rv), fix(gu), fix(gv), fix(bu)};
}

inline uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

inline QRgb rgbOf(const Matrix &m, int y, int u, int v)
{
    const int l = (y - m.yOffset) * m.yGain;
    u -= 128;
    v -= 128;
    const int r = (l + m.rv * v + 32768) >> 16;
    const int g = (l - m.gu * u - m.gv * v + 32768) >> 16;
    const int b = (l + m.bu * u + 32768) >> 16;
    return qRgb(clamp8(r), clamp8(g), clamp8(b));
}

// Planar or semi-planar 4:2:0 / 4:2:2 frames. `uPlane`, `vPlane`: where each chroma
// sample sits (plane, byte step between samples, first byte).
QImage convertYuv(const QVideoFrame &frame, int uPlane, int vPlane, int step, int uFirst, int vFirst, bool halfHeight)
{
    const int w = frame.width();
    const int h = frame.height();
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const Matrix m = matrixFor(frame.surfaceFormat());
    const uchar *yBits = frame.bits(0);
    const uchar *uBits = frame.bits(uPlane);
    const uchar *vBits = frame.bits(vPlane);
    const int yStride = frame.bytesPerLine(0);
    const int uStride = frame.bytesPerLine(uPlane);
    const int vStride = frame.bytesPerLine(vPlane);
    if (!yBits || !uBits || !vBits)
        return {};
    for (int row = 0; row < h; ++row) {
        const uchar *yLine = yBits + qsizetype(row) * yStride;
        const int chromaRow = halfHeight ? row / 2 : row;
        const uchar *uLine = uBits + qsizetype(chromaRow) * uStride + uFirst;
        const uchar *vLine = vBits + qsizetype(chromaRow) * vStride + vFirst;
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(row));
        for (int x = 0; x < w; ++x) {
            const int c = (x / 2) * step;
            line[x] = rgbOf(m, yLine[x], uLine[c], vLine[c]);
        }
    }
    return out;
}

} // namespace

QImage videoFrameImage(const QVideoFrame &source)
{
    QVideoFrame frame(source);
    if (!frame.isValid() || frame.width() < 1 || frame.height() < 1 || !frame.map(QVideoFrame::ReadOnly))
        return {};
    QImage image;
    const QVideoFrameFormat::PixelFormat layout = frame.pixelFormat();
    const QImage::Format direct = QVideoFrameFormat::imageFormatFromPixelFormat(layout);
    if (direct != QImage::Format_Invalid && frame.bits(0)) {
        // A copy: the pixels belong to the frame only while it is mapped.
        image = QImage(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0), direct)
                    .convertToFormat(QImage::Format_RGB32);
    } else {
        switch (layout) {
        case QVideoFrameFormat::Format_YUV420P:
            image = convertYuv(frame, 1, 2, 1, 0, 0, true);
            break;
        case QVideoFrameFormat::Format_YV12:
            image = convertYuv(frame, 2, 1, 1, 0, 0, true);
            break;
        case QVideoFrameFormat::Format_YUV422P:
            image = convertYuv(frame, 1, 2, 1, 0, 0, false);
            break;
        case QVideoFrameFormat::Format_NV12:
            image = convertYuv(frame, 1, 1, 2, 0, 1, true);
            break;
        case QVideoFrameFormat::Format_NV21:
            image = convertYuv(frame, 1, 1, 2, 1, 0, true);
            break;
        default:
            break;
        }
    }
    frame.unmap();
    if (image.isNull())
        return {};
    if (frame.surfaceFormat().scanLineDirection() == QVideoFrameFormat::BottomToTop)
        image.mirror(false, true);
    if (frame.mirrored())
        image.mirror(true, false);
    if (const int angle = int(frame.rotationAngle()); angle != 0)
        image = image.transformed(QTransform().rotate(angle));
    return image;
}

} // namespace mv
