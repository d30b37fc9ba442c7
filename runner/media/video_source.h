#pragma once
// Reading local video files: the first video and audio streams, the stored size,
// rotation, frame rate and length, and decoded pictures near a time. One source
// lives for one job on one worker thread.

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

struct AVFrame;
struct AVStream;
struct SwsContext;

namespace mv {

// The clockwise turn (0, 90, 180 or 270) that shows the stream upright; 0 when its
// display matrix names none or an angle that is no multiple of 90.
int StreamRotation(const AVStream *stream);
// A decoded frame as an opaque picture, as stored; the scaler is kept for the next.
QImage FrameToPicture(const AVFrame *frame, SwsContext **scaler);

class VideoSource {
public:
    VideoSource();
    ~VideoSource();
    VideoSource(const VideoSource &) = delete;
    VideoSource &operator=(const VideoSource &) = delete;

    // True when the file has a video stream (replaces an earlier open).
    bool Open(const QString &path);
    void Close();

    int videoStream = -1;
    int audioStream = -1;
    int width = 0;              // as stored, 0 when the file does not say
    int height = 0;
    int rotation = 0;           // clockwise degrees to show it upright: 0, 90, 180 or 270
    int frameRateNumerator = 30; // 30/1 unless the stream gives a usable rate (at most 120)
    int frameRateDenominator = 1;
    int64_t duration = 0;       // 100-ns units, 0 when unknown

    // Seeks before the target (100-ns units; 0 does not seek) and decodes forward:
    // a frame more than a 60-fps frame interval before the target counts as early,
    // and after maxEarly of them the last is taken. The picture is opaque, as stored
    // (not turned); null when no frame could be decoded.
    QImage ReadFrameAt(int64_t target, int maxEarly);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Keeps the media libraries' own log to errors (once per process; any thread).
void QuietMediaLibraries();

// Whole seconds, rounded half away from zero; 0 when unknown.
int VideoSeconds(const QString &path);
// count (at least 1) pictures spread from the start to 0.25 s before the end, fitted
// to the edge and upright; positions that cannot be read are left out.
QList<QImage> VideoThumbs(const QString &path, int count, int edge);
// The picture at the time (seconds; the start when the time is past the end),
// fitted to the edge and upright; null on failure.
QImage VideoFrame(const QString &path, double seconds, int edge);

} // namespace mv
