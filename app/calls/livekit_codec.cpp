/*
 * Translates between the program's own values and the protobuf messages of the client core,
 * keeping no state and sending nothing itself. The builders each fill one request, which
 * LiveKitClient sends; asynchronous ones carry the caller's ID. When the answering event comes,
 * callbackID gives that ID back so the client can find the waiter, and callbackError tells whether
 * the request failed. Room events have no such ID and become a RoomNote instead. Pictures and
 * sound cross as bare addresses, so the owner of the memory has to keep it alive while the other
 * side reads it.
 */
#include "calls/livekit_codec.h"

#include <cstring>

namespace mv::lk {

namespace pb = livekit::proto;

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

QString text(const std::string &s) { return QString::fromStdString(s); }

// Zero stands for no handle, as it does in FfiHandle. The ID is passed on as a plain number and
// nothing here drops it, so the receiver has to take ownership.
uint64_t handleOf(const pb::FfiOwnedHandle &h) { return h.has_id() ? h.id() : 0; }

} // namespace

FfiRequest connectRequest(const QString &url, const QString &token, uint64_t asyncID)
{
    FfiRequest r;
    pb::ConnectRequest *c = r.mutable_connect();
    c->set_url(utf8(url));
    c->set_token(utf8(token));
    c->set_request_async_id(asyncID);
    pb::RoomOptions *o = c->mutable_options();
    // Remote tracks are subscribed as they come; the session keeps the time limit itself.
    o->set_auto_subscribe(true);
    // Adaptive stream would fit the received quality to the size shown, and dynacast would pause
    // published layers nobody watches; both are off.
    o->set_adaptive_stream(false);
    o->set_dynacast(false);
    // One try per attempt: the session makes the attempts and the pauses between them.
    o->set_join_retries(0);
    return r;
}

FfiRequest disconnectRequest(uint64_t room, uint64_t asyncID)
{
    FfiRequest r;
    pb::DisconnectRequest *d = r.mutable_disconnect();
    d->set_room_handle(room);
    d->set_request_async_id(asyncID);
    // Marks the leave as this side's own choice rather than a failure.
    d->set_reason(pb::CLIENT_INITIATED);
    return r;
}

FfiRequest setAttributesRequest(uint64_t localParticipant, const QHash<QString, QString> &attributes,
                                uint64_t asyncID)
{
    FfiRequest r;
    pb::SetLocalAttributesRequest *s = r.mutable_set_local_attributes();
    s->set_local_participant_handle(localParticipant);
    s->set_request_async_id(asyncID);
    // In key order: the same attributes always make the same request.
    QStringList keys = attributes.keys();
    // QHash can give its keys in a different order from one run to the next.
    keys.sort();
    for (const QString &key : keys) {
        pb::AttributesEntry *e = s->add_attributes();
        e->set_key(utf8(key));
        e->set_value(utf8(attributes.value(key)));
    }
    return r;
}

// Carries no asynchronous ID: callbackID knows no event for it, so the outcome is the direct
// answer of LiveKitClient::request().
FfiRequest muteRequest(uint64_t track, bool mute)
{
    FfiRequest r;
    r.mutable_local_track_mute()->set_track_handle(track);
    r.mutable_local_track_mute()->set_mute(mute);
    return r;
}

// The sizes must not be negative: the cast would turn -1 into 4294967295.
FfiRequest newVideoSourceRequest(int width, int height)
{
    FfiRequest r;
    pb::NewVideoSourceRequest *v = r.mutable_new_video_source();
    v->set_type(pb::VIDEO_SOURCE_NATIVE);
    v->mutable_resolution()->set_width(uint32_t(width));
    v->mutable_resolution()->set_height(uint32_t(height));
    v->set_is_screencast(false);
    return r;
}

// The source must exist first. Publishing goes in steps, each using the handle from the answer
// before it: new source, track on that source, then publishRequest with the track.
FfiRequest createVideoTrackRequest(const QString &name, uint64_t source)
{
    FfiRequest r;
    r.mutable_create_video_track()->set_name(utf8(name));
    r.mutable_create_video_track()->set_source_handle(source);
    return r;
}

