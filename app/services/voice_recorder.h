#pragma once
// Voice messages: the press-and-hold recorder that the composer's microphone drives,
// and the player that plays one voice at a time through the program's voice engine
// and follows its progress by asking the engine every 120 ms.
//
// Recording (one at a time in the whole application):
//   VoiceRecorder &rec = VoiceRecorder::shared();
//   startDetached(rec.press(done, active));   // pointer down on the microphone
//   startDetached(rec.release());             // pointer up or cancelled
// `active(true)` comes once the recording has run 300 ms, `active(false)` when it
// ends; `done` gets (recording, none), (none, text) or (none, none) for a press too
// short to keep. A recording still held after 600 s ends by itself; the release after
// it does nothing more. Texts from a failed start: "" (the user is still being asked),
// "mic_denied" (show the microphone settings), anything else is shown as it is.

#include "bridge/picked_file.h"
#include "ui/kit/voice_bubble.h"

#include "core/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace mv {

class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kActiveAfterMs = 300;
    static constexpr int64_t kCapMs = 600'000;
    static constexpr int64_t kShortestUs = 300'000;
    static constexpr int64_t kSmallestFile = 600; // bytes

    using Done = std::function<void(std::optional<PickedFile> recording, std::optional<QString> text)>;
    using Active = std::function<void(bool active)>;

    static VoiceRecorder &shared();

    // Pointer down: starts recording in the program.
    QCoro::Task<void> press(Done done, Active active);
    // Pointer up or pointer cancel.
    QCoro::Task<void> release();

    bool recording() const { return m_startedAtUs.has_value(); }
    bool capped() const { return m_capped; }
    void resetForTests();

private:
    VoiceRecorder() = default;
    QCoro::Task<void> finish();

    std::optional<int64_t> m_startedAtUs;
    ClockTimer m_activeTimer;
    ClockTimer m_capTimer;
    bool m_capped = false;
    bool m_starting = false;
    bool m_releasedWhileStarting = false;
    Done m_done;
    Active m_active;
};

// "recordStop" as a recording: "voice.m4a", "audio/mp4", the file's bytes, at least
// 1 second, the program's path; nothing for no file or one under 600 bytes.
QCoro::Task<std::optional<PickedFile>> stopRecording();

// The conversation's voice player over the program's voice engine: one current voice
// (its media address, or "voice-draft" for the unsent recording), playing or paused,
// and the progress, asked of the engine every 120 ms while playing.
class EngineVoicePlayback : public VoicePlayback {
    Q_OBJECT
public:
    static constexpr int64_t kPollMs = 120;
    static inline const QString kDraftKey = QStringLiteral("voice-draft");

    using VoicePlayback::VoicePlayback;

    QString currentKey() const override { return m_current.value_or(QString()); }
    bool hasCurrent() const { return m_current.has_value(); }
    bool isPlaying() const override { return m_playing; }
    double progress() const override { return m_progress; }
    bool polling() const { return m_polling; }

    // Pause, resume or start; engine failures reach the caller.
    QCoro::Task<void> toggle(QString key, QString url);
    QCoro::Task<void> toggleDraft(QByteArray bytes, QString mime);
    // The kit's entry: as toggle, a failure told to onError as "failed".
    void toggleUrl(const QString &key, const QString &url) override;
    // Forgets the current voice and stops the engine.
    void clear();

    // The engine's error text when playback fails ("blocked", "failed"…).
    std::function<void(const QString &error)> onError;

    // The text to show for an engine error.
    static QString errorText(const QString &error);

private:
    QCoro::Task<void> toggleWith(QString key, std::function<QCoro::Task<void>()> start);
    QCoro::Task<void> poll();
    void notify() { emit changed(); }

    std::optional<QString> m_current;
    bool m_playing = false;
    double m_progress = 0;
    bool m_polling = false;
};

} // namespace mv
