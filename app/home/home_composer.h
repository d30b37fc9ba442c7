#pragma once
// ComposerFlow: the composer of the open chat: its text, a send with the checks before
// it, replies, editing own messages, the draft held aside while a voice clip is recorded,
// the voice draft (record, play, discard, send) and files picked onto it. What it shows
// stays in the controller's screen record (HomeScreenModel); the parts of a send go to
// the send queue.

#include "core/text_message.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace mv {

class HomePageState;
class MentionDraft;
struct HomeScreenModel;
struct PickedFile;

class ComposerFlow {
public:
    // Made with the controller it serves; it lives as long as the controller.
    explicit ComposerFlow(HomePageState &home);
    ComposerFlow(const ComposerFlow &) = delete;
    ComposerFlow &operator=(const ComposerFlow &) = delete;

    // ---- Text and sending ----
    // The composer's text controller, made on first use; as the open chat holds it.
    MentionDraft &draft();
    const std::shared_ptr<MentionDraft> &holder();
    // The text controller goes with the screen.
    void drop() { m_draft.reset(); }
    // The composer's text of the open chat ("" before the controller is made).
    QString text() const;
    // Sends what the composer holds to the open chat (or commits the edit in progress).
    QCoro::Task<> send();
    // Empties the thread's draft and the composer.
    void clearDraft(const ThreadPtr &thread);
    // Replying is off in the thread (the peer is gone, or writing is blocked).
    bool replyOff(const Thread &thread) const;

    // ---- Editing own messages ----
    // The message may still be edited here (own text, within five minutes).
    bool canCorrect(const TextMessage &message) const;
    // Starts editing the latest own message of the open chat; false when there is none
    // or it may no longer be edited.
    bool editLast();
    void beginEdit(const TextMessage &message);
    void cancelEdit();
    QCoro::Task<> commitEdit(TextMessage message);

    // ---- The voice draft ----
    std::shared_ptr<const PickedFile> voiceClip() const;
    void setVoiceClip(std::shared_ptr<const PickedFile> clip);
    void recordStarted();
    // The recorder ended: with a clip, or none and an error text ("" for none).
    void recordFinished(std::shared_ptr<const PickedFile> clip, const QString &error);
    void stopVoicePlayer();
    void playVoiceDraft();
    void discardVoiceDraft();
    QCoro::Task<> sendVoiceDraft();

    // ---- Files ----
    // Files dropped, pasted or picked onto the composer ("一次最多 9 个" above nine).
    void composePicked(QList<PickedFile> files);

private:
    // The composer's text held aside while a clip is recorded, and put back after it.
    void holdDraftForVoice(HomeScreenModel &screen);
    void restoreHeldDraft(HomeScreenModel &screen);

    HomePageState &m_home;
    std::shared_ptr<MentionDraft> m_draft;
};

} // namespace mv
