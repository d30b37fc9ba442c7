// The kept pixel buffers: a picture freed hands its buffer to the next of about its size,
// never to one it cannot hold or one much smaller; what is idle stays bounded and goes
// after the keeping time; pictures shown through a cache or a layer land on kept buffers.

#include "core/clock.h"
#include "test_main.h"
#include "ui/toolkit/paint_cache.h"
#include "ui/toolkit/pixel_pool.h"

#include <QPainter>
#include <QTest>
#include <QWidget>

using namespace mv;

namespace {

// Frees every idle buffer: the keeping time passes on a clock of the test's own.
void drainPool()
{
    VirtualClock clock;
    Clock::install(&clock);
    // A freed picture makes sure a sweep waits on this clock.
    { QImage nudge = pooledImage(QSize(256, 256)); }
    clock.advance(kPixelPoolKeepMs + 1);
    Clock::install(nullptr);
}

} // namespace

class TestPixelPool : public QObject {
    Q_OBJECT
private slots:
    void init() { drainPool(); }
    void cleanupTestCase() { drainPool(); }

    void reuse_data()
    {
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("second");
        QTest::addColumn<bool>("sameBuffer");
        QTest::newRow("same size") << QSize(400, 300) << QSize(400, 300) << true;
        QTest::newRow("a little smaller") << QSize(400, 300) << QSize(390, 300) << true;
        QTest::newRow("turned, same bytes") << QSize(400, 300) << QSize(300, 400) << true;
        QTest::newRow("larger than the buffer") << QSize(400, 300) << QSize(400, 320) << false;
        QTest::newRow("half the size") << QSize(400, 300) << QSize(200, 300) << false;
    }
    void reuse()
    {
        QFETCH(QSize, first);
        QFETCH(QSize, second);
        QFETCH(bool, sameBuffer);
        const uchar *bits = nullptr;
        {
            QImage a = pooledImage(first);
            QCOMPARE(a.size(), first);
            QCOMPARE(a.format(), QImage::Format_ARGB32_Premultiplied);
            a.fill(Qt::red);
            bits = a.constBits();
        }
        QImage b = pooledImage(second);
        QCOMPARE(b.size(), second);
        QCOMPARE(b.bytesPerLine(), qsizetype(second.width()) * 4);
        QCOMPARE(b.constBits() == bits, sameBuffer);
        // The picture is whole and writable: painted over every pixel, it reads back so.
        b.fill(Qt::blue);
        QCOMPARE(b.pixelColor(second.width() - 1, second.height() - 1), QColor(Qt::blue));
    }

    void smallPicturesArePlainImages()
    {
        const PixelPoolCounts before = pixelPoolCounts();
        { QImage a = pooledImage(QSize(100, 100)); }
        QImage b = pooledImage(QSize(100, 100));
        QCOMPARE(b.size(), QSize(100, 100));
        const PixelPoolCounts after = pixelPoolCounts();
        QCOMPARE(after.made, before.made);
        QCOMPARE(after.reused, before.reused);
        QCOMPARE(after.idleBuffers, 0);
    }

    // A buffer in use is never handed out twice; a copy written to leaves the kept one alone.
    void aBufferInUseIsNotShared()
    {
        QImage a = pooledImage(QSize(400, 300));
        QImage b = pooledImage(QSize(400, 300));
        QVERIFY(a.constBits() != b.constBits());
        a.fill(Qt::green);
        QImage copy = a;
        copy.fill(Qt::black);
        QCOMPARE(a.pixelColor(0, 0), QColor(Qt::green));
    }

    void idleIsBoundedAndGoesAfterTheKeepingTime()
    {
        VirtualClock clock;
        Clock::install(&clock);
        {
            QList<QImage> pictures;
            for (int i = 0; i < 40; ++i)
                pictures.append(pooledImage(QSize(512, 512))); // 1 MiB each
        }
        const PixelPoolCounts held = pixelPoolCounts();
        QVERIFY(held.idleBytes <= kPixelPoolIdleBytes);
        QVERIFY(held.idleBuffers >= 1);
        clock.advance(kPixelPoolKeepMs / 2);
        QCOMPARE(pixelPoolCounts().idleBytes, held.idleBytes);
        clock.advance(kPixelPoolKeepMs);
        QCOMPARE(pixelPoolCounts().idleBytes, 0);
        QCOMPARE(pixelPoolCounts().idleBuffers, 0);
        Clock::install(nullptr);
    }

    // A cached picture drawn anew at its size takes its own buffer back, and shows the
    // new drawing.
    void paintCacheRedrawsOnItsBuffer()
    {
        QWidget widget;
        widget.resize(300, 300);
        QImage target(300, 300, QImage::Format_ARGB32_Premultiplied);
        PaintCache cache;
        const auto drawWith = [&](uint64_t state, const QColor &colour) {
            QPainter p(&target);
            cache.draw(p, &widget, QRect(0, 0, 300, 300), state, [&](QPainter &q) { q.fillRect(0, 0, 300, 300, colour); });
        };
        drawWith(1, Qt::red);
        QCOMPARE(target.pixelColor(150, 150), QColor(Qt::red));
        const PixelPoolCounts before = pixelPoolCounts();
        drawWith(2, Qt::blue);
        QCOMPARE(target.pixelColor(150, 150), QColor(Qt::blue));
        const PixelPoolCounts after = pixelPoolCounts();
        QCOMPARE(after.reused, before.reused + 1);
        QCOMPARE(after.made, before.made);
    }
};

ZINDLE_TEST(TestPixelPool)
#include "tst_pixel_pool.moc"
