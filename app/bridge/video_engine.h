#pragma once
// The QMediaPlayer side of QtVideoPlayer, on the player's own thread: it opens the
// source, follows the player and hands values and pictures (already converted) back
// through queued signals. It is built into a library of its own, loaded with the first
// player, so that Qt Multimedia is not loaded before a video plays; QtVideoPlayer
// reaches it only through its meta-object (slots and signals by name).

#include "bridge/video_player.h"

#include <QFile>
#include <QImage>
#include <QMediaPlayer>

#include <memory>

class QAudioOutput;
class QVideoFrame;
class QVideoSink;

namespace mv {

class VideoEngine : public QObject {
    Q_OBJECT
public:
    explicit VideoEngine(VideoSource source);
    ~VideoEngine() override;

public slots:
    // Each runs on the engine's thread.
    void open();
    void play();
    void pause();
    void seekTo(qint64 positionMs);
    void setLooping(bool looping);
    void setVolume(double volume);

signals:
    // The opening ended: ok, or the reason it failed.
    void opened(bool ok, const QString &error);
    void valueChanged(const mv::VideoPlayerValue &value);
    void frameReady(const QImage &frame);

private:
    void onStatus(QMediaPlayer::MediaStatus status);
    void onFrame(const QVideoFrame &frame);
    void settle(bool ok, const QString &error);
    void refresh();

    enum class Opening { idle, pending, done, failed };
    VideoSource m_source;
    QMediaPlayer *m_player = nullptr;
    QVideoSink *m_sink = nullptr;
    QAudioOutput *m_audio = nullptr;
    std::unique_ptr<QFile> m_file;
    Opening m_opening = Opening::idle;
    QSize m_frameSize;
    double m_volume = 1.0;
    VideoPlayerValue m_value;
};

} // namespace mv
