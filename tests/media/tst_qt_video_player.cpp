// The Qt Multimedia player on real clips: a file of the app's own plays past 0 with
// pictures, a stream plays from the local service's storage, and what it cannot or
// must not open fails its opening.

#include "test_main.h"
#include "run_task.h"

#include "bridge/qt_video_player.h"
#include "bridge/video_export.h"
#include "demo_videos.h"
#include "dev_server.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

class TestQtVideoPlayer : public QObject {
    Q_OBJECT
private slots:
    void localFilePlaysPastZero();
    void streamPlaysFromStorage();
    void playlistNamingALocalFileIsRefused();
    void openingFails_data();
    void openingFails();

private:
    // A demo clip written into the folder.
    static QString clipIn(const QTemporaryDir &dir, const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(devserver::makeDemoVideo(320, 180, 30));
        return path;
    }
    static void playsPastZero(VideoPlayer &player)
    {
        zt::awaitToEnd(player.initialize());
        QVERIFY(player.value().initialized);
        player.setVolume(0);
        player.setLooping(true);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.value().positionMs > 0 && !player.frame().isNull(), 20000);
        QVERIFY(player.value().playing);
        QCOMPARE(player.value().size, QSize(320, 180));
        QCOMPARE(player.value().aspectRatio(), 320.0 / 180.0);
    }
};

void TestQtVideoPlayer::localFilePlaysPastZero()
{
    QTemporaryDir dir;
    VideoPlayerPtr player = controllerForPath(clipIn(dir, QStringLiteral("clip.mp4")));
    playsPastZero(*player);
}

namespace {
// The local service on a thread of its own.
class ServiceThread : public QThread {
public:
    QString address;
    QString playlistAddress;
    QByteArray playlist; // served beside the clip when set
    QSemaphore ready;

protected:
    void run() override
    {
        devserver::Options options;
        devserver::DevServer server(options);
        if (server.listen(0)) {
            const QString key = server.putObject(QStringLiteral("t/clip.mp4"), QStringLiteral("video/mp4"),
                                                 devserver::makeDemoVideo(320, 180, 30));
            if (!key.isEmpty())
                address = server.baseUrl() + QStringLiteral("/openim/") + key;
            if (!playlist.isEmpty())
                playlistAddress = server.baseUrl() + QStringLiteral("/openim/")
                                  + server.putObject(QStringLiteral("t/list.m3u8"), QStringLiteral("application/vnd.apple.mpegurl"), playlist);
        }
        ready.release();
        exec();
    }
};
} // namespace

void TestQtVideoPlayer::streamPlaysFromStorage()
{
    // The service answers on this (the UI) thread: an opening that held the thread
    // would never get its answer.
    devserver::Options options;
    devserver::DevServer server(options);
    QVERIFY(server.listen(0));
    const QString key = server.putObject(QStringLiteral("t/clip.mp4"), QStringLiteral("video/mp4"),
                                         devserver::makeDemoVideo(320, 180, 30));
    const std::optional<QUrl> url = streamableVideoUrl(server.baseUrl() + QStringLiteral("/openim/") + key);
    QVERIFY(url);
    QtVideoPlayer player(VideoSource::stream(*url));
    playsPastZero(player);
}

void TestQtVideoPlayer::playlistNamingALocalFileIsRefused()
{
    // A playlist from the network that points the decoder at a file of this machine.
    QTemporaryDir dir;
    const QString local = clipIn(dir, QStringLiteral("private.mp4"));
    ServiceThread service;
    service.playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://" + QFile::encodeName(local)
                       + "\n#EXT-X-ENDLIST\n";
    service.start();
    service.ready.acquire();
    const std::optional<QUrl> url = streamableVideoUrl(service.playlistAddress);
    QVERIFY(url);
    {
        QtVideoPlayer player(VideoSource::stream(*url));
        bool opened = true;
        try {
            zt::awaitToEnd(player.initialize());
            player.play();
        } catch (const VideoPlayerError &) {
            opened = false;
        }
        if (opened)
            QTRY_VERIFY_WITH_TIMEOUT(!player.value().playing || player.value().positionMs > 0, 5000);
        QVERIFY(player.frame().isNull()); // not one picture of the local file
    }
    service.quit();
    service.wait();
}

void TestQtVideoPlayer::openingFails_data()
{
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QString>("where");
    QTest::newRow("missing file") << true << "/nonexistent/zindle/clip.mp4";
    QTest::newRow("a local file named as a stream") << false << "file:///etc/hostname";
    QTest::newRow("a decoder protocol named as a stream") << false << "concat:/etc/hostname";
}

void TestQtVideoPlayer::openingFails()
{
    QFETCH(bool, isFile);
    QFETCH(QString, where);
    QtVideoPlayer player(isFile ? VideoSource::file(where) : VideoSource::stream(QUrl(where)));
    try {
        zt::awaitToEnd(player.initialize());
        QFAIL("opened");
    } catch (const VideoPlayerError &) {
    }
    QVERIFY(!player.value().initialized);
}

ZINDLE_TEST(TestQtVideoPlayer)
#include "tst_qt_video_player.moc"
