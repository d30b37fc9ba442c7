// The composer's voice draft (recording, playing, discarding and sending the clip it
// holds) and files picked onto it.

#include "home/home_composer.h"

#include "home/home_page_state.h"
#include "home/send_queue.h"

#include "bridge/picked_file.h"
#include "chat/mention.h"
#include "core/co_guard.h"
#include "core/detached.h"
#include "core/lang.h"
#include "services/media_consent.h"
#include "services/voice_recorder.h"

#include <QWidget>

namespace mv {

ComposerFlow::ComposerFlow(HomePageState &home) : m_home(home) {}

void ComposerFlow::composePicked(QList<PickedFile> files)
{
    // The card takes the first nine; the rest are said to be too many.
    if (files.size() > 9)
        m_home.toast(L("一次最多 %s 个", 9));
    startDetached(m_home.mediaEntry().openComposer(std::move(files)));
}

// ---- The voice draft ------------------------------------------------------------------------

void ComposerFlow::recordStarted()
{
    m_home.changeScreen([&](HomeScreenModel &screen) {
        screen.recording = true;
        holdDraftForVoice(screen);
    });
}

void ComposerFlow::recordFinished(Ref<PickedFile> clip, const QString &error)
{
    if (!clip) {
        m_home.changeScreen([&](HomeScreenModel &screen) {
            screen.recording = false;
            restoreHeldDraft(screen);
        });
        if (error == QLatin1String("mic_denied")) {
            QWidget *screen = qobject_cast<QWidget *>(m_home.widget().screen.data());
            startDetached(showMicSettings(screen, L("录语音要用麦克风。请在系统设置里允许 Zindle 使用麦克风。")));
        } else if (!error.isEmpty()) {
            m_home.toast(error);
        }
        return;
    }
    m_home.changeScreen([&](HomeScreenModel &screen) { screen.recording = false; });
    if (clip->length() >= VoiceRecorder::kSmallestFile)
        m_home.setState([&] { setVoiceClip(std::move(clip)); });
    else
        m_home.changeScreen([&](HomeScreenModel &screen) { restoreHeldDraft(screen); });
}

void ComposerFlow::playVoiceDraft()
{
    const Ref<PickedFile> clip = voiceClip();
    auto player = std::dynamic_pointer_cast<EngineVoicePlayback>(m_home.voicePlayback());
    if (!clip || !player)
        return;
    startDetached(player->toggleDraft(clip->bytes, clip->type.isEmpty() ? QStringLiteral("audio/mp4") : clip->type));
}

void ComposerFlow::stopVoicePlayer()
{
    if (auto player = std::dynamic_pointer_cast<EngineVoicePlayback>(m_home.voicePlayback()))
        player->clear();
}

void ComposerFlow::discardVoiceDraft()
{
    stopVoicePlayer();
    m_home.changeScreen([&](HomeScreenModel &screen) {
        setVoiceClip(nullptr);
        restoreHeldDraft(screen);
    });
}

QCoro::Task<> ComposerFlow::sendVoiceDraft()
{
    const Ref<PickedFile> clip = voiceClip();
    const ThreadPtr thread = m_home.active();
    if (!clip || !thread)
        co_return;
    stopVoicePlayer();
    CoGuard alive = m_home.mountedGuard();
    const PickedFile picked = *clip;
    const std::optional<QString> refused =
        co_await m_home.sendQueue().sendPicked(thread, QStringLiteral("voice"), picked, {});
    if (!alive)
        co_return;
    if (refused) {
        // The recording stays as the chat's draft: the user may send it again later.
        m_home.toast(*refused);
        co_return;
    }
    // Accepted: the draft goes (unless another recording replaced it meanwhile).
    if (thread->voiceDraft != clip)
        co_return;
    m_home.changeScreen([&](HomeScreenModel &screen) {
        thread->voiceDraft = nullptr;
        if (m_home.active() == thread)
            restoreHeldDraft(screen);
    });
}

QString ComposerFlow::text() const { return m_draft ? m_draft->text() : QString(); }

} // namespace mv
