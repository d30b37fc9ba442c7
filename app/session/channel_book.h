#pragma once
// ChannelBook: the account's broadcast channels. It keeps the channels I own or follow,
// the public ones shown without joining, the version of each last applied, the marks of
// each post (reaction counts and my own, edited, views), the membership generation, and
// the channel threads whose messages are built from posts. It runs the channel sync one
// pass at a time, writes the channel store with every thread-store write and reads it
// back before the threads at start. It never touches a widget: the screen follows its
// signals and answers its port.

#include "core/async.h"
#include "core/text_message.h"
#include "services/channel_info.h"
#include "services/channel_records.h"
#include "threads/thread.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mv {

class AccountSession;
class ChannelApi;

class ChannelBook : public QObject {
    Q_OBJECT
public:
    // The reactions on one post: emoji -> users (each 1 or more) and my own emoji.
    struct Marks {
        QMap<QString, int64_t> counts;
        QString mine;
        bool operator==(const Marks &) const = default;
    };

    // What only the screen knows; a session without a screen leaves it unset.
    struct Port {
        // The thread is the chat on screen with the app in front.
        std::function<bool(const Thread &)> viewing;
        // The open chat's key (empty when none).
        std::function<QString()> openKey;
        // The open chat's channel is gone: close it (its editing, reply and selection).
        std::function<void(const QString &threadKey)> closeOpen;
        // Tell the read to the rest of the app (the push service, other devices).
        std::function<void(const QString &threadKey, int64_t seq)> tellRead;
    };

    explicit ChannelBook(AccountSession &session, QObject *parent = nullptr);
    ~ChannelBook() override;

    void setPort(Port port) { m_port = std::move(port); }
    // The service client (made for the session's account on first use when none is set).
    void setApi(std::shared_ptr<ChannelApi> api) { m_api = std::move(api); }
    ChannelApi &api();

    // ---- What is known ----
    const QMap<QString, ChannelInfo> &channels() const { return m_channels; }
    const QMap<QString, ChannelInfo> &previews() const { return m_previews; }
    const QMap<QString, int64_t> &versions() const { return m_versions; }
    int64_t generation() const { return m_generation; }
    // Membership changed on this device: a sync begun before is dropped and retried.
    void raiseGeneration() { ++m_generation; }
    // The joined channel, else the preview, of a channel thread; none for anything else.
    std::optional<ChannelInfo> channelOf(const Thread *thread) const;
    // A channel thread whose channel is not joined (not in the book, or not owner or sub).
    bool isPreview(const Thread &thread) const;
    // Replaces a joined channel's record (after an answer of the service).
    void putChannel(const ChannelInfo &channel);
    void putPreview(const ChannelInfo &channel);
    // Drops a preview with its thread, marks and views (unless the channel was joined).
    void dropPreview(const QString &channelID);

    const QMap<QString, Marks> reactionsOf(const QString &channelID) const { return m_reactions.value(channelID); }
    bool edited(const QString &channelID, const QString &postKey) const
    {
        return m_edited.value(channelID).contains(postKey);
    }
    // Every edited post and every known view count of a channel, by post key: shared
    // with the book until it changes them, so a screen that takes them on every build
    // copies nothing and compares them at once.
    QSet<QString> editedIn(const QString &channelID) const { return m_edited.value(channelID); }
    QHash<QString, int64_t> viewsIn(const QString &channelID) const { return m_views.value(channelID); }
    // The stored view count of a post; none when unknown.
    std::optional<int64_t> viewsOf(const QString &channelID, const QString &postKey) const;
    void setMarks(const QString &channelID, const QString &postKey, const Marks &marks);

