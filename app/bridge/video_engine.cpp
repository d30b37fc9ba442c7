#include "bridge/video_engine.h"

#include "bridge/video_frame_image.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QVideoFrame>
#include <QVideoSink>

namespace mv {

VideoEngine::VideoEngine(VideoSource source) : m_source(std::move(source)) {}

VideoEngine::~VideoEngine()
{
    if (m_player) {
        // The player stops reading before the file it reads from goes.
        m_player->stop();
        m_player->setSourceDevice(nullptr);
        delete m_player;
    }
}

void VideoEngine::open()
{
    if (m_opening != Opening::idle)
        return;
    m_opening = Opening::pending;
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VideoEngine::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        settle(false, text);
        refresh();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoEngine::refresh);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoEngine::refresh);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoEngine::refresh);
    connect(m_player, &QMediaPlayer::metaDataChanged, this, &VideoEngine::refresh);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoEngine::onFrame);
    if (m_source.kind == VideoSource::Kind::file) {
        m_file = std::make_unique<QFile>(m_source.path);
        if (!m_file->open(QIODevice::ReadOnly)) {
            settle(false, QStringLiteral("the video file cannot be read"));
            return;
        }
        m_player->setSourceDevice(m_file.get(), QUrl::fromLocalFile(m_source.path));
    } else {
        m_player->setSource(m_source.url);
    }
    refresh();
}

void VideoEngine::settle(bool ok, const QString &error)
{
    if (m_opening != Opening::pending)
        return;
    m_opening = ok ? Opening::done : Opening::failed;
    refresh(); // the value says "initialised" before the opening ends
    emit opened(ok, error);
}

void VideoEngine::onStatus(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
        settle(true, {});
        break;
    case QMediaPlayer::InvalidMedia:
        settle(false, QStringLiteral("the video cannot be played"));
        break;
    default:
        break;
    }
    refresh();
}

void VideoEngine::onFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    QImage image = videoFrameImage(frame);
    if (image.isNull())
        image = frame.toImage();
    m_frameSize = image.size();
    refresh();
    emit frameReady(image);
}

void VideoEngine::refresh()
{
    if (!m_player)
        return;
    VideoPlayerValue v;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    v.initialized = m_opening == Opening::done && status != QMediaPlayer::InvalidMedia
                    && m_player->error() == QMediaPlayer::NoError;
    v.playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    v.buffering = status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::BufferingMedia
                  || status == QMediaPlayer::StalledMedia;
    v.positionMs = m_player->position();
    v.durationMs = m_player->duration();
    QSize size = m_frameSize;
    if (size.isEmpty())
        size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
    v.size = size.isEmpty() ? QSize() : size;
    v.looping = m_player->loops() == QMediaPlayer::Infinite;
    v.volume = m_volume;
    if (v == m_value)
        return;
    m_value = v;
    emit valueChanged(v);
}

void VideoEngine::play()
{
    if (m_player)
        m_player->play();
}

void VideoEngine::pause()
{
    if (m_player)
        m_player->pause();
}

void VideoEngine::seekTo(qint64 positionMs)
{
    if (m_player)
        m_player->setPosition(positionMs);
}

void VideoEngine::setLooping(bool looping)
{
    if (!m_player)
        return;
    m_player->setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    refresh();
}

void VideoEngine::setVolume(double volume)
{
    m_volume = volume;
    // A muted player never opens the sound device.
    if (m_player && volume > 0 && !m_audio) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    if (m_audio)
        m_audio->setVolume(float(volume));
    refresh();
}

} // namespace mv

// The library's one entry point: a new engine for the source (the caller moves it to its
// thread and owns it).
extern "C" Q_DECL_EXPORT QObject *zindle_make_video_engine(const mv::VideoSource *source)
{
    return new mv::VideoEngine(*source);
}
