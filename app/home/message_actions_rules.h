#pragma once
// The message actions' rules that need no screen: which entries the message menu shows,
// how a delete treats each message, my reaction on a message from the chat's "react"
// messages, the texts of the "hide" and "pin" service messages, mute end times.

#include "core/text_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace mv {

// ---- The message menu ----

enum class MenuEntry {
    Resend,
    Reply,
    Forward,
    StickerFavourite,
    StickerPack,
    Copy,
    SaveAlbum,
    CopyMedia,
    Edit,
    Readers,
    Pin,
    Select,
    Kick,
    Mute,
    Report,
    Delete,
};

// What the menu of one message depends on, worked out by the caller.
struct MenuFacts {
    bool failed = false;        // local status "failed"
    bool channel = false;       // the open chat is a channel
    bool shutOut = false;       // blocked either way, the peer gone, or a locked card
    bool group = false;
    bool senderGone = false;    // in a group: the sender's account is gone
    bool mine = false;
    int64_t seq = 0;
    bool invitation = false;    // a group invitation card
    bool replyOff = false;      // the chat takes no replies
    bool reactionsOpen = true;
    bool sticker = false;
    bool stickerPack = false;   // the sticker names its pack
    bool copyText = false;      // the copy text is not blank
    bool saveAlbum = false;     // some album item is a picture or video with a URL
    bool copyMedia = false;     // the pressed item is a picture or video with a URL
    bool canCorrect = false;
    bool showReaders = false;
    bool mayPin = false;
    bool mayKick = false;
    bool mayMute = false;
};

struct MenuPlan {
    enum class Kind { Full, Failed, Channel, DeleteOnly, GoneSender };
    Kind kind = Kind::Full;
    bool reactionRow = false;
    QList<MenuEntry> entries;
};

MenuPlan planMessageMenu(const MenuFacts &facts);

// A member is muted at that time: the stored end (seconds or ms, see muteEndMs) is later.
bool mutedAt(int64_t stored, int64_t nowMs);

// The 58 emoji of the reaction row, in their order.
const QStringList &reactionPalette();

// ---- Deleting ----

// How a delete treats one message of the open chat.
enum class DeleteStep {
    DropLocal,   // failed before reaching the server: removed here only
    Revoke,      // mine: withdrawn for everyone
    DeleteForMe, // removed for me on the server
    DeleteAndHide, // removed for me, and the other side is told to hide it
    StillSending, // sent but not yet acknowledged: kept
};

// group: the chat is a group; mayClear: I may clear the group; forOthers: the first
// option ("同时删除对方的消息" / "为所有人删除") was offered and checked.
DeleteStep deleteStepFor(const TextMessage &message, const QString &me, bool group, bool mayClear, bool forOthers);

// Whether a message counts for the sender rules: ordinary messages and call-end records.
bool countsForSenders(const TextMessage &message);
// The senders of the messages that count, in first-seen order.
QStringList deleteSenders(const QList<TextMessage> &messages);
// Every message of the chat (in chat order) that counts and whose sender is listed.
QList<TextMessage> messagesOfSenders(const QList<TextMessage> &chat, const QStringList &senders);

// The "hide" text: {"ids": [...], "seqs": [...]}, the same order for both.
QString hideBody(const QStringList &ids, const QList<int64_t> &seqs);

// ---- Reactions ----

// My current reaction on the target after the chat's "react" messages in chat order: each
// of mine sets it to its emoji, or takes it back when it already is that emoji.
QString reactionOf(const QList<TextMessage> &chat, const QString &userID, const QString &target);
// The "react" text: {"target": ..., "emoji": ...}.
QString reactBody(const QString &target, const QString &emoji);

// ---- Pins ----

constexpr int kPinLimit = 20;
// The preview line of a pin: the media label or the text, at most 80 characters.
QString pinPreview(const TextMessage &message);
// The "pin" text of a direct chat: {"id", "text", "name", "remove", "seq"}.
QString pinBody(const QString &id, const QString &text, const QString &name, bool remove, int64_t seq);

} // namespace mv
