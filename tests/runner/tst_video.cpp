// Looking into videos: the length, thumbnails at their times, frames at the asked
// sizes and turned upright, on tiny clips the test makes itself.

#include "test_main.h"
#include "media_maker.h"
#include "runner_fixture.h"

#include "channels.h"
#include "dev_server.h"
#include "media/private_temp.h"
#include "media/video_source.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using embed::Value;
using runner_test::ClipRecipe;

namespace {

// Takes the middle pixel for the whole picture, which is enough for telling how bright a clip is
// at a given moment. The picture must not be empty.
int greyOf(const QImage &picture)
{
    return qGray(picture.pixel(picture.width() / 2, picture.height() / 2));
}

} // namespace

class TestVideo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // The window set by the channel tests is a local of the test function, so the pointer must
        // not be carried into the next test.
        mv::SetUiWindow(nullptr);
        mv::SetPrivateTempBaseForTests({});
    }
    void sourceReadsTheStream();
    void seconds_data();
    void seconds();
    void thumbnailsAtTheirTimes_data();
    void thumbnailsAtTheirTimes();
    void frameSizes_data();
    void frameSizes();
    void frameFromBytesThroughTheChannel();
    void frameOfAVideoKnownByItsAddress();
    void nothingToRead();

private:
    // Makes a clip once and reuses it by file name. The recipe is not compared, so a different
    // recipe needs a different name, or the test silently gets the older clip.
    QString clip(const QString &name, const ClipRecipe &recipe)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            runner_test::makeClip(path, recipe);
        return path;
    }
    QTemporaryDir m_dir;
};

void TestVideo::sourceReadsTheStream()
{
    ClipRecipe recipe;
    recipe.width = 80;
    recipe.height = 60;
    recipe.fps = 25;
    // The turn is stored beside the picture, not applied to it, so the source must report 80x60
    // together with a rotation of 90.
    recipe.rotation = 90;
    recipe.sound = true;
    mv::VideoSource source;
    QVERIFY(source.Open(clip(QStringLiteral("turned.mp4"), recipe)));
    QCOMPARE(source.width, 80);
    QCOMPARE(source.height, 60);
    QCOMPARE(source.rotation, 90);
    // The rate is a fraction, and both 25/1 and 25000/1000 would pass.
    QCOMPARE(source.frameRateNumerator / source.frameRateDenominator, 25);
    // A stream index may be 0, so only a negative one means that there is no sound.
    QVERIFY(source.audioStream >= 0);
    // Allows a tenth either way, because the length of an encoded clip need not match the recipe
    // exactly.
    QVERIFY(qAbs(source.duration - 10000000) < 1000000);
    const QImage first = source.ReadFrameAt(0, 30);
    // A turned frame would be 60x80; this level leaves turning to its callers.
    QCOMPARE(first.size(), QSize(80, 60)); // as stored
    QVERIFY(greyOf(first) < 30);
}

// Lengths are rounded to the nearest whole second, so a very short clip may report 0, the same
// number an unreadable file gives.
void TestVideo::seconds_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("seconds");
    QTest::newRow("1.5 s rounds up") << 1.5 << 2;
    QTest::newRow("0.4 s rounds down") << 0.4 << 0;
    QTest::newRow("3 s") << 3.0 << 3;
}

void TestVideo::seconds()
{
    QFETCH(double, length);
    ClipRecipe recipe;
    recipe.seconds = length;
    // The length is part of the name, as in "len-1.5.mp4", so that each row gets its own clip.
    QTEST(mv::VideoSeconds(clip(QStringLiteral("len-%1.mp4").arg(length), recipe)), "seconds");
}

void TestVideo::thumbnailsAtTheirTimes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("times");
    QList<double> fourteen;
    // The first 13 times are spread evenly from the start: 0, 0.77, 1.54 and so on up to 12 * 10 /
    // 13 = 9.23.
    for (int i = 0; i < 13; ++i)
        fourteen << i * 10.0 / 13;
    // The even step would put the 14th at 10 s, the very end, where there is no frame left to
    // read; it is taken at 10 - 0.25 instead.
    fourteen << 9.75;
    QTest::newRow("14 over 10 s, the last 0.25 s before the end") << 14 << fourteen;
    QTest::newRow("one: the start") << 1 << QList<double>{0};
    // A count below one is raised to one, so a readable video still gives a picture.
    QTest::newRow("zero: one at the start") << 0 << QList<double>{0};
    QTest::newRow("negative: one at the start") << -3 << QList<double>{0};
}

