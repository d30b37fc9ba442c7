#pragma once
// The program's audio (Qt Multimedia, which brings the sound server's client and the
// decoders of a dozen audio formats) lives in a library of its own beside the
// application library, loaded on first use: the program starts without it, and loads
// it for the first sound, voice message or question about the microphone or camera.

#include "media/voice_player.h"
#include "platform/sounds.h"

#include <QString>

#include <memory>

namespace mv {

struct AudioModule {
    // A sound file played once or looping (a WAV file by Qt Multimedia's own decoder,
    // any other through the media framework); nothing when it cannot start.
    std::unique_ptr<platform::SoundPlayer> (*startSound)(const QString &path, bool loop);
    // A voice message from a local path or an address.
    std::unique_ptr<PlayingVoice> (*startVoice)(const QString &source);
    // Whether a device of the capability ("microphone", "webcam") is present.
    bool (*devicePresent)(const QString &capability);
};

// The audio library, loaded now when it was not (UI thread); nullptr when it cannot be
// loaded (the reason is logged once).
const AudioModule *Audio();

} // namespace mv

// The audio library's one entry point.
extern "C" const mv::AudioModule *zindle_audio_module();
