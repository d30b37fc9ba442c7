// The composer's microphone held down with the mouse or a key against a scripted
// program on the virtual clock: what reaches the home controller (the recording
// becoming active, then the clip, a text or nothing), the composer while recording
// (the banner with its counter and countdown, no attach, emoji or send), auto-repeat,
// holds that lose their way out, a recorder busy elsewhere, and the 600 s cap.

#include "test_main.h"

#include "bridge/fake_native.h"
#include "bridge/native_bridge.h"
#include "chat/conversation_view.h"
#include "core/clock.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/voice_recorder.h"

#include "embed/local_messenger.h"

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace mv;
using embed::MethodReply;
using embed::Value;

namespace {

const QString kMedia = QStringLiteral("zindle/media");

// Lets the replies of the scripted program arrive (they come on later turns).
void turns(int n = 20)
{
    for (int i = 0; i < n; ++i)
        QCoreApplication::processEvents();
}

// How the microphone is held: the mouse, a key, or a screen reader's two presses.
enum class By { Mouse, Space, Enter, Return, Reader };

int keyOf(By by)
{
    switch (by) {
    case By::Space:
        return Qt::Key_Space;
    case By::Enter:
        return Qt::Key_Enter;
    case By::Return:
        return Qt::Key_Return;
    default:
        return 0;
    }
}

} // namespace

Q_DECLARE_METATYPE(By)
Q_DECLARE_METATYPE(embed::MethodReply)