// For sound the program supplies itself through captureAudioRequest. One switch turns echo
// cancellation, noise suppression and gain control on or off together.
FfiRequest newAudioSourceRequest(int sampleRate, int channels, bool voiceProcessing)
{
    FfiRequest r;
    pb::NewAudioSourceRequest *a = r.mutable_new_audio_source();
    a->set_type(pb::AUDIO_SOURCE_NATIVE);
    a->mutable_options()->set_echo_cancellation(voiceProcessing);
    a->mutable_options()->set_noise_suppression(voiceProcessing);
    a->mutable_options()->set_auto_gain_control(voiceProcessing);
    a->set_sample_rate(uint32_t(sampleRate));
    a->set_num_channels(uint32_t(channels));
    return r;
}

FfiRequest newPlatformAudioRequest()
{
    FfiRequest r;
    // Touching the empty message is what selects the kind of request; without this call the
    // request would hold none.
    r.mutable_new_platform_audio();
    return r;
}

// Needs the handle from the answer to newPlatformAudioRequest. Unlike newAudioSourceRequest, voice
// processing is always on and the format is fixed at 48000 Hz, one channel.
FfiRequest platformAudioSourceRequest(uint64_t platformAudio)
{
    FfiRequest r;
    pb::NewAudioSourceRequest *a = r.mutable_new_audio_source();
    a->set_type(pb::AUDIO_SOURCE_PLATFORM);
    a->set_platform_audio_handle(platformAudio);
    a->mutable_options()->set_echo_cancellation(true);
    a->mutable_options()->set_noise_suppression(true);
    a->mutable_options()->set_auto_gain_control(true);
    a->set_sample_rate(48000);
    a->set_num_channels(1);
    return r;
}

FfiRequest createAudioTrackRequest(const QString &name, uint64_t source)
{
    FfiRequest r;
    r.mutable_create_audio_track()->set_name(utf8(name));
    r.mutable_create_audio_track()->set_source_handle(source);
    return r;
}

FfiRequest publishRequest(uint64_t localParticipant, uint64_t track, bool audio, uint64_t asyncID)
{
    FfiRequest r;
    pb::PublishTrackRequest *p = r.mutable_publish_track();
    p->set_local_participant_handle(localParticipant);
    p->set_track_handle(track);
    p->set_request_async_id(asyncID);
    pb::TrackPublishOptions *o = p->mutable_options();
    o->set_source(audio ? pb::SOURCE_MICROPHONE : pb::SOURCE_CAMERA);
    if (audio) {
        // DTX sends next to nothing during silence; RED repeats recent audio in later packets, so
        // a lost packet can be made good.
        o->set_dtx(true);
        o->set_red(true);
    } else {
        // A single VP8 layer goes out, so every receiver gets the same picture size.
        o->set_simulcast(false);
        o->set_video_codec(pb::VP8);
        pb::VideoEncoding *e = o->mutable_video_encoding();
        // The limits are the defaults of CameraCapture: a camera opened with other values does not
        // change them here.
        const CameraCapture capture;
        e->set_max_bitrate(uint64_t(capture.maxBitrate));
        e->set_max_framerate(double(capture.fps));
    }
    return r;
}

// Names the track by its sid, not by the local handle that publishRequest takes. The local track
// is also stopped, not just withdrawn from the room.
FfiRequest unpublishRequest(uint64_t localParticipant, const QString &trackSid, uint64_t asyncID)
{
    FfiRequest r;
    pb::UnpublishTrackRequest *u = r.mutable_unpublish_track();
    u->set_local_participant_handle(localParticipant);
    u->set_track_sid(utf8(trackSid));
    u->set_stop_on_unpublish(true);
    u->set_request_async_id(asyncID);
    return r;
}

// Takes the handle of the publication (see publicationOf), not of the track. The track's own
// handle comes later, with a trackSubscribed note.
FfiRequest subscribeRequest(uint64_t publication, bool subscribe)
{
    FfiRequest r;
    r.mutable_set_subscribed()->set_publication_handle(publication);
    r.mutable_set_subscribed()->set_subscribe(subscribe);
    return r;
}

FfiRequest newVideoStreamRequest(uint64_t track)
{
    FfiRequest r;
    pb::NewVideoStreamRequest *s = r.mutable_new_video_stream();
    s->set_track_handle(track);
    s->set_type(pb::VIDEO_STREAM_NATIVE);
    // readVideoFrame accepts only RGBA and returns a null image for any other format, so the two
    // must change together.
    s->set_format(pb::RGBA);
    s->set_normalize_stride(true);
    // Only the newest frames matter for drawing.
    s->set_queue_size_frames(2);
    return r;
}

