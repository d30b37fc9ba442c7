#pragma once
// The call signal: one step of a one-to-one call (ring, answer, end) carried as the
// JSON text of a "call" service message, with its reply and copy rules, the call and
// room name, which call messages the chat history shows, and the closing lines of a
// finished call. Pure apart from the translation of texts.

#include "core/text_message.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace mv {

struct CallSignal {
    int v = 1;
    QString action{};
    QString callID{};
    QString room{};
    QString kind = QStringLiteral("voice"); // "voice" or "video"
    QString from{};
    QString to{};
    QString caller{}; // empty only in signals of older senders
    int64_t seconds = 0;

    // The JSON text, keys in the wire order; "caller" only when set, "seconds" when at
    // least 1 or for a "drop".
    QString encode() const;
    // None for anything that is not an object with action, callID, from and to.
    static std::optional<CallSignal> decode(const QString &text);
    // None unless the message's service kind is exactly "call".
    static std::optional<CallSignal> tryParse(const TextMessage &message);

    // A copy with these four set, seconds 0.
    CallSignal copyWith(const QString &action, const QString &caller, const QString &from, const QString &to) const;

    bool isTerminal() const;
    bool isVideo() const { return kind == QLatin1String("video"); }
    QString kindLabel() const;
    // The user who placed the call.
    QString initiator() const;
    bool outgoingFor(const QString &userID) const { return initiator() == userID; }

    // The closing line of a call record.
    QString line() const;
    // The kind label and the line.
    QString preview() const;
    // "去电"/"来电", the kind label and the line, as seen by me.
    QString listPreview(const QString &me) const;

    // The client message ID of this signal sent by its "from" user.
    QString clientMsgID() const;
};

// Closing actions: reject, cancel, hangup, busy, timeout, drop.
bool isClosingCallAction(const QString &action);
// The answer to a received signal, sent by me.
CallSignal callReply(const CallSignal &received, const QString &action, const QString &me);
// "call-" + the two user IDs in text order + "-" + ms.
QString callRoomName(const QString &a, const QString &b, int64_t ms);
bool isCallSignal(const TextMessage &message);
// A call message that decodes and does not close its call: never shown in the history.
bool isHiddenCall(const TextMessage &message);
// Of the closing records of one call in a list only one is kept: true for the others.
bool isRedundantCall(const TextMessage &message, const QList<TextMessage> &messages);
int callKeepScore(const CallSignal &signal);
// For each call ID in the list, the client message ID of its kept closing record.
QHash<QString, QString> keptCallRecords(const QList<TextMessage> &messages);
// The text of a message for previews: call signals as their record lines.
QString callPreview(const TextMessage &message, const QString &me = {});

class CallSessionClock {
public:
    // Whole seconds as M:SS (minutes not padded, not capped).
    static QString format(int64_t seconds);
};

} // namespace mv