class TestMicHold : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<embed::LocalMessengerPair> m_pair;
    std::unique_ptr<FakeNative> m_native;
    std::unique_ptr<ConversationView> view;
    std::shared_ptr<MentionDraft> draft;
    Conversation chat;
    QStringList events; // "start", "end:voice:<s>", "end:text:<text>", "end:none"

    // A direct chat whose controller does what the home controller does with the
    // recording's start and end: the recording flag, and a clip becomes the draft.
    void show()
    {
        chat = Conversation();
        chat.title = QStringLiteral("Bob");
        chat.threadKey = QStringLiteral("u:bob");
        chat.myUserID = QStringLiteral("me");
        chat.composer = draft;
        chat.chatHooks = std::make_shared<ChatHooks>();
        chat.onToggleEmoji = [] {};
        chat.onAttach = [](std::function<QRectF()>) {};
        chat.onRecordStart = [this] {
            events << QStringLiteral("start");
            chat.recording = true;
            view->setInputs(chat);
        };
        chat.onRecordEnd = [this](CRef<PickedFile> file, std::optional<QString> text) {
            if (file)
                events << QStringLiteral("end:voice:%1").arg(file->seconds);
            else if (text)
                events << QStringLiteral("end:text:") + *text;
            else
                events << QStringLiteral("end:none");
            chat.recording = false;
            chat.hasVoiceDraft = bool(file);
            chat.voiceDraftSeconds = file ? int(file->seconds) : 0;
            view->setInputs(chat);
        };
        view = std::make_unique<ConversationView>();
        view->resize(640, 520);
        view->setInputs(chat);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        QCoreApplication::processEvents();
    }

    QString recordingFile(int bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("rec-%1.m4a").arg(++m_files));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(bytes, 'a'));
        return path;
    }

    void programRecords(int bytes, int64_t seconds)
    {
        m_native->reply(kMedia, QStringLiteral("recordStart"), MethodReply::success({}));
        Value answer = Value::Map{};
        answer.insert(QStringLiteral("path"), recordingFile(bytes));
        answer.insert(QStringLiteral("seconds"), Value(seconds));
        m_native->reply(kMedia, QStringLiteral("recordStop"), MethodReply::success(answer));
    }

    int starts() const { return m_native->count(kMedia, QStringLiteral("recordStart")); }
    int stops() const { return m_native->count(kMedia, QStringLiteral("recordStop")); }

    void press(By by)
    {
        MicHoldButton *mic = view->micButton();
        switch (by) {
        case By::Mouse:
            QTest::mousePress(mic, Qt::LeftButton, {}, mic->rect().center());
            break;
        case By::Reader:
            mic->tap();
            break;
        default:
            mic->setFocus(Qt::TabFocusReason);
            QTest::keyPress(mic, Qt::Key(keyOf(by)));
        }
    }
    void release(By by)
    {
        MicHoldButton *mic = view->micButton();
        switch (by) {
        case By::Mouse:
            QTest::mouseRelease(mic, Qt::LeftButton, {}, mic->rect().center());
            break;
        case By::Reader:
            mic->tap();
            break;
        default:
            QTest::keyRelease(mic, Qt::Key(keyOf(by)));
        }
    }
    // Pressed and the program's start answered.
    void pressed(By by)
    {
        press(by);
        QVERIFY(QTest::qWaitFor([&] { return starts() == 1; }));
        turns();
    }
    bool ended() const { return !events.isEmpty() && events.last().startsWith(QLatin1String("end:")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        mvApplyLang(MvLang::zh);
    }
    void init()
    {
        m_clock = std::make_unique<VirtualClock>(1'700'000'000'000);
        Clock::install(m_clock.get());
        m_pair = std::make_unique<embed::LocalMessengerPair>();
        m_native = std::make_unique<FakeNative>(m_pair->host());
        NativeBridge::bind(m_pair->app());
        VoiceRecorder::shared().resetForTests();
        draft = std::make_shared<MentionDraft>();
        events.clear();
    }
    void cleanup()
    {
        view.reset();
        mvApplyLang(MvLang::zh);
        VoiceRecorder::shared().resetForTests();
        NativeBridge::unbind();
        m_native.reset();
        m_pair.reset();
        Clock::install(nullptr);
        m_clock.reset();
    }

    void holdAndLetGo_data()
    {
        QTest::addColumn<By>("by");
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QStringList>("expected");
        const QStringList kept{QStringLiteral("start"), QStringLiteral("end:voice:2")};
        QTest::newRow("mouse") << By::Mouse << 2000 << 4000 << kept;
        QTest::newRow("Space") << By::Space << 2000 << 4000 << kept;
        QTest::newRow("Enter") << By::Enter << 2000 << 4000 << kept;
        QTest::newRow("Return") << By::Return << 2000 << 4000 << kept;
        QTest::newRow("screen reader") << By::Reader << 2000 << 4000 << kept;
        QTest::newRow("mouse tap under 300 ms") << By::Mouse << 200 << 4000 << QStringList{"end:none"};
        QTest::newRow("Space tap under 300 ms") << By::Space << 299 << 4000 << QStringList{"end:none"};
        QTest::newRow("nothing usable recorded") << By::Mouse << 2000 << 599
                                                 << QStringList{"start", "end:text:没有录到声音"};
    }
    void holdAndLetGo()
    {
        QFETCH(By, by);
        QFETCH(int, heldMs);
        QFETCH(int, bytes);
        QFETCH(QStringList, expected);
        show();
        draft->setText(QStringLiteral("  ")); // blank: the microphone is still offered
        QCoreApplication::processEvents();
        QVERIFY(view->micButton()->isVisible());
        programRecords(bytes, 2);
        pressed(by);
        QVERIFY(view->micButton()->holding());
        m_clock->advance(heldMs);
        turns();
        const bool active = expected.first() == QLatin1String("start");
        QCOMPARE(events, active ? QStringList{QStringLiteral("start")} : QStringList());
        // While recording the banner takes the text field's place, counting from when
        // the recording became active; attach, emoji and send are gone.
        QCOMPARE(view->recordingBanner()->isVisible(), active);
        QCOMPARE(view->composer()->isVisible(), !active);
        if (active)
            QCOMPARE(view->recordingBanner()->label(), QStringLiteral("正在录音 0:01"));
        QVERIFY(!view->sendShown());
        QCOMPARE(stops(), 0);
        release(by);
        QVERIFY(QTest::qWaitFor([&] { return ended(); }));
        QCOMPARE(events, expected);
        QCOMPARE(stops(), 1);
        QVERIFY(!view->micButton()->holding());
        QVERIFY(!VoiceRecorder::shared().recording());
        QVERIFY(!view->recordingBanner()->isVisible());
        // A kept clip is the chat's draft: its bar replaces the composer row.
        QCOMPARE(view->findChild<VoiceDraftBar *>()->isVisible(), expected.last().startsWith(QLatin1String("end:voice")));
    }

    // A start the program refuses ends the press at once; the release adds nothing.
    void refusedStarts_data()
    {
        QTest::addColumn<MethodReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("microphone refused") << MethodReply::error(QStringLiteral("mic_denied"), QString())
                                            << "mic_denied";
        QTest::newRow("still asking") << MethodReply::error(QStringLiteral("mic_asking"), QString()) << "";
    }
    void refusedStarts()
    {
        QFETCH(MethodReply, reply);
        QFETCH(QString, text);
        show();
        m_native->reply(kMedia, QStringLiteral("recordStart"), reply);
        press(By::Mouse);
        QVERIFY(QTest::qWaitFor([&] { return ended(); }));
        QCOMPARE(events, QStringList{QStringLiteral("end:text:") + text});
        m_clock->advance(2000);
        release(By::Mouse);
        turns();
        QCOMPARE(events.size(), 1);
        QCOMPARE(stops(), 0);
        QVERIFY(!view->recordingBanner()->isVisible());
    }

    // A key held down repeats; only its real release ends the recording.
    void autoRepeatKeepsHolding()
    {
        show();
        programRecords(4000, 3);
        pressed(By::Space);
        MicHoldButton *mic = view->micButton();
        for (int i = 0; i < 5; ++i) {
            m_clock->advance(500);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QApplication::sendEvent(mic, &up);
            QApplication::sendEvent(mic, &down);
        }
        // Another key released meanwhile is not the one held.
        QTest::keyRelease(mic, Qt::Key_Return);
        turns();
        QCOMPARE(stops(), 0);
        QVERIFY(mic->holding());
        QTest::keyRelease(mic, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return ended(); }));
        QCOMPARE(events, (QStringList{"start", "end:voice:3"}));
    }

    // A hold whose release would never arrive ends at once: the key's focus leaving,
    // the microphone hidden, the view going away.
    void holdsThatLoseTheirWayOut_data()
    {
        QTest::addColumn<By>("by");
        QTest::addColumn<QString>("how");
        QTest::newRow("focus leaves a key hold") << By::Space << "focus";
        QTest::newRow("composer hidden during a mouse hold") << By::Mouse << "hide";
        QTest::newRow("view closed during a key hold") << By::Enter << "close";
    }
    void holdsThatLoseTheirWayOut()
    {
        QFETCH(By, by);
        QFETCH(QString, how);
        show();
        programRecords(4000, 2);
        pressed(by);
        m_clock->advance(2000);
        turns();
        QCOMPARE(events, QStringList{QStringLiteral("start")});
        if (how == QLatin1String("focus")) {
            view->micButton()->clearFocus();
        } else if (how == QLatin1String("hide")) {
            view->composerArea()->hide();
        } else {
            view.reset();
        }
        QVERIFY(QTest::qWaitFor([&] { return stops() == 1; }));
        turns();
        QVERIFY(!VoiceRecorder::shared().recording());
        if (view) {
            QCOMPARE(events, (QStringList{"start", "end:voice:2"}));
            QVERIFY(!view->micButton()->holding());
            // The release that comes later changes nothing.
            release(by);
            turns();
            QCOMPARE(stops(), 1);
        }
    }

    // Another control records: this microphone starts nothing and never ends theirs.
    void recorderBusyElsewhere()
    {
        show();
        programRecords(4000, 2);
        QStringList theirs;
        VoiceRecorder::Done done = [&theirs](std::optional<PickedFile> clip, std::optional<QString>) {
            theirs << (clip ? QStringLiteral("voice") : QStringLiteral("none"));
        };
        startDetached(VoiceRecorder::shared().press(std::move(done), [](bool) {}));
        QVERIFY(QTest::qWaitFor([&] { return starts() == 1; }));
        turns();
        press(By::Mouse);
        m_clock->advance(1000);
        release(By::Mouse);
        turns();
        QCOMPARE(starts(), 1);
        QCOMPARE(stops(), 0);
        QVERIFY(VoiceRecorder::shared().recording());
        QVERIFY(events.isEmpty());
        startDetached(VoiceRecorder::shared().release());
        QVERIFY(QTest::qWaitFor([&] { return !theirs.isEmpty(); }));
        QCOMPARE(theirs, QStringList{QStringLiteral("voice")});
        QVERIFY(events.isEmpty());
    }

    // Let go before the program has even started: the clip is dropped and nothing
    // reaches the controller but the end.
    void letGoWhileStarting()
    {
        show();
        programRecords(4000, 2);
        m_native->hold(kMedia, QStringLiteral("recordStart"));
        press(By::Mouse);
        QVERIFY(QTest::qWaitFor([&] { return starts() == 1; }));
        release(By::Mouse);
        turns();
        QCOMPARE(m_native->answerHeld(kMedia, QStringLiteral("recordStart"), MethodReply::success({})), 1);
        QVERIFY(QTest::qWaitFor([&] { return ended(); }));
        QCOMPARE(events, QStringList{QStringLiteral("end:none")});
        QCOMPARE(stops(), 1);
    }

    // Held for 9 minutes the banner counts down; at 600 s the recording ends by itself
    // and becomes the draft; the release afterwards adds nothing.
    void bannerCountsDownToTheCap_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("early"); // label and hint at 75 s
        QTest::addColumn<QStringList>("late");  // at 540 s
        QTest::newRow("zh") << int(MvLang::zh) << QStringList{"正在录音 1:15", "松手结束"}
                            << QStringList{"正在录音 9:00", "还剩 60 秒"};
        QTest::newRow("en") << int(MvLang::en) << QStringList{"Recording 1:15", "Release to stop"}
                            << QStringList{"Recording 9:00", "60s left"};
    }
    void bannerCountsDownToTheCap()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, early);
        QFETCH(QStringList, late);
        mvApplyLang(MvLang(lang));
        show();
        programRecords(9000, 600);
        pressed(By::Mouse);
        m_clock->advance(300);
        turns();
        RecordingBanner *banner = view->recordingBanner();
        QVERIFY(banner->isVisible());
        m_clock->advance(75'000);
        QCOMPARE((QStringList{banner->label(), banner->hint()}), early);
        m_clock->advance(465'000);
        QCOMPARE((QStringList{banner->label(), banner->hint()}), late);
        m_clock->advance(59'699);
        turns();
        QCOMPARE(stops(), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return ended(); }));
        QCOMPARE(events, (QStringList{"start", "end:voice:600"}));
        QVERIFY(!banner->isVisible());
        release(By::Mouse);
        turns();
        QCOMPARE(stops(), 1);
        QCOMPARE(events.size(), 2);
    }

    // The rings run only while recording.
    void wavesRunOnlyWhileRecording()
    {
        show();
        auto *waves = view->findChild<MicWaves *>();
        QVERIFY(waves && !waves->isVisible() && !waves->running());
        programRecords(4000, 2);
        pressed(By::Mouse);
        m_clock->advance(400);
        turns();
        QVERIFY(waves->isVisible() && waves->running());
        release(By::Mouse);
        QVERIFY(QTest::qWaitFor([&] { return ended(); }));
        QVERIFY(!waves->isVisible() && !waves->running());
    }
};

ZINDLE_TEST(TestMicHold)
#include "tst_mic_hold.moc"
