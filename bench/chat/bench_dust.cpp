// bench_dust: the delete animation's own drawing. Ten rows of chat bubbles (the rows a
// delete on a 700 px high window photographs) turned to dust over a message list of
// 460 × 600 logical px; at each of nine points of the animation the whole cloud is
// drawn again 40 times (a real frame draws only where grains moved, so this is the
// most a frame can ask). Printed per point: the time of one drawing, p50 and worst, as
// wall time and as the UI thread's own CPU time (and its least, the steadiest figure;
// the machine is shared: the wall time also holds the waits for a core), with the
// grains in flight.
//
//   bench_dust [device pixel ratio, default 1] [rows, default 10]

#include "chat_probes.h"

#include "chat/dust_cloud.h"
#include "core/clock.h"
#include "ui/toolkit/motion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace mv;
using samples::pct;
using samples::threadCpuMs;

namespace {

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A row as the list photographs it: a bubble with two lines of text on a transparent
// line, on the right (mine) or on the left.
DustShard row(int index, QRectF rect, double ratio)
{
    DustShard shard;
    shard.rect = rect;
    shard.ratio = ratio;
    shard.image = QImage((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shard.image.fill(Qt::transparent);
    QPainter p(&shard.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(ratio, ratio);
    const bool mine = index % 3 != 1;
    const double w = 140 + 37 * (index % 5);
    const QRectF bubble(mine ? rect.width() - w - 8 : 48, 4, w, rect.height() - 8);
    QPainterPath path;
    path.addRoundedRect(bubble, 12, 12);
    p.fillPath(path, mine ? QColor(0xd9, 0xf0, 0xff) : Qt::white);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.drawText(bubble.adjusted(10, 6, -10, -6), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("message %1, deleted\nwith the others").arg(index));
    return shard;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const double ratio = argc > 1 ? std::clamp(atof(argv[1]), 1.0, 3.0) : 1.0;
    const int rows = argc > 2 ? std::clamp(atoi(argv[2]), 1, kDustMaxShards) : 10;
    VirtualClock clock;
    Clock::install(&clock);
    setMotionEnabled(true);

    const QRectF area(440, 58, 460, 600);
    QList<DustShard> shards;
    for (int i = 0; i < rows; ++i)
        shards << row(i, QRectF(area.left(), area.top() + 12 + i * 58, area.width(), 54), ratio);

    QWidget window;
    window.resize(900, 700);
    // Made in the delete's first frame: the rows cut into grains.
    QElapsedTimer made;
    made.start();
    auto *cloud = new DustCloud(shards, area, {}, &window);
    const double madeMs = double(made.nsecsElapsed()) / 1e6;
    cloud->setGeometry(area.toAlignedRect());
    QImage target((QSizeF(cloud->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);

    std::printf("bench_dust (%s), %d rows, ratio %.1f, %d grains (cut in %.2f ms), load average %s\n",
                qPrintable(QGuiApplication::platformName()), rows, ratio, cloud->grainCount(), madeMs,
                qPrintable(loadAverage()));
    double worstCpu = 0, worstWall = 0;
    int at = 0; // ms into the animation
    for (int step = 1; step <= 9; ++step) {
        const int to = step * kDustMs / 10;
        clock.advance(to - at);
        at = to;
        int flying = 0;
        for (int s = 0; s < shards.size(); ++s)
            for (const DustGrain &g : cloud->grains().at(s)) {
                const GrainPose pose = grainPose(g, cloud->progress(), shards[s].ratio);
                flying += pose.p > 0 && pose.p < 1;
            }
        std::vector<double> wall, cpu;
        for (int run = 0; run < 40; ++run) {
            target.fill(Qt::transparent);
            QElapsedTimer t;
            t.start();
            const double c0 = threadCpuMs();
            cloud->render(&target);
            cpu.push_back(threadCpuMs() - c0);
            wall.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        worstCpu = std::max(worstCpu, pct(cpu, 1));
        worstWall = std::max(worstWall, pct(wall, 1));
        std::printf("  t %.1f: %5d grains flying  wall p50 %5.2f ms max %5.2f  cpu min %5.2f p50 %5.2f ms max %5.2f\n",
                    cloud->progress(), flying, pct(wall, 0.5), pct(wall, 1), pct(cpu, 0), pct(cpu, 0.5), pct(cpu, 1));
    }
    std::printf("  one whole drawing, worst: wall %.2f ms, cpu %.2f ms\n", worstWall, worstCpu);
    std::printf("  load average after: %s\n", qPrintable(loadAverage()));
    Clock::install(nullptr);
    return 0;
}