void TestVideo::thumbnailsAtTheirTimes()
{
    QFETCH(int, count);
    QFETCH(QList<double>, times);
    ClipRecipe recipe;
    recipe.width = 192;
    recipe.height = 108;
    recipe.seconds = 10;
    // Every row uses the same name and recipe, so the ten-second clip is encoded only once.
    const QList<QImage> thumbs = mv::VideoThumbs(clip(QStringLiteral("ten.mp4"), recipe), count, 96);
    QCOMPARE(thumbs.size(), times.size());
    for (int i = 0; i < thumbs.size(); ++i) {
        // The width shrinks from 192 to 96, and the height follows from 108 to 54.
        QCOMPARE(thumbs[i].size(), QSize(96, 54));
        // The clip's grey depends on the time, so the brightness shows which moment a thumbnail
        // was taken from. The margin of 14 leaves room for lossy encoding.
        const int expected = runner_test::levelAt(times[i], recipe.seconds);
        QVERIFY2(qAbs(greyOf(thumbs[i]) - expected) <= 14,
                 qPrintable(QStringLiteral("thumb %1: grey %2, expected %3").arg(i).arg(greyOf(thumbs[i])).arg(expected)));
    }
}

void TestVideo::frameSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("thumb");
    // The longer side is brought down to the limit: 1080 * 720 / 1920 = 405 for the frame and 1080
    // * 96 / 1920 = 54 for the thumbnail.
    QTest::newRow("1920x1080") << 1920 << 1080 << 0 << QSize(720, 405) << QSize(96, 54);
    // The same numbers with the sides swapped, because the result is upright and the limit then
    // falls on the height.
    QTest::newRow("stored turned by 90") << 1920 << 1080 << 90 << QSize(405, 720) << QSize(54, 96);
    // Its longer side, 640, is already below 720, so the frame keeps its size; the thumbnail still
    // shrinks, to 360 * 96 / 640 = 54.
    QTest::newRow("640x360 is not enlarged") << 640 << 360 << 0 << QSize(640, 360) << QSize(96, 54);
}

void TestVideo::frameSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rotation);
    ClipRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.rotation = rotation;
    recipe.seconds = 0.3;
    // Size and rotation are all in the name because clip() tells clips apart by name alone.
    const QString path = clip(QStringLiteral("size-%1x%2-%3.mp4").arg(width).arg(height).arg(rotation), recipe);
    QTEST(mv::VideoFrame(path, 0.1, 720).size(), "frame");
    const QList<QImage> thumbs = mv::VideoThumbs(path, 1, 96);
    QCOMPARE(thumbs.size(), 1);
    QTEST(thumbs.first().size(), "thumb");
}

