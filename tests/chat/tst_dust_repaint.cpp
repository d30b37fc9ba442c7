// The delete animation repaints only where its grains moved between two frames: the
// area it names must hold every square that changed, at both frames, or the moved grains
// leave trails and the gone ones stay on screen.

#include "test_main.h"
#include "ui/ui_fixture.h"

#include "chat/dust_cloud.h"
#include "core/clock.h"
#include "ui/toolkit/motion.h"

#include <QPainter>

#include <random>
#include <QTest>

using namespace mv;

namespace {

// A widget that counts its paints.
class PaintTally : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

// The virtual clock and motion for one test, both undone on every way out.
struct DustMotion {
    VirtualClock clock;
    DustMotion()
    {
        Clock::install(&clock);
        setMotionEnabled(true);
    }
    ~DustMotion()
    {
        Clock::install(nullptr);
        setMotionEnabled(false);
    }
};

// One pass over the posted events: the window's pending repaint is done.
void paintPending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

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

    // The cloud over the message list repaints that list only: not the chat list beside
    // it, the title bar above it or the composer below it, neither while the grains
    // fly (up and to the right, to the list's edges) nor when it shows and goes.
    void cloudRepaintsOnlyItsArea()
    {
        DustMotion motion;
        auto *page = new QWidget;
        uitest::Stage stage(QSize(600, 400), page);
        auto *beside = new PaintTally(page);
        beside->setGeometry(0, 0, 200, 400);
        auto *above = new PaintTally(page);
        above->setGeometry(200, 0, 400, 40);
        auto *below = new PaintTally(page);
        below->setGeometry(200, 360, 400, 40);
        auto *list = new PaintTally(page);
        list->setGeometry(200, 40, 400, 320);
        for (QWidget *w : {beside, above, below, list})
            w->show();
        paintPending();
        const double px = dp(1);
        const QRectF area(QPointF(list->mapTo(list->window(), QPoint(0, 0))) / px, QSizeF(list->size()) / px);
        QList<DustShard> shards;
        for (const double top : {area.top() + 2, area.top() + 120, area.bottom() - 42}) {
            DustShard shard;
            shard.image = QImage(2 * 380, 2 * 40, QImage::Format_ARGB32_Premultiplied);
            shard.image.fill(Qt::darkCyan);
            shard.rect = QRectF(area.left(), top, 380, 40);
            shard.ratio = 2;
            shards << shard;
        }
        beside->paints = above->paints = below->paints = list->paints = 0;
        auto *cloud = new DustCloud(shards, area, {});
        stage.host->insertEntry(cloud, DustCloud::overArea());
        paintPending();
        QCOMPARE(cloud->geometry(), cloud->areaIn(stage.host));
        for (int ms = 0; ms <= kDustMs + 32; ms += 16) {
            motion.clock.advance(16);
            paintPending();
        }
        QCOMPARE(cloud->progress(), 1.0);
        stage.host->removeEntry(cloud);
        delete cloud;
        paintPending();
        // The list under the cloud did repaint with every frame.
        QVERIFY2(list->paints > kDustMs / 16 / 2, qPrintable(QString::number(list->paints)));
        QCOMPARE(beside->paints, 0);
        QCOMPARE(above->paints, 0);
        QCOMPARE(below->paints, 0);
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
