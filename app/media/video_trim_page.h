#pragma once
// VideoTrimPage: plays a local video in a loop and lets the user keep a part of it on a
// filmstrip, pick the output quality and whether to keep the sound; its done button
// re-encodes that range and closes the page with the clip. Leaving returns nothing.
// The filmstrip's rules are plain functions beside it.

#include "bridge/video_export.h"
#include "bridge/video_player.h"
#include "ui/toolkit/navigator.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

inline constexpr int64_t kTrimShortest = 400; // ms

// "m:ss" of a time (whole seconds, 0:00 to 99:00).
QString trimClock(int64_t ms);
// The share of the size that the range covers.
int64_t originalSlice(int64_t size, int64_t startMs, int64_t endMs, int64_t totalMs);

// The chosen range and the rules of its handles.
struct TrimRange {
    int64_t startMs = 0;
    int64_t endMs = 0;
    int64_t totalMs = 0;
    int64_t maxSpanMs = 0; // 0: no limit
    bool operator==(const TrimRange &) const = default;
};
// What a drag starting at x moves: "start", "end" or "play" (s, e: the handles' x).
QString stripGrab(double x, double s, double e);
// The range after the handle was dragged to m (ms).
TrimRange stripDrag(TrimRange range, const QString &drag, int64_t m);
// The time under x on a strip of width w.
int64_t stripTime(double x, double w, int64_t totalMs);
// Where the loop jumps from position p (none: it plays on).
std::optional<int64_t> loopSeek(int64_t p, int64_t startMs, int64_t endMs);

class VideoTrimPage : public MvPage {
    Q_OBJECT
public:
    using PlayerMaker = std::function<VideoPlayerPtr(QString)>;
    using ThumbMaker = std::function<QCoro::Task<QList<QByteArray>>(QString)>;
    using ClipMaker = std::function<QCoro::Task<std::optional<TrimmedClip>>(QString, int64_t, int64_t, QString, bool)>;
    struct Seams {
        PlayerMaker player;
        ThumbMaker thumbs;
        ClipMaker trim;
    };

    VideoTrimPage(QString path, QString quality, int64_t size, int64_t maxSpanMs, Seams seams = {},
                  QWidget *parent = nullptr);
    ~VideoTrimPage() override;

    VideoPlayer *player() const { return m_player.get(); }
    const TrimRange &range() const { return m_range; }
    QString quality() const { return m_quality; }
    bool muted() const { return m_muted; }
    bool exporting() const { return m_exporting; }
    QString error() const { return m_error; }
    QString drag() const { return m_drag; }
    int thumbCount() const { return int(m_thumbs.size()); }
    QWidget *strip() const { return m_strip; }
    QList<QWidget *> controls() const;

    void setQuality(const QString &quality);
    void toggleMute();
    void togglePlay();
    QCoro::Task<> exportClip();
    // Strip gestures (x in the strip's coordinates).
    void dragStart(double x);
    void dragUpdate(double x);
    void dragEnd();
    void tapStrip(double x);
    // The strip's handle positions.
    double startX() const;
    double endX() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> open();
    QCoro::Task<> loadThumbs();
    void keepInRange();
    void refresh();

    QString m_path;
    QString m_quality;
    int64_t m_size;
    Seams m_seams;
    VideoPlayerPtr m_player;
    TrimRange m_range;
    bool m_muted = false;
    bool m_exporting = false;
    QString m_drag;
    QString m_error;
    QList<QByteArray> m_thumbs;
    QWidget *m_close = nullptr;
    QWidget *m_done = nullptr;
    QWidget *m_video = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_mute = nullptr;
    QList<QWidget *> m_chips;
    QWidget *m_body = nullptr;
};

} // namespace mv
