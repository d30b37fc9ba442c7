// The marks over pictures are filled in bands of a few rows: pixel for pixel what one fill
// draws, at whole and fractional positions and at a pixel ratio of 2; and none of it waits
// for Qt's global pool, which the painter hands a fill of many spans to.

#include "test_main.h"

#include "common/held_pool.h"
#include "media/media_marks.h"
#include "ui/toolkit/paint_cache.h"

#include <QPainter>
#include <QPainterPath>
#include <QTest>

using namespace mv;

namespace {

QImage drawn(const QPainterPath &path, qreal ratio, bool banded)
{
    QImage image((QSizeF(140, 90) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(30, 120, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(3, 2);
    const QBrush brush(QColor(0, 0, 0, 140));
    if (banded)
        fillInBands(p, path, brush);
    else
        p.fillPath(path, brush);
    return image;
}

} // namespace

class TestMediaMarks : public QObject {
    Q_OBJECT
private slots:
    void bandsDrawWhatOneFillDraws_data()
    {
        QTest::addColumn<QRectF>("pill");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("whole pixels") << QRectF(10, 10, 64, 22) << qreal(1);
        QTest::newRow("between pixels") << QRectF(10.4, 9.7, 63.3, 22.6) << qreal(1);
        QTest::newRow("tall, between pixels") << QRectF(20.25, 3.5, 90.5, 77.75) << qreal(1);
        QTest::newRow("ratio 2") << QRectF(10.4, 9.7, 63.3, 22.6) << qreal(2);
        QTest::newRow("ratio 1.5 (one fill)") << QRectF(10.4, 9.7, 63.3, 22.6) << qreal(1.5);
    }
    void bandsDrawWhatOneFillDraws()
    {
        QFETCH(QRectF, pill);
        QFETCH(qreal, ratio);
        QPainterPath path;
        path.addRoundedRect(pill, 9, 9);
        QCOMPARE(drawn(path, ratio, true), drawn(path, ratio, false));
    }

    // With every thread of the pool held, a fill that sent parts there would wait until
    // the pool is let go: the pill and the play badge are drawn while it is held.
    void marksDoNotWaitForThePool()
    {
        QVERIFY(zt::finishesWhilePoolHeld([] {
            QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            paintPill(p, QRectF(10.4, 9.7, 83.3, 26.6));
            paintPlayBadge(p, QPointF(150.3, 100.6), 88, 56);
        }));
    }
};

ZINDLE_TEST(TestMediaMarks)
#include "tst_media_marks.moc"
