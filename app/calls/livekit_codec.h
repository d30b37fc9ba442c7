#pragma once
// The requests the media room sends to the LiveKit client core and what it reads from the
// core's events, in protobuf (livekit_ffi.proto). Pure: no library, no state.
//
// A proto2 field the core leaves out reads as its default (a quality update without its
// quality would read as "poor"), so every reading here checks presence first and treats a
// missing field as "nothing said".

#include "calls/media_room.h"

#include "livekit_ffi.pb.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv::lk {

using livekit::proto::FfiEvent;
using livekit::proto::FfiRequest;
using livekit::proto::FfiResponse;

// Requests. asyncID is the ID the core echoes in the request's callback event.
FfiRequest connectRequest(const QString &url, const QString &token, uint64_t asyncID);
FfiRequest disconnectRequest(uint64_t room, uint64_t asyncID);
FfiRequest setAttributesRequest(uint64_t localParticipant, const QHash<QString, QString> &attributes,
                                uint64_t asyncID);
FfiRequest muteRequest(uint64_t track, bool mute);
FfiRequest newVideoSourceRequest(int width, int height);
FfiRequest createVideoTrackRequest(const QString &name, uint64_t source);
// voiceProcessing: echo cancellation, noise suppression and gain control (a microphone).
FfiRequest newAudioSourceRequest(int sampleRate, int channels, bool voiceProcessing = true);
// A microphone source fed by the core's platform audio (it captures and plays itself).
FfiRequest platformAudioSourceRequest(uint64_t platformAudio);
FfiRequest newPlatformAudioRequest();
FfiRequest createAudioTrackRequest(const QString &name, uint64_t source);
// audio: the microphone, else the camera.
FfiRequest publishRequest(uint64_t localParticipant, uint64_t track, bool audio, uint64_t asyncID);
FfiRequest unpublishRequest(uint64_t localParticipant, const QString &trackSid, uint64_t asyncID);
FfiRequest subscribeRequest(uint64_t publication, bool subscribe);
// Frames of a track as RGBA.
FfiRequest newVideoStreamRequest(uint64_t track);
FfiRequest newAudioStreamRequest(uint64_t track, int sampleRate, int channels);
// The picture must stay alive until the request returns (the core copies it).
FfiRequest captureVideoRequest(uint64_t source, const QImage &rgba8888, int64_t timestampUs);
// 16-bit samples; the same lifetime rule.
FfiRequest captureAudioRequest(uint64_t source, const int16_t *samples, int samplesPerChannel, int sampleRate,
                               int channels, uint64_t asyncID);
FfiRequest disposeRequest();

// The async ID of a callback event (connect, disconnect, publish, ...); none for the others.
std::optional<uint64_t> callbackID(const FfiEvent &event);
// The error text of a callback event; empty when it succeeded.
QString callbackError(const FfiEvent &event);

LinkQuality qualityOf(livekit::proto::ConnectionQuality quality);

// A publication as the room keeps it.
struct Publication {
    uint64_t handle = 0;
    QString sid;
    bool audio = false;
    bool muted = false;
};
Publication publicationOf(const livekit::proto::OwnedTrackPublication &owned);

// A participant as the room keeps it.
struct Participant {
    uint64_t handle = 0;
    QString identity;
    QHash<QString, QString> attributes;
};
Participant participantOf(const livekit::proto::OwnedParticipant &owned);

// What one room event means to the room. kind none: nothing the room uses, or the event
// lacked what it needs.
struct RoomNote {
    enum Kind {
        none,
        participantConnected,
        participantDisconnected,
        localTrackPublished,
        trackPublished,
        trackUnpublished,
        trackSubscribed,
        trackUnsubscribed,
        trackMuted,
        trackUnmuted,
        attributesChanged,
        qualityChanged,
        disconnected,
        reconnecting,
        reconnected,
    };
    Kind kind = none;
    QString identity;
    QString trackSid;
    LinkQuality quality = LinkQuality::unknown;
    Participant participant;          // participantConnected
    Publication publication;          // trackPublished
    uint64_t trackHandle = 0;         // trackSubscribed: the remote track
    bool audio = false;               // trackSubscribed
    QHash<QString, QString> attributes; // attributesChanged: all of them
};
RoomNote readRoomEvent(const livekit::proto::RoomEvent &event);

// A video frame the core hands over (RGBA), copied into a picture of its own. Null when the
// buffer is not RGBA or lacks its size or data.
QImage readVideoFrame(const livekit::proto::VideoBufferInfo &info);

} // namespace mv::lk
