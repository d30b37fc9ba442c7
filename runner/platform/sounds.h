#pragma once
// The program's short sounds: message and notification sounds ("ping", "notify"), the
// looping ring tone of a call and the call cues, and the chosen ring tone, which is
// kept among the program's per-user values. Sounds are audio files in the folder
// "data/sounds" beside the program, named "mv_" + sound ID + ".mp3", ".wav" or ".m4a".
// Every operation runs on the UI thread; failures stay silent apart from the default
// beep of PlaySound.

#include <QString>

#include <functional>
#include <memory>

namespace mv::platform {

// One sound being played; destroying it stops it at once.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
};
// Starts a file, once or looping; nothing when it cannot be started.
using SoundStarter = std::function<std::unique_ptr<SoundPlayer>(const QString &path, bool loop)>;

inline constexpr const char *kDefaultMessageSound = "msg_ceres";
inline constexpr const char *kDefaultRingtone = "ring_atria";

// Whether a sound ID may name a file: one or more of A-Z, a-z, 0-9 and "_".
bool IsSoundId(const QString &id);
// The first existing file of the ID, or empty (also for an ID that may not name a file).
QString SoundFile(const QString &id);
bool SoundExists(const QString &id);

// "none": stops the message sound. "default" and the empty text: the default message
// sound. Otherwise the ID; a new sound cuts the last one. When the ID has no file the
// desktop's beep sounds instead and the last sound goes on.
void PlaySound(const QString &id);
// "hangup" plays the hang-up cue, every other name the connect cue. The new cue always
// replaces the last one, also when it cannot start.
void PlayCue(const QString &name);
// (Re)starts the ring tone, looping until StopRing.
void StartRing(const QString &id);
void StopRing();
// Stops every sound of this file (at the end of the program).
void StopAllSounds();

// The text when it is "ring_" + name with a sound file, else "ring_atria".
QString RingtoneOrDefault(const QString &text);
// The stored ring tone, checked; "ring_atria" when none is stored or it is not usable.
QString LoadRingtone();
// Makes the text, checked, the current ring tone and stores it.
void SetRingtone(const QString &text);
QString CurrentRingtone();
// Registration of the channels: the stored ring tone becomes the current one.
void UseStoredRingtone();

// Test seams (empty or nullptr: back to the real ones).
void SetSoundFolderForTests(const QString &folder);
void SetSoundStarterForTests(SoundStarter starter);
void SetBeepForTests(std::function<void()> beep);

} // namespace mv::platform
