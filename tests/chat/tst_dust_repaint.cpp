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
    // Scale 1: the window's logical pixels are its pixels.
    void initTestCase() { uitest::useSourceTexts(); }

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

    // The cloud draws its grains by hand; it looks as a painter draws them: each grain
    // its square of the row, scaled and faded at its place, the rows' resting parts as
    // pictures, nothing outside the list's area.
    void looksAsPainted_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("ratio");
        QTest::newRow("at rest") << 0.0 << 1.0;
        QTest::newRow("early") << 0.2 << 1.0;
        QTest::newRow("middle, sharp rows") << 0.5 << 2.0;
        QTest::newRow("late") << 0.8 << 1.0;
        QTest::newRow("late, sharp rows") << 0.9 << 2.0;
    }
    void looksAsPainted()
    {
        QFETCH(double, t);
        QFETCH(double, ratio);
        DustMotion motion;
        // The list's area; rows reach past its bottom and grains fly past its top.
        const QRectF area(30, 50, 420, 300);
        QList<DustShard> shards;
        for (int i = 0; i < 5; ++i) {
            DustShard shard;
            shard.rect = QRectF(area.left() + 10, area.top() + 10 + 64 * i, 360, 44);
            shard.ratio = ratio;
            shards << shard;
        }
        // Each grain's square in a colour of its own place (three colours in turn), so
        // that a grain drawn from the wrong square, at the wrong place or not faded shows.
        const int d = dustGrainPixels(ratio, dustCellSize(shards));
        for (int i = 0; i < shards.size(); ++i) {
            QImage &image = shards[i].image;
            image = QImage((shards[i].rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            for (int y = 4; y < image.height() - 4; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 20 * i; x < image.width() - 10; ++x) {
                    const int k = (x / d + 2 * (y / d)) % 3;
                    line[x] = k == 0 ? qRgb(250, 40, 40) : k == 1 ? qRgb(20, 20, 20) : qRgb(40, 200, 250);
                }
            }
        }
        DustCloud cloud(shards, area, {});
        cloud.resize(int(area.right()) + 40, int(area.bottom()) + 40);
        motion.clock.advance(qint64(t * kDustMs));
        const double at = cloud.progress();
        QVERIFY(std::abs(at - t) < 0.02);

        QImage drawn(cloud.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        cloud.render(&drawn);

        // The same, each grain a painter's call.
        QImage expected(cloud.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            p.setClipRect(area);
            const double cell = dustCellSize(shards);
            for (int i = 0; i < shards.size(); ++i) {
                const DustShard &shard = shards[i];
                const int w = shard.image.width();
                const int rest = dustRestColumn(w, dustGrainPixels(ratio, cell), at);
                if (rest < w) {
                    const QRectF source(rest, 0, w - rest, shard.image.height());
                    p.drawImage(QRectF(shard.rect.left() + rest / ratio, shard.rect.top(), source.width() / ratio,
                                       source.height() / ratio),
                                shard.image, source);
                }
                const QPixmap picture = QPixmap::fromImage(shard.image);
                for (const DustGrain &g : cloud.grains().at(i)) {
                    if (g.cell.left() >= rest)
                        continue;
                    const GrainPose pose = grainPose(g, at, ratio);
                    if (pose.p >= 1)
                        continue;
                    const double size = g.cell.width() * pose.scale;
                    const auto fragment = QPainter::PixmapFragment::create(
                        pose.at + QPointF(size / 2, size / 2), g.cell, pose.scale, pose.scale, 0, 1 - pose.p);
                    p.drawPixmapFragments(&fragment, 1, picture);
                }
            }
        }
        int painted = 0, differing = 0, outside = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
            for (int x = 0; x < drawn.width(); ++x) {
                painted += qAlpha(b[x]) > 0;
                if (qAlpha(a[x]) > 0 && !area.contains(QPointF(x + 0.5, y + 0.5)))
                    ++outside;
                const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
                differing += d > 24;
            }
        }
        QVERIFY(painted > 500);
        QCOMPARE(outside, 0);
        // A pixel here and there where a square's edge falls half way between two (the
        // painter reaches its place through a transform, with its own rounding); a
        // square drawn a pixel off, from the wrong place or unfaded changes most of its
        // few pixels.
        QVERIFY2(differing <= painted / 12, qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differing).arg(painted)));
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
