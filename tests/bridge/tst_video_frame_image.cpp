// Decoded video frames turned into pictures on the processor: the colours of each
// planar and semi-planar layout (so a swapped chroma order or plane shows), video and
// full range, BT.601 and BT.709, and the chroma of each column pair landing in its own
// columns.

#include "test_main.h"

#include "bridge/video_frame_image.h"

#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

using namespace mv;

namespace {

struct Yuv {
    int y, u, v;
};

// A 4×2 frame whose left two columns hold `left` and right two `right`.
QVideoFrame frameOf(QVideoFrameFormat::PixelFormat layout, QVideoFrameFormat::ColorRange range,
                    QVideoFrameFormat::ColorSpace space, Yuv left, Yuv right)
{
    QVideoFrameFormat format(QSize(4, 2), layout);
    format.setColorRange(range);
    format.setColorSpace(space);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x)
            frame.bits(0)[row * frame.bytesPerLine(0) + x] = uchar(x < 2 ? left.y : right.y);
    auto put = [&](int plane, int offset, int value) { frame.bits(plane)[offset] = uchar(value); };
    for (int c = 0; c < 2; ++c) {
        const Yuv s = c == 0 ? left : right;
        switch (layout) {
        case QVideoFrameFormat::Format_YUV420P:
            put(1, c, s.u);
            put(2, c, s.v);
            break;
        case QVideoFrameFormat::Format_YV12:
            put(1, c, s.v);
            put(2, c, s.u);
            break;
        case QVideoFrameFormat::Format_NV12:
            put(1, 2 * c, s.u);
            put(1, 2 * c + 1, s.v);
            break;
        case QVideoFrameFormat::Format_NV21:
            put(1, 2 * c, s.v);
            put(1, 2 * c + 1, s.u);
            break;
        default:
            break;
        }
    }
    frame.unmap();
    return frame;
}

bool near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) <= 3 && std::abs(qGreen(a) - b.green()) <= 3 && std::abs(qBlue(a) - b.blue()) <= 3;
}

} // namespace

Q_DECLARE_METATYPE(Yuv)
Q_DECLARE_METATYPE(QVideoFrameFormat::PixelFormat)
Q_DECLARE_METATYPE(QVideoFrameFormat::ColorRange)
Q_DECLARE_METATYPE(QVideoFrameFormat::ColorSpace)

class TestVideoFrameImage : public QObject {
    Q_OBJECT
private slots:
    void colours_data()
    {
        using F = QVideoFrameFormat;
        QTest::addColumn<F::PixelFormat>("layout");
        QTest::addColumn<F::ColorRange>("range");
        QTest::addColumn<F::ColorSpace>("space");
        QTest::addColumn<Yuv>("left");
        QTest::addColumn<Yuv>("right");
        QTest::addColumn<QColor>("leftColour");
        QTest::addColumn<QColor>("rightColour");
        const Yuv black{16, 128, 128}, white{235, 128, 128};
        const Yuv red601{81, 90, 240}, blue601{41, 240, 110};
        QTest::newRow("planar, video range: black and white")
            << F::Format_YUV420P << F::ColorRange_Video << F::ColorSpace_BT601 << black << white << QColor(0, 0, 0) << QColor(255, 255, 255);
        QTest::newRow("planar, full range: black and white")
            << F::Format_YUV420P << F::ColorRange_Full << F::ColorSpace_BT601 << Yuv{0, 128, 128} << Yuv{255, 128, 128}
            << QColor(0, 0, 0) << QColor(255, 255, 255);
        QTest::newRow("planar, BT.601: red and blue")
            << F::Format_YUV420P << F::ColorRange_Video << F::ColorSpace_BT601 << red601 << blue601 << QColor(255, 0, 0) << QColor(0, 0, 255);
        QTest::newRow("planar, BT.709: red and green")
            << F::Format_YUV420P << F::ColorRange_Video << F::ColorSpace_BT709 << Yuv{63, 102, 240} << Yuv{173, 42, 26}
            << QColor(255, 0, 0) << QColor(0, 255, 0);
        QTest::newRow("planes swapped (YV12): red and blue")
            << F::Format_YV12 << F::ColorRange_Video << F::ColorSpace_BT601 << red601 << blue601 << QColor(255, 0, 0) << QColor(0, 0, 255);
        QTest::newRow("interleaved U then V (NV12): red and blue")
            << F::Format_NV12 << F::ColorRange_Video << F::ColorSpace_BT601 << red601 << blue601 << QColor(255, 0, 0) << QColor(0, 0, 255);
        QTest::newRow("interleaved V then U (NV21): red and blue")
            << F::Format_NV21 << F::ColorRange_Video << F::ColorSpace_BT601 << red601 << blue601 << QColor(255, 0, 0) << QColor(0, 0, 255);
    }
    void colours()
    {
        QFETCH(QVideoFrameFormat::PixelFormat, layout);
        QFETCH(QVideoFrameFormat::ColorRange, range);
        QFETCH(QVideoFrameFormat::ColorSpace, space);
        QFETCH(Yuv, left);
        QFETCH(Yuv, right);
        QFETCH(QColor, leftColour);
        QFETCH(QColor, rightColour);
        const QVideoFrame frame = frameOf(layout, range, space, left, right);
        QVERIFY(frame.isValid());
        const QImage image = videoFrameImage(frame);
        QCOMPARE(image.size(), QSize(4, 2));
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 4; ++x) {
                const QColor want = x < 2 ? leftColour : rightColour;
                QVERIFY2(near(image.pixel(x, row), want),
                         qPrintable(QStringLiteral("(%1,%2) is %3, not %4").arg(x).arg(row)
                                        .arg(QColor(image.pixel(x, row)).name(), want.name())));
            }
    }

    // A frame already in an RGB layout is copied as it is.
    void rgbFramesAreCopied()
    {
        QVideoFrame frame(QVideoFrameFormat(QSize(3, 2), QVideoFrameFormat::Format_BGRX8888));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 3; ++x) {
                uchar *p = frame.bits(0) + row * frame.bytesPerLine(0) + x * 4;
                p[0] = 10; // B
                p[1] = 20; // G
                p[2] = 200; // R
                p[3] = 255;
            }
        frame.unmap();
        const QImage image = videoFrameImage(frame);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(QColor(image.pixel(2, 1)), QColor(200, 20, 10));
    }

    // An empty frame gives nothing (the caller falls back to Qt's conversion).
    void emptyFrameGivesNothing() { QVERIFY(videoFrameImage(QVideoFrame()).isNull()); }
};


ZINDLE_TEST(TestVideoFrameImage)
#include "tst_video_frame_image.moc"
