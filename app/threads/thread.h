#pragma once
// Thread: the one record of a chat that the signed-in screen shares. The home
// controller holds one per chat-list entry (std::shared_ptr<Thread>, changed in place;
// an asynchronous step keeps the thread it captured even after it leaves the list),
// the chat list draws its rows from it and the conversation shows its messages.
//
// Below it, the pure rules of how messages of a thread are shown: which messages a
// chat shows, quote labels, day labels, hide and reaction payloads, the became-friends
// notice, service notice rows, the wait before a social notice and delivery ticks.
// Nothing here touches a widget.

#include "core/day_label.h"
#include "core/call_signal.h"
#include "core/text_message.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mv {

// "g:" + ID for a group, "u:" + ID for every other chat.
inline QString threadKeyOf(const QString &id, bool isGroup)
{
    return (isGroup ? QStringLiteral("g:") : QStringLiteral("u:")) + id;
}

struct GroupPin;   // services: a pinned message of a chat
struct PickedFile; // bridge: a picked or recorded file

struct Thread {
    Thread(QString id, bool isGroup, QString title)
        : id(std::move(id)), isGroup(isGroup), title(std::move(title))
    {
    }

    QString id;       // peer user ID (also a channel, saved-messages or announcements ID), or the group ID
    bool isGroup = false;
    QString title;
    int64_t activity = 0;    // forward-picker copies only: that chat's activity
    int64_t baseTime = 0;    // floor of the chat's activity (a channel's joined time)
    bool pinned = false;
    bool muted = false;
    bool hidden = false;
    int64_t dismissedAt = 0; // ms; when the user removed the chat from the list
    int64_t unread = 0;
    bool greetAlert = false;
    int64_t readSeq = 0;     // only rises; the announcements thread keeps a time in ms
    QString face;
    int color = -1;          // 0..6, -1 none
    QList<TextMessage> messages; // oldest first
    QList<std::shared_ptr<const GroupPin>> pins;   // pins of a direct chat
    QStringList mentions;    // client IDs of unread messages that mention me
    std::shared_ptr<const PickedFile> voiceDraft;  // a recorded clip not yet sent; null for none
    int autoDeleteDays = 0;  // 0, 1, 7, 15 or 30
    QString draft;
    int64_t wipeAt = 0;      // messages sent up to this time were wiped; only rises

    // The thread key: "g:" + ID for a group, "u:" + ID for every other chat.
    QString key() const { return threadKeyOf(id, isGroup); }
    // The messages a view shows, in order.
    QList<TextMessage> shown() const;
    // The shown messages from the newest back, each handed to `visit` until it answers
    // true; nothing is copied (a chat-list row asks this of every chat on each build).
    void visitShownFromEnd(const std::function<bool(const TextMessage &)> &visit) const;
    // The newest shown message; none when the view shows nothing.
    std::optional<TextMessage> lastShown() const;
};

// The messages of a thread stay in send-time order, a message of an earlier time never
// below one of a later time. These keep that order one message at a time, without
// sorting the whole list again; a message placed anew goes after those of the same time
// (it is the latest to arrive at that time), so the parts of one text, acknowledged one
// after another within the same millisecond of the server, stay in their order.
//
// Moves the message at `at` to its place by its send time, the others being in order.
// Gives its new index.
qsizetype placeByTime(QList<TextMessage> &messages, qsizetype at);
// Adds the message after every message of an earlier or equal time.
void insertByTime(QList<TextMessage> &messages, TextMessage message);
// Puts the message in place of the one with its client ID, moved to its place when its
// send time differs (an acknowledgement or the server's copy carries the server's
// time). False when the thread holds no message of that client ID.
bool replaceByID(Thread &thread, const TextMessage &message);

using ThreadPtr = std::shared_ptr<Thread>;

// A "call" message whose action closes the call.
bool isCallRecord(const TextMessage &message);
// Service kinds that never count as unread (reactions, the created line, edits, pins,
// group joins).
bool silentKind(const QString &kind);

// Whether one message of the list is shown; hideCreated: the list holds a "create" line.
// To ask about many messages of one list, use ShownInChat.
bool shownInChat(const TextMessage &message, const QList<TextMessage> &messages, bool hideCreated);

// shownInChat for the messages of one list, asked one by one: what depends on the whole
// list (which closing signal of a call is kept) is worked out once, when the first call
// signal is asked about, instead of scanning the list for each of them. Keeps a shared
// copy of the list, so it stays valid whatever happens to the caller's.
class ShownInChat {
public:
    ShownInChat(QList<TextMessage> messages, bool hideCreated);
    bool operator()(const TextMessage &message) const;

private:
    QList<TextMessage> m_messages;
    bool m_hideCreated = false;
    mutable std::optional<QHash<QString, QString>> m_keptCall; // call ID -> ID of the closing signal kept
};
// One-line label of a message for quotes, reply bars and forwards.
QString quoteLabel(const TextMessage &message);
// Card kinds are read by the areas that own them: each adds a reader of a card text
// giving its one-line label ("" when the card is not its own). A card no reader knows
// falls through to the message text.
using CardLabelReader = QString (*)(const QString &card);
void addCardLabelReader(CardLabelReader reader);
bool sameDay(int64_t a, int64_t b);
// A hide notice: service kind "hide" (never a plain text, whatever its shape).
bool isHideNote(const TextMessage &message);
struct ReactPayload {
    QString emoji;
    QString target;
    bool operator==(const ReactPayload &) const = default;
};
std::optional<ReactPayload> reactPayload(const QString &text);
// The text contains the became-friends notice (either wording, any language).
bool friendHelloText(const QString &text);
// A became-friends message: a "friend-" ID or the became-friends sentence.
bool isFriendHello(const TextMessage &message);
// Text of a centred service notice row.
QString serviceNoticeLabel(const TextMessage &message);
// Wait before a social notice: 8 s minus the elapsed time, within 600 ms .. 8 s.
int64_t socialNoticeWait(int64_t elapsedMs);
// Ticks of a message: 0 none, 1 sent, 2 read. maxSeen: the highest sequence a reader
// has seen (0 in a direct chat); messages: the chat's messages in a direct chat, empty
// in a group.
int deliveryChecks(const TextMessage &message, int64_t maxSeen, const QString &myID,
                   const QList<TextMessage> &messages);

} // namespace mv
