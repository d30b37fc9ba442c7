// Re-encoding a range of a video: the range, preset and size rules, and real trims of
// a tiny clip with and without sound, through the channel.

#include "test_main.h"
#include "media_maker.h"
#include "runner_fixture.h"

#include "channels.h"
#include "media/private_temp.h"
#include "media/video_source.h"
#include "media/video_trim.h"

#include <QTemporaryDir>
#include <QTest>

using embed::Value;
using runner_test::ClipRecipe;

namespace {

struct Probe {
    int64_t duration = 0; // 100 ns
    bool sound = false;
    int rate = 0;
    int channels = 0;
    QSize size;
};

Probe probe(const QString &path)
{
    Probe p;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return p;
    avformat_find_stream_info(format, nullptr);
    p.duration = format->duration * 10;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *c = format->streams[i]->codecpar;
        if (c->codec_type == AVMEDIA_TYPE_AUDIO) {
            p.sound = true;
            p.rate = c->sample_rate;
            p.channels = c->ch_layout.nb_channels;
        } else if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
            p.size = QSize(c->width, c->height);
        }
    }
    avformat_close_input(&format);
    return p;
}

} // namespace

class TestVideoTrim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        mv::SetPrivateTempBaseForTests(m_dir.path());
    }
    void cleanupTestCase() { mv::SetPrivateTempBaseForTests({}); }
    void cleanup() { mv::SetUiWindow(nullptr); }

    void ranges_data();
    void ranges();
    void sizes_data();
    void sizes();
    void presetsAndRates();
    void trimTenSecondsToThree_data();
    void trimTenSecondsToThree();
    void startPastTheEndFails();

private:
    Value trimThroughChannel(const Value &args, embed::MethodReply &reply)
    {
        runner_test::Drainer drainer;
        mv::SetUiWindow(&drainer);
        int replies = 0;
        {
            embed::MethodResult result([&](const QByteArray &bytes) {
                ++replies;
                reply = embed::decodeReply(bytes);
            });
            mv::HandleMedia({QStringLiteral("trim"), args}, result);
        }
        [&] { QTRY_COMPARE_WITH_TIMEOUT(replies, 1, 30000); }();
        mv::SetUiWindow(nullptr);
        return reply.value;
    }
    QTemporaryDir m_dir;
};

void TestVideoTrim::ranges_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("duration"); // ms
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::newRow("end 0: to the end") << 2000LL << 0LL << 10000LL << 2000LL << 10000LL;
    QTest::newRow("negative start") << -500LL << 3000LL << 10000LL << 0LL << 3000LL;
    QTest::newRow("end within 200 ms: to the end") << 1000LL << 1150LL << 10000LL << 1000LL << 10000LL;
    QTest::newRow("end past the end") << 0LL << 20000LL << 10000LL << 0LL << 10000LL;
    QTest::newRow("shorter than 400 ms is widened") << 9800LL << 0LL << 10000LL << 9800LL << 10200LL;
    QTest::newRow("unknown length: 400 ms") << 0LL << 5000LL << 0LL << 0LL << 400LL;
    QTest::newRow("a normal range") << 1000LL << 4000LL << 10000LL << 1000LL << 4000LL;
}

void TestVideoTrim::ranges()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, duration);
    const mv::TrimRange range = mv::ClampTrimRange(start, end, duration * 10000);
    QTEST(qint64(range.start), "from");
    QTEST(qint64(range.end), "to");
}

void TestVideoTrim::sizes_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QSize>("out");
    QTest::newRow("1080p medium") << QSize(1920, 1080) << 0 << "medium" << QSize(720, 406);
    QTest::newRow("1080p original") << QSize(1920, 1080) << 0 << "original" << QSize(1920, 1080);
    QTest::newRow("720p low") << QSize(1280, 720) << 0 << "low" << QSize(480, 270);
    QTest::newRow("portrait stored turned, high") << QSize(1920, 1080) << 90 << "high" << QSize(608, 1080);
    QTest::newRow("small is not enlarged") << QSize(100, 50) << 0 << "low" << QSize(100, 50);
    QTest::newRow("3x3 becomes even") << QSize(3, 3) << 0 << "original" << QSize(4, 4);
    QTest::newRow("capitals read as high") << QSize(1920, 1080) << 0 << "Low" << QSize(1080, 608);
}

