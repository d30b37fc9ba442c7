#pragma once
// SendQueue: the account's outgoing texts: a composer send as pending records sent one
// after another, the failure of each, the resend of a failed message, edits of own
// messages and what follows an edited pin. It works over the account's session; the
// screen gives it a narrow port and follows its signals (a toast, the threads changed).

#include "bridge/bridge.h"
#include "bridge/picked_file.h"
#include "bridge/video_export.h"
#include "core/async.h"
#include "core/co_guard.h"
#include "core/error_kind.h"
#include "core/text_message.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mv {

class AccountSession;

class SendQueue : public QObject {
    Q_OBJECT
public:
    // What the queue asks of the screen. The follow-ups of pins, group notices,
    // channels and media may be unset: none of them happens then.
    struct Port {
        // A guard that reads false once the screen is gone.
        std::function<CoGuard()> shown;
        // Asks a question (title, body, action); true when the user agreed.
        std::function<QCoro::Task<bool>(QString, QString, QString)> confirm;
        // The stranger gate's check before a message to the thread goes out (`force`:
        // also when the chat does not look like a stranger's); the refusal, or none.
        std::function<QCoro::Task<std::optional<Refusal>>(ThreadPtr, TextMessage, bool)> readyToWrite;
        // The chat is with someone who is not a friend.
        std::function<bool(const Thread &)> stranger;
        // The stranger takes no messages from non-friends.
        std::function<void(const QString &)> dmOff;
        // The name shown for a person (user ID, the name a message carried).
        std::function<QString(const QString &, const QString &)> nameOf;
        // My own name as my messages carry it.
        std::function<QString()> myName;
        // The text shown for a refused send (a block named as such).
        std::function<QString(const QString &)> blockedText;
        // The account's standing is checked again (a send was refused for it).
        std::function<void()> standingDue;
        // The recent history is fetched (quiet: no spinner, errors thrown).
        std::function<QCoro::Task<>(bool)> pullHistory;
        // A record of mine is placed among the threads as an incoming one would be.
        std::function<void(const TextMessage &)> stage;
        // Whether the message is pinned in the thread: none when not, else whether it
        // is the latest pin.
        std::function<std::optional<bool>(const Thread &, const QString &)> pin;
        // A notice in the group (group ID, text).
        std::function<QCoro::Task<>(QString, QString)> groupNotice;
        // Writes a direct chat's pin (thread, message ID, sender, remove, preview,
        // quiet, sequence).
        std::function<QCoro::Task<>(ThreadPtr, QString, QString, bool, QString, bool, int64_t)> directPin;
        // Channels post through their own service.
        std::function<bool(const Thread &)> channel;
        std::function<QCoro::Task<>(ThreadPtr, TextMessage)> channelText;
        // ---- Media ----
        // A note that stops writing to the thread (a block, a left group); "" for none.
        std::function<QString(const Thread &)> blockNote;
        // The stranger takes messages from me (false: only from friends).
        std::function<bool(const Thread &)> mayWrite;
        // I own the channel of the thread. Unset: media are never posted to a channel.
        std::function<bool(const Thread &)> ownsChannel;
        // Publishes an uploaded medium of a channel thread (thread, pending message, URL,
        // width, height) and puts the post in place of the pending row; throws the
        // service's refusal. Unset: media posts of channels fail.
        std::function<QCoro::Task<>(ThreadPtr, TextMessage, QString, int64_t, int64_t)> channelMedia;
        // The reply target of the open chat at this moment (none: no reply).
        std::function<std::optional<TextMessage>()> reply;
        // A media message was added to the thread: the reply target goes and the
        // emoji panel closes.
        std::function<void(const QString &)> mediaAdded;
        // The program's picture shrinker (shrinkImage unless a test replaces it).
        std::function<QCoro::Task<QByteArray>(QByteArray, QString)> shrink;
        // A video fitted under the sending limit (fitVideo unless a test replaces it).
        std::function<QCoro::Task<std::optional<TrimmedClip>>(QByteArray, QString, double)> fitVideo;
        // The first frame of a video message (shared with the bubbles that show it).
        std::function<QCoro::Task<std::optional<VideoFrame>>(TextMessage)> videoFrame;
        // After an upload the sender's copy is kept in the media cache (URL, bytes,
        // name, path, size).
        std::function<QCoro::Task<>(QString, QByteArray, QString, QString, int64_t)> keepLocal;
    };

    // One picked item of a send: its caption and place in an album. `enqueue`: part of
    // an album already under way, so an edit being committed does not refuse it.
    struct MediaItem {
        QString caption{};
        QString albumID{};
        int albumIndex = 0;
        int albumCount = 0;
        bool enqueue = false;
    };

