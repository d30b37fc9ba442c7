#pragma once
// Muted inline video previews: videos in the chat play muted and looping in place, a
// few at a time. InlineVideos (one per process) watches every InlineVideoLayer on
// screen, keeps players ready for the three nearest the middle of the window and lets
// the one nearest the middle play when it is well in view; it also keeps each preview's
// position so that the full viewer can go on from there. InlineVideoLayer draws over a
// video's thumbnail and shows nothing until its player has really played, so the
// thumbnail stays in view while a player starts.

#include "bridge/video_player.h"
#include "core/clock.h"

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace mv {

class InlineVideoLayer;

// The choice of one judgement: the layers to keep a player for, and the one to play
// (-1: none). Indexes are those of the rectangles given.
struct InlineVideoPick {
    QSet<int> keep;
    int play = -1;
    bool operator==(const InlineVideoPick &) const = default;
};

// The choice over the layers' rectangles in window coordinates (none: not laid out or
// not shown) in a window of the given size; current[i]: layer i is on the top page. At
// most four players: the three best placed and the playing one.
InlineVideoPick pickInlineVideos(const QList<std::optional<QRectF>> &rects, const QSizeF &screen,
                                 const QList<bool> &current);

class InlineVideos : public QObject {
    Q_OBJECT
public:
    using PlayerFactory = std::function<VideoPlayerPtr(const VideoSource &)>;
    using CachedFile = std::function<std::optional<QString>(const QString &url)>;

    static constexpr int64_t kJudgeMs = 300;

    // The coordinator of the process (made at first use).
    static InlineVideos &instance();
    // A coordinator of its own (tests).
    explicit InlineVideos(QObject *parent = nullptr);
    ~InlineVideos() override;

    // The players' maker: a local file through controllerForPath, a stream with Qt
    // Multimedia, unless a test sets another.
    void setPlayerFactory(PlayerFactory factory) { m_factory = std::move(factory); }
    VideoPlayerPtr makePlayer(const VideoSource &source) const;
    // The download center's finished local file of a media address (it notes the use).
    // Unset: every video streams.
    void setCachedFile(CachedFile cachedFile) { m_cachedFile = std::move(cachedFile); }
    std::optional<QString> cachedFile(const QString &url) const;

    void add(InlineVideoLayer *layer);
    void remove(InlineVideoLayer *layer);
    const QList<InlineVideoLayer *> &layers() const { return m_layers; }

    // Removes and gives the stored position of the address (0 when none).
    int64_t takePosition(const QString &url);
    void storePosition(const QString &url, int64_t positionMs);
    void forgetPosition(const QString &url);

    // The application went to or came back from the background.
    void didChangeAppLifecycleState(bool resumed);
    bool active() const { return m_active; }

    // One judgement: which layers keep a player and which plays.
    void judge();

private:
    QList<InlineVideoLayer *> m_layers;
    QHash<QString, int64_t> m_positions;
    ClockTimer m_timer;
    bool m_active = true;
    bool m_observing = false;
    PlayerFactory m_factory;
    CachedFile m_cachedFile;
};

// How the video fills its layer: inside it (single bubbles) or covering it (album cells).
enum class InlineVideoFit { contain, cover };

class InlineVideoLayer : public QWidget {
    Q_OBJECT
public:
    explicit InlineVideoLayer(QString url, InlineVideoFit fit, QWidget *parent = nullptr,
                              InlineVideos *videos = nullptr);
    ~InlineVideoLayer() override;

    const QString &url() const { return m_url; }
    // A new address drops the player and clears a failure.
    void setUrl(const QString &url);
    InlineVideoFit fit() const { return m_fit; }
    void setFit(InlineVideoFit fit);
    // The picture below as its bubble draws it, in the layer's coordinates and good while
    // `host` (the widget drawing it) lives: the outline the video keeps to, the rounded
    // corners of the bubble (empty: the whole layer), and what the bubble draws over the
    // video, its duration and time stamp (unset: nothing).
    void setPicture(const QPainterPath &shape, std::function<void(QPainter &)> paintOver, QWidget *host);
    const QPainterPath &shape() const { return m_shape; }
    // Asked before drawing when the host went (its row was built again): sets the new
    // picture with setPicture when it stands where the layer is; else the layer draws
    // nothing until it is given one.
    void setRenew(std::function<void()> renew) { m_renew = std::move(renew); }
    // Whether the page the layer sits on is the top one (unset: it is).
    void setRouteCurrent(std::function<bool()> routeCurrent) { m_routeCurrent = std::move(routeCurrent); }
    bool routeCurrent() const { return !m_routeCurrent || m_routeCurrent(); }

    // The coordinator's decision for this layer.
    void want(bool keep, bool play);

    VideoPlayer *player() const { return m_player.get(); }
    bool booting() const { return m_booting; }
    bool failed() const { return m_failed; }
    bool wantPlay() const { return m_wantPlay; }
    bool shown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void open();
    QCoro::Task<void> boot(VideoSource source, uint64_t generation);
    void drop();
    void onProgress();

    QString m_url;
    InlineVideoFit m_fit;
    QPainterPath m_shape;
    std::function<void(QPainter &)> m_paintOver;
    QPointer<QWidget> m_host;
    bool m_hasHost = false;
    std::function<void()> m_renew;
    QPointer<InlineVideos> m_videos;
    std::function<bool()> m_routeCurrent;
    VideoPlayerPtr m_player;
    bool m_booting = false;
    bool m_failed = false;
    bool m_wantPlay = false;
    bool m_shown = false;
    // Bumped by every opening and every drop: an opening that finds another number
    // when it completes is stale.
    uint64_t m_generation = 0;
};

} // namespace mv
