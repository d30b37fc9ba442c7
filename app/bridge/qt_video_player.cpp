#include "bridge/qt_video_player.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QVideoFrame>
#include <QVideoSink>

namespace mv {

void prepareVideoPlayback()
{
    static const bool done = [] {
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        if (!qEnvironmentVariableIsSet("QT_FFMPEG_PROTOCOL_WHITELIST"))
            qputenv("QT_FFMPEG_PROTOCOL_WHITELIST", "http,https,tcp,tls");
        return true;
    }();
    (void)done;
}

QtVideoPlayer::QtVideoPlayer(VideoSource source, QObject *parent)
    : VideoPlayer(parent), m_source(std::move(source))
{
    prepareVideoPlayback();
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QtVideoPlayer::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        m_opened.fail(std::make_exception_ptr(VideoPlayerError(text.toStdString())));
        refresh();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, &QtVideoPlayer::refresh);
    connect(m_player, &QMediaPlayer::durationChanged, this, &QtVideoPlayer::refresh);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &QtVideoPlayer::refresh);
    connect(m_player, &QMediaPlayer::metaDataChanged, this, &QtVideoPlayer::refresh);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &QtVideoPlayer::onFrame);
}

QtVideoPlayer::~QtVideoPlayer()
{
    // The player stops reading before the file it reads from goes.
    m_player->stop();
    m_player->setSourceDevice(nullptr);
}

QCoro::Task<void> QtVideoPlayer::initialize()
{
    if (m_started) {
        co_await m_opened.wait();
        co_return;
    }
    m_started = true;
    m_opened.begin();
    if (m_source.kind == VideoSource::Kind::file) {
        m_file = std::make_unique<QFile>(m_source.path);
        if (m_file->open(QIODevice::ReadOnly))
            m_player->setSourceDevice(m_file.get(), QUrl::fromLocalFile(m_source.path));
        else
            m_opened.fail(std::make_exception_ptr(VideoPlayerError("the video file cannot be read")));
    } else {
        const std::optional<QUrl> url = streamableVideoUrl(m_source.url.toString());
        if (url)
            m_player->setSource(*url);
        else
            m_opened.fail(std::make_exception_ptr(VideoPlayerError("the video address is not http or https")));
    }
    co_await m_opened.wait();
}

void QtVideoPlayer::onStatus(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
        m_opened.settle();
        break;
    case QMediaPlayer::InvalidMedia:
        m_opened.fail(std::make_exception_ptr(VideoPlayerError("the video cannot be played")));
        break;
    default:
        break;
    }
    refresh();
}

void QtVideoPlayer::onFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    m_frame = frame.toImage();
    refresh();
    emit frameChanged();
}

void QtVideoPlayer::refresh()
{
    VideoPlayerValue v = value();
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    v.initialized = m_opened.pending() ? false
                                       : (status != QMediaPlayer::NoMedia && status != QMediaPlayer::LoadingMedia
                                          && status != QMediaPlayer::InvalidMedia && m_player->error() == QMediaPlayer::NoError);
    v.playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    v.buffering = status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::BufferingMedia
                  || status == QMediaPlayer::StalledMedia;
    v.positionMs = m_player->position();
    v.durationMs = m_player->duration();
    QSize size = m_frame.size();
    if (size.isEmpty())
        size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
    v.size = size.isEmpty() ? QSize() : size;
    v.looping = m_player->loops() == QMediaPlayer::Infinite;
    setValue(v);
}

void QtVideoPlayer::play()
{
    m_player->play();
}

void QtVideoPlayer::pause()
{
    m_player->pause();
}

void QtVideoPlayer::seekTo(int64_t positionMs)
{
    m_player->setPosition(positionMs);
}

void QtVideoPlayer::setLooping(bool looping)
{
    m_player->setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);
    refresh();
}

void QtVideoPlayer::setVolume(double volume)
{
    // A muted player never opens the sound device.
    if (volume > 0 && !m_audio) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    if (m_audio)
        m_audio->setVolume(float(volume));
    VideoPlayerValue v = value();
    v.volume = volume;
    setValue(v);
}

} // namespace mv
