#pragma once
// The full-screen pager over the pictures and videos of a chat. It opens with a
// flight out of the tapped thumbnail (waiting briefly for the preview's proportions),
// shows one message per page with a top bar (sender, time, page count) and a bottom
// bar (video controls, caption, reply, save, copy, forward), pages by swipe, buttons
// and keys, zooms pictures, plays videos in place, and closes with the flight back
// into the live thumbnail or a shrink-and-fade. Push it with pushMediaViewer.
//
// All work runs on the UI thread; every asynchronous step checks afterwards that the
// viewer still exists and, for videos, that the page still shows the same address.

#include "bridge/video_player.h"
#include "core/clock.h"
#include "core/text_message.h"
#include "media/media_origin.h"
#include "media/photo_pane.h"
#include "media/visual_media.h"
#include "ui/toolkit/text_tools.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QSlider;

namespace mv {

class DownloadCenter;
class JbRoundButton;
class Navigator;
class Route;

struct MediaViewerArgs {
    QList<TextMessage> messages; // pictures and videos, in order; never empty
    int initialIndex = 0;
    std::function<QString(const QString &userID)> nameOf;
    std::function<QString(int64_t ms)> when;
    std::optional<MediaOrigin> origin; // none: looked up for the start message
    std::function<void(const TextMessage &)> onForward; // none: the forward button is off
    std::function<void(const TextMessage &)> onReply;   // none: the reply button is off
    bool protectMedia = false; // no saving, no copying
    bool fromChannel = false;
    bool inAppClip = false;
    QHash<QString, PictureSource> previews; // by message ID, in place of mediaPreview
};

// What the viewer reaches outside itself; each unset entry takes the app's own.
struct MediaViewerSeams {
    DownloadCenter *downloads = nullptr;
    std::function<VideoPlayerPtr(const VideoSource &)> makePlayer;
    std::function<int64_t(const QString &url)> takePosition;
    std::function<QCoro::Task<std::optional<QString>>(QString url, QString kind, QString name)> save;
    std::function<QCoro::Task<std::optional<QString>>(QString url, QString kind, QString name)> copy;
    std::function<bool(const QString &kind)> canCopy;
    PhotoPane::Fetch fetch;
};

// A 0 → 1 run over a duration on the process clock (so tests move it with theirs).
// The caption of the shown page in the bottom bar: white 16 px text with emoji, line
// height 1.35, in a box at most three lines high whose text scrolls inside (wheel, or
// Up, Down, Page Up, Page Down, Home and End while it has the focus).
class ViewerCaption : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLines = 3;
    explicit ViewerCaption(QWidget *parent = nullptr);
    // A new text starts at its top.
    void setText(const QString &text);
    QString text() const;
    // The height the box takes at a width: the text's, up to three lines.
    int boxHeight(int width) const;
    // The text's scroll offset in px, and its largest value at the current width.
    double scroll() const { return m_scroll; }
    double maxScroll() const;
    void scrollTo(double offset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    mutable TextBox m_text;
    double m_scroll = 0;
};

// A motion over a span of time: steps at frame deadlines counted from its start (so a late
// tick does not push every later frame back), then done.
class ViewerTween {
public:
    // The frame pace: under a 60 Hz frame with room for a busy machine's timer and paint
    // jitter (at 15 ms a late millisecond already left a display frame without a new one).
    static constexpr int64_t kFrameUs = 12'000;

    ViewerTween();
    ~ViewerTween();
    void run(int ms, std::function<void(double)> step, std::function<void()> done = {});
    void stop();
    bool running() const { return m_running; }
    double value() const { return m_value; }

private:
    void tick();
    void armNext();
    ClockTimer m_timer;
    int64_t m_startUs = 0;
    int64_t m_frame = 0; // the frame deadline the timer waits for
    uint64_t m_runs = 0; // counts runs and stops: a step that restarts or stops ends this run
    bool m_running = false;
    int m_ms = 0;
    double m_value = 0;
    std::function<void(double)> m_step;
    std::function<void()> m_done;
};

class MediaViewer : public QWidget {
    Q_OBJECT
public:
    MediaViewer(MediaViewerArgs args, MediaViewerSeams seams = {}, QWidget *parent = nullptr);
    ~MediaViewer() override;

