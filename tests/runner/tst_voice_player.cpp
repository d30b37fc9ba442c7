// Voice playback as the application drives it: one voice at a time, files written for
// bytes and removed again, pause, resume and rate, and the polled state with "failed".

#include "test_main.h"
#include "runner_fixture.h"

#include "channels.h"
#include "media/private_temp.h"
#include "media/voice_player.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using embed::Value;

namespace {

struct FakeState {
    QStringList started;
    bool paused = false;
    double rate = 1.0;
    bool failed = false;
    bool ended = false;
    double position = 1.5;
    double duration = NAN;
};

class FakePlayingVoice : public mv::PlayingVoice {
public:
    explicit FakePlayingVoice(FakeState &s) : m_s(s) {}
    void Pause() override { m_s.paused = true; }
    void Resume() override { m_s.paused = false; }
    void SetRate(double rate) override { m_s.rate = rate; }
    bool Failed() const override { return m_s.failed; }
    bool Paused() const override { return m_s.paused; }
    bool Ended() const override { return m_s.ended; }
    double Position() const override { return m_s.position; }
    double Duration() const override { return m_s.duration; }

private:
    FakeState &m_s;
};

Value call(const char *method, Value args = {})
{
    const auto out = runner_test::dispatchOnce(mv::HandleMedia, QString::fromLatin1(method), args);
    return out.reply.isSuccess() ? out.reply.value : Value(out.reply.code);
}

} // namespace

class TestVoicePlayer : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        mv::SetPrivateTempBaseForTests(m_dir->path());
        m_state = FakeState();
        mv::SetPlayingVoiceForTests([this](const QString &source) -> std::unique_ptr<mv::PlayingVoice> {
            m_state.started << source;
            if (source.contains(QLatin1String("unplayable")))
                return nullptr;
            return std::make_unique<FakePlayingVoice>(m_state);
        });
    }
    void cleanup()
    {
        mv::StopVoice();
        mv::SetPlayingVoiceForTests(nullptr);
        mv::SetPrivateTempBaseForTests({});
        m_dir.reset();
    }

    void extensions_data();
    void extensions();
    void bytesFilesLiveUntilTheNextStop();
    void stateFollowsThePlayer();
    void controlsWithoutAPlayerDoNothing();

private:
    QStringList files() { return QDir(mv::PrivateTempFolder()).entryList(QDir::Files); }
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeState m_state;
};

void TestVoicePlayer::extensions_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("extension");
    QTest::newRow("MPEG in capitals") << "AUDIO/MPEG" << ".mp3";
    QTest::newRow("mp3") << "audio/mp3" << ".mp3";
    QTest::newRow("wav") << "audio/x-wav" << ".wav";
    QTest::newRow("aac") << "audio/aac" << ".aac";
    QTest::newRow("webm") << "audio/webm" << ".webm";
    QTest::newRow("mp4") << "audio/mp4" << ".m4a";
    QTest::newRow("opus") << "audio/opus" << ".m4a";
    QTest::newRow("none") << "" << ".m4a";
}

void TestVoicePlayer::extensions()
{
    QFETCH(QString, mime);
    QTEST(mv::VoiceExtension(mime), "extension");
}

void TestVoicePlayer::bytesFilesLiveUntilTheNextStop()
{
    call("voicePlayBytes", Value::Map{{QStringLiteral("bytes"), QByteArray("one")}, {QStringLiteral("mime"), QStringLiteral("audio/mpeg")}});
    const QStringList first = files();
    QCOMPARE(first.size(), 1);
    QVERIFY(first.first().startsWith(QLatin1String("mv-play-")) && first.first().endsWith(QLatin1String(".mp3")));
    QCOMPARE(m_state.started.size(), 1);
    QVERIFY(m_state.started.first().startsWith(mv::PrivateTempFolder()));

    call("voicePlayBytes", Value::Map{{QStringLiteral("bytes"), QByteArray("two")}});
    const QStringList second = files();
    QCOMPARE(second.size(), 1); // the first file went when the second started
    QVERIFY(second != first);
    call("voiceStop");
    QVERIFY(files().isEmpty());

    // An empty address only stops, and removes the last file.
    call("voicePlayBytes", Value::Map{{QStringLiteral("bytes"), QByteArray("three")}});
    call("voicePlay", Value::Map{{QStringLiteral("url"), QString()}});
    QVERIFY(files().isEmpty());
    QCOMPARE(m_state.started.size(), 3);
}

void TestVoicePlayer::stateFollowsThePlayer()
{
    call("voicePlay", Value::Map{{QStringLiteral("url"), QStringLiteral("https://example.com/v.m4a")}});
    Value state = call("voiceState");
    QCOMPARE(state.find(QStringLiteral("playing"))->toBool(), true);
    QCOMPARE(state.find(QStringLiteral("position"))->toDouble(), 1.5);
    QCOMPARE(state.find(QStringLiteral("duration"))->toDouble(), 0.0); // not known yet

    call("voicePause");
    QCOMPARE(call("voiceState").find(QStringLiteral("playing"))->toBool(), false);
    call("voiceResume");
    call("voiceRate", Value::Map{{QStringLiteral("rate"), 1.5}});
    call("voiceRate", Value::Map{{QStringLiteral("rate"), 0.0}});
    call("voiceRate", Value::Map{{QStringLiteral("rate"), -2.0}});
    QCOMPARE(m_state.rate, 1.5);
    m_state.duration = 4.0;
    m_state.ended = true;
    state = call("voiceState");
    QCOMPARE(state.find(QStringLiteral("playing"))->toBool(), false);
    QCOMPARE(state.find(QStringLiteral("duration"))->toDouble(), 4.0);
    QCOMPARE(state.find(QStringLiteral("error"))->toString(), QString());

    m_state.failed = true;
    QCOMPARE(call("voiceState").find(QStringLiteral("error"))->toString(), QStringLiteral("failed"));

    // A source that cannot even start answers success; the state then reads "failed".
    call("voicePlay", Value::Map{{QStringLiteral("url"), QStringLiteral("/unplayable.m4a")}});
    state = call("voiceState");
    QCOMPARE(state.find(QStringLiteral("error"))->toString(), QStringLiteral("failed"));
    QCOMPARE(state.find(QStringLiteral("playing"))->toBool(), false);
}

void TestVoicePlayer::controlsWithoutAPlayerDoNothing()
{
    for (const char *m : {"voicePause", "voiceResume", "voiceStop"})
        QVERIFY(call(m).isNull());
    call("voiceRate", Value::Map{{QStringLiteral("rate"), 2.0}});
    QVERIFY(m_state.started.isEmpty());
    // Bytes that cannot be stored: error "voice", the current voice goes on.
    call("voicePlay", Value::Map{{QStringLiteral("url"), QStringLiteral("https://example.com/v.m4a")}});
    mv::SetPrivateTempBaseForTests(QStringLiteral("/proc/zindle-no-such-place"));
    QCOMPARE(call("voicePlayBytes", Value::Map{{QStringLiteral("bytes"), QByteArray("x")}}).toString(), QStringLiteral("voice"));
    QCOMPARE(call("voiceState").find(QStringLiteral("playing"))->toBool(), true);
}

ZINDLE_TEST(TestVoicePlayer)
#include "tst_voice_player.moc"
