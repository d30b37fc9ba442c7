#pragma once
// MessageActions: what the home screen does with the messages of the open chat: the
// message menu and the notice menu, deleting (for me, for the other side or everyone,
// all messages of chosen members), clearing a chat's history, wiping a direct chat on
// both sides, group notice lines, pins, reactions, forwarding, and muting, removing and
// reporting a group member. It works over the account's session and reaches the screen
// only through the controller's public operations and a small port (menus, dialogs,
// the delete animation), which tests may replace.

#include "core/text_message.h"
#include "home/forward_rules.h"
#include "threads/thread.h"
#include "ui/kit/jb_dialogs.h"
#include "ui/kit/message_peek.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace mv {

class HomePageState;
struct GroupRoom;
struct GroupMember;
struct GroupPin;

// One chat the forward picker offers.
struct ForwardTarget {
    QString id;
    bool group = false;
    QString title;
    QString face;
    int64_t colour = -1;
    int64_t activity = 0; // of the stored chat when the list was made (0: none)
    QString key() const { return (group ? QStringLiteral("g:") : QStringLiteral("u:")) + id; }
    bool operator==(const ForwardTarget &) const = default;
};

class MessageActions {
public:
    // What the actions ask of the screen. Unset members take the kit's dialogs over the
    // home screen.
    struct Port {
        // A menu: its entries (widgets closing with a value), the pressed bubble, an
        // optional header row; the chosen value or none.
        std::function<QCoro::Task<std::optional<std::any>>(QList<QWidget *>, MessagePeek, QWidget *)> menu;
        std::function<QCoro::Task<std::optional<DeleteMessagesChoice>>(QString, std::optional<QString>,
                                                                       std::optional<QString>)>
            askDelete;
        // Title, body, action, danger.
        std::function<QCoro::Task<bool>(QString, QString, QString, bool)> confirm;
        // The two-step danger confirmation: title, body, action.
        std::function<QCoro::Task<bool>(QString, QString, QString)> confirmTwice;
        // The mute durations beside the bubble: seconds, or none.
        std::function<QCoro::Task<std::optional<int64_t>>(QRectF)> muteSeconds;
        // The report dialog: the reason, or none.
        std::function<QCoro::Task<std::optional<QString>>(QString)> reportReason;
        // The forward picker: note, preview line, action label, max, targets, title.
        std::function<QCoro::Task<QList<ForwardTarget>>(QString, QString, QString, int, QList<ForwardTarget>, QString)>
            pickTargets;
            // Saves the pictures and videos of an album (none: no save entry; the media
        // viewer's downloads provide it).
        std::function<void(QList<TextMessage>)> saveAlbum;
        // The readers dialog: readers, limit.
        std::function<QCoro::Task<void>(QList<ReaderEntry>, int)> readers;
        // Puts a text on the clipboard.
        std::function<void(QString)> copyText;
    };

    explicit MessageActions(HomePageState &home);
    ~MessageActions();
    // Replaces the members the port sets (the others stay).
    void setPort(const Port &port);

    // ---- Menus ----
    // The menu of a message of the open chat: picks the announcement, notice or message menu.
    QCoro::Task<> openMenu(TextMessage message, MessagePeek peek);
    QCoro::Task<> messageMenu(TextMessage message, MessagePeek peek);
    QCoro::Task<> announceMenu(TextMessage message, MessagePeek peek);
    QCoro::Task<> noticeMenu(TextMessage message, MessagePeek peek);
    // What "复制" copies; empty when nothing.
    QString copyTextOf(const TextMessage &message) const;
    // The album item a media entry acts on (the pressed tile of the album, else the message).
    TextMessage tileOf(const TextMessage &message) const;
    void setPressedTile(const TextMessage &tile) { m_pressedTile = tile; }
    // "今天 09:05": the day label and the clock of a time; empty below 1.
    QString when(int64_t time) const;
    bool canClearGroup(const Thread &thread) const;
    bool lockedCard(const TextMessage &message) const;

    // ---- Deleting, clearing, wiping ----
    QCoro::Task<> deleteMessages(QList<TextMessage> messages);
    QCoro::Task<> deleteSelected();
    // Clears a chat's history once the caller confirmed it.
    QCoro::Task<> eraseHistory(ThreadPtr thread);
    // The confirmations of clearing the history of a chat, then eraseHistory.
    QCoro::Task<> historyChoices(ThreadPtr thread);
    // Clears a direct chat on both sides and takes it off the list; a failure of the
    // server's clear reaches the caller.
    QCoro::Task<> wipeDirectChat(ThreadPtr thread);
    QCoro::Task<> postNotice(QString groupID, QString text);
    QCoro::Task<> deleteNotice(ThreadPtr thread, TextMessage message);
    const QSet<QString> &deleting() const { return m_deleting; }

    // ---- Pins ----
    QCoro::Task<> pinMessage(TextMessage message);
    QCoro::Task<> sendDirectPin(ThreadPtr thread, QString messageID, QString name, bool remove, QString text,
                                bool quiet = false, int64_t seq = 0);
    QCoro::Task<> unpin(GroupPin pin);
    QCoro::Task<> openPinned(GroupPin pin);
    bool isPinned(const Thread &thread, const QString &messageID) const;

    // ---- Reactions ----
    bool reactionsOpen(const QString &groupID) const;
    QCoro::Task<> toggleReaction(TextMessage message, QString emoji);

    // ---- Forwarding ----
    QCoro::Task<> forward(TextMessage message, bool album = true);
    QCoro::Task<> forwardMany(QList<TextMessage> messages);
    // The selection bar's forward: the selected messages in chat order, service messages
    // and locked cards left out.
    QCoro::Task<> forwardSelected();
    QCoro::Task<> forwardTo(QList<ForwardTarget> targets, QList<TextMessage> messages, bool clearReply = false);
    QList<ForwardTarget> forwardTargets() const;
    QList<TextMessage> withAlbums(const QList<TextMessage> &messages) const;
    // The stored chat of a target with a sent copy placed in it.
    ThreadPtr acceptForward(const ForwardTarget &target, const TextMessage &copy);
    void revealForwarded(const ForwardTarget &target);

    // ---- Members ----
    QCoro::Task<> muteMember(GroupRoom group, GroupMember member, bool mute, int64_t seconds = 946'080'000);
    QCoro::Task<> kickMember(GroupRoom group, GroupMember member);
    QCoro::Task<> reportMessage(QString groupID, TextMessage message);

    // Before a batch of a heavy forward may go (the virtual clock's 400 ms steps).
    QCoro::Task<> forwardPace(ForwardPacer &pacer);

private:
    QCoro::Task<TextMessage> sendService(Thread thread, QString kind, QString text);
    // Sends "wipe" to a direct chat's peer and stages it; the blocked text when refused.
    QCoro::Task<std::optional<QString>> sendWipe(ThreadPtr thread);
    QCoro::Task<TextMessage> sendForwarded(ForwardTarget target, TextMessage message,
                                           std::optional<AlbumPlace> place, QString albumID,
                                           QString forwardID);
    QCoro::Task<QList<ForwardTarget>> pickTargets(QString note, QString preview, int max);
    QCoro::Task<> memberMenuMute(GroupRoom group, GroupMember member, MessagePeek peek);
    QCoro::Task<> copyMediaOf(TextMessage message);
    QWidget *context() const;
    QString senderName(const TextMessage &message) const;

    HomePageState &m_home;
    Port m_port;
    QSet<QString> m_deleting;
    std::optional<TextMessage> m_pressedTile;
};

} // namespace mv