    static constexpr int kOpenMs = 340;
    static constexpr int kCloseMs = 280;
    static constexpr int kSnapMs = 220;
    static constexpr int kRatioWaitMs = 300;
    static constexpr int kPageMs = 260;
    static constexpr int kPaintMs = 90;
    static constexpr int kLandingWaitMs = 100; // the longest the neighbours wait for the landing frame

    // What the page shows and where things stand (also for tests).
    const TextMessage &item() const { return m_args.messages.at(m_index); }
    int index() const { return m_index; }
    double pagerPosition() const { return m_pagerPos; }
    int count() const { return int(m_args.messages.size()); }
    bool opened() const { return m_opened; }
    bool closing() const { return m_closing; }
    bool settled() const { return m_opened && !m_closing; }
    bool chrome() const { return m_chrome; }
    bool chromeShown() const;
    bool zoomed() const { return m_zoomed; }
    QPointF drag() const { return m_drag; }
    double veil() const;
    QRectF target() const;
    QRectF flightRect() const;
    double flightRadius() const;
    std::optional<MediaOrigin> startOrigin() const { return m_startOrigin; }
    VideoPlayer *video() const { return m_video.get(); }
    bool videoFailed() const { return m_videoFailed; }
    bool videoPainted() const { return m_videoPainted; }
    bool saving() const { return m_saving; }
    bool copying() const { return m_copying; }
    bool protectMedia() const { return m_args.protectMedia; }
    PhotoPane *currentPane() const;
    double ratioOf(const TextMessage &message) const;

    // Controls.
    void commitClose();
    // One page on from where the pager heads: while a move runs, from its target, so
    // every quick press (key or page button) counts for a page of its own.
    void go(int delta) { goTo((m_pager.running() ? m_pagerTarget : m_index) + delta); }
    void goTo(int index);
    void togglePlay();
    void seekBy(int64_t deltaMs);
    void save();
    void copy();
    void onDismissUpdate(const QPointF &delta);
    void onDismissEnd(const QPointF &velocity);
    // The slider drag of the video controls (value in ms).
    void scrubStart(double value);
    void scrubMove(double value);
    void scrubEnd(double value);

    // Runs when the closing flight ends (default: closes the viewer's route).
    void setOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

    // The bar buttons (for tests and the keyboard).
    JbRoundButton *closeButton() const { return m_closeButton; }
    JbRoundButton *replyButton() const { return m_replyButton; }
    JbRoundButton *saveButton() const { return m_saveButton; }
    JbRoundButton *copyButton() const { return m_copyButton; }
    JbRoundButton *forwardButton() const { return m_forwardButton; }
    JbRoundButton *previousButton() const { return m_prevButton; }
    JbRoundButton *nextButton() const { return m_nextButton; }
    JbRoundButton *playButton() const { return m_playButton; }
    QSlider *slider() const { return m_slider; }
    ViewerCaption *caption() const { return m_caption; }

signals:
    // The page changed (index) or something shown changed.
    void pageChanged(int index);
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class ViewerVideoPage;
    bool isVideo() const { return isVideoKind(item()); }
    static bool isVideoKind(const TextMessage &m) { return m.mediaKind() == QLatin1String("video"); }
    bool single() const { return count() == 1; }
    bool hasCaption() const { return !item().text().trimmed().isEmpty(); }
    QRectF screenRect() const { return QRectF(rect()); }
    QMarginsF insetsNow() const;
    std::optional<MediaOrigin> originHere(const QString &id) const;
    std::optional<PictureSource> previewOf(const TextMessage &m) const;

