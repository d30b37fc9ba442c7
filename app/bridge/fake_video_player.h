#pragma once
// A scripted video player for tests: opening waits until the test settles it, and the
// test moves its value (playing, position, size) and its picture by hand.
//
//   auto *player = new FakeVideoPlayer(source);
//   ... the code under test awaits player->initialize() ...
//   player->finishOpening();           // or failOpening()
//   player->advanceTo(40);             // position 40 ms, a frame shown

#include "bridge/video_player.h"
#include "core/async.h"

#include <QColor>

#include <functional>

namespace mv {

class FakeVideoPlayer : public VideoPlayer {
    Q_OBJECT
public:
    explicit FakeVideoPlayer(VideoSource source, QObject *parent = nullptr);
    ~FakeVideoPlayer() override;

    QCoro::Task<void> initialize() override;
    void play() override;
    void pause() override;
    void seekTo(int64_t positionMs) override;
    void setLooping(bool looping) override;
    void setVolume(double volume) override;
    QImage frame() const override { return m_frame; }

    const VideoSource &source() const { return m_source; }
    bool opening() const { return m_opened.pending(); }
    int playCalls() const { return m_playCalls; }
    int pauseCalls() const { return m_pauseCalls; }

    // Settles the opening: initialised with the size (empty: unknown), or failed.
    void finishOpening(QSize size = QSize(320, 180), int64_t durationMs = 3000);
    void failOpening();
    // Moves the position, painting the frame in the colour.
    void advanceTo(int64_t positionMs, QColor colour = Qt::red);

    // Every fake player alive, oldest first.
    static QList<FakeVideoPlayer *> alive();

private:
    void change(const std::function<void(VideoPlayerValue &)> &edit);

    VideoSource m_source;
    SharedResult<void> m_opened;
    bool m_started = false;
    int m_playCalls = 0;
    int m_pauseCalls = 0;
    QImage m_frame;
};

} // namespace mv
