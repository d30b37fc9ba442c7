// Voice recording without a microphone: the converter's rules, the recorded file's
// rate and length rounding, stopping before any sound, a second start, a refused
// device, and a capture that never started in time being cleaned up at exit.

#include "test_main.h"
#include "runner_fixture.h"

#include "channels.h"
#include "media/private_temp.h"
#include "media/voice_recorder.h"
#include "platform/system_services.h"

#include "app/core/clock.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

using embed::Value;

namespace {

QByteArray floats(std::initializer_list<float> values)
{
    QByteArray bytes;
    for (float v : values)
        bytes.append(reinterpret_cast<const char *>(&v), 4);
    return bytes;
}

QByteArray int16s(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values) {
        const auto s = int16_t(v);
        bytes.append(reinterpret_cast<const char *>(&s), 2);
    }
    return bytes;
}

// A device that delivers a few blocks of a tone, then silence-less waiting.
class ToneInput : public mv::VoiceInput {
public:
    ToneInput(mv::VoiceFormat format, int blocks, std::shared_ptr<std::atomic<int>> reads)
        : m_format(format), m_blocks(blocks), m_reads(std::move(reads))
    {
    }
    QString Open(mv::VoiceFormat &format) override
    {
        format = m_format;
        return {};
    }
    bool Read(QByteArray &block) override
    {
        ++*m_reads;
        block.clear();
        if (m_blocks-- <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the device waits for sound
            return true;
        }
        const int frames = m_format.rate / 50;
        for (int f = 0; f < frames; ++f) {
            const double v = 0.3 * std::sin(2 * M_PI * 440.0 * f / m_format.rate);
            for (int c = 0; c < m_format.channels; ++c) {
                if (m_format.isFloat) {
                    const float x = float(v);
                    block.append(reinterpret_cast<const char *>(&x), 4);
                } else {
                    const auto x = int16_t(v * 32767);
                    block.append(reinterpret_cast<const char *>(&x), 2);
                }
            }
        }
        return true;
    }

private:
    mv::VoiceFormat m_format;
    int m_blocks;
    std::shared_ptr<std::atomic<int>> m_reads;
};

struct AudioProbe {
    int rate = 0;
    int channels = 0;
    QString codec;
};

AudioProbe probe(const QString &path)
{
    AudioProbe p;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return p;
    avformat_find_stream_info(format, nullptr);
    if (format->nb_streams > 0) {
        const AVCodecParameters *c = format->streams[0]->codecpar;
        p.rate = c->sample_rate;
        p.channels = c->ch_layout.nb_channels;
        p.codec = QString::fromLatin1(avcodec_get_name(c->codec_id));
    }
    avformat_close_input(&format);
    return p;
}

} // namespace

class TestVoice : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        mv::SetPrivateTempBaseForTests(m_dir->path());
        mv::Clock::install(&m_clock);
        mv::platform::SetDevicePresenceForTests([](const QString &) { return true; });
    }
    void cleanup()
    {
        mv::ShutdownRecordings();
        mv::SetVoiceInputForTests(nullptr);
        mv::SetVoiceStartWaitForTests(0);
        mv::platform::SetDevicePresenceForTests(nullptr);
        mv::Clock::install(nullptr);
        mv::SetPrivateTempBaseForTests({});
        m_dir.reset();
    }

    void converter_data();
    void converter();
    void interpolationCarriesOverBlocks();
    void recording_data();
    void recording();
    void refusedDevices_data();
    void refusedDevices();
    void stopBeforeAnySoundGivesNoClip();
    void secondStartThrowsTheFirstAway();
    void captureThatNeverStartedIsCleanedUpAtExit();

private:
    QStringList filesInFolder() { return QDir(mv::PrivateTempFolder()).entryList(QDir::Files); }
    // The device of the next recording; counts its reads (a read after the last block
    // means every block was written).
    std::shared_ptr<std::atomic<int>> feed(mv::VoiceFormat format, int blocks)
    {
        auto reads = std::make_shared<std::atomic<int>>(0);
        mv::SetVoiceInputForTests([format, blocks, reads] { return std::make_unique<ToneInput>(format, blocks, reads); });
        return reads;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    mv::VirtualClock m_clock;
};