    // The size caps by kind.
    static constexpr int64_t kFileCap = 100000000;
    static constexpr int64_t kPictureCap = 12582912;
    // At most this many media items upload and send at once.
    static constexpr int kMediaSlots = 2;
    // An album holds at most this many items.
    static constexpr int kAlbumMax = 9;

    SendQueue(AccountSession &account, Port port, QObject *parent = nullptr);
    ~SendQueue() override;

    // ---- Text ----
    // One chunk of a composer send as a pending message ("m" + µs + index, sent at
    // ms + index); the first one quotes the reply.
    TextMessage pendingText(const Thread &thread, const QString &chunk, int index, const MentionMap &mentions,
                            const std::optional<TextMessage> &reply) const;
    // Sends the text (split into parts, mentions per part). Every part exists as a
    // pending message, written to the store, before the first one goes out; then they
    // go one after another, in order.
    QCoro::Task<> sendText(ThreadPtr thread, QString text, MentionMap mentions, std::optional<TextMessage> reply);
    // Sends one pending message and settles it: sent (the server's time), or failed
    // with what the failure asks for.
    QCoro::Task<> dispatchText(ThreadPtr thread, TextMessage message);
    // Sends a failed message again under its client ID once the user agreed.
    QCoro::Task<> retrySend(ThreadPtr thread, TextMessage message);

    // ---- Media ----
    // Prepares one picked item (caps, a video fitted, a picture shrunk, name and type),
    // adds its pending message to the thread and starts its upload and send without
    // waiting for them. The refusal's text (translated), or none when it was accepted
    // (also when the screen went away meanwhile and nothing was added).
    QCoro::Task<std::optional<QString>> sendPicked(ThreadPtr thread, QString kind, PickedFile file, MediaItem item);
    // Up to nine files as one album (the caption on the last one); the first refusal
    // ends it, the items accepted before it stay sent.
    QCoro::Task<std::optional<QString>> sendAlbum(ThreadPtr thread, QList<PickedFile> files, QString caption);
    // The upload and send of one pending media message through the media queue; ends
    // with its send.
    QCoro::Task<> dispatchMedia(ThreadPtr thread, TextMessage message, QByteArray bytes, QString kind, QString name,
                                int64_t size, QString mime, QString path = {});
    // A failed media message sent again under its client ID, from its bytes or its
    // recorded file; false (with the toast) when neither is on this device any more.
    QCoro::Task<bool> resendMedia(ThreadPtr thread, TextMessage message);
    // Media sends running and waiting.
    int mediaRunning() const { return m_mediaRunning; }
    int mediaWaiting() const { return m_mediaWaiting; }

    // ---- Edits ----
    // Sends the edit of the message to the new text; true once it went out (the
    // composer may close the edit). An edited pin is followed up in the background.
    QCoro::Task<bool> commitEdit(ThreadPtr thread, TextMessage message, QString text);
    // An edit runs.
    bool busy() const { return m_busy; }
    // The latest edited pin of the thread ("message ID|tick"; empty: none).
    QString pinEditNote(const QString &threadKey) const { return m_pinEditNotes.value(threadKey); }
    // The pinned message of the thread was edited (here or on another device).
    void notePinEdit(const QString &threadKey, const QString &messageID);

Q_SIGNALS:
    // A text for the screen's toast.
    void toast(const QString &text);
    // These threads changed (their messages or a message's status), or the busy flag.
    void changed(const QStringList &threadKeys);

private:
    QCoro::Task<> pushMedia(ThreadPtr thread, TextMessage message, QByteArray bytes, QString kind, QString name,
                            QString path, int64_t size, QString mime);
    // co_await mediaSlot(): one of the media slots is this caller's (oldest waiter
    // first) until releaseMediaSlot().
    auto mediaSlot()
    {
        struct Awaiter : async_detail::WaitNode {
            SendQueue *self;
            explicit Awaiter(SendQueue *s) : self(s) {}
            bool await_ready() noexcept
            {
                if (self->m_mediaRunning >= kMediaSlots)
                    return false;
                ++self->m_mediaRunning;
                return true;
            }
            void await_suspend(std::coroutine_handle<> h)
            {
                handle = h;
                ++self->m_mediaWaiting;
                self->m_mediaWaiters.push(this);
            }
            void await_resume() noexcept {}
        };
        return Awaiter{this};
    }
    void releaseMediaSlot();

    QCoro::Task<> afterPinnedEdit(ThreadPtr thread, TextMessage message, QString newText, bool latest);
    void setStatus(const ThreadPtr &thread, const QString &clientMsgID, const QString &status);
    void setBusy(bool busy);

    AccountSession &m_account;
    Port m_port;
    bool m_busy = false;
    OrderedMap<QString, QString> m_pinEditNotes;
    int64_t m_pinEditTick = 0;
    int m_mediaRunning = 0;
    int m_mediaWaiting = 0;
    async_detail::WaitQueue m_mediaWaiters;
};

} // namespace mv