// The track handle is the one from a trackSubscribed note. The frames arrive as events under the
// stream's handle, which is in the answer, so LiveKitClient::listen() can be called only after it.
FfiRequest newAudioStreamRequest(uint64_t track, int sampleRate, int channels)
{
    FfiRequest r;
    pb::NewAudioStreamRequest *s = r.mutable_new_audio_stream();
    s->set_track_handle(track);
    s->set_type(pb::AUDIO_STREAM_NATIVE);
    s->set_sample_rate(uint32_t(sampleRate));
    s->set_num_channels(uint32_t(channels));
    return r;
}

// Only the address of the pixels goes into the request, so the image must stay alive and unchanged
// at least until the request has been sent and answered. Nothing here converts it: it must already
// be in Format_RGBA8888, or the colours come out wrong.
FfiRequest captureVideoRequest(uint64_t source, const QImage &rgba8888, int64_t timestampUs)
{
    FfiRequest r;
    pb::CaptureVideoFrameRequest *c = r.mutable_capture_video_frame();
    c->set_source_handle(source);
    c->set_timestamp_us(timestampUs);
    c->set_rotation(pb::VIDEO_ROTATION_0);
    pb::VideoBufferInfo *b = c->mutable_buffer();
    b->set_type(pb::RGBA);
    b->set_width(uint32_t(rgba8888.width()));
    b->set_height(uint32_t(rgba8888.height()));
    b->set_data_ptr(uint64_t(reinterpret_cast<uintptr_t>(rgba8888.constBits())));
    b->set_stride(uint32_t(rgba8888.bytesPerLine()));
    return r;
}

// The samples are not copied: the buffer has to outlive the core's reading of it, and the request
// completes only with its callback event. The count is per channel: 10 ms of stereo at 48000 Hz is
// 480 per channel, which means 960 values in the buffer, interleaved.
FfiRequest captureAudioRequest(uint64_t source, const int16_t *samples, int samplesPerChannel, int sampleRate,
                               int channels, uint64_t asyncID)
{
    FfiRequest r;
    pb::CaptureAudioFrameRequest *c = r.mutable_capture_audio_frame();
    c->set_source_handle(source);
    c->set_request_async_id(asyncID);
    pb::AudioFrameBufferInfo *b = c->mutable_buffer();
    b->set_data_ptr(uint64_t(reinterpret_cast<uintptr_t>(samples)));
    b->set_num_channels(uint32_t(channels));
    b->set_sample_rate(uint32_t(sampleRate));
    b->set_samples_per_channel(uint32_t(samplesPerChannel));
    return r;
}

FfiRequest disposeRequest()
{
    FfiRequest r;
    // Not asynchronous, so there is no ID to wait for and the direct answer is the end of it.
    r.mutable_dispose()->set_async(false);
    return r;
}

// The client asks this first for each event: with an ID the event goes to a waiter, without one to
// the listeners. A new asynchronous request needs its case here, otherwise its callback is never
// matched and the waiter hangs until the client stops.
std::optional<uint64_t> callbackID(const FfiEvent &e)
{
    auto id = [](const auto &m) -> std::optional<uint64_t> {
        // An absent ID must not read as the default 0, which would be taken for a real request.
        if (m.has_async_id())
            return m.async_id();
        return std::nullopt;
    };
    switch (e.message_case()) {
    case FfiEvent::kConnect: return id(e.connect());
    case FfiEvent::kDisconnect: return id(e.disconnect());
    case FfiEvent::kDispose: return id(e.dispose());
    case FfiEvent::kPublishTrack: return id(e.publish_track());
    case FfiEvent::kUnpublishTrack: return id(e.unpublish_track());
    case FfiEvent::kCaptureAudioFrame: return id(e.capture_audio_frame());
    case FfiEvent::kSetLocalAttributes: return id(e.set_local_attributes());
    default: return std::nullopt;
    }
}

