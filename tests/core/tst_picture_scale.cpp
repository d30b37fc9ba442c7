// Scaling pictures on the decoding thread: the result against Qt's own smooth scaling for
// shrinking, growing and mixed shapes, opaque and translucent; light neither lost nor
// added; and decodes of each format finishing while every thread of Qt's global pool is
// held, which they could not if any of their work went out to that pool.

#include "test_main.h"

#include "common/held_pool.h"
#include "common/test_pictures.h"
#include "core/disk_images.h"
#include "core/picture_scale.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>

#include <cmath>

using namespace mv;

namespace {

// Red across, green down, blue along the diagonal; with `translucent`, alpha falls off
// from the top left corner.
QImage patterned(QSize size, bool translucent)
{
    QImage image(size, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int r = 255 * x / std::max(1, size.width() - 1);
            const int g = 255 * y / std::max(1, size.height() - 1);
            const int b = (x / 7 + y / 5) % 2 ? 220 : 30;
            const int a = translucent ? 255 - 200 * (x + y) / std::max(1, size.width() + size.height() - 2) : 255;
            image.setPixel(x, y, qRgba(r, g, b, a));
        }
    return image;
}

// The largest and the mean difference of any channel, both premultiplied.
std::pair<int, double> differences(const QImage &a, const QImage &b)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    double sum = 0;
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
            const QRgb p = pa.pixel(x, y), q = pb.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                largest = std::max(largest, std::abs(d));
                sum += std::abs(d);
            }
        }
    return {largest, sum / (4.0 * pa.width() * pa.height())};
}

} // namespace

class TestPictureScale : public QObject {
    Q_OBJECT
private slots:
    void matchesQtsSmoothScaling_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<bool>("translucent");
        QTest::newRow("wide, shrunk six times") << QSize(2400, 800) << QSize(400, 133) << false;
        QTest::newRow("odd ratio") << QSize(1001, 777) << QSize(321, 250) << false;
        QTest::newRow("translucent, shrunk") << QSize(640, 480) << QSize(203, 151) << true;
        QTest::newRow("grown") << QSize(100, 80) << QSize(250, 200) << false;
        QTest::newRow("translucent, grown") << QSize(60, 90) << QSize(97, 131) << true;
        QTest::newRow("shrunk across, grown down") << QSize(300, 50) << QSize(150, 120) << false;
        QTest::newRow("to one pixel") << QSize(64, 48) << QSize(1, 1) << false;
    }
    void matchesQtsSmoothScaling()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, translucent);
        const QImage source = patterned(from, translucent);
        const QImage ours = scalePicture(source, to);
        QCOMPARE(ours.size(), to);
        QCOMPARE(ours.format(), translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const QImage theirs = source.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto [largest, mean] = differences(ours, theirs);
        QVERIFY2(largest <= 4 && mean <= 1.0, qPrintable(QStringLiteral("largest %1, mean %2").arg(largest).arg(mean)));
    }

    // Weights that do not add up to one darken or brighten a plain picture; a channel read
    // from the wrong place changes its colour.
    void aPlainPictureStaysExactlyItsColour_data()
    {
        QTest::addColumn<QSize>("to");
        QTest::newRow("shrunk") << QSize(37, 11);
        QTest::newRow("grown") << QSize(301, 203);
        QTest::newRow("same size") << QSize(123, 45);
    }
    void aPlainPictureStaysExactlyItsColour()
    {
        QFETCH(QSize, to);
        QImage plain(123, 45, QImage::Format_ARGB32);
        plain.fill(QColor(201, 99, 13, 77));
        const QImage out = scalePicture(plain, to);
        const QRgb want = plain.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(0, 0);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                QCOMPARE(out.pixel(x, y), want);
    }

    void nothingToScale()
    {
        QVERIFY(scalePicture(QImage(), QSize(10, 10)).isNull());
        QVERIFY(scalePicture(patterned(QSize(8, 8), false), QSize(0, 5)).isNull());
    }

    // Qt's own scaling and conversions of a large picture split their work over Qt's global
    // pool. With every thread of that pool held, a decode that sent any work there would
    // wait until the pool is let go.
    void decodesKeepTheirWorkOnTheirThread_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("JPEG, a reduced size fits") << QByteArray("JPEG") << QSize(2400, 800) << 400 << QSize(400, 133);
        QTest::newRow("JPEG, odd size") << QByteArray("JPEG") << QSize(1001, 777) << 300 << QSize(300, 233);
        QTest::newRow("JPEG, just smaller") << QByteArray("JPEG") << QSize(1280, 960) << 1200 << QSize(1200, 900);
        QTest::newRow("PNG with alpha") << QByteArray("PNG") << QSize(1600, 1200) << 320 << QSize(320, 240);
        QTest::newRow("WebP") << QByteArray("WEBP") << QSize(1500, 1000) << 450 << QSize(450, 300);
        QTest::newRow("PNG at its own size") << QByteArray("PNG") << QSize(800, 600) << 0 << QSize(800, 600);
    }
    void decodesKeepTheirWorkOnTheirThread()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, stored);
        QFETCH(int, width);
        QFETCH(QSize, decoded);
        const QByteArray bytes = zt::encodedBytes(patterned(stored, format == "PNG"), format.constData(), 90);
        if (bytes.isEmpty())
            QSKIP("no writer for this format here");
        QImage picture;
        QVERIFY(zt::finishesWhilePoolHeld([&] { picture = decodePicture(bytes, width); }));
        QCOMPARE(picture.size(), decoded);
        QVERIFY(picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied);
    }

    // A JPEG decoded at a reduced size and scaled from there looks like the whole picture
    // scaled by Qt.
    void aReducedJpegLooksLikeTheWholeOne()
    {
        const QImage source = patterned(QSize(1001, 777), false);
        const QByteArray bytes = zt::encodedBytes(source, "JPEG", 90);
        if (bytes.isEmpty())
            QSKIP("no JPEG writer here");
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage ours = readPicture(reader, QSize(300, 233));
        QCOMPARE(ours.size(), QSize(300, 233));
        const QImage theirs = QImage::fromData(bytes).scaled(QSize(300, 233), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto [largest, mean] = differences(ours, theirs);
        QVERIFY2(largest <= 12 && mean <= 1.5, qPrintable(QStringLiteral("largest %1, mean %2").arg(largest).arg(mean)));
    }
};

ZINDLE_TEST(TestPictureScale)
#include "tst_picture_scale.moc"
