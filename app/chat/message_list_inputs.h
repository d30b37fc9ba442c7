#pragma once
// What the open chat's message list is given: the thread's messages, who the user is,
// how members look, the rules of the thread that decide what a message shows, and the
// callbacks into the home controller. The list owns no chat data: its owner fills a new
// MessageListInputs whenever the chat changes and hands it over with
// MvMessageList::setInputs. Every callback may be left empty.

#include "core/text_message.h"
#include "media/inline_video_overlay.h"
#include "ui/kit/call_bubble.h"
#include "ui/kit/message_peek.h"
#include "ui/kit/rich_text.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace mv {

struct MomentShare;

class DownloadCenter;
class DustRelay;
class VoicePlayback;

// How a chat member looks.
struct Face {
    QString name{};
    QString faceURL{};
};

// One reaction under a message: the emoji, the people who reacted with it (face, name)
// in order, whether the user is among them, and a count when the reactors are not
// listed (channels), 0 when they are.
struct ReactionChip {
    QString emoji{};
    QList<std::pair<QString, QString>> reactors{};
    bool own = false;
    int count = 0;
    bool operator==(const ReactionChip &) const = default;
};

// A reaction carried by a "react" service message: the emoji and the message it is on.
struct ReactionNote {
    QString emoji{};
    QString target{};
};

// A closing call signal drawn as a call record, and whether the user placed the call.
struct CallRow {
    CallRecordInfo info{};
    bool outgoing = false;
};

// Whether one message of a given list is shown.
using ShownTest = std::function<bool(const TextMessage &)>;

// The thread's display rules, taken from the thread's own rules library by the owner.
// Empty rules fall back to: every message shown, no reactions, the text as the service
// line, no ticks, no call records, the text as the quote label.
struct MessageRules {
    // The test of which messages of the list are shown (hideCreated: the list holds a
    // "create"), made once for the list and asked message by message, so that what
    // depends on the whole list is worked out once.
    std::function<ShownTest(const QList<TextMessage> &, bool hideCreated)> shown{};
    std::function<std::optional<ReactionNote>(const QString &text)> reaction{};
    std::function<QString(const TextMessage &)> serviceLabel{};
    // Delivery ticks of a message: 0 none, 1 sent, 2 read.
    std::function<int(const TextMessage &)> ticks{};
    std::function<std::optional<CallRow>(const TextMessage &)> callRow{};
    std::function<QString(const TextMessage &)> quoteLabel{};
};

struct MessageListInputs {
    // --- The chat ---
    QString threadKey{}; // a change means another chat is shown
    QList<TextMessage> messages{}; // oldest first
    QString myUserID{};
    bool isGroup = false;
    QString channelID{};
    MessageRules rules{};

    // --- How messages are drawn ---
    // Display text and mention ranges of a message (the text unchanged when empty).
    std::function<MentionDisplay(const TextMessage &)> mentionView{};
    // Sender line of group rows and quotes.
    std::function<QString(const QString &userID)> senderLabel{};
    // Time of day of a stamp ("HH:mm" when empty).
    std::function<QString(int64_t time)> clock{};
    QHash<QString, Face> faces{};
    QHash<QString, QString> roles{};
    QSet<QString> mutedMembers{};
    QSet<QString> selection{}; // IDs of the selected messages; selecting while not empty
    bool reactionsOn = true;
    std::optional<QHash<QString, QList<ReactionChip>>> channelChips{}; // channels only
    std::optional<QSet<QString>> editedPosts{};                        // channels only
    // Views label of a channel post ("" for none).
    std::function<QString(const TextMessage &)> viewsLabel{};
    QString reactionCue{}; // message ID + "|" + emoji of the user's latest reaction
    int64_t reactionCueAt = 0;
    // Whether the user belongs to a group (invitations to it read "joined").
    std::function<bool(const QString &groupID)> inGroup{};
    bool blocked = false;
    bool replyOff = false;
    bool searchOpen = false;
    VoicePlayback *voicePlayback = nullptr;
    DownloadCenter *downloads = nullptr; // the process's downloads and media caches (file rows, pictures)
    // The video pictures in view and where they stand in the list, for the muted inline
    // previews (none: the list finds them through the bubbles' media anchors).
    std::function<QList<InlineVideoTarget>()> inlineVideos{};

    // --- Mentions and jumps ---
    QStringList unreadMentions{}; // newest first, groups only
    QString jumpTarget{};         // a jump request of the controller, taken when jumpTick changes
    int jumpTick = 0;
    DustRelay *dustRelay = nullptr;

    // --- Callbacks ---
    // Loads a page of history next to the seq: 0 nothing loaded (top reached or busy),
    // 1 merged (the owner sets new inputs), 2 an empty page or a failed request.
    std::function<QCoro::Task<int>(int64_t seq, bool older)> loadNeighbor{};
    // A server search hit for the ID exists (the jump may load around it).
    std::function<bool(const QString &id)> hasFarHit{};
    std::function<QCoro::Task<bool>(const QString &id)> onLoadHit{};
    std::function<void(const TextMessage &, const MessagePeek &)> onMessageMenu{};
    std::function<void(const TextMessage &)> onReply{};
    std::function<void(const TextMessage &)> onRetry{};
    std::function<void(const TextMessage &)> onOpenMedia{};
    // A pointer went down (any button, or a long touch) on a cell of an album, or the
    // keyboard menu was asked on a focused cell: the item under it and its place in the
    // album (0-based). Called before the message menu opens, so the menu and the viewer
    // can act on that one item.
    std::function<void(const TextMessage &item, int index)> onPressAlbumItem{};
    std::function<void(const TextMessage &)> onToggleSelect{};
    std::function<void(const TextMessage &, const QString &emoji)> onReact{};
    std::function<void(const QString &userID)> onOpenMember{};
    std::function<void(const QString &id)> onSeeMention{};
    std::function<void(const QString &id)> onOpenAnnounce{};
    std::function<void(const QString &quotedID)> onOpenChannelQuote{};
    std::function<void(int64_t seq)> onSawPost{};
    // Calls back from a call record, with the call's kind.
    std::function<void(const QString &kind)> onCall{};
    // Opens a group invitation (the group's join sheet); none: the card has no action.
    std::function<void(const TextMessage &)> onOpenGroupCard{};
    // Whether I joined the channel of this ID; none: no channel counts as joined.
    std::function<bool(const QString &channelID)> inChannel{};
    // Opens a channel's card (the channel, its preview or its join); none: no action.
    std::function<void(const TextMessage &)> onOpenChannelCard{};
    // Opens the sheet of a sticker's pack by the pack's ID; none: a sticker has no tap.
    std::function<void(const QString &packID)> onOpenStickerPack{};
    // A shared post's author name as the account shows it; none: the card's own name.
    std::function<QString(const MomentShare &)> momentName{};
    // Opens the author's moments page of a shared post; none: no action.
    std::function<void(const MomentShare &)> onOpenMoment{};
};

} // namespace mv
