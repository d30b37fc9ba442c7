#pragma once
// The inputs of the open chat's view: everything it shows and every action it offers,
// as plain values and callbacks. The home screen fills a new set of values on every
// change of its controller, and binds the callbacks once per open chat; the view never
// changes an input itself. Callbacks run in the home
// controller; an empty std::function is "none".

#include "bridge/picked_file.h"
#include "chat/dust_relay.h"
#include "chat/mention.h"
#include "chat/message_list_inputs.h"
#include "core/im_gateway.h"
#include "core/text_message.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class DownloadCenter;
struct GroupPin;
struct MessageHit;
struct NoticeImage;
struct Seen;
struct StrangerBar;
struct Sticker;
struct MomentShare;
struct ChannelCard;
class StickerShelf;
class RecentEmoji;
class VoicePlayback;
class ConversationState;

template <typename T> using CRef = std::shared_ptr<const T>;

// The home screen's handle on the open conversation view (desktop typing, paste and
// Escape reach the view through it). One per home screen; the live view registers.
class ChatHooks {
public:
    ConversationState *state = nullptr;
};

// The actions of the open chat: callbacks into the home controller, bound once per
// open chat. Inputs that carry the serial of the actions the view holds bring data
// only, and the view keeps its actions.
struct ConversationActions {
    // Header.
    std::function<void()> onRetryLink;
    std::function<void()> onOpenAutoDelete;
    std::function<void()> onOpenInfo;
    std::function<void(QRectF)> onChatMenu;
    std::function<void()> onBack; // none in the split layout

    // Chat identity and kind.
    std::function<void()> onToggleMute;
    std::function<void()> onJoinChannel;

    // Messages and how they are drawn.
    std::function<MentionDisplay(const TextMessage &)> mentionView;
    std::function<QString(const QString &)> senderLabel;
    std::function<QString(int64_t)> clock;
    std::function<void(int64_t)> onSawPost;
    std::function<QString(const MomentShare &)> momentName;
    std::function<bool(const QString &)> inGroup;
    std::function<bool(const QString &)> isJoinedChannel;

    // Message actions.
    std::function<void(const TextMessage &, const MessagePeek &)> onMessageMenu;
    std::function<void(const TextMessage &)> onReply;
    std::function<void(const TextMessage &, const QString &)> onReact;
    std::function<void(const TextMessage &)> onRetry;
    std::function<void(const TextMessage &)> onOpenMedia;
    // A press on an album cell: the item and its place in the album (0-based).
    std::function<void(const TextMessage &, int)> onPressAlbumTile;
    std::function<void(const QString &)> onOpenMember;
    std::function<void(const QString &)> onOpenChannelQuote;
    std::function<void(CRef<ChannelCard>)> onOpenChannelCard;
    std::function<void(const TextMessage &)> onOpenGroupCard;
    std::function<void(const MomentShare &)> onOpenMoment;
    std::function<void(const QString &)> onOpenAnnounce;
    std::function<void(const QString &)> onOpenStickerPack;
    std::function<void(const QString &)> onCall;

    // Pins and group notice.
    std::function<void(CRef<GroupPin>)> onUnpin;
    std::function<void(CRef<GroupPin>)> onOpenPinned;
    std::function<void()> onOpenNotice;

    // Paging, search, jumps and mentions.
    std::function<QCoro::Task<int>(int64_t seq, bool older)> loadNeighbor;
    std::function<QCoro::Task<QList<CRef<MessageHit>>>(QString query)> onSearchFar;
    std::function<QCoro::Task<>(CRef<MessageHit>)> onLoadHit;
    std::function<void(const QString &)> onSeeMention;

    // Selection.
    std::function<void(const TextMessage &)> onToggleSelect;
    std::function<void()> onClearSelection;
    std::function<void()> onDeleteSelected;
    std::function<void()> onForwardSelected;