void TestVideo::frameFromBytesThroughTheChannel()
{
    // Puts the temporary copies below the test's own folder, where the last check can look for one
    // left behind.
    mv::SetPrivateTempBaseForTests(m_dir.path());
    runner_test::Drainer drainer;
    mv::SetUiWindow(&drainer);
    ClipRecipe recipe;
    recipe.seconds = 0.05; // shorter than the frame time: the first frame
    QFile file(clip(QStringLiteral("blink.mp4"), recipe));
    QVERIFY(file.open(QIODevice::ReadOnly));
    int replies = 0;
    embed::MethodReply reply;
    {
        // The result object lives only in this block, while the answer may come later. The
        // callback writes to replies and reply, so both are declared outside it.
        embed::MethodResult result([&](const QByteArray &bytes) {
            ++replies;
            reply = embed::decodeReply(bytes);
        });
        // The address points to no file, so a frame in the answer shows that the bytes were used.
        mv::HandleMedia({QStringLiteral("videoFrame"), Value::Map{{QStringLiteral("url"), QStringLiteral("/nowhere.mp4")},
                                                                   {QStringLiteral("bytes"), file.readAll()}}},
                        result);
    }
    // Runs the event loop until the answer arrives, since it need not be there when HandleMedia
    // returns.
    QTRY_COMPARE(replies, 1);
    QVERIFY(reply.isSuccess() && reply.value.isMap());
    // The recipe sets no size, so 64x48 is the maker's default; the JPEG below must decode to the
    // same size as the two numbers.
    QCOMPARE(reply.value.find(QStringLiteral("width"))->toInt(), 64);
    QCOMPARE(reply.value.find(QStringLiteral("height"))->toInt(), 48);
    QCOMPARE(QImage::fromData(reply.value.find(QStringLiteral("bytes"))->toBytes(), "JPEG").size(), QSize(64, 48));
    // The temporary copy is gone before the answer.
    QCOMPARE(QDir(mv::PrivateTempFolder()).entryList({QStringLiteral("mv-frame-*")}, QDir::Files), QStringList());
}

// A video known only by its address (a post's video from the storage): the frame is read
// over http from the local service, and a missing object answers nothing.
void TestVideo::frameOfAVideoKnownByItsAddress()
{
    mv::SetPrivateTempBaseForTests(m_dir.path());
    runner_test::Drainer drainer;
    mv::SetUiWindow(&drainer);
    devserver::DevServer server;
    // Port 0 leaves the choice to the system, so no fixed port has to be free.
    QVERIFY(server.listen(0) != 0);
    ClipRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    QFile file(clip(QStringLiteral("stored.mp4"), recipe));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The address is built from the key the server returns, not from the name handed in.
    const QString key = server.putObject(QStringLiteral("u/stored.mp4"), QStringLiteral("video/mp4"), file.readAll());
    // The second round asks for a key that was never stored, with the same server still running.
    for (const bool stored : {true, false}) {
        const QString url = server.baseUrl() + QStringLiteral("/openim/") + (stored ? key : key + QStringLiteral("-gone"));
        int replies = 0;
        embed::MethodReply reply;
        {
            embed::MethodResult result([&](const QByteArray &bytes) {
                ++replies;
                reply = embed::decodeReply(bytes);
            });
            mv::HandleMedia({QStringLiteral("videoFrame"), Value::Map{{QStringLiteral("url"), url}}}, result);
        }
        // Waits longer than the macro's usual five seconds, as the video has to come over http
        // before a frame can be read.
        QTRY_COMPARE_WITH_TIMEOUT(replies, 1, 20000);
        QVERIFY(reply.isSuccess());
        if (!stored) {
            // A missing object is still a success, only without a map, so a caller has to look at
            // the value and not just at the status.
            QVERIFY(!reply.value.isMap());
            continue;
        }
        QVERIFY2(reply.value.isMap(), qPrintable(url));
        QCOMPARE(reply.value.find(QStringLiteral("width"))->toInt(), 96);
        QCOMPARE(reply.value.find(QStringLiteral("height"))->toInt(), 64);
        QCOMPARE(QImage::fromData(reply.value.find(QStringLiteral("bytes"))->toBytes(), "JPEG").size(), QSize(96, 64));
    }
}

// Unreadable input gives plain empty results: 0 seconds, no thumbnails or a null image. Callers
// have to check for these.
void TestVideo::nothingToRead()
{
    QCOMPARE(mv::VideoSeconds(m_dir.filePath(QStringLiteral("missing.mp4"))), 0);
    QFile junk(m_dir.filePath(QStringLiteral("junk.mp4")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a video at all");
    // Closing writes the text out, so the calls below find a file with content that is no video, a
    // different case from the missing one above.
    junk.close();
    QCOMPARE(mv::VideoSeconds(junk.fileName()), 0);
    QVERIFY(mv::VideoThumbs(junk.fileName(), 5, 96).isEmpty());
    QVERIFY(mv::VideoFrame(junk.fileName(), 0.1, 720).isNull());
}

ZINDLE_TEST(TestVideo)
#include "tst_video.moc"
