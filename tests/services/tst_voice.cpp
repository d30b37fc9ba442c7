// Voice messages on the virtual clock against a scripted program: the press-and-hold
// recorder (the 300 ms active mark, presses too short to keep, the 600 s cap and the
// release after it, refused starts, tiny files), and the player that polls the engine
// every 120 ms (start, pause, resume, the end, the engine's failure).

#include "test_main.h"
#include "run_task.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/voice_recorder.h"

#include "embed/local_messenger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using embed::MethodReply;
using embed::Value;

namespace {
// Drives the recorder and the player through the real bridge while a FakeNative plays the program
// at the other end of a LocalMessengerPair. A case scripts the replies on this channel, presses or
// toggles, then advances the VirtualClock, which is what makes marks, caps and polls fall due.
// Replies need turns of the event loop, so moving the clock is followed by turns() or a qWaitFor.
// Recorder results arrive through callbacks that write them as text into m_done and m_active. The
// recorder is one shared object and is reset before and after each run.
const QString kMedia = QStringLiteral("zindle/media");

Value mapOf(std::initializer_list<std::pair<const char *, Value>> entries)
{
    Value m = Value::Map{};
    for (const auto &[k, v] : entries)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

// Lets the replies of the scripted program arrive (they come on later turns).
void turns(int n = 20)
{
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents();
}
} // namespace

// QTest keeps table columns as QVariant, so both types must be known to the meta-type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(embed::MethodReply)
Q_DECLARE_METATYPE(embed::Value)

class TestVoice : public QObject {
    Q_OBJECT
private slots:
    // The clock goes in first, so whatever is created or reset afterwards already runs on it. The
    // bridge is bound before the shared recorder is reset.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_clock = std::make_unique<VirtualClock>(1'700'000'000'000);
        Clock::install(m_clock.get());
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
        VoiceRecorder::shared().resetForTests();
        m_done.clear();
        m_active.clear();
        mvApplyLang(MvLang::zh);
    }
    void cleanup()
    {
        mvApplyLang(MvLang::zh);
        // Done while bridge and clock still exist. After it the bridge is unbound before its
        // messenger pair goes, and the clock is taken out before it is freed.
        VoiceRecorder::shared().resetForTests();
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
        Clock::install(nullptr);
        m_clock.reset();
    }

