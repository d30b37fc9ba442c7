/*
 * Keeps one voice slot for the whole process and drives the player in it. A new voice first
 * empties the slot, then fills it from the test starter or the audio library, and the controls do
 * nothing unless a player is there. A start that fails stays in the slot as a null player so that
 * the polled state can report it.
 */
#include "media/voice_player.h"

#include "channels.h"
#include "media/audio.h"
#include "media/private_temp.h"

#include <QFile>

#include <cmath>
#include <optional>

namespace mv {
namespace {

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
    if (v.starter) {
        v.slot = v.starter(source);
    } else {
        const AudioModule *audio = Audio();
        v.slot = audio ? audio->startVoice(source) : nullptr; // without the audio library: failed
    }
}

// NaN, infinity and negative times become 0, so the polled state holds plain numbers while a
// duration is unknown.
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
    // An empty or unknown type ends here, as does audio/mp4.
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
    // The bytes are already stored here, so a failed write has left the old voice playing.
    // playFile is set only after this call, because StopVoice deletes the file it names.
    StopVoice();
    start(path);
    voice().playFile = path;
    // True means stored, not playing: a failed start shows up in VoiceState.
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
    // The player is destroyed before the file it may be reading is removed.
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
    // An empty slot is plain silence without an error; a null player inside is a failed start.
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
