// The delete animation repaints only where its grains moved between two frames: the
// area it names must hold every square that changed, at both frames, or the moved grains
// leave trails and the gone ones stay on screen.

#include "test_main.h"

#include "chat/dust_cloud.h"

#include <QPainter>

#include <random>
#include <QTest>

using namespace mv;

class TestDustRepaint : public QObject {
    Q_OBJECT
private slots:
    void changedAreaHoldsEveryMovedGrain_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("first frame") << 0.0 << 0.015;
        QTest::newRow("early") << 0.1 << 0.115;
        QTest::newRow("middle") << 0.5 << 0.515;
        QTest::newRow("late") << 0.9 << 0.915;
        QTest::newRow("last frame") << 0.985 << 1.0;
        QTest::newRow("a long gap") << 0.2 << 0.6;
    }
    void changedAreaHoldsEveryMovedGrain()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QList<DustShard> shards;
        for (int i = 0; i < 3; ++i) {
            DustShard shard;
            shard.image = QImage(400 * 2, 40 * 2, QImage::Format_ARGB32_Premultiplied);
            shard.image.fill(Qt::blue);
            shard.rect = QRectF(20, 100 + 60 * i, 400, 40);
            shard.ratio = 2;
            shards << shard;
        }
        DustCloud cloud(shards, QRectF(0, 0, 600, 400), {});
        const QRectF area = cloud.changedArea(from, to);
        int moved = 0;
        for (int i = 0; i < shards.size(); ++i) {
            for (const DustGrain &g : cloud.grains().at(i)) {
                const GrainPose a = grainPose(g, from, shards[i].ratio);
                const GrainPose b = grainPose(g, to, shards[i].ratio);
                if ((a.p <= 0 && b.p <= 0) || (a.p >= 1 && b.p >= 1))
                    continue;
                ++moved;
                for (const GrainPose &pose : {a, b}) {
                    const double side = g.cell.width() * pose.scale;
                    QVERIFY2(area.contains(QRectF(pose.at, QSizeF(side, side))),
                             qPrintable(QStringLiteral("grain at %1,%2").arg(pose.at.x()).arg(pose.at.y())));
                }
            }
        }
        QVERIFY(moved > 0);
        // Not the whole width the grains cover: early and late frames leave most of it alone.
        if (to - from < 0.1 && (to < 0.2 || from > 0.8))
            QVERIFY(area.width() < 0.5 * (400 + 94));
    }

    // The part of a row drawn as one picture holds only grains still at rest: a grain
    // there that had started would stay painted at home while it should drift off.
    void restColumnHoldsOnlyResting_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("ratio");
        QTest::newRow("start") << 0.0 << 1.0;
        QTest::newRow("early") << 0.05 << 2.0;
        QTest::newRow("a quarter") << 0.25 << 1.0;
        QTest::newRow("past the last start") << 0.45 << 2.0;
        QTest::newRow("end") << 1.0 << 1.5;
    }
    void restColumnHoldsOnlyResting()
    {
        QFETCH(double, t);
        QFETCH(double, ratio);
        DustShard shard;
        shard.image = QImage(int(300 * ratio), int(30 * ratio), QImage::Format_ARGB32_Premultiplied);
        shard.image.fill(Qt::green);
        shard.rect = QRectF(10, 50, 300, 30);
        shard.ratio = ratio;
        std::mt19937 random(11);
        const double cell = 3;
        const QList<DustGrain> grains = grainsOf(shard, random, cell);
        const int d = dustGrainPixels(ratio, cell);
        const int w = shard.image.width();
        const int rest = dustRestColumn(w, d, t);
        QCOMPARE(rest % d == 0 || rest == w, true);
        int resting = 0;
        for (const DustGrain &g : grains) {
            const GrainPose pose = grainPose(g, t, ratio);
            if (g.cell.left() >= rest) {
                QCOMPARE(pose.p, 0.0);
                QCOMPARE(pose.at, g.home);
                ++resting;
            }
        }
        // Not more grains drawn one by one than the band of started ones needs.
        QVERIFY2(rest <= t / 0.42 * w + d, qPrintable(QStringLiteral("rest column %1 of %2").arg(rest).arg(w)));
        if (t == 0)
            QCOMPARE(resting, int(grains.size()));
        if (t >= 0.42)
            QCOMPARE(rest, w);
    }

    // Before the first grain starts and after the last one ends nothing changes.
    void nothingChangesAtRestOrAfterTheEnd()
    {
        DustShard shard;
        shard.image = QImage(80, 20, QImage::Format_ARGB32_Premultiplied);
        shard.image.fill(Qt::red);
        shard.rect = QRectF(10, 10, 80, 20);
        DustCloud cloud({shard}, QRectF(0, 0, 200, 200), {});
        QVERIFY(cloud.changedArea(0, 0).isEmpty());
        QVERIFY(cloud.changedArea(1.0, 1.0).isEmpty());
    }
};

ZINDLE_TEST(TestDustRepaint)
#include "tst_dust_repaint.moc"
