// The demo videos of the alice–bob chat: real MP4 clips in the storage, one message
// with the clip's size and one without, served in byte ranges, and not added again
// when the service starts on its data folder a second time.

#include "test_main.h"

#include "demo_videos.h"
#include "devserver_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace dstest;

class TestDevserverDemoVideos : public QObject {
    Q_OBJECT
private slots:
    void clipIsAnMp4();
    void chatHoldsTwoVideosServedInRanges();

private:
    static QList<json::object> videosOf(Harness &h, const QString &aliceID, const QString &bobID, const QString &token)
    {
        const QString conv = QStringLiteral("si_") + (aliceID < bobID ? aliceID + QLatin1Char('_') + bobID
                                                                      : bobID + QLatin1Char('_') + aliceID);
        const json::object range{{"conversationID", jstr(conv)}, {"begin", 1}, {"end", 1000}, {"num", 1000}};
        const Reply r = h.call(QStringLiteral("/api/msg/pull_msg_by_seq"),
                               {{"userID", jstr(aliceID)}, {"seqRanges", json::array{range}}, {"order", 0}}, token);
        QList<json::object> out;
        const json::object data = r.data();
        const json::value *msgs = data.if_contains("msgs");
        const json::value *entry = msgs && msgs->is_object() ? msgs->get_object().if_contains(conv.toStdString()) : nullptr;
        if (!entry)
            return out;
        for (const json::value &m : entry->as_object().at("Msgs").as_array()) {
            if (num(m.as_object().at("contentType")) != 104)
                continue;
            const QByteArray raw = QByteArray::fromBase64(text(m.as_object(), "content").toLatin1());
            const auto v = devserver::parseJson(raw);
            if (v && v->is_object())
                out.append(v->get_object());
        }
        return out;
    }
};

void TestDevserverDemoVideos::clipIsAnMp4()
{
    const QByteArray clip = devserver::makeDemoVideo(320, 180, 15);
    QVERIFY(clip.size() > 100);
    QCOMPARE(clip.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(clip.size() < 200 * 1024);
    QVERIFY(devserver::makeDemoVideo(8, 8, 15).isEmpty());
}

void TestDevserverDemoVideos::chatHoldsTwoVideosServedInRanges()
{
    QTemporaryDir dir;
    for (int start = 0; start < 2; ++start) {
        devserver::Options o;
        o.dataDir = dir.path();
        o.demo = true;
        Harness h(o);
        QVERIFY(h.port);
        const QString aliceID = h.server.userIdOf(QStringLiteral("alice@zindle.example"));
        const QString bobID = h.server.userIdOf(QStringLiteral("bob@zindle.example"));
        const QString token = h.server.issueToken(aliceID);
        const QList<json::object> videos = videosOf(h, aliceID, bobID, token);
        QCOMPARE(videos.size(), 2); // once, also after a restart
        QCOMPARE(num(videos[0].at("snapshotWidth")), 320);
        QCOMPARE(num(videos[0].at("snapshotHeight")), 180);
        QCOMPARE(num(videos[1].at("snapshotWidth")), 0); // its shape comes from the first frame
        for (const json::object &video : videos) {
            const QUrl url(text(video, "videoUrl"));
            QVERIFY(url.scheme() == QLatin1String("http"));
            const Reply whole = h.get(url.path());
            QCOMPARE(whole.status, 200);
            QCOMPARE(whole.body.size(), num(video.at("videoSize")));
            QCOMPARE(whole.body.mid(4, 4), QByteArray("ftyp"));
            const Reply part = h.send("GET", url.path(), {}, {{"Range", "bytes=4-7"}});
            QCOMPARE(part.status, 206);
            QCOMPARE(part.body, QByteArray("ftyp"));
        }
    }
}

ZINDLE_TEST(TestDevserverDemoVideos)
#include "tst_devserver_demo_videos.moc"