void TestVoice::converter_data()
{
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<double>("step");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<int>>("output");
    QTest::newRow("full-scale floats") << true << 1 << 4 << 1.0 << floats({1.0f, -1.0f, 0.5f}) << QList<int>{32767, -32767, 16384};
    QTest::newRow("beyond full scale is clamped") << true << 1 << 4 << 1.0 << floats({1.5f, -1.5f}) << QList<int>{32767, -32768};
    QTest::newRow("stereo is averaged") << false << 2 << 2 << 1.0 << int16s({16384, -16384, 32767, 32767}) << QList<int>{0, 32766};
    QByteArray s24("\x00\x00\x40\x00\x00\xc0", 6); // +0.5, -0.5
    QTest::newRow("24-bit") << false << 1 << 3 << 1.0 << s24 << QList<int>{16384, -16384};
    QTest::newRow("96 kHz to 48 kHz takes every second") << true << 1 << 4 << 2.0 << floats({0.0f, 0.5f, 1.0f, 0.5f}) << QList<int>{0, 32767};
    QTest::newRow("a partial frame is ignored") << false << 2 << 2 << 1.0 << int16s({100, 100}).append('\x01') << QList<int>{100};
}

void TestVoice::converter()
{
    QFETCH(bool, isFloat);
    QFETCH(int, channels);
    QFETCH(int, bytes);
    QFETCH(double, step);
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, output);
    mv::MonoPcmConverter converter;
    converter.isFloat = isFloat;
    converter.channels = unsigned(channels);
    converter.bytesPerSample = unsigned(bytes);
    converter.step = step;
    std::vector<int16_t> out;
    converter.Convert(input.constData(), size_t(input.size()), out);
    QCOMPARE(QList<int>(out.begin(), out.end()), output);
}

