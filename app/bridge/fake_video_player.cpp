#include "bridge/fake_video_player.h"

namespace mv {
namespace {
QList<FakeVideoPlayer *> &players()
{
    static QList<FakeVideoPlayer *> list;
    return list;
}
} // namespace

FakeVideoPlayer::FakeVideoPlayer(VideoSource source, QObject *parent) : VideoPlayer(parent), m_source(std::move(source))
{
    players().append(this);
}

FakeVideoPlayer::~FakeVideoPlayer()
{
    players().removeAll(this);
}

QList<FakeVideoPlayer *> FakeVideoPlayer::alive()
{
    return players();
}

QCoro::Task<void> FakeVideoPlayer::initialize()
{
    if (!m_started) {
        m_started = true;
        m_opened.begin();
    }
    co_await m_opened.wait();
}

void FakeVideoPlayer::finishOpening(QSize size, int64_t durationMs)
{
    VideoPlayerValue v = value();
    v.initialized = true;
    v.size = size;
    v.durationMs = durationMs;
    setValue(v);
    m_opened.settle();
}

void FakeVideoPlayer::failOpening()
{
    m_opened.fail(std::make_exception_ptr(VideoPlayerError("scripted failure")));
}

void FakeVideoPlayer::advanceTo(int64_t positionMs, QColor colour)
{
    const QSize size = value().size.isEmpty() ? QSize(16, 9) : value().size;
    m_frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_frame.fill(colour);
    VideoPlayerValue v = value();
    v.positionMs = positionMs;
    setValue(v);
    emit frameChanged();
}

void FakeVideoPlayer::play()
{
    ++m_playCalls;
    VideoPlayerValue v = value();
    v.playing = true;
    setValue(v);
}

void FakeVideoPlayer::pause()
{
    ++m_pauseCalls;
    VideoPlayerValue v = value();
    v.playing = false;
    setValue(v);
}

void FakeVideoPlayer::seekTo(int64_t positionMs)
{
    VideoPlayerValue v = value();
    v.positionMs = positionMs;
    setValue(v);
}

void FakeVideoPlayer::setLooping(bool looping)
{
    VideoPlayerValue v = value();
    v.looping = looping;
    setValue(v);
}

void FakeVideoPlayer::setVolume(double volume)
{
    VideoPlayerValue v = value();
    v.volume = volume;
    setValue(v);
}

} // namespace mv
