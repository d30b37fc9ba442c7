#pragma once
// SendQueue: the account's outgoing texts: a composer send as pending records sent one
// after another, the failure of each, the resend of a failed message, edits of own
// messages and what follows an edited pin. It works over the account's session; the
// screen gives it a narrow port and follows its signals (a toast, the threads changed).

#include "core/co_guard.h"
#include "core/error_kind.h"
#include "core/text_message.h"
#include "threads/ordered.h"
#include "threads/thread.h"

#include <QCoroTask>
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
        // Media: a failed picture, clip or file is sent again by the screen's media
        // path (false: it is no longer on this device); media sends join this queue
        // here later.
        std::function<QCoro::Task<bool>(ThreadPtr, TextMessage)> resendMedia;
    };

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
    QCoro::Task<> afterPinnedEdit(ThreadPtr thread, TextMessage message, QString newText, bool latest);
    void setStatus(const ThreadPtr &thread, const QString &clientMsgID, const QString &status);
    void setBusy(bool busy);

    AccountSession &m_account;
    Port m_port;
    bool m_busy = false;
    OrderedMap<QString, QString> m_pinEditNotes;
    int64_t m_pinEditTick = 0;
};

} // namespace mv
