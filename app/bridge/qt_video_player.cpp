#include "bridge/qt_video_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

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

QStringList videoEngineLibraryPaths()
{
    QStringList paths{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libzindle_video.so"))};
#ifdef ZINDLE_VIDEO_ENGINE_PATH
    paths << QStringLiteral(ZINDLE_VIDEO_ENGINE_PATH);
#endif
    return paths;
}

namespace {

using MakeEngine = QObject *(*)(const VideoSource *);

// The video library's entry point, loaded once per process on the first player (null
// when the library is missing or broken: players then fail to open).
MakeEngine engineMaker()
{
    static const MakeEngine maker = [] {
        for (const QString &path : videoEngineLibraryPaths()) {
            if (!QFile::exists(path))
                continue;
            auto *library = new QLibrary(path); // kept loaded for the process
            if (auto fn = reinterpret_cast<MakeEngine>(library->resolve("zindle_make_video_engine")))
                return fn;
            qWarning("video library %s: %s", qPrintable(path), qPrintable(library->errorString()));
            delete library;
        }
        return MakeEngine{};
    }();
    return maker;
}

} // namespace

QtVideoPlayer::QtVideoPlayer(VideoSource source, QObject *parent)
    : VideoPlayer(parent), m_source(std::move(source))
{
    prepareVideoPlayback();
    qRegisterMetaType<mv::VideoPlayerValue>("mv::VideoPlayerValue");
    const MakeEngine make = engineMaker();
    if (!make)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("video player"));
    m_engine = make(&m_source);
    m_engine->moveToThread(m_thread);
    // The thread goes once its engine is gone, whenever a slow opening lets it.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_engine, SIGNAL(opened(bool, QString)), this, SLOT(engineOpened(bool, QString)));
    connect(m_engine, SIGNAL(valueChanged(mv::VideoPlayerValue)), this, SLOT(engineValue(mv::VideoPlayerValue)));
    connect(m_engine, SIGNAL(frameReady(QImage)), this, SLOT(engineFrame(QImage)));
    m_thread->start();
}

QtVideoPlayer::~QtVideoPlayer()
{
    if (!m_engine)
        return;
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

void QtVideoPlayer::engineOpened(bool ok, const QString &error)
{
    if (ok)
        m_opened.settle();
    else
        m_opened.fail(std::make_exception_ptr(VideoPlayerError(error.toStdString())));
}

void QtVideoPlayer::engineValue(const mv::VideoPlayerValue &value)
{
    setValue(value);
}

void QtVideoPlayer::engineFrame(const QImage &frame)
{
    m_frame = frame;
    emit frameChanged();
}

void QtVideoPlayer::toEngine(const char *slot, QGenericArgument argument)
{
    if (m_engine)
        QMetaObject::invokeMethod(m_engine, slot, Qt::QueuedConnection, argument);
}

QCoro::Task<void> QtVideoPlayer::initialize()
{
    if (m_started) {
        co_await m_opened.wait();
        co_return;
    }
    m_started = true;
    m_opened.begin();
    if (!m_engine)
        m_opened.fail(std::make_exception_ptr(VideoPlayerError("the video library is not available")));
    else if (m_source.kind == VideoSource::Kind::stream && !streamableVideoUrl(m_source.url.toString()))
        m_opened.fail(std::make_exception_ptr(VideoPlayerError("the video address is not http or https")));
    else
        toEngine("open");
    co_await m_opened.wait();
}

void QtVideoPlayer::play()
{
    toEngine("play");
}

void QtVideoPlayer::pause()
{
    toEngine("pause");
}

void QtVideoPlayer::seekTo(int64_t positionMs)
{
    toEngine("seekTo", Q_ARG(qint64, qint64(positionMs)));
}

void QtVideoPlayer::setLooping(bool looping)
{
    toEngine("setLooping", Q_ARG(bool, looping));
}

void QtVideoPlayer::setVolume(double volume)
{
    toEngine("setVolume", Q_ARG(double, volume));
}

} // namespace mv