// An empty text means success. Connect and publish must also carry their result, while for the
// other three an unset error reads as empty. Events without a case, disconnect and dispose among
// them, count as successful.
QString callbackError(const FfiEvent &e)
{
    switch (e.message_case()) {
    case FfiEvent::kConnect:
        if (e.connect().has_error())
            return text(e.connect().error());
        // A connect that says neither failed nor joined did not join.
        return e.connect().has_result() ? QString() : QStringLiteral("connect answered without a room");
    case FfiEvent::kPublishTrack:
        if (e.publish_track().has_error())
            return text(e.publish_track().error());
        return e.publish_track().has_publication() ? QString() : QStringLiteral("publish answered without a track");
    case FfiEvent::kUnpublishTrack: return text(e.unpublish_track().error());
    case FfiEvent::kCaptureAudioFrame: return text(e.capture_audio_frame().error());
    case FfiEvent::kSetLocalAttributes: return text(e.set_local_attributes().error());
    default: return {};
    }
}

LinkQuality qualityOf(pb::ConnectionQuality q)
{
    switch (q) {
    case pb::QUALITY_POOR: return LinkQuality::poor;
    case pb::QUALITY_GOOD: return LinkQuality::good;
    case pb::QUALITY_EXCELLENT: return LinkQuality::excellent;
    case pb::QUALITY_LOST: return LinkQuality::lost;
    }
    // Reached by a value outside the four above.
    return LinkQuality::unknown;
}

// Missing parts are no error: without a handle the result has 0, and without info the sid, kind
// and mute state keep their defaults.
Publication publicationOf(const pb::OwnedTrackPublication &owned)
{
    Publication p;
    p.handle = owned.has_handle() ? handleOf(owned.handle()) : 0;
    if (owned.has_info()) {
        const pb::TrackPublicationInfo &i = owned.info();
        p.sid = text(i.sid());
        // An unset kind would read as the enum's default value, so it is checked first; a track of
        // unstated kind counts as video.
        p.audio = i.has_kind() && i.kind() == pb::KIND_AUDIO;
        p.muted = i.has_muted() && i.muted();
    }
    return p;
}

namespace {

// Entries without a key are skipped, one without a value gives an empty text, and of two with the
// same key the later wins.
QHash<QString, QString> attributesOf(const google::protobuf::RepeatedPtrField<pb::AttributesEntry> &entries)
{
    QHash<QString, QString> out;
    for (const pb::AttributesEntry &e : entries)
        if (e.has_key())
            out.insert(text(e.key()), text(e.value()));
    return out;
}

} // namespace

Participant participantOf(const pb::OwnedParticipant &owned)
{
    Participant p;
    p.handle = owned.has_handle() ? handleOf(owned.handle()) : 0;
    if (owned.has_info()) {
        p.identity = text(owned.info().identity());
        for (const auto &[k, v] : owned.info().attributes())
            p.attributes.insert(text(k), text(v));
    }
    return p;
}

