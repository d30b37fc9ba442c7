/*
 * Turns sound IDs into files and plays them in three independent slots: message, ring and cue. A
 * sound lasts as long as its slot holds the player, so resetting or replacing a slot is what stops
 * it. The chosen ring tone lives in the same state and is checked against the files whenever it is
 * loaded or set; until UseStoredRingtone or SetRingtone runs, it is the default.
 */
#include "platform/sounds.h"

#include "media/audio.h"
#include "platform/registry_store.h"
#include "ui_task_queue.h"

#include <QApplication>
#include <QFileInfo>

namespace mv::platform {
namespace {

// Counted in UTF-16 units and applied on loading: 127 units are still checked as a ring tone, 128
// give the default at once.
constexpr qsizetype kLongestStoredRingtone = 127;

struct SoundState {
    QString folder; // set for tests
    SoundStarter starter;
    std::function<void()> beep;
    std::unique_ptr<SoundPlayer> message;
    std::unique_ptr<SoundPlayer> ring;
    std::unique_ptr<SoundPlayer> cue;
    QString ringtone = QString::fromLatin1(kDefaultRingtone);
};

SoundState &soundState()
{
    static SoundState s;
    return s;
}

QString soundFolder()
{
    const auto &s = soundState();
    return s.folder.isEmpty() ? ExeDirectory() + QStringLiteral("/data/sounds") : s.folder;
}

// A null result covers a missing file, a missing audio module and a failed start alike, so callers
// need only one check.
std::unique_ptr<SoundPlayer> start(const QString &path, bool loop)
{
    if (path.isEmpty())
        return nullptr;
    if (soundState().starter)
        return soundState().starter(path, loop);
    const AudioModule *audio = Audio();
    return audio ? audio->startSound(path, loop) : nullptr;
}

void beep()
{
    if (soundState().beep)
        soundState().beep();
    else
        QApplication::beep();
}

} // namespace

bool IsSoundId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // The ranges are spelled out so that letters beyond ASCII, such as "é", fail along with
        // "/" and ".".
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

QString SoundFile(const QString &id)
{
    // The ID becomes part of a file name, so only plain word characters may pass.
    if (!IsSoundId(id))
        return {};
    const QString base = soundFolder() + QStringLiteral("/mv_") + id;
    // The order decides between duplicates: with both mv_ping.mp3 and mv_ping.wav present, the
    // .mp3 is taken.
    for (const char *extension : {".mp3", ".wav", ".m4a"}) {
        const QString path = base + QLatin1String(extension);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool SoundExists(const QString &id) { return !SoundFile(id).isEmpty(); }

void PlaySound(const QString &id)
{
    auto &s = soundState();
    if (id == QLatin1String("none")) {
        s.message.reset();
        return;
    }
    const QString sound = id.isEmpty() || id == QLatin1String("default") ? QString::fromLatin1(kDefaultMessageSound) : id;
    // The new player is started before the old one is let go; that order is what leaves the last
    // sound playing when the start fails.
    if (auto player = start(SoundFile(sound), false))
        s.message = std::move(player);
    else
        beep();
}

void PlayCue(const QString &name)
{
    const QString id = name == QLatin1String("hangup") ? QStringLiteral("hangup") : QStringLiteral("connect");
    auto &s = soundState();
    s.cue.reset(); // the last cue stops even when the new one cannot start
    s.cue = start(SoundFile(id), false);
}

void StartRing(const QString &id)
{
    auto &s = soundState();
    // Emptying the slot first keeps two rings from overlapping and leaves silence, not the old
    // tone, when the new one cannot start.
    s.ring.reset();
    s.ring = start(SoundFile(id), true);
}

void StopRing() { soundState().ring.reset(); }

void StopAllSounds()
{
    auto &s = soundState();
    s.message.reset();
    s.ring.reset();
    s.cue.reset();
}

QString RingtoneOrDefault(const QString &text)
{
    // SoundExists applies the ID rules too, so "ring_../x" falls back to the default without a
    // file lookup.
    if (text.size() >= 5 && text.startsWith(QLatin1String("ring_")) && SoundExists(text))
        return text;
    return QString::fromLatin1(kDefaultRingtone);
}

QString LoadRingtone()
{
    const std::optional<QString> stored = RegistryStore::readString(QStringLiteral("Ringtone"));
    if (!stored || stored->size() > kLongestStoredRingtone)
        return RingtoneOrDefault({});
    return RingtoneOrDefault(*stored);
}

void SetRingtone(const QString &text)
{
    auto &s = soundState();
    s.ringtone = RingtoneOrDefault(text);
    // The checked name is stored, not the text passed in; the new tone is current for this run
    // even if the write fails.
    RegistryStore::writeString(QStringLiteral("Ringtone"), s.ringtone);
}

QString CurrentRingtone() { return soundState().ringtone; }

void UseStoredRingtone() { soundState().ringtone = LoadRingtone(); }

void SetSoundFolderForTests(const QString &folder) { soundState().folder = folder; }

void SetSoundStarterForTests(SoundStarter starter) { soundState().starter = std::move(starter); }

void SetBeepForTests(std::function<void()> beep) { soundState().beep = std::move(beep); }

} // namespace mv::platform
