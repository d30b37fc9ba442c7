// Video frames fitted to their box off the UI thread: the crop about the centre, the
// mirroring, and which frames are fitted when they come faster than the fitting.

#include "test_main.h"

#include "calls/cover_fit.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace mv;

namespace {

// Red, green and blue thirds side by side.
QImage thirds(QSize size)
{
    // The image starts uninitialised, so the three fills must cover it completely: the blue one
    // takes what the division leaves over. For a width of 1280, w is 426 and blue gets 428
    // columns.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = size.width() / 3;
    p.fillRect(QRect(0, 0, w, size.height()), Qt::red);
    p.fillRect(QRect(w, 0, w, size.height()), Qt::green);
    p.fillRect(QRect(2 * w, 0, size.width() - 2 * w, size.height()), Qt::blue);
    return image;
}

QImage plain(QColor colour)
{
    QImage image(QSize(64, 36), QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestCoverFit : public QObject {
    Q_OBJECT
private slots:
    void coversTheBox_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<QColor>("left");
        QTest::addColumn<QColor>("right");
        QTest::newRow("same aspect") << QSize(300, 100) << QSize(600, 200) << false << QColor(Qt::red) << QColor(Qt::blue);
        QTest::newRow("same aspect, mirrored") << QSize(300, 100) << QSize(600, 200) << true << QColor(Qt::blue)
                                               << QColor(Qt::red);
        // At scale 1 the box keeps source columns 105 to 194, inside the green third (100 to 199),
        // so both edges are green.
        QTest::newRow("narrow box: the middle only") << QSize(300, 100) << QSize(90, 100) << false
                                                     << QColor(Qt::green) << QColor(Qt::green);
        // Scaled by 2 to 600x200, the frame loses 50 rows at the top and 50 at the bottom; the
        // full width stays, so red and blue still reach the edges.
        QTest::newRow("wide box: the top and bottom cut") << QSize(300, 100) << QSize(600, 100) << false
                                                          << QColor(Qt::red) << QColor(Qt::blue);
        // Here the height decides the scale, 700/720, and the 400 columns kept are roughly source
        // columns 434 to 846. Green runs from 426 to 851.
        QTest::newRow("landscape video in a portrait window") << QSize(1280, 720) << QSize(400, 700) << false
                                                              << QColor(Qt::green) << QColor(Qt::green);
    }
    void coversTheBox()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, box);
        QFETCH(bool, mirror);
        QFETCH(QColor, left);
        QFETCH(QColor, right);
        const QImage out = coverFitted(thirds(frame), box, mirror);
        QCOMPARE(out.size(), box);
        QCOMPARE(out.format(), QImage::Format_RGB32);
        const int y = box.height() / 2;
        QCOMPARE(out.pixelColor(2, y), left);
        QCOMPARE(out.pixelColor(box.width() - 3, y), right);
        // Near the top as well: a frame letterboxed instead of cropped would pass at mid-height
        // and fail here.
        QCOMPARE(out.pixelColor(2, 1), left);
    }

    // Frames offered while one is being fitted: the newest waits, the ones between are
    // dropped; a cleared fitting is never shown.
    void newestWaitsAndClearedIsDropped_data()
    {
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<int>("readies");
        // Red is taken at once, green waits and is replaced by blue, so ready comes for red and
        // for blue.
        QTest::newRow("three in a row: the first and the last") << false << 2;
        QTest::newRow("the first cleared: the last only") << true << 1;
    }
    void newestWaitsAndClearedIsDropped()
    {
        QFETCH(bool, clearFirst);
        QFETCH(int, readies);
        CoverFit fit;
        QSignalSpy ready(&fit, &CoverFit::ready);
        const QSize box(32, 18);
        fit.offer(plain(Qt::red), box, false);
        QVERIFY(fit.busy());
        if (clearFirst)
            fit.clear();
        else
            fit.offer(plain(Qt::green), box, false);
        fit.offer(plain(Qt::blue), box, false);
        QTRY_COMPARE(ready.size(), readies);
        QTRY_VERIFY(!fit.busy());
        // Counted again once idle: the wait above ends as soon as the number is reached and would
        // miss a signal too many.
        QCOMPARE(ready.size(), readies);
        QCOMPARE(fit.fittedFor(box, false).pixelColor(4, 4), QColor(Qt::blue));
        // Only for the box and mirroring it was fitted to.
        QVERIFY(fit.fittedFor(QSize(64, 36), false).isNull());
        // A plain frame looks the same mirrored, so its pixels could not give a wrong answer away;
        // the mirror flag itself must refuse it.
        QVERIFY(fit.fittedFor(box, true).isNull());
    }
};

ZINDLE_TEST(TestCoverFit)
#include "tst_cover_fit.moc"
