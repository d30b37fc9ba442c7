// One video, one length: the duration on a video's bubble (the whole seconds its
// message carries, taken from the video's length the way the program takes it) and the
// viewer's duration clock (from the player's milliseconds) read the same, also for
// lengths with a half second; and the demo clip the local service sends as a 3-second
// video reads 00:03 in the viewer with the real player.

#include "run_task.h"
#include "test_main.h"

#include "bridge/video_export.h"
#include "demo_videos.h"
#include "media/viewer_geometry.h"
#include "media/visual_media.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

class TestVideoLengths : public QObject {
    Q_OBJECT
private slots:
    void oneLengthReadsAlike_data();
    void oneLengthReadsAlike();
    void demoClipReadsAsItsMessageSays();
};

void TestVideoLengths::oneLengthReadsAlike_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.4 s") << qint64(400) << QStringLiteral("00:00");
    QTest::newRow("2.4 s") << qint64(2400) << QStringLiteral("00:02");
    QTest::newRow("2.5 s") << qint64(2500) << QStringLiteral("00:03");
    QTest::newRow("2.6 s") << qint64(2600) << QStringLiteral("00:03");
    QTest::newRow("45 frames at 15 a second") << qint64(2934) << QStringLiteral("00:03");
    QTest::newRow("59.5 s") << qint64(59'500) << QStringLiteral("01:00");
    QTest::newRow("just under a minute") << qint64(59'999) << QStringLiteral("01:00");
    QTest::newRow("3599.5 s, no hour field") << qint64(3'599'500) << QStringLiteral("60:00");
    QTest::newRow("a player's unknown duration") << qint64(0) << QStringLiteral("00:00");
}

void TestVideoLengths::oneLengthReadsAlike()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    // The bubble shows the seconds its message carries for a video of that length.
    QCOMPARE(clock(wholeSeconds(ms)), text);
    // The viewer shows the player's duration.
    QCOMPARE(viewerClock(ms), text);
}

void TestVideoLengths::demoClipReadsAsItsMessageSays()
{
    // The local service's demo videos: 45 frames at 15 a second, sent as 3 seconds.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(devserver::makeDemoVideo(320, 180, 45));
    }
    VideoPlayerPtr player = controllerForPath(path);
    zt::awaitToEnd(player->initialize());
    QVERIFY(player->value().initialized);
    QVERIFY(player->value().durationMs > 0);
    QCOMPARE(viewerClock(player->value().durationMs), clock(3));
}

ZINDLE_TEST(TestVideoLengths)
#include "tst_video_lengths.moc"