    // Composer.
    std::function<void()> onLoadMentionPool;
    std::function<void(const QString &)> onDraftChanged;
    std::function<void()> onTyping;
    std::function<void()> onSend;
    std::function<bool()> onEscape;
    std::function<bool()> onEditLast;
    std::function<void()> onCancelEdit;
    std::function<void()> onCancelReply;
    std::function<void(std::function<QRectF()>)> onAttach;
    std::function<void(QList<PickedFile>)> onComposeFiles;
    std::function<void()> onToggleEmoji;
    std::function<void()> onCloseEmoji;
    std::function<void(CRef<Sticker>)> onSendSticker;
    std::function<void()> onOpenMyStickers;
    std::function<void()> onOpenStickerStore;

    // Writing restrictions.
    std::function<void()> onMuteEnded;
    std::function<void()> onAddFriend;

    // Voice.
    std::function<void()> onRecordStart;
    std::function<void(CRef<PickedFile> file, std::optional<QString> error)> onRecordEnd;
    std::function<void()> onPlayVoiceDraft;
    std::function<void()> onDiscardVoiceDraft;
    std::function<void()> onSendVoiceDraft;
};

struct Conversation : ConversationActions {
    // Header.
    QString title;
    QString subtitle;
    bool peerOnline = false;
    LinkState link = LinkState::online;
    bool catchingUp = false;
    QStringList typingNames;
    int64_t otherUnread = 0;
    QString face;
    int colorIndex = -1;
    bool isSaved = false;
    int autoDeleteDays = 0;

    // Chat identity and kind.
    QString threadKey;
    bool isGroup = false;
    QString myUserID;
    QString channelID;
    bool readOnly = false;
    bool muted = false;

    // Messages and how they are drawn.
    QList<TextMessage> messages;
    QHash<QString, Face> faces;
    QHash<QString, QString> roles;
    QList<CRef<Seen>> readers;
    QSet<QString> mutedMembers;
    bool reactionsOn = true;
    std::optional<QHash<QString, QList<ReactionChip>>> channelChips;
    std::optional<QSet<QString>> editedPosts;
    std::optional<QHash<QString, int64_t>> postViews;
    QString reactionCue;
    int64_t reactionCueAt = 0;
    bool blocked = false;
    bool replyOff = false;

    // Pins and group notice.
    QList<CRef<GroupPin>> pins; // chat order, oldest first
    QString pinEditNote;        // message ID "|" serial; empty when none
    bool canManagePins = false;
    QString notice;
    QList<CRef<NoticeImage>> noticeImages;

    // Paging, search, jumps and mentions.
    int64_t searchSerial = 0;
    QString jumpTarget;
    int64_t jumpTick = 0;
    QStringList unreadMentions;

    // Selection.
    QSet<QString> selection;

    // Composer.
    std::shared_ptr<MentionDraft> composer;
    QList<Mention> mentionPeople;
    bool sendBusy = false;
    bool editing = false;
    QString editingText;
    QString replyName;
    QString replyLabel;
    bool emojiOpen = false;
    // The recently used emoji of the account (kept by its scope, which outlives the view).
    RecentEmoji *recentEmoji = nullptr;
    std::shared_ptr<StickerShelf> stickerShelf;

    // Writing restrictions.
    QString blockNote;
    // My mute in the group ends then (ms; 0: the note is not a member's mute): the note
    // counts down and, at the end, onMuteEnd lets the screen check the block again.
    int64_t mutedUntil = 0;
    std::function<void()> onMuteEnd;
    bool needsFriend = false;
    QString needsFriendText;
    CRef<StrangerBar> strangerBar;

    // Voice.
    bool recording = false;
    bool hasVoiceDraft = false;
    int voiceDraftSeconds = 0;
    std::shared_ptr<VoicePlayback> voicePlayback;

    // The process's download center: file rows follow its downloads, picture bubbles use its
    // local copies and visual caches (none: no download, each bubble loads on its own).
    DownloadCenter *downloads = nullptr;

    // Links to the home controller.
    std::shared_ptr<DustRelay> dustRelay;
    std::shared_ptr<ChatHooks> chatHooks;

    // The binding of the actions; 0: none. Inputs of the binding the view holds may
    // leave their actions empty: the view keeps the ones it holds.
    int64_t actionsSerial = 0;
};

} // namespace mv
