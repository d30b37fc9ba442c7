// The video trim page as the app opens it (no seams: the Qt Multimedia player on a clip
// of its own, the re-encode asked of a scripted stand-in of the program): the end handle
// dragged with the mouse, a quality picked, then "Done" pressed with the mouse while
// frames keep coming; the page closes with the clip it asked for and the window behind
// it goes on painting.

#include "run_task.h"
#include "test_main.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "bridge/video_export.h"
#include "demo_videos.h"
#include "embed/local_messenger.h"
#include "media/video_trim_page.h"
#include "page_host.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;

class TestTrimRealPlayer : public QObject {
    Q_OBJECT
private slots:
    void doneAfterDraggingTheEndHandle();
};

void TestTrimRealPlayer::doneAfterDraggingTheEndHandle()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(devserver::makeDemoVideo(320, 180, 90));
    }
    embed::LocalMessengerPair pair;
    FakeNative native(pair.host());
    NativeBridge::bind(pair.app());
    const auto unbind = qScopeGuard([] { NativeBridge::unbind(); });
    const QString out = dir.filePath(QStringLiteral("trimmed.mp4"));
    int trims = 0;
    std::pair<qint64, qint64> asked;
    QString askedQuality;
    native.replyWith(QStringLiteral("zindle/media"), QStringLiteral("trim"), [&](const embed::Value &args) {
        ++trims;
        asked = {args.find(QStringLiteral("startMs"))->toInt(), args.find(QStringLiteral("endMs"))->toInt()};
        askedQuality = args.find(QStringLiteral("quality"))->toString();
        QFile file(out);
        if (file.open(QIODevice::WriteOnly))
            file.write("trimmed");
        embed::Value answer = embed::Value::Map{};
        answer.insert(QStringLiteral("path"), out);
        return embed::MethodReply::success(answer);
    });
    mediatest::PageHost host(QSize(640, 720));
    QPointer<VideoTrimPage> page = new VideoTrimPage(path, QStringLiteral("original"), 100000, 0);
    std::optional<std::any> result;
    bool done = false;
    host.nav->pushRoute(page, RouteOptions::page(QStringLiteral("/trim")))->onDone([&](const std::optional<std::any> &v) {
        result = v;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(page->player() && page->range().totalMs > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->player()->frame().isNull(), 20000);

    QWidget *strip = page->strip();
    const int y = strip->height() / 2;
    const QPoint from(int(page->endX()) - 4, y);
    const QPoint to(int(strip->width() * 0.6), y);
    QTest::mousePress(strip, Qt::LeftButton, {}, from);
    QTest::mouseMove(strip, (from + to) / 2);
    QTest::mouseMove(strip, to);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, to);
    QVERIFY(page->range().endMs < page->range().totalMs);
    const int64_t end = page->range().endMs;
    page->setQuality(QStringLiteral("medium"));

    QWidget *doneButton = page->controls().at(1);
    QTest::mouseClick(doneButton, Qt::LeftButton, {}, doneButton->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(trims, 1);
    QCOMPARE(asked.second, end);
    QCOMPARE(askedQuality, QStringLiteral("medium"));
    QVERIFY(result);
    const TrimmedClip *clip = std::any_cast<TrimmedClip>(&*result);
    QVERIFY(clip);
    QCOMPARE(clip->quality, QStringLiteral("medium"));
    QCOMPARE(clip->path, out);
    QCOMPARE(clip->bytes, QByteArray("trimmed"));
    // The page goes; the window keeps painting while the player's last frames and
    // values arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!page, 10000);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(); // frames and values still queued
        host.top.repaint();
        QVERIFY(!host.top.grab().isNull());
    }
}

ZINDLE_TEST(TestTrimRealPlayer)
#include "tst_trim_real_player.moc"
