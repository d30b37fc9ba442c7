#include "media/voice_player.h"

#include "channels.h"
#include "media/private_temp.h"

#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#include <cmath>
#include <optional>

namespace mv {
namespace {

class MediaPlayerVoice : public PlayingVoice {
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

struct VoiceSlot {
    // Absent, or present with a player (nullptr inside: the last start failed).
    std::optional<std::unique_ptr<PlayingVoice>> slot;
    QString playFile;
    PlayingVoiceStarter starter;
};

VoiceSlot &voice()
{
    static VoiceSlot v;
    return v;
}

void start(const QString &source)
{
    VoiceSlot &v = voice();
    v.slot = v.starter ? v.starter(source) : std::make_unique<MediaPlayerVoice>(source);
}

double finiteOrZero(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

void SetPlayingVoiceForTests(PlayingVoiceStarter starter) { voice().starter = std::move(starter); }

QString VoiceExtension(const QString &mime)
{
    const QString lower = mime.toLower();
    if (lower.contains(QLatin1String("mpeg")) || lower.contains(QLatin1String("mp3")))
        return QStringLiteral(".mp3");
    if (lower.contains(QLatin1String("wav")))
        return QStringLiteral(".wav");
    if (lower.contains(QLatin1String("aac")))
        return QStringLiteral(".aac");
    if (lower.contains(QLatin1String("webm")))
        return QStringLiteral(".webm");
    return QStringLiteral(".m4a");
}

void PlayVoice(const QString &source)
{
    StopVoice();
    if (!source.isEmpty())
        start(source);
}

bool PlayVoiceBytes(const QByteArray &bytes, const QString &mime)
{
    const QString path = TempMediaPath(QStringLiteral("mv-play-"), VoiceExtension(mime));
    if (path.isEmpty() || !CreateExclusive(path, bytes))
        return false;
    StopVoice();
    start(path);
    voice().playFile = path;
    return true;
}

void PauseVoice()
{
    VoiceSlot &v = voice();
    if (v.slot && *v.slot)
        (*v.slot)->Pause();
}

void ResumeVoice()
{
    VoiceSlot &v = voice();
    if (v.slot && *v.slot)
        (*v.slot)->Resume();
}

void SetVoiceRate(double rate)
{
    VoiceSlot &v = voice();
    if (v.slot && *v.slot && rate > 0)
        (*v.slot)->SetRate(rate);
}

void StopVoice()
{
    VoiceSlot &v = voice();
    v.slot.reset();
    if (!v.playFile.isEmpty()) {
        QFile::remove(v.playFile);
        v.playFile.clear();
    }
}

embed::Value VoiceState()
{
    const VoiceSlot &v = voice();
    bool playing = false;
    double position = 0, duration = 0;
    QString error;
    if (v.slot && !*v.slot) {
        error = QStringLiteral("failed");
    } else if (v.slot) {
        const PlayingVoice &player = **v.slot;
        if (player.Failed())
            error = QStringLiteral("failed");
        else
            playing = !player.Paused() && !player.Ended();
        position = finiteOrZero(player.Position());
        duration = finiteOrZero(player.Duration());
    }
    embed::Value state = embed::Value::Map{};
    state.insert(QStringLiteral("playing"), playing);
    state.insert(QStringLiteral("position"), position);
    state.insert(QStringLiteral("duration"), duration);
    state.insert(QStringLiteral("error"), error);
    return state;
}

} // namespace mv