void TestVideoTrim::sizes()
{
    QFETCH(QSize, stored);
    QFETCH(int, rotation);
    QFETCH(QString, quality);
    QTEST(mv::TrimOutputSize(stored.width(), stored.height(), rotation, mv::TrimPresetOf(quality).edge), "out");
}

void TestVideoTrim::presetsAndRates()
{
    QCOMPARE(mv::TrimPresetOf(QStringLiteral("low")).bitRate, int64_t(600000));
    QCOMPARE(mv::TrimPresetOf(QStringLiteral("medium")).bitRate, int64_t(1400000));
    QCOMPARE(mv::TrimPresetOf(QStringLiteral("original")).bitRate, int64_t(8000000));
    QCOMPARE(mv::TrimPresetOf(QStringLiteral("anything")).bitRate, int64_t(3500000));
    QCOMPARE(mv::TrimAudioRate(22050), 48000);
    QCOMPARE(mv::TrimAudioRate(44100), 44100);
    QCOMPARE(mv::TrimAudioRate(48000), 48000);
    QCOMPARE(mv::TrimAudioRate(0), 48000);
}

void TestVideoTrim::trimTenSecondsToThree_data()
{
    QTest::addColumn<bool>("mute");
    QTest::addColumn<bool>("sound");
    QTest::newRow("with sound: 48 kHz mono") << false << true;
    QTest::newRow("muted: no sound track") << true << false;
}

void TestVideoTrim::trimTenSecondsToThree()
{
    QFETCH(bool, mute);
    QFETCH(bool, sound);
    ClipRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.seconds = 10;
    recipe.sound = true;
    recipe.sampleRate = 22050;
    recipe.channels = 2;
    const QString source = m_dir.filePath(QStringLiteral("ten-sound.mp4"));
    if (!QFile::exists(source))
        QVERIFY(runner_test::makeClip(source, recipe));

    embed::MethodReply reply;
    Value args = Value::Map{};
    args.insert(QStringLiteral("path"), source);
    args.insert(QStringLiteral("startMs"), int64_t(5000));
    args.insert(QStringLiteral("endMs"), int64_t(8000));
    args.insert(QStringLiteral("mute"), mute);
    args.insert(QStringLiteral("quality"), QStringLiteral("low"));
    const Value answer = trimThroughChannel(args, reply);
    QVERIFY2(reply.isSuccess(), qPrintable(reply.code + reply.message));
    QCOMPARE(answer.find(QStringLiteral("seconds"))->toInt(), 3);
    QCOMPARE(answer.find(QStringLiteral("mime"))->toString(), QStringLiteral("video/mp4"));
    QCOMPARE(answer.find(QStringLiteral("name"))->toString(), QStringLiteral("clip.mp4"));
    const QString out = answer.find(QStringLiteral("path"))->toString();
    QVERIFY(out.startsWith(mv::PrivateTempFolder()));

    const Probe p = probe(out);
    QCOMPARE(p.size, QSize(96, 64));
    QVERIFY2(qAbs(p.duration - 30000000) < 2500000, qPrintable(QString::number(p.duration)));
    QCOMPARE(p.sound, sound);
    if (sound) {
        QCOMPARE(p.rate, 48000);
        QCOMPARE(p.channels, 1);
    }
    // The clip starts at the asked time.
    const QImage first = mv::VideoFrame(out, 0, 720);
    QVERIFY(qAbs(qGray(first.pixel(48, 32)) - runner_test::levelAt(5.0, 10)) <= 14);
}

void TestVideoTrim::startPastTheEndFails()
{
    ClipRecipe recipe;
    recipe.seconds = 1;
    const QString source = m_dir.filePath(QStringLiteral("one.mp4"));
    QVERIFY(runner_test::makeClip(source, recipe));
    const QStringList before = QDir(mv::PrivateTempFolder()).entryList(QDir::Files);
    embed::MethodReply reply;
    Value args = Value::Map{};
    args.insert(QStringLiteral("path"), source);
    args.insert(QStringLiteral("startMs"), int64_t(5000));
    trimThroughChannel(args, reply);
    QCOMPARE(reply.code, QStringLiteral("export"));
    QCOMPARE(reply.message, QStringLiteral("这段视频处理失败"));
    QCOMPARE(QDir(mv::PrivateTempFolder()).entryList(QDir::Files), before); // nothing left behind
}

ZINDLE_TEST(TestVideoTrim)
#include "tst_video_trim.moc"
