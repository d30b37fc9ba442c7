#pragma once
// HomeChannels: what the home screen does with channels over the account's channel book:
// the screen's side of the sync (alerts, the open chat's notice, the badge), reading and
// view counts of the open channel, and the owner's posting, editing, deleting and
// pinning, and anyone's reactions, each a call of the channel service followed by the
// channel thread's update. The channel pages (list, info, create, join sheet, card
// bubble) are not built yet; their openers stay unset where they are asked for.

#include "chat/message_list_inputs.h"
#include "core/text_message.h"
#include "home/message_actions_rules.h"
#include "services/channel_info.h"
#include "session/channel_book.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

class ChatApiException;
class CoGuard;
class HomePageState;
struct GroupPin;

// The edit window of a channel post, inclusive.
inline constexpr int64_t kChannelEditWindowMs = 3'600'000;

// Whether the post may be edited now: my own channel, a published post without local
// status, not a voice clip, with media or text, sent (a time below 10^12 read as
// seconds) at most an hour ago.
bool canEditChannelPost(const std::optional<ChannelInfo> &channel, const TextMessage &message, int64_t nowMs);
// The reaction chips of the posts: emoji by count (highest first), mine marked; none when
// the channel takes no reactions.
QMap<QString, QList<ReactionChip>> channelChips(const ChannelInfo &channel,
                                                const QMap<QString, ChannelBook::Marks> &marks);
// The pin bar's entry: the pinned post's text, or the channel's, or a label of its kind.
QList<GroupPin> channelPins(const Thread &thread, const ChannelInfo &channel);
// I may forward, copy and save the channel's posts: mine, or its forward flag is set.
bool channelShares(const ChannelInfo &channel);
// The menu of a post: the reaction row when reactions are on, I joined and the post has a
// seq; the entries by my role and the forward rule (facts: seq, copy text, album, media,
// and whether the post may be edited now).
MenuPlan planChannelPostMenu(const ChannelInfo &channel, const MenuFacts &facts);
// One entry of a channel chat's header menu: what it does ("search", "info", "share",
// "mute", "join", "leave"), its label and whether it is a danger entry.
struct ChannelHeaderEntry {
    QString key;
    QString label;
    bool danger = false;
    bool operator==(const ChannelHeaderEntry &) const = default;
};
QList<ChannelHeaderEntry> channelHeaderEntries(const ChannelInfo &channel, bool threadMuted);
// The compact view count under a post: 999, 1K, 1.3K, 100K, 1000K, 1M, 2.5M.
QString channelViewsLabel(int64_t views);

class HomeChannels {
public:
    // Made with the controller, which outlives it.
    explicit HomeChannels(HomePageState &home);
    HomeChannels(const HomeChannels &) = delete;
    HomeChannels &operator=(const HomeChannels &) = delete;

    ChannelBook &book() const;
    // The reaction chips of the channel's posts by post key, made again only when its
    // marks or its reaction setting changed (the open chat asks on every build).
    QHash<QString, QList<ReactionChip>> chipsOf(const ChannelInfo &channel);
    // Connects the book to the screen (its port and signals); once, at the start.
    void bind();
    // A sync pass and, for the open channel on screen, its view counts.
    void tick();

    // ---- Posting (the open chat's composer and menus) ----
    QCoro::Task<> sendText(ThreadPtr thread, QString text);
    QCoro::Task<> dispatchText(ThreadPtr thread, TextMessage pending);
    // I own the thread's channel (only the owner posts).
    bool owns(const Thread &thread) const;
    // Publishes an uploaded medium: the post (same client ID, the pending row's kind,
    // caption, name, size, seconds and album) replaces the pending row. Throws the
    // service's refusal; the caller marks the row failed.
    QCoro::Task<> postMedia(ThreadPtr thread, TextMessage pending, QString url, int64_t width, int64_t height);
    bool canEdit(const Thread &thread, const TextMessage &message) const;
    QCoro::Task<> commitEdit(ThreadPtr thread, TextMessage message);
    QCoro::Task<> deletePosts(ThreadPtr thread, QList<TextMessage> messages);
    QCoro::Task<> react(ThreadPtr thread, TextMessage message, QString emoji);
    QCoro::Task<> pin(ThreadPtr thread, int64_t seq);
    // Unsubscribing: the generation goes up before the call, the channel goes at once.
    QCoro::Task<> leave(ThreadPtr thread);

    // Reports a post with the reason given (blank: nothing is sent).
    QCoro::Task<> report(ThreadPtr thread, TextMessage message, QString reason);
    // A subscriber mutes through the service; the owner and a preview mute here only.
    QCoro::Task<> toggleMute(ThreadPtr thread);
    // The channel of the open chat when it holds this message (the forward and save rules).
    std::optional<ChannelInfo> channelSource(const TextMessage &message) const;

    // ---- Opening and previewing ----
    // Every way in by ID or join code: a joined channel opens without a call; a public
    // one I have not joined opens as a preview; a private one is refused.
    QCoro::Task<> openRef(QString channelID, QString invite = {}, int64_t seq = 0);
    QCoro::Task<> preview(ChannelInfo channel, int64_t seq);
    // A channel I just joined or made: kept, listed, and a sync in flight cannot undo it.
    void adopt(const ChannelInfo &channel);
    void show(const ChannelInfo &channel, int64_t seq = 0);
    QCoro::Task<> joinPreview(ThreadPtr thread);
    QCoro::Task<> jumpToPost(ThreadPtr thread, int64_t seq);
    // A page of posts next to seq: 1 new posts came, 0 nothing (more), 2 the service failed.
    QCoro::Task<int> loadNeighbor(ThreadPtr thread, int64_t seq, bool older);
    bool paging() const { return m_paging; }

private:
    // A refusal of the service, shown while the screen is up.
    void refused(const CoGuard &alive, const ChatApiException &e) const;

    HomePageState &m_home;
    // The chips last made: for which channel, from which marks (shared with the book
    // while it leaves them unchanged), with reactions on or off.
    struct Chips {
        QString channelID;
        bool react = false;
        QMap<QString, ChannelBook::Marks> marks;
        QHash<QString, QList<ReactionChip>> byPost;
    };
    Chips m_chips;
    bool m_bound = false;
    bool m_paging = false;
};

} // namespace mv
