// The entry point of the audio library: Qt Multimedia's players and device list behind
// the table the program calls through.

#include "media/audio.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCameraDevice>
#include <QDir>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include <cmath>

namespace {

// A WAV file, played by Qt Multimedia's own decoder straight to the default output
// (no media framework needed for the shipped sounds).
class WaveSound : public mv::platform::SoundPlayer {
public:
    WaveSound(const QString &path, bool loop)
    {
        m_effect.setSource(QUrl::fromLocalFile(path));
        m_effect.setLoopCount(loop ? QSoundEffect::Infinite : 1);
        m_effect.play();
    }
    ~WaveSound() override { m_effect.stop(); }

private:
    QSoundEffect m_effect;
};

// Any other audio file, through the media framework.
class MediaSound : public mv::platform::SoundPlayer {
public:
    MediaSound(const QString &path, bool loop)
    {
        m_player.setAudioOutput(&m_output);
        m_player.setLoops(loop ? QMediaPlayer::Infinite : 1);
        m_player.setSource(QUrl::fromLocalFile(path));
        m_player.play();
    }
    ~MediaSound() override { m_player.stop(); }

private:
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

class MediaPlayerVoice : public mv::PlayingVoice {
public:
    explicit MediaPlayerVoice(const QString &source)
    {
        m_player.setAudioOutput(&m_output);
        const QUrl url = QDir::isAbsolutePath(source) ? QUrl::fromLocalFile(source) : QUrl(source);
        m_player.setSource(url);
        m_player.play();
    }
    void Pause() override { m_player.pause(); }
    void Resume() override { m_player.play(); }
    void SetRate(double rate) override { m_player.setPlaybackRate(rate); }
    bool Failed() const override
    {
        return m_player.error() != QMediaPlayer::NoError || m_player.mediaStatus() == QMediaPlayer::InvalidMedia;
    }
    bool Paused() const override { return m_player.playbackState() == QMediaPlayer::PausedState; }
    bool Ended() const override
    {
        return m_player.mediaStatus() == QMediaPlayer::EndOfMedia || m_player.playbackState() == QMediaPlayer::StoppedState;
    }
    double Position() const override { return double(m_player.position()) / 1000.0; }
    double Duration() const override { return m_player.duration() > 0 ? double(m_player.duration()) / 1000.0 : NAN; }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
};

std::unique_ptr<mv::platform::SoundPlayer> startSound(const QString &path, bool loop)
{
    if (path.endsWith(QLatin1String(".wav")))
        return std::make_unique<WaveSound>(path, loop);
    return std::make_unique<MediaSound>(path, loop);
}

std::unique_ptr<mv::PlayingVoice> startVoice(const QString &source) { return std::make_unique<MediaPlayerVoice>(source); }

bool devicePresent(const QString &capability)
{
    if (capability == QLatin1String("microphone"))
        return !QMediaDevices::audioInputs().isEmpty();
    if (capability == QLatin1String("webcam"))
        return !QMediaDevices::videoInputs().isEmpty();
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const mv::AudioModule *zindle_audio_module()
{
    static const mv::AudioModule table{&startSound, &startVoice, &devicePresent};
    return &table;
}