    void pressesAndReleases_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("fileBytes");
        // A Value rather than an int, because the program may send the length as a number or as
        // text.
        QTest::addColumn<Value>("seconds");
        QTest::addColumn<QString>("outcome"); // "voice:<seconds>", "text:<text>" or "none"
        QTest::addColumn<QStringList>("active");
        // The press lasts beyond 300 ms, so the active callback reports true at the mark and false
        // at the end. The 200 ms row never reaches the mark and reports false alone.
        QTest::newRow("kept") << 2000 << 4000 << Value(int64_t(2)) << "voice:2" << QStringList{"true", "false"};
        // A length of 0 is raised to 1, so a kept voice never shows zero seconds here.
        QTest::newRow("seconds 0 is 1") << 900 << 4000 << Value(int64_t(0)) << "voice:1" << QStringList{"true", "false"};
        QTest::newRow("seconds as text") << 7000 << 4000 << Value(QStringLiteral("7")) << "voice:7" << QStringList{"true", "false"};
        QTest::newRow("too short, file dropped") << 200 << 4000 << Value(int64_t(1)) << "none" << QStringList{"false"};
        // Held long enough, but 599 bytes is too little to be a recording, so the user gets a text
        // instead of silence.
        QTest::newRow("tiny file") << 2000 << 599 << Value(int64_t(2)) << "text:没有录到声音" << QStringList{"true", "false"};
    }
    void pressesAndReleases()
    {
        QFETCH(int, heldMs);
        QFETCH(int, fileBytes);
        QFETCH(Value, seconds);
        QFETCH(QString, outcome);
        QFETCH(QStringList, active);
        // A real file, since the recorder reads its bytes from the path in the recordStop reply.
        const QString path = recordingFile(fileBytes);
        m_native->reply(kMedia, QStringLiteral("recordStart"), MethodReply::success({}));
        m_native->reply(kMedia, QStringLiteral("recordStop"), MethodReply::success(mapOf({{"path", path}, {"seconds", seconds}})));
        VoiceRecorder &rec = VoiceRecorder::shared();
        zt::awaitToEnd(rec.press(done(), activeSink()));
        QVERIFY(rec.recording());
        // The press has been answered by now, so this is time spent recording; it sets off the 300
        // ms mark when heldMs reaches it.
        m_clock->advance(heldMs);
        zt::awaitToEnd(rec.release());
        QCOMPARE(m_done, QStringList{outcome});
        QCOMPARE(m_active, active);
        QVERIFY(!rec.recording());
        // Also holds for the press that is too short: the engine was started and has to be stopped
        // even though the result is dropped.
        QCOMPARE(m_native->count(kMedia, QStringLiteral("recordStop")), 1);
        // Only the outcome "none" deletes the file. A tiny file is refused with a text but stays
        // on disk.
        QCOMPARE(QFile::exists(path), outcome != QLatin1String("none"));
    }

    // Held past 600 s: the recording ends by itself; the later release adds nothing.
    void capEndsAHeldRecording()
    {
        m_native->reply(kMedia, QStringLiteral("recordStart"), MethodReply::success({}));
        m_native->reply(kMedia, QStringLiteral("recordStop"),
                        MethodReply::success(mapOf({{"path", recordingFile(9000)}, {"seconds", Value(int64_t(600))}})));
        VoiceRecorder &rec = VoiceRecorder::shared();
        zt::awaitToEnd(rec.press(done(), activeSink()));
        // One millisecond before the cap. The turns that follow give a stop sent too early the
        // chance to show itself.
        m_clock->advance(599'999);
        turns();
        QCOMPARE(m_done, QStringList());
        m_clock->advance(1);
        // The stop is a round trip to the program, so the result comes some turns after the clock
        // reaches 600 000 ms.
        QVERIFY(QTest::qWaitFor([&] { return !m_done.isEmpty(); }));
        QCOMPARE(m_done, QStringList{QStringLiteral("voice:600")});
        // Stays set while the finger is still down, so the later release knows that the recording
        // was already delivered. That release clears it without a second recordStop.
        QVERIFY(rec.capped());
        m_clock->advance(5000);
        zt::awaitToEnd(rec.release());
        turns();
        QCOMPARE(m_done.size(), 1);
        QCOMPARE(m_native->count(kMedia, QStringLiteral("recordStop")), 1);
        QVERIFY(!rec.capped());
        QCOMPARE(m_active, (QStringList{"true", "false"}));
    }

    void refusedStarts_data()
    {
        QTest::addColumn<MethodReply>("reply");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // The empty text still arrives as a text, not as "none": the press is over, but there is
        // nothing to tell the user.
        QTest::newRow("still asking") << MethodReply::error(QStringLiteral("mic_asking"), QString()) << "" << "";
        // This code is handed on as it is in both languages, while the case without an engine
        // gives a translated sentence.
        QTest::newRow("denied") << MethodReply::error(QStringLiteral("mic_denied"), QString()) << "mic_denied" << "mic_denied";
        QTest::newRow("no engine") << MethodReply::notImplemented() << "麦克风没有打开" << "The microphone isn't on";
    }
    void refusedStarts()
    {
        QFETCH(MethodReply, reply);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        m_native->reply(kMedia, QStringLiteral("recordStart"), reply);
        VoiceRecorder &rec = VoiceRecorder::shared();
        zt::awaitToEnd(rec.press(done(), activeSink()));
        QCOMPARE(m_done, QStringList{QStringLiteral("text:") + zh});
        QVERIFY(!rec.recording());
        // Longer than both the 300 ms mark and the 600 s cap, so either timer would have fired by
        // now.
        m_clock->advance(700'000); // no timers were started
        turns();
        QCOMPARE(m_active, QStringList());
        QCOMPARE(m_done.size(), 1);
        // The second press shows that a refusal leaves the recorder ready for use, and that the
        // text follows the language of the moment.
        mvApplyLang(MvLang::en);
        m_done.clear();
        zt::awaitToEnd(rec.press(done(), activeSink()));
        QCOMPARE(m_done, QStringList{QStringLiteral("text:") + en});
    }

    // Let go while the program is still starting: the recording is stopped and dropped.
    void releaseWhileStarting()
    {
        // Keeps recordStart unanswered until answerHeld, which opens the gap that the release has
        // to fall into.
        m_native->hold(kMedia, QStringLiteral("recordStart"));
        m_native->reply(kMedia, QStringLiteral("recordStop"),
                        MethodReply::success(mapOf({{"path", recordingFile(4000)}, {"seconds", Value(int64_t(3))}})));
        VoiceRecorder &rec = VoiceRecorder::shared();
        // Launched, not awaited: press() cannot finish before its start is answered, and waiting
        // here would block the case.
        auto pressed = zt::launch(rec.press(done(), activeSink()));
        QVERIFY(QTest::qWaitFor([&] { return m_native->count(kMedia, QStringLiteral("recordStart")) == 1; }));
        // 3 s would be long enough to keep, so the drop comes from letting go before the start was
        // answered, not from a short press.
        m_clock->advance(3000);
        zt::awaitToEnd(rec.release());
        m_native->answerHeld(kMedia, QStringLiteral("recordStart"), MethodReply::success({}));
        QVERIFY(QTest::qWaitFor([&] { return pressed->done; }));
        QCOMPARE(m_done, QStringList{QStringLiteral("none")});
        QCOMPARE(m_native->count(kMedia, QStringLiteral("recordStop")), 1);
        // Beyond the cap, to show that the dropped recording left no timer that would report a
        // second time.
        m_clock->advance(700'000);
        turns();
        QCOMPARE(m_done.size(), 1);
    }

    // Toggling one voice: start, pause, resume; the poll asks every 120 ms only while
    // playing.
    void toggleStartsPausesResumes()
    {
        EngineVoicePlayback player;
        m_native->reply(kMedia, QStringLiteral("voicePlay"), MethodReply::success({}));
        m_native->reply(kMedia, QStringLiteral("voicePause"), MethodReply::success({}));
        m_native->reply(kMedia, QStringLiteral("voiceResume"), MethodReply::success({}));
        m_native->reply(kMedia, QStringLiteral("voiceStop"), MethodReply::success({}));
        engineAt(true, 2.5, 10);
        const QString url = QStringLiteral("https://cdn.example/v.m4a");
        // A toggle that starts playing goes on running for as long as the polling does, so it is
        // launched. The one that pauses ends by itself and can be awaited.
        auto started = zt::launch(player.toggle(url, url));
        QVERIFY(QTest::qWaitFor([&] { return player.polling(); }));
        QCOMPARE(player.currentKey(), url);
        QVERIFY(player.isPlaying());
        QCOMPARE(m_native->callsOf(kMedia, QStringLiteral("voicePlay")).last().arguments.find(QStringLiteral("url"))->toString(), url);
        m_clock->advance(120);
        QVERIFY(QTest::qWaitFor([&] { return player.progress() > 0; }));
        // Position over duration: 2.5 / 10.
        QCOMPARE(player.progress(), 0.25);
        const int asked = m_native->count(kMedia, QStringLiteral("voiceState"));
        QCOMPARE(asked, 1);

        zt::awaitToEnd(player.toggle(url, url)); // pause
        QVERIFY(!player.isPlaying());
        // Pausing clears isPlaying at once, but the polling loop is asleep until its next tick. It
        // then ends without asking the engine, which is why the count stays at asked.
        m_clock->advance(120);
        QVERIFY(QTest::qWaitFor([&] { return started->done; }));
        QVERIFY(!player.polling());
        m_clock->advance(1200);
        turns();
        QCOMPARE(m_native->count(kMedia, QStringLiteral("voiceState")), asked); // nothing asked while paused

        auto resumed = zt::launch(player.toggle(url, url)); // resume
        QVERIFY(QTest::qWaitFor([&] { return player.isPlaying() && player.polling(); }));
        QCOMPARE(m_native->count(kMedia, QStringLiteral("voiceResume")), 1);
        // Still the single call from the start: the same key resumes where it paused instead of
        // loading the voice again.
        QCOMPARE(m_native->count(kMedia, QStringLiteral("voicePlay")), 1);
        // Not playing and almost at the duration counts as the end, so progress returns to 0 but
        // the key stays current.
        engineAt(false, 9.9, 10); // reached the end
        m_clock->advance(120);
        QVERIFY(QTest::qWaitFor([&] { return resumed->done; }));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.progress(), 0.0);
        QCOMPARE(player.currentKey(), url);
    }

    void engineReports_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("told");
        // Stopped at 5 of 10, far from the end, so it reads as a pause and progress keeps 0.5. The
        // next row, at 9.9, reads as the end and goes back to 0.
        QTest::newRow("paused by the program") << false << 5.0 << "" << 0.5 << "";
        QTest::newRow("ended") << false << 9.9 << "" << 0.0 << "";
        // The error wins over playing = true: the player stops, progress is reset and the code
        // goes to onError.
        QTest::newRow("failed") << true << 3.0 << "failed" << 0.0 << "failed";
    }
    void engineReports()
    {
        QFETCH(bool, playing);
        QFETCH(double, position);
        QFETCH(QString, error);
        QFETCH(double, progress);
        QFETCH(QString, told);
        EngineVoicePlayback player;
        QString errorSeen;
        player.onError = [&](const QString &e) { errorSeen = e; };
        // Answers the calls this case does not script; engineAt then sets the reply for
        // voiceState.
        m_native->setDefaultReply(MethodReply::success({}));
        engineAt(playing, position, 10, error);
        auto run = zt::launch(player.toggleDraft(QByteArray("m4a-bytes"), QString()));
        QVERIFY(QTest::qWaitFor([&] { return player.polling(); }));
        // A draft has no address to serve as its key, so it plays under a fixed one. The empty
        // second argument leads to the type audio/mp4 checked below.
        QCOMPARE(player.currentKey(), QStringLiteral("voice-draft"));
        const auto play = m_native->callsOf(kMedia, QStringLiteral("voicePlayBytes")).last().arguments;
        QCOMPARE(play.find(QStringLiteral("mime"))->toString(), QStringLiteral("audio/mp4"));
        m_clock->advance(120);
        QVERIFY(QTest::qWaitFor([&] { return run->done; }));
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.progress(), progress);
        QCOMPARE(errorSeen, told);
    }

    void errorTexts()
    {
        QCOMPARE(EngineVoicePlayback::errorText(QStringLiteral("blocked")), QStringLiteral("浏览器没有让声音播放，请再点一下"));
        QCOMPARE(EngineVoicePlayback::errorText(QStringLiteral("failed")), QStringLiteral("这段语音放不了"));
        mvApplyLang(MvLang::en);
        // Looks for the absence of the Chinese word, which leaves the English wording free to
        // change.
        QVERIFY(!EngineVoicePlayback::errorText(QStringLiteral("failed")).contains(QStringLiteral("语音")));
    }

    void clearForgetsAndStops()
    {
        EngineVoicePlayback player;
        m_native->setDefaultReply(MethodReply::success({}));
        engineAt(true, 1, 10);
        auto run = zt::launch(player.toggle(QStringLiteral("k"), QStringLiteral("https://cdn.example/k.m4a")));
        QVERIFY(QTest::qWaitFor([&] { return player.polling(); }));
        int changes = 0;
        // Connected once playing has begun, so the changes made by starting are not counted and
        // the 1 belongs to clear().
        connect(&player, &VoicePlayback::changed, this, [&] { ++changes; });
        // Taken as a base because starting may already have sent a voiceStop of its own.
        const int stops = m_native->count(kMedia, QStringLiteral("voiceStop"));
        player.clear();
        QVERIFY(!player.hasCurrent());
        QVERIFY(!player.isPlaying());
        QCOMPARE(changes, 1);
        // clear() empties the state at once, but the loop launched above wakes only on its next
        // tick and ends then.
        m_clock->advance(120);
        QVERIFY(QTest::qWaitFor([&] { return run->done; }));
        QVERIFY(QTest::qWaitFor([&] { return m_native->count(kMedia, QStringLiteral("voiceStop")) == stops + 1; }));
    }

