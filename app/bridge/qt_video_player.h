#pragma once
// The video player over Qt Multimedia: a QMediaPlayer whose frames go to a QVideoSink
// and from there to the painter, never to a window of its own. The QMediaPlayer lives
// on a thread of its own: Qt Multimedia's FFmpeg backend opens a source (connects,
// requests, probes) on the thread that sets it, which must never be the UI thread.

#include "bridge/video_player.h"
#include "core/async.h"

#include <QPointer>

class QThread;

namespace mv {

class QtVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    // A local file is read through a file the player gets as a device, so the
    // player's decoder never opens a path itself; a stream must be an address that
    // streamableVideoUrl accepts (anything else fails in initialize).
    explicit QtVideoPlayer(VideoSource source, QObject *parent = nullptr);
    ~QtVideoPlayer() override;

    QCoro::Task<void> initialize() override;
    void play() override;
    void pause() override;
    void seekTo(int64_t positionMs) override;
    void setLooping(bool looping) override;
    void setVolume(double volume) override;
    QImage frame() const override { return m_frame; }

private slots:
    void engineOpened(bool ok, const QString &error);
    void engineValue(const mv::VideoPlayerValue &value);
    void engineFrame(const QImage &frame);

private:
    // Runs a slot of the engine on its thread (none without an engine).
    void toEngine(const char *slot, QGenericArgument argument = QGenericArgument());

    VideoSource m_source;
    QThread *m_thread = nullptr;
    QObject *m_engine = nullptr; // lives on m_thread; null when the video library is missing
    SharedResult<void> m_opened;
    bool m_started = false;
    QImage m_frame;
};

// Once per process, before the first multimedia object is made (start-up calls it; the
// first player does too): Qt Multimedia plays through its FFmpeg backend, whose FFmpeg
// may use only http, https, tcp and tls for a stream, so a playlist or redirect that
// names a local file or another protocol is refused by the decoder itself. Values the
// environment already holds are kept.
void prepareVideoPlayback();

// Where the video library is looked for: beside the application library in the
// program's data folder, then where the build put it.
QStringList videoEngineLibraryPaths();

} // namespace mv