// The kind is set only once the event has the parts its note depends on. An incomplete event
// therefore returns the note as it was constructed, just like an event that has no case here, and
// the caller can ignore both in the same way.
RoomNote readRoomEvent(const pb::RoomEvent &e)
{
    RoomNote n;
    switch (e.message_case()) {
    case pb::RoomEvent::kParticipantConnected:
        if (!e.participant_connected().has_info() || !e.participant_connected().info().has_info())
            return n;
        n.kind = RoomNote::participantConnected;
        n.participant = participantOf(e.participant_connected().info());
        n.identity = n.participant.identity;
        return n;
    case pb::RoomEvent::kParticipantDisconnected:
        if (!e.participant_disconnected().has_participant_identity())
            return n;
        n.kind = RoomNote::participantDisconnected;
        n.identity = text(e.participant_disconnected().participant_identity());
        return n;
    case pb::RoomEvent::kLocalTrackPublished:
        n.kind = RoomNote::localTrackPublished;
        n.trackSid = text(e.local_track_published().track_sid());
        return n;
    case pb::RoomEvent::kTrackPublished:
        if (!e.track_published().has_publication())
            return n;
        n.kind = RoomNote::trackPublished;
        n.identity = text(e.track_published().participant_identity());
        n.publication = publicationOf(e.track_published().publication());
        n.trackSid = n.publication.sid;
        return n;
    case pb::RoomEvent::kTrackUnpublished:
        n.kind = RoomNote::trackUnpublished;
        n.identity = text(e.track_unpublished().participant_identity());
        n.trackSid = text(e.track_unpublished().publication_sid());
        return n;
    case pb::RoomEvent::kTrackSubscribed: {
        const pb::TrackSubscribed &s = e.track_subscribed();
        // Without its handle the track could not be given to newVideoStreamRequest or
        // newAudioStreamRequest, so the event is of no use.
        if (!s.has_track() || !s.track().has_handle())
            return n;
        n.kind = RoomNote::trackSubscribed;
        n.identity = text(s.participant_identity());
        n.trackHandle = handleOf(s.track().handle());
        if (s.track().has_info()) {
            n.trackSid = text(s.track().info().sid());
            n.audio = s.track().info().has_kind() && s.track().info().kind() == pb::KIND_AUDIO;
        }
        return n;
    }
    case pb::RoomEvent::kTrackUnsubscribed:
        n.kind = RoomNote::trackUnsubscribed;
        n.identity = text(e.track_unsubscribed().participant_identity());
        n.trackSid = text(e.track_unsubscribed().track_sid());
        return n;
    case pb::RoomEvent::kTrackMuted:
        n.kind = RoomNote::trackMuted;
        n.identity = text(e.track_muted().participant_identity());
        n.trackSid = text(e.track_muted().track_sid());
        return n;
    case pb::RoomEvent::kTrackUnmuted:
        n.kind = RoomNote::trackUnmuted;
        n.identity = text(e.track_unmuted().participant_identity());
        n.trackSid = text(e.track_unmuted().track_sid());
        return n;
    case pb::RoomEvent::kParticipantAttributesChanged:
        n.kind = RoomNote::attributesChanged;
        n.identity = text(e.participant_attributes_changed().participant_identity());
        n.attributes = attributesOf(e.participant_attributes_changed().attributes());
        return n;
    case pb::RoomEvent::kConnectionQualityChanged:
        // Without its quality the update says nothing (the default would read as "poor").
        if (!e.connection_quality_changed().has_quality())
            return n;
        n.kind = RoomNote::qualityChanged;
        n.identity = text(e.connection_quality_changed().participant_identity());
        n.quality = qualityOf(e.connection_quality_changed().quality());
        return n;
    case pb::RoomEvent::kConnectionStateChanged:
        if (!e.connection_state_changed().has_state())
            return n;
        // These states give the same kinds as the separate events below, so one change may arrive
        // as two equal notes and the receiver has to bear the repeat. Connected reads as
        // reconnected even when no reconnecting came before it.
        switch (e.connection_state_changed().state()) {
        case pb::CONN_DISCONNECTED: n.kind = RoomNote::disconnected; break;
        case pb::CONN_RECONNECTING: n.kind = RoomNote::reconnecting; break;
        case pb::CONN_CONNECTED: n.kind = RoomNote::reconnected; break;
        }
        return n;
    case pb::RoomEvent::kDisconnected:
    // The end of the event stream counts as a disconnect too, since no further room event will
    // follow.
    case pb::RoomEvent::kEos: n.kind = RoomNote::disconnected; return n;
    case pb::RoomEvent::kReconnecting: n.kind = RoomNote::reconnecting; return n;
    case pb::RoomEvent::kReconnected: n.kind = RoomNote::reconnected; return n;
    default: return n;
    }
}

// Gives a null image for a frame it cannot read. The caller must still hold the frame's handle
// during the call, as the pixels are read straight from the core's memory.
QImage readVideoFrame(const pb::VideoBufferInfo &info)
{
    if (!info.has_type() || info.type() != pb::RGBA || !info.has_width() || !info.has_height() ||
        !info.has_data_ptr() || info.data_ptr() == 0)
        return {};
    const int w = int(info.width()), h = int(info.height());
    // Sizes too large for an int turn negative in the cast and fail here as well. The upper limit
    // keeps the products small: 8192 x 4 x 8192 is 268435456 bytes, which still fits an int.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return {};
    // A stride shorter than a row cannot be right and is replaced by the packed width. For 640
    // pixels a row takes 2560 bytes: a stride of 2688 is kept, while 1280 or none becomes 2560.
    const int stride = info.has_stride() && info.stride() >= uint32_t(w * 4) ? int(info.stride()) : w * 4;
    const auto *bits = reinterpret_cast<const uchar *>(uintptr_t(info.data_ptr()));
    // Wrapped, then copied in the form painting uses (one pass, never converted again):
    // the core frees its buffer once its handle is dropped.
    return QImage(bits, w, h, stride, QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGB32);
}

} // namespace mv::lk
