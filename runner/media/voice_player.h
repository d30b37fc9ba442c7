#pragma once
// Voice messages played one at a time, from an address, a file or bytes (written to
// a private temporary file first), with pause, resume, rate and a polled state. UI
// thread only.

#include "embed/value.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace mv {

// One playing voice as the program drives it.
class PlayingVoice {
public:
    virtual ~PlayingVoice() = default;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SetRate(double rate) = 0;
    virtual bool Failed() const = 0;
    virtual bool Paused() const = 0;
    virtual bool Ended() const = 0;
    virtual double Position() const = 0; // seconds
    virtual double Duration() const = 0; // seconds; not finite while unknown
};
// Starts playing a local path or an address; nothing when it cannot even start.
using PlayingVoiceStarter = std::function<std::unique_ptr<PlayingVoice>(const QString &source)>;
// Test seam: replaces the media player (nullptr: Qt Multimedia's).
void SetPlayingVoiceForTests(PlayingVoiceStarter starter);

// ".mp3", ".wav", ".aac", ".webm" or ".m4a" by the MIME type.
QString VoiceExtension(const QString &mime);
// Stops the current voice, then plays the source; an empty source only stops.
void PlayVoice(const QString &source);
// False (the current voice goes on) when the bytes cannot be stored.
bool PlayVoiceBytes(const QByteArray &bytes, const QString &mime);
void PauseVoice();
void ResumeVoice();
void SetVoiceRate(double rate);
// Stops the voice and deletes the file written for the last bytes.
void StopVoice();
// {playing, position, duration, error ("failed" or "")}.
embed::Value VoiceState();

} // namespace mv