private:
    // The counter gives each recording its own name within the one directory that all runs share.
    // Only the size matters, as nothing here decodes the sound.
    QString recordingFile(int bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("rec-%1.m4a").arg(++m_files));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'a'));
        return path;
    }
    // Flattens the three possible results into one string: a voice, a text, or neither when the
    // recording was dropped. A check that fails inside leaves only the lambda, so the entry is
    // then missing from m_done as well.
    VoiceRecorder::Done done()
    {
        return [this](std::optional<PickedFile> voice, std::optional<QString> text) {
            if (voice) {
                QCOMPARE(voice->name, QStringLiteral("voice.m4a"));
                QCOMPARE(voice->type, QStringLiteral("audio/mp4"));
                QVERIFY(!voice->bytes.isEmpty());
                m_done << QStringLiteral("voice:%1").arg(voice->seconds);
            } else if (text) {
                m_done << QStringLiteral("text:") + *text;
            } else {
                m_done << QStringLiteral("none");
            }
        };
    }
    VoiceRecorder::Active activeSink()
    {
        return [this](bool on) { m_active << (on ? QStringLiteral("true") : QStringLiteral("false")); };
    }
    // Sets what later polls will read. Calling it again replaces the earlier state, which is how a
    // case moves the engine on to its end.
    void engineAt(bool playing, double position, double duration, const QString &error = {})
    {
        m_native->reply(kMedia, QStringLiteral("voiceState"),
                        MethodReply::success(mapOf({{"playing", Value(playing)}, {"position", Value(position)},
                                                    {"duration", Value(duration)}, {"error", Value(error)}})));
    }

    QTemporaryDir m_dir;
    int m_files = 0;
    // Declared before the bridge objects, so it is destroyed after them.
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
    QStringList m_done;
    QStringList m_active;
};

ZINDLE_TEST(TestVoice)
#include "tst_voice.moc"