void TestVoice::interpolationCarriesOverBlocks()
{
    // 16 kHz to 48 kHz: three outputs per input, the next block starting between the
    // last sample of the previous block and its own first one.
    mv::MonoPcmConverter converter;
    converter.isFloat = true;
    converter.bytesPerSample = 4;
    converter.step = 16000.0 / 48000.0;
    std::vector<int16_t> out;
    const QByteArray first = floats({0.0f, 0.6f});
    converter.Convert(first.constData(), size_t(first.size()), out);
    const QByteArray second = floats({0.0f});
    converter.Convert(second.constData(), size_t(second.size()), out);
    const QList<int> expected = {0, 6553, 13107, 19660, 13107, 6553, 0};
    QCOMPARE(int(out.size()), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(qAbs(out[size_t(i)] - expected[i]) <= 1, qPrintable(QStringLiteral("%1: %2").arg(i).arg(out[size_t(i)])));
}

void TestVoice::recording_data()
{
    QTest::addColumn<int>("deviceRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<int>("seconds");
    QTest::newRow("48 kHz stereo float, 2.5 s") << 48000 << 2 << true << 2500 << 48000 << 3;
    QTest::newRow("44.1 kHz stays, 1.4 s") << 44100 << 1 << false << 1400 << 44100 << 1;
    QTest::newRow("96 kHz becomes 48 kHz, 0.2 s") << 96000 << 1 << true << 200 << 48000 << 1;
    QTest::newRow("16 kHz becomes 48 kHz") << 16000 << 1 << false << 3000 << 48000 << 3;
}

void TestVoice::recording()
{
    QFETCH(int, deviceRate);
    QFETCH(int, channels);
    QFETCH(bool, isFloat);
    QFETCH(int, heldMs);
    const auto reads = feed({isFloat, channels, isFloat ? 32 : 16, deviceRate}, 20);
    const auto started = runner_test::dispatchOnce(mv::HandleMedia, QStringLiteral("recordStart"), Value());
    QVERIFY2(started.reply.isSuccess(), qPrintable(started.reply.message));
    m_clock.advance(heldMs);
    QTRY_VERIFY(*reads > 21); // every block reached the file
    const auto stopped = runner_test::dispatchOnce(mv::HandleMedia, QStringLiteral("recordStop"), Value());
    const QString path = stopped.reply.value.find(QStringLiteral("path"))->toString();
    QTEST(int(stopped.reply.value.find(QStringLiteral("seconds"))->toInt()), "seconds");
    QVERIFY(path.startsWith(mv::PrivateTempFolder()) && path.endsWith(QLatin1String(".m4a")));
    const AudioProbe p = probe(path);
    QCOMPARE(p.codec, QStringLiteral("aac"));
    QCOMPARE(p.channels, 1);
    QTEST(p.rate, "fileRate");
}

void TestVoice::refusedDevices_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<bool>("micAllowed");
    QTest::addColumn<QString>("code");
    QTest::newRow("8-bit samples") << 8 << false << true << "mic";
    QTest::newRow("16-bit floats") << 16 << true << true << "mic";
    QTest::newRow("no microphone allowed") << 16 << false << false << "mic_denied";
}

void TestVoice::refusedDevices()
{
    QFETCH(int, bits);
    QFETCH(bool, isFloat);
    QFETCH(bool, micAllowed);
    QFETCH(QString, code);
    mv::platform::SetDevicePresenceForTests([micAllowed](const QString &) { return micAllowed; });
    feed({isFloat, 1, bits, 48000}, 5);
    const auto out = runner_test::dispatchOnce(mv::HandleMedia, QStringLiteral("recordStart"), Value());
    QCOMPARE(out.reply.code, code);
    QVERIFY(filesInFolder().isEmpty());
}

void TestVoice::stopBeforeAnySoundGivesNoClip()
{
    feed({true, 1, 32, 48000}, 0);
    QVERIFY(mv::StartRecording().isEmpty());
    m_clock.advance(800);
    const mv::StoppedVoice voice = mv::StopRecording();
    QCOMPARE(voice.path, QString());
    QVERIFY(filesInFolder().isEmpty()); // no unfinished file left behind

    // Without a recording: an empty path and 1 second.
    const mv::StoppedVoice none = mv::StopRecording();
    QCOMPARE(none.path, QString());
    QCOMPARE(none.seconds, int64_t(1));
}

void TestVoice::secondStartThrowsTheFirstAway()
{
    feed({true, 1, 32, 48000}, 5);
    QVERIFY(mv::StartRecording().isEmpty());
    const QStringList first = filesInFolder();
    QCOMPARE(first.size(), 1);
    QVERIFY(mv::StartRecording().isEmpty());
    const QStringList second = filesInFolder();
    QCOMPARE(second.size(), 1);
    QVERIFY(second != first);
}

void TestVoice::captureThatNeverStartedIsCleanedUpAtExit()
{
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    class SlowInput : public mv::VoiceInput {
    public:
        SlowInput(std::mutex &m, std::condition_variable &c, bool &r) : m_m(m), m_c(c), m_r(r) {}
        QString Open(mv::VoiceFormat &format) override
        {
            std::unique_lock<std::mutex> hold(m_m);
            m_c.wait(hold, [this] { return m_r; });
            format = {true, 1, 32, 48000};
            return {};
        }
        bool Read(QByteArray &block) override
        {
            block = floats({0.1f, 0.2f});
            return true;
        }

    private:
        std::mutex &m_m;
        std::condition_variable &m_c;
        bool &m_r;
    };
    mv::SetVoiceInputForTests([&] { return std::make_unique<SlowInput>(lock, wake, release); });
    mv::SetVoiceStartWaitForTests(30);
    QCOMPARE(mv::StartRecording(), QStringLiteral("麦克风没有打开"));
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    wake.notify_all();
    // The late capture is stopped, joined and its file deleted at exit.
    mv::ShutdownRecordings();
    QVERIFY(filesInFolder().isEmpty());
}

ZINDLE_TEST(TestVoice)
#include "tst_voice.moc"
