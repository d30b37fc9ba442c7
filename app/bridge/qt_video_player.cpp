#include "bridge/qt_video_player.h"

#include "bridge/video_engine.h"

#include <QThread>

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
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("video player"));
    m_engine = new VideoEngine(m_source);
    m_engine->moveToThread(m_thread);
    // The thread goes once its engine is gone, whenever a slow opening lets it.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_engine, &VideoEngine::opened, this, [this](bool ok, const QString &error) {
        if (ok)
            m_opened.settle();
        else
            m_opened.fail(std::make_exception_ptr(VideoPlayerError(error.toStdString())));
    });
    connect(m_engine, &VideoEngine::valueChanged, this, [this](const VideoPlayerValue &value) { setValue(value); });
    connect(m_engine, &VideoEngine::frameReady, this, [this](const QImage &frame) {
        m_frame = frame;
        emit frameChanged();
    });
    m_thread->start();
}

QtVideoPlayer::~QtVideoPlayer()
{
    disconnect(m_engine, nullptr, this, nullptr);
    QThread *thread = m_thread;
    QMetaObject::invokeMethod(
        m_engine,
        [engine = m_engine, thread] {
            delete engine;
            thread->quit();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> QtVideoPlayer::initialize()
{
    if (m_started) {
        co_await m_opened.wait();
        co_return;
    }
    m_started = true;
    m_opened.begin();
    if (m_source.kind == VideoSource::Kind::stream && !streamableVideoUrl(m_source.url.toString()))
        m_opened.fail(std::make_exception_ptr(VideoPlayerError("the video address is not http or https")));
    else
        QMetaObject::invokeMethod(m_engine, &VideoEngine::open, Qt::QueuedConnection);
    co_await m_opened.wait();
}

void QtVideoPlayer::play()
{
    QMetaObject::invokeMethod(m_engine, &VideoEngine::play, Qt::QueuedConnection);
}

void QtVideoPlayer::pause()
{
    QMetaObject::invokeMethod(m_engine, &VideoEngine::pause, Qt::QueuedConnection);
}

void QtVideoPlayer::seekTo(int64_t positionMs)
{
    QMetaObject::invokeMethod(m_engine, [engine = m_engine, positionMs] { engine->seekTo(positionMs); }, Qt::QueuedConnection);
}

void QtVideoPlayer::setLooping(bool looping)
{
    QMetaObject::invokeMethod(m_engine, [engine = m_engine, looping] { engine->setLooping(looping); }, Qt::QueuedConnection);
}

void QtVideoPlayer::setVolume(double volume)
{
    QMetaObject::invokeMethod(m_engine, [engine = m_engine, volume] { engine->setVolume(volume); }, Qt::QueuedConnection);
}

} // namespace mv
