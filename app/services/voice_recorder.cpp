#include "services/voice_recorder.h"

#include "bridge/bridge.h"
#include "bridge/native_call.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/endpoints.h"
#include "core/lang.h"

#include <QFile>
#include <QFileInfo>

namespace mv {

// --- Recording ---------------------------------------------------------------------------

VoiceRecorder &VoiceRecorder::shared()
{
    static VoiceRecorder *recorder = new VoiceRecorder; // lives to the end of the process
    return *recorder;
}

QCoro::Task<std::optional<PickedFile>> stopRecording()
{
    try {
        const std::optional<RecordedVoice> voice = co_await bridgeRecordStop();
        if (!voice || voice->path.isEmpty())
            co_return std::nullopt;
        QFile file(voice->path);
        if (!QFileInfo(voice->path).isFile() || file.size() < VoiceRecorder::kSmallestFile
            || !file.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        PickedFile recording;
        recording.name = QStringLiteral("voice.m4a");
        recording.type = QStringLiteral("audio/mp4");
        recording.bytes = file.readAll();
        recording.seconds = std::max<int64_t>(1, voice->seconds);
        recording.path = voice->path;
        co_return recording;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> VoiceRecorder::press(Done done, Active active)
{
    if (m_starting || m_startedAtUs)
        co_return; // one recording at a time
    m_capped = false;
    m_startedAtUs = nowUs();
    m_done = std::move(done);
    m_active = std::move(active);
    m_starting = true;
    m_releasedWhileStarting = false;
    std::optional<QString> refused;
    CoGuard alive(this);
    try {
        refused = co_await bridgeRecordStart();
    } catch (const std::exception &) {
        refused = L(QStringLiteral("麦克风没有打开"));
    }
    if (!alive)
        co_return;
    m_starting = false;
    if (refused) {
        m_startedAtUs.reset();
        if (const Done report = std::exchange(m_done, nullptr))
            report(std::nullopt, *refused);
        m_active = nullptr;
        co_return;
    }
    if (m_releasedWhileStarting) {
        // Let go before the program had started: what it records now is dropped.
        co_await finish();
        co_return;
    }
    m_activeTimer.setCallback([this] {
        if (m_active)
            m_active(true);
    });
    m_activeTimer.start(kActiveAfterMs);
    m_capTimer.setCallback([this] {
        m_capped = true;
        startDetached(finish());
    });
    m_capTimer.start(kCapMs);
}

QCoro::Task<void> VoiceRecorder::release()
{
    if (m_capped) {
        m_capped = false; // the cap already finished this recording
        co_return;
    }
    if (m_starting) {
        m_releasedWhileStarting = true;
        co_return;
    }
    if (!m_startedAtUs)
        co_return;
    co_await finish();
}

QCoro::Task<void> VoiceRecorder::finish()
{
    m_activeTimer.stop();
    m_capTimer.stop();
    const int64_t heldUs = m_startedAtUs ? nowUs() - *m_startedAtUs : 0;
    const bool tooShort = heldUs < kShortestUs || m_releasedWhileStarting;
    m_startedAtUs.reset();
    m_releasedWhileStarting = false;
    const Done done = std::exchange(m_done, nullptr);
    if (const Active active = std::exchange(m_active, nullptr))
        active(false);
    std::optional<PickedFile> recording = co_await stopRecording();
    if (tooShort) {
        if (recording)
            QFile::remove(recording->path); // dropped, never sent
        if (done)
            done(std::nullopt, std::nullopt);
        co_return;
    }
    if (!done)
        co_return;
    if (recording)
        done(std::move(recording), std::nullopt);
    else
        done(std::nullopt, L(QStringLiteral("没有录到声音")));
}

void VoiceRecorder::resetForTests()
{
    m_activeTimer.stop();
    m_capTimer.stop();
    m_startedAtUs.reset();
    m_capped = false;
    m_starting = false;
    m_releasedWhileStarting = false;
    m_done = nullptr;
    m_active = nullptr;
}

// --- Playback ----------------------------------------------------------------------------

QString EngineVoicePlayback::errorText(const QString &error)
{
    if (error == QLatin1String("blocked"))
        return L(QStringLiteral("浏览器没有让声音播放，请再点一下"));
    return L(QStringLiteral("这段语音放不了"));
}

QCoro::Task<void> EngineVoicePlayback::toggle(QString key, QString url)
{
    // Built in its own statement: GCC 12 destroys the captures of a lambda made inside a
    // co_await expression twice.
    std::function<QCoro::Task<void>()> start = [url]() -> QCoro::Task<void> { co_await bridgeVoicePlay(Endpoints::media(url)); };
    co_await toggleWith(key, std::move(start));
}

QCoro::Task<void> EngineVoicePlayback::toggleDraft(QByteArray bytes, QString mime)
{
    if (mime.isEmpty())
        mime = QStringLiteral("audio/mp4");
    std::function<QCoro::Task<void>()> start = [bytes, mime]() -> QCoro::Task<void> { co_await bridgeVoicePlayBytes(bytes, mime); };
    co_await toggleWith(kDraftKey, std::move(start));
}

QCoro::Task<void> EngineVoicePlayback::toggleWith(QString key, std::function<QCoro::Task<void>()> start)
{
    CoGuard alive(this);
    if (m_current == key && m_playing) {
        co_await bridgeVoicePause();
        if (!alive)
            co_return;
        m_playing = false;
        notify();
        co_return;
    }
    if (m_current == key && !m_playing && m_progress > 0) {
        co_await bridgeVoiceResume();
        if (!alive)
            co_return;
        m_playing = true;
        notify();
        co_await poll();
        co_return;
    }
    co_await bridgeVoiceStop();
    if (!alive)
        co_return;
    m_current = key;
    m_progress = 0;
    m_playing = true;
    notify();
    co_await start();
    if (!alive)
        co_return;
    co_await poll();
}

void EngineVoicePlayback::toggleUrl(const QString &key, const QString &url)
{
    startDetached([](EngineVoicePlayback *self, QString key, QString url) -> QCoro::Task<void> {
        CoGuard alive(self);
        try {
            co_await self->toggle(key, url);
        } catch (const std::exception &) {
            if (alive && self->onError)
                self->onError(QStringLiteral("failed"));
        }
    }(this, key, url));
}

void EngineVoicePlayback::clear()
{
    m_current.reset();
    m_playing = false;
    m_progress = 0;
    startDetached([]() -> QCoro::Task<void> {
        try {
            co_await bridgeVoiceStop();
        } catch (const std::exception &) {
            // Nothing was playing in the program.
        }
    }());
    notify();
}

QCoro::Task<void> EngineVoicePlayback::poll()
{
    if (m_polling)
        co_return;
    CoGuard alive(this);
    m_polling = true;
    while (m_playing && m_current) {
        co_await sleepMs(kPollMs);
        if (!alive)
            co_return;
        if (!m_playing || !m_current)
            break;
        VoiceState state;
        try {
            state = co_await bridgeVoiceState();
        } catch (const std::exception &) {
            break; // quietly: the next toggle starts over
        }
        if (!alive)
            co_return;
        if (!state.error.isEmpty()) {
            m_playing = false;
            m_progress = 0;
            notify();
            if (onError)
                onError(state.error);
            break;
        }
        if (state.duration > 0)
            m_progress = std::clamp(state.position / state.duration, 0.0, 1.0);
        m_playing = state.playing;
        if (!m_playing && m_progress > 0.98)
            m_progress = 0; // reached its end
        notify();
    }
    m_polling = false;
}

} // namespace mv
