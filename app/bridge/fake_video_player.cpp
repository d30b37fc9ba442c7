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
    change([&](VideoPlayerValue &v) {
        v.initialized = true;
        v.size = size;
        v.durationMs = durationMs;
    });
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
    change([positionMs](VideoPlayerValue &v) { v.positionMs = positionMs; });
    emit frameChanged();
}

void FakeVideoPlayer::change(const std::function<void(VideoPlayerValue &)> &edit)
{
    VideoPlayerValue v = value();
    edit(v);
    setValue(v);
}

void FakeVideoPlayer::play()
{
    ++m_playCalls;
    change([](VideoPlayerValue &v) { v.playing = true; });
}

void FakeVideoPlayer::pause()
{
    ++m_pauseCalls;
    change([](VideoPlayerValue &v) { v.playing = false; });
}

void FakeVideoPlayer::seekTo(int64_t positionMs)
{
    change([positionMs](VideoPlayerValue &v) { v.positionMs = positionMs; });
}

void FakeVideoPlayer::setLooping(bool looping)
{
    change([looping](VideoPlayerValue &v) { v.looping = looping; });
}

void FakeVideoPlayer::setVolume(double volume)
{
    change([volume](VideoPlayerValue &v) { v.volume = volume; });
}

} // namespace mv