    // ---- Threads and posts ----
    // The channel's thread, made when missing, refreshed from the channel.
    ThreadPtr channelThread(const ChannelInfo &channel);
    // Applies posts to the thread (reset: everything but my unsent posts goes first);
    // the newest message these posts added, if any.
    std::optional<TextMessage> applyPosts(Thread &thread, const ChannelInfo &channel, const QList<ChannelPost> &posts,
                                          bool reset);
    void markPost(const QString &channelID, const ChannelPost &post);
    // A post returned for one of my own actions: replaces the row of the same ID.
    void placePost(Thread &thread, const ChannelPost &post);
    // Everything known of a channel goes, its thread included (closed when open).
    void forget(const QString &channelID);

    // ---- The sync ----
    // Starts a pass unless one runs; a caller arriving meanwhile waits for that pass.
    QCoro::Task<> sync();
    bool syncing() const { return m_syncRun.pending(); }

    // ---- The store ----
    void save();
    // Waits for a write under way and lands it now.
    void finishStoreWrite();
    void restore();
    // A write of the store is under way (its text is made on a worker).
    bool storeWriting() const { return m_storeWriting; }
    // The stored text (for tests and the benchmark).
    QString storedText() const;

    // ---- Reads and views ----
    // The chat was read: the unread count goes; a joined channel I do not own reports
    // the highest seq it holds.
    QCoro::Task<> markSeen(ThreadPtr thread);
    // Asks for the counts of the newest 200 posts (forced, or 15 s after the last).
    QCoro::Task<> refreshViews(ThreadPtr thread, bool force = false);
    // A row of the post was built: reported as seen once per session, in batches.
    void sawPost(const QString &channelID, int64_t seq);
    QCoro::Task<> flushViews();
    void applyViews(const QString &channelID, const QMap<int64_t, int64_t> &views);
    void forgetViews(const QString &channelID);

    static constexpr int64_t kViewsBatchMs = 1'200;
    static constexpr int64_t kViewsRefreshMs = 15'000;
    static constexpr qsizetype kViewsChunk = 100;
    static constexpr qsizetype kViewsAsked = 200;

signals:
    // A new post of a followed, unmuted channel I do not own (one per pass).
    void alert(const mv::ChannelInfo &channel, const mv::TextMessage &message);
    // Why the open chat closed (translated).
    void notice(const QString &text);
    // The store changed: the screen writes the threads (which writes the channel store)
    // and shows the badge.
    void changed();
    // Counts or marks changed: the open chat is built again.
    void marksChanged(const QString &channelID);

private:
    QCoro::Task<> syncOnce();
    void retryLater();

    AccountSession &m_session;
    Port m_port;
    std::shared_ptr<ChannelApi> m_api;
    QMap<QString, ChannelInfo> m_channels;
    QMap<QString, ChannelInfo> m_previews;
    QMap<QString, int64_t> m_versions;
    QMap<QString, QMap<QString, Marks>> m_reactions;
    QMap<QString, QSet<QString>> m_edited;
    QMap<QString, QHash<QString, int64_t>> m_views;
    int64_t m_generation = 0;
    bool m_known = false; // the store was read or a sync answered
    SharedResult<void> m_syncRun;
    bool m_retryQueued = false;
    // The channel store's write under way: its text (made on a worker), key and number.
    bool m_storeWriting = false;
    QFuture<QString> m_storeText;
    QString m_storeKey;
    uint64_t m_storeSerial = 0;
    // What the last write was made from: shared with the book's own maps until the book
    // changes one of them, so a write of the same content is known without comparing.
    QMap<QString, ChannelInfo> m_storedChannels;
    QMap<QString, QMap<QString, Marks>> m_storedReactions;
    QMap<QString, QSet<QString>> m_storedEdited;
    QMap<QString, QHash<QString, int64_t>> m_storedViews;
    // Views of this session: seen seqs, those not yet reported, the last refresh.
    QMap<QString, QSet<int64_t>> m_seen;
    QMap<QString, QSet<int64_t>> m_unsent;
    QMap<QString, int64_t> m_viewsAt;
    bool m_viewsQueued = false;
};

} // namespace mv