    void start();
    void learnRatio(const TextMessage &m, std::function<void()> done);
    void bootPage();
    void dropVideo();
    QCoro::Task<void> bootVideo(uint64_t generation);
    QCoro::Task<bool> playController(VideoPlayerPtr player, QString url, uint64_t generation);
    void onPlayerChanged();
    void pageSettledAt(int index);
    void syncPages();
    void layoutChrome();
    void setChrome(bool chrome);
    void updateButtons();
    void snapBack();
    void animatePagerTo(int index);
    QCoro::Task<void> runSave(TextMessage m);
    QCoro::Task<void> runCopy(TextMessage m);
    void paintFlight(QPainter &p);
    void land();
    void paintBars(QPainter &p);
    void finishClose();
    void keepOpaque();

    MediaViewerArgs m_args;
    MediaViewerSeams m_seams;
    int m_index = 0;
    bool m_chrome = true;
    double m_bars = 1; // the bars' height factor
    bool m_zoomed = false;
    QPointF m_drag;
    bool m_opened = false;
    // Set once the frame the flight lands on is painted: only then are the neighbours
    // made and the full picture read, so that neither lengthens that frame.
    bool m_landed = false;
    bool m_landingQueued = false;
    bool m_closing = false;
    bool m_saving = false;
    bool m_copying = false;
    VideoPlayerPtr m_video;
    int64_t m_resumeAt = 0;
    bool m_videoFailed = false;
    bool m_videoPainted = false;
    ClockTimer m_paintTimer;
    std::optional<double> m_scrub;
    bool m_resumeAfterScrub = false;
    int64_t m_lastSeekMs = 0;
    std::optional<QRectF> m_closeFrom;
    std::optional<QRectF> m_closeTo;
    double m_closeRadius = 14;
    bool m_closeTracksOrigin = false;
    double m_closeVeil = 1;
    std::optional<MediaOrigin> m_startOrigin;
    bool m_originRead = false;
    QHash<QString, double> m_learnedRatios;
    QHash<QString, QList<std::function<void()>>> m_learning; // previews being read, with who waits
    ZoomRemote m_zoomRemote;
    int m_hoverSide = 0;
    uint64_t m_generation = 0; // counts page boots: a stale video start drops out
    ViewerTween m_open;
    ViewerTween m_close;
    ViewerTween m_snap;
    ViewerTween m_barsTween;
    ViewerTween m_pager;
    double m_pagerPos = 0; // the pager's position in pages
    int m_pagerTarget = 0; // the page the pager's running move heads for
    QWidget *m_barsLayer = nullptr; // paints the bars above the pages
    QHash<int, QPointer<QWidget>> m_pages;
    QHash<QString, QImage> m_previewImages;
    std::function<void()> m_onClosed;
    ViewerCaption *m_caption = nullptr;

    // The gesture under way on the page area.
    enum class Gesture { none, undecided, dismissVertical, dismissHorizontal, pager };
    Gesture m_gesture = Gesture::none;
    QPointF m_pressAt;
    QPointF m_lastAt;
    int64_t m_lastMoveUs = 0;
    QPointF m_velocity;
    double m_pressPagerPos = 0;

    JbRoundButton *m_closeButton = nullptr;
    JbRoundButton *m_replyButton = nullptr;
    JbRoundButton *m_saveButton = nullptr;
    JbRoundButton *m_copyButton = nullptr;
    JbRoundButton *m_forwardButton = nullptr;
    JbRoundButton *m_prevButton = nullptr;
    JbRoundButton *m_nextButton = nullptr;
    JbRoundButton *m_playButton = nullptr;
    QSlider *m_slider = nullptr;
};

// Pushes the viewer as a route that is not opaque, over a transparent barrier, with no
// transition: the page beneath stays drawn and the viewer's flights are the only
// motion. A back request starts the closing flight, which closes the route at its end.
Route *pushMediaViewer(Navigator *navigator, MediaViewer *viewer);

} // namespace mv
