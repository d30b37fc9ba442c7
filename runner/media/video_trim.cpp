/*
 * Cuts a time range out of a video and writes it as a new MP4 with H.264 pictures, already turned
 * upright, and mono AAC sound. TrimVideo opens the source, settles range and size, opens the
 * encoders, and then runs one loop that reads a packet, empties both decoders and passes their
 * frames on. Pictures are scaled and encoded at once; sound is cut to the range, resampled and
 * queued until it fills an encoder frame. All handles live in one Trim object, whose destructor
 * releases them on each way out. A picture error fails the trim, whereas most sound errors only
 * cost sound.
 */
#include "media/video_trim.h"

#include "channels.h"
#include "media/picture.h"
#include "media/private_temp.h"
#include "media/video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace mv {

// Gives the longest side in pixels and the video bit rate; any other text gets the last pair.
TrimPreset TrimPresetOf(const QString &quality)
{
    if (quality == QLatin1String("low"))
        return {480, 600000};
    if (quality == QLatin1String("medium"))
        return {720, 1400000};
    if (quality == QLatin1String("original"))
        return {1920, 8000000};
    return {1080, 3500000};
}

// Settles the range in three steps: the start is not negative, an end too close to the start or
// past the limit becomes the limit, and the result lasts at least 400 ms. With a 5 s file, 0 to 0
// becomes 0 to 5000 and 1000 to 1300 becomes 1000 to 1400. From 4900 to 5000 becomes 4900 to 5300,
// so the end may lie past the file; reading then stops at the last frame.
TrimRange ClampTrimRange(int64_t startMs, int64_t endMs, int64_t duration100ns)
{
    TrimRange range;
    range.start = std::max<int64_t>(0, startMs);
    const int64_t limit = std::max<int64_t>(400, duration100ns / 10000);
    range.end = endMs;
    if (range.end <= range.start + 200 || range.end > limit)
        range.end = limit;
    if (range.end < range.start + 400)
        range.end = range.start + 400;
    return range;
}

QSize TrimOutputSize(int width, int height, int rotation, int edge)
{
    const bool turned = rotation == 90 || rotation == 270;
    const int w = turned ? height : width;
    const int h = turned ? width : height;
    const int longest = std::max(w, h);
    if (longest <= 0)
        return {};
    const double scale = longest > edge ? double(edge) / longest : 1.0;
    // Halving, rounding and doubling gives even sides, which 4:2:0 colour at half resolution
    // needs. 3840 x 2160 turned by 90 with edge 1080 is first 2160 x 3840, then 608 x 1080, since
    // 607.5 goes to 608. Small videos are not enlarged.
    return {std::max(2, int(2 * std::lround(w * scale * 0.5))), std::max(2, int(2 * std::lround(h * scale * 0.5)))};
}

int TrimAudioRate(int sourceRate) { return sourceRate == 44100 || sourceRate == 48000 ? sourceRate : 48000; }

namespace {

// The time base of the 100-ns units, for av_rescale_q.
constexpr AVRational k100ns{1, 10000000};

// Holds everything one trim has open, each pointer null until it is made, so that TrimVideo can
// return at any step and the destructor frees what exists.
struct Trim {
    // Reading
    AVFormatContext *input = nullptr;
    AVCodecContext *videoDecoder = nullptr;
    AVCodecContext *audioDecoder = nullptr;
    int videoIndex = -1, audioIndex = -1;
    int rotation = 0;
    AVRational frameRate{30, 1};
    int64_t duration = 0;
    // Writing
    AVFormatContext *output = nullptr;
    AVCodecContext *videoEncoder = nullptr;
    AVCodecContext *audioEncoder = nullptr;
    AVStream *videoOut = nullptr, *audioOut = nullptr;
    SwsContext *toPicture = nullptr, *toEncoder = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    // One set of buffers serves the whole run: decoded frames of both kinds, the picture for the
    // encoder, and the sound block for the encoder.
    AVFrame *frame = nullptr, *encoded = nullptr, *samples = nullptr;
    // Shared by the reading loop and by drain, so a packet that was read must be released before a
    // frame is encoded.
    AVPacket *packet = nullptr;
    bool headerWritten = false;
    int64_t framesWritten = 0;
    // Samples handed to the encoder so far; together with audioOffset this gives the time of the
    // next block.
    int64_t audioWritten = 0;
    // The place of the first kept sound after the start of the clip; -1 until it is known.
    int64_t audioOffset = -1; // in output samples

    ~Trim()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&encoded);
        av_frame_free(&samples);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        sws_freeContext(toPicture);
        sws_freeContext(toEncoder);
        avcodec_free_context(&videoDecoder);
        avcodec_free_context(&audioDecoder);
        avcodec_free_context(&videoEncoder);
        avcodec_free_context(&audioEncoder);
        if (output) {
            // avformat_free_context does not close the file, so that has to come first; the
            // pointer is already null after a finished trim.
            if (output->pb)
                avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }
};

// The caller owns the decoder. On any failure the context is freed and set to null, so null is the
// one sign of failure.
AVCodecContext *openDecoder(const AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

// Sends one frame, or null to finish the encoder, and writes all packets that are ready. Taking
// them all out each time leaves the encoder able to accept the next frame.
bool drain(Trim &t, AVCodecContext *encoder, AVStream *stream, const AVFrame *input)
{
    if (avcodec_send_frame(encoder, input) < 0)
        return false;
    while (true) {
        const int got = avcodec_receive_packet(encoder, t.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        // The muxer may choose another time base for the stream when the header is written, so the
        // encoder's times are converted packet by packet.
        av_packet_rescale_ts(t.packet, encoder->time_base, stream->time_base);
        t.packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank for the next round.
        if (av_interleaved_write_frame(t.output, t.packet) < 0)
            return false;
    }
}

bool openVideoEncoder(Trim &t, QSize size, int64_t bitRate)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    t.videoEncoder = avcodec_alloc_context3(codec);
    AVCodecContext *e = t.videoEncoder;
    e->width = size.width();
    e->height = size.height();
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    // Fine enough for frames at uneven times: one frame at 30 fps lasts 3000 units, and one at
    // 30000/1001 lasts 3003.
    e->time_base = AVRational{1, 90000};
    e->framerate = t.frameRate;
    e->bit_rate = bitRate;
    e->profile = FF_PROFILE_H264_MAIN;
    e->sample_aspect_ratio = AVRational{1, 1};
    // MP4 keeps the codec's parameters in its header instead of in the stream, and the encoder
    // must know this before it is opened.
    if (t.output->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(e->priv_data, "profile", "main", 0);
    if (avcodec_open2(e, codec, nullptr) < 0)
        return false;
    t.videoOut = avformat_new_stream(t.output, nullptr);
    // Copied after opening, because only then does the context hold the parameter data the header
    // needs.
    if (!t.videoOut || avcodec_parameters_from_context(t.videoOut->codecpar, e) < 0)
        return false;
    t.videoOut->time_base = e->time_base;
    return true;
}

// Needs the audio decoder to be open, as the resampler is set up from its layout, format and rate.
// On failure some parts may already be made; TrimVideo clears them away.
bool openAudioEncoder(Trim &t, int rate)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    t.audioEncoder = avcodec_alloc_context3(codec);
    AVCodecContext *e = t.audioEncoder;
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->sample_rate = rate;
    av_channel_layout_default(&e->ch_layout, 1);
    e->bit_rate = 96000;
    e->time_base = AVRational{1, rate};
    if (t.output->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e, codec, nullptr) < 0)
        return false;
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    if (swr_alloc_set_opts2(&t.resampler, &mono, AV_SAMPLE_FMT_FLTP, rate, &t.audioDecoder->ch_layout,
                            t.audioDecoder->sample_fmt, t.audioDecoder->sample_rate, 0, nullptr) < 0
        || swr_init(t.resampler) < 0)
        return false;
    // Decoded blocks and encoder frames differ in length, so samples wait here in between. This is
    // only the first size, as the queue grows when written to.
    t.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, std::max(1, e->frame_size) * 4);
    t.audioOut = avformat_new_stream(t.output, nullptr);
    if (!t.fifo || !t.audioOut || avcodec_parameters_from_context(t.audioOut->codecpar, e) < 0)
        return false;
    t.audioOut->time_base = e->time_base;
    return true;
}

// Sends whole encoder frames out of the queue (and the rest when finishing).
bool pumpAudio(Trim &t, bool finish)
{
    AVCodecContext *e = t.audioEncoder;
    // An encoder that accepts any length reports 0 and is given blocks of 1024.
    const int size = e->frame_size > 0 ? e->frame_size : 1024;
    // With 2500 samples queued and frames of 1024, two frames go out and 452 samples wait; they
    // are sent as a short last frame when finishing.
    while (av_audio_fifo_size(t.fifo) >= size || (finish && av_audio_fifo_size(t.fifo) > 0)) {
        const int count = std::min(size, av_audio_fifo_size(t.fifo));
        // The encoder may still hold the previous block, so the frame lets go of it and gets a new
        // buffer.
        av_frame_unref(t.samples);
        t.samples->nb_samples = count;
        t.samples->format = e->sample_fmt;
        t.samples->sample_rate = e->sample_rate;
        av_channel_layout_copy(&t.samples->ch_layout, &e->ch_layout);
        if (av_frame_get_buffer(t.samples, 0) < 0)
            return false;
        av_audio_fifo_read(t.fifo, reinterpret_cast<void **>(t.samples->data), count);
        // The audio time base is 1 / rate, so a sample count is a timestamp as it stands.
        t.samples->pts = t.audioOffset + t.audioWritten;
        // Counted even if encoding fails below, which keeps the later blocks at their right time.
        t.audioWritten += count;
        drain(t, e, t.audioOut, t.samples); // a failed sound block does not fail the clip
    }
    return true;
}

} // namespace

// Fills the result only on success. The source is examined before any file is made, and after that
// each failure removes the target.
bool TrimVideo(const QString &path, int64_t startMs, int64_t endMs, bool mute, const QString &quality, TrimResult &result)
{
    QuietMediaLibraries();
    Trim t;
    if (path.isEmpty() || avformat_open_input(&t.input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0
        || avformat_find_stream_info(t.input, nullptr) < 0)
        return false;
    t.videoIndex = av_find_best_stream(t.input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (t.videoIndex < 0)
        return false;
    AVStream *videoIn = t.input->streams[t.videoIndex];
    t.videoDecoder = openDecoder(videoIn);
    if (!t.videoDecoder)
        return false;
    t.rotation = StreamRotation(videoIn);
    const AVRational rate = videoIn->avg_frame_rate.num > 0 ? videoIn->avg_frame_rate : videoIn->r_frame_rate;
    // The rate only informs the encoder and sets the step for repeated timestamps; the frames keep
    // their own times. Without a usable rate it stays 30/1.
    if (rate.num >= 1 && rate.den >= 1 && rate.num / rate.den <= 120)
        t.frameRate = rate;
    t.duration = t.input->duration > 0 ? t.input->duration * 10 : 0;

    const TrimRange range = ClampTrimRange(startMs, endMs, t.duration);
    const int64_t start100 = range.start * 10000, end100 = range.end * 10000;
    const TrimPreset preset = TrimPresetOf(quality);
    const QSize out = TrimOutputSize(videoIn->codecpar->width, videoIn->codecpar->height, t.rotation, preset.edge);
    if (out.isEmpty())
        return false;
    const bool turned = t.rotation == 90 || t.rotation == 270;
    // The size as stored, before turning: an output of 608 x 1080 turned by 90 is scaled to 1080 x
    // 608 first.
    const QSize before = turned ? out.transposed() : out;

    if (!mute) {
        // Passing the video stream prefers sound that belongs to the same programme.
        const int index = av_find_best_stream(t.input, AVMEDIA_TYPE_AUDIO, -1, t.videoIndex, nullptr, 0);
        if (index >= 0 && (t.audioDecoder = openDecoder(t.input->streams[index])) && t.audioDecoder->sample_rate > 0)
            t.audioIndex = index;
        else
            avcodec_free_context(&t.audioDecoder);
    }

    const QString target = TempMediaPath(QStringLiteral("mv-"), QStringLiteral(".mp4"));
    // Creating the empty file first claims the name with access for the user alone; avio_open
    // later writes into that file.
    if (target.isEmpty() || !CreateExclusive(target, {}))
        return false;
    const QByteArray targetName = QFile::encodeName(target);
    // Closes the file before removing it; the rest is left to the destructor of Trim.
    auto fail = [&] {
        if (t.output && t.output->pb)
            avio_closep(&t.output->pb);
        QFile::remove(target);
        return false;
    };
    if (avformat_alloc_output_context2(&t.output, nullptr, "mp4", targetName.constData()) < 0 || !openVideoEncoder(t, out, preset.bitRate))
        return fail();
    if (t.audioIndex >= 0 && !openAudioEncoder(t, TrimAudioRate(t.audioDecoder->sample_rate))) {
        // Sound the encoder refuses leaves the clip without a sound track.
        avformat_free_context(t.output);
        // The output may already have a sound stream, and a stream cannot be taken out of a
        // context again, so output and video encoder are built anew. Pointers freed by value are
        // cleared by hand, or the destructor would free them twice.
        t.output = nullptr;
        avcodec_free_context(&t.videoEncoder);
        avcodec_free_context(&t.audioEncoder);
        avcodec_free_context(&t.audioDecoder);
        swr_free(&t.resampler);
        av_audio_fifo_free(t.fifo);
        t.fifo = nullptr;
        // From here on the loop treats the file as one without sound.
        t.audioIndex = -1;
        t.audioOut = nullptr;
        if (avformat_alloc_output_context2(&t.output, nullptr, "mp4", targetName.constData()) < 0
            || !openVideoEncoder(t, out, preset.bitRate))
            return fail();
    }
    // The header lists the streams, so all of them must have been added by now.
    if (avio_open(&t.output->pb, targetName.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(t.output, nullptr) < 0)
        return fail();
    t.headerWritten = true;

    t.packet = av_packet_alloc();
    t.frame = av_frame_alloc();
    t.encoded = av_frame_alloc();
    t.samples = av_frame_alloc();
    t.encoded->format = AV_PIX_FMT_YUV420P;
    t.encoded->width = out.width();
    t.encoded->height = out.height();
    if (av_frame_get_buffer(t.encoded, 0) < 0)
        return fail();

    // Lands on a key frame at or before the start. If seeking fails, reading begins where the file
    // stands and onVideo drops the frames before the range.
    av_seek_frame(t.input, t.videoIndex, av_rescale_q(start100, k100ns, videoIn->time_base), AVSEEK_FLAG_BACKWARD);
    // The length of one frame in 100-ns units: 30000/1001 gives 333666.
    const int64_t frameDuration = int64_t(t.frameRate.den) * 10000000 / t.frameRate.num;
    int64_t lastPts = -1;
    bool videoDone = false, audioDone = t.audioIndex < 0;

    // Times count from the stream's own first timestamp, so files that do not begin at 0 still
    // match the range. A frame without a timestamp counts as 0.
    auto timeOf = [&](const AVStream *stream, const AVFrame *f) {
        const int64_t pts = f->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : f->best_effort_timestamp;
        const int64_t first = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        return av_rescale_q(pts - first, stream->time_base, k100ns);
    };
    // Returns false only for errors that end the trim; frames outside the range and frames that
    // cannot be converted return true.
    auto onVideo = [&]() -> bool {
        const int64_t time = timeOf(videoIn, t.frame);
        // A frame up to 8.3 ms before the start still belongs to the clip: for a start of
        // 10000000, one at 9950000 is kept and one at 9900000 is dropped.
        if (time < start100 - 83333)
            return true;
        // The end itself is outside the range.
        if (time >= end100) {
            videoDone = true;
            return true;
        }
        // Scaled first, turned afterwards, as the picture work does it.
        QImage picture = FrameToPicture(t.frame, &t.toPicture);
        if (picture.isNull())
            return true; // a frame that cannot be copied is skipped
        if (picture.size() != before)
            picture = picture.scaled(before, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture = RotateBitmap(picture, t.rotation);
        // Turning normally gives the exact size already; the encoder's frame has a fixed size, so
        // any other is corrected.
        if (picture.size() != out)
            picture = picture.scaled(out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The scaler below reads four bytes per pixel, so the picture must be in a 32-bit format
        // whatever the steps before returned.
        picture = picture.convertToFormat(QImage::Format_RGB32);
        t.toEncoder = sws_getCachedContext(t.toEncoder, out.width(), out.height(), AV_PIX_FMT_BGRA, out.width(), out.height(),
                                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        // The encoder may still refer to the last picture; this gives the frame a buffer of its
        // own before it is overwritten.
        if (!t.toEncoder || av_frame_make_writable(t.encoded) < 0)
            return false;
        const uint8_t *in[4] = {picture.constBits(), nullptr, nullptr, nullptr};
        int inStrides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
        sws_scale(t.toEncoder, in, inStrides, 0, out.height(), t.encoded->data, t.encoded->linesize);
        // A frame kept from just before the start is moved to 0.
        int64_t pts = av_rescale_q(std::max<int64_t>(0, time - start100), k100ns, t.videoEncoder->time_base);
        // The encoder needs rising times. When a second frame also comes to 3000 at 30 fps, it is
        // moved to 6000.
        if (pts <= lastPts)
            pts = lastPts + av_rescale_q(frameDuration, k100ns, t.videoEncoder->time_base);
        lastPts = pts;
        t.encoded->pts = pts;
        if (!drain(t, t.videoEncoder, t.videoOut, t.encoded))
            return false;
        ++t.framesWritten;
        return true;
    };
    auto onAudio = [&]() {
        const AVStream *audioIn = t.input->streams[t.audioIndex];
        const int64_t time = timeOf(audioIn, t.frame);
        if (time >= end100) {
            audioDone = true;
            return;
        }
        const int sourceRate = t.frame->sample_rate > 0 ? t.frame->sample_rate : t.audioDecoder->sample_rate;
        // Samples before the start are cut off: a block that begins 20 ms early at 48000 Hz loses
        // its first 960.
        int64_t skip = time < start100 ? (start100 - time) * sourceRate / 10000000 : 0;
        int64_t frames = t.frame->nb_samples;
        const int64_t length = int64_t(t.frame->nb_samples) * 10000000 / sourceRate;
        // The tail is cut likewise: if the range ends 10 ms into the block, 480 samples at 48000
        // Hz remain.
        if (time + length > end100)
            frames = std::min(frames, (end100 - time) * sourceRate / 10000000);
        // The block lies wholly before the start, or nothing of it is left between the two cuts.
        if (skip >= frames)
            return;
        const int outRate = t.audioEncoder->sample_rate;
        // Set once, by the first block that is kept: sound that begins 0.5 s into the clip gets
        // 24000 at 48000 Hz. Later blocks follow on by sample count, not by their own times.
        if (t.audioOffset < 0)
            t.audioOffset = std::max<int64_t>(0, time + skip * 10000000 / sourceRate - start100) * outRate / 10000000;
        const uint8_t *in[AV_NUM_DATA_POINTERS] = {};
        const int bytesPer = av_get_bytes_per_sample(AVSampleFormat(t.frame->format));
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(t.frame->format));
        const int channels = t.frame->ch_layout.nb_channels;
        // Planar sound has one buffer per channel, interleaved sound a single one with the
        // channels side by side. Skipping 960 samples of interleaved 16-bit stereo moves on by 960
        // * 2 * 2 = 3840 bytes.
        for (int c = 0; c < (planar ? channels : 1) && c < AV_NUM_DATA_POINTERS; ++c)
            in[c] = t.frame->extended_data[c] + skip * bytesPer * (planar ? 1 : channels);
        // The estimate includes samples the resampler still holds from earlier blocks.
        const int capacity = int(swr_get_out_samples(t.resampler, int(frames - skip))) + 32;
        uint8_t *converted = nullptr;
        if (av_samples_alloc(&converted, nullptr, 1, capacity, AV_SAMPLE_FMT_FLTP, 0) < 0)
            return;
        const int made = swr_convert(t.resampler, &converted, capacity, in, int(frames - skip));
        if (made > 0)
            av_audio_fifo_write(t.fifo, reinterpret_cast<void **>(&converted), made);
        av_freep(&converted);
        pumpAudio(t, false);
    };

    bool failed = false;
    bool ended = false;
    // Each round feeds at most one packet and then takes out all frames that are ready, so the
    // decoders have room for the next packet.
    while (!(videoDone && audioDone) && !failed) {
        if (!ended) {
            if (av_read_frame(t.input, t.packet) < 0) {
                ended = true;
                // Null packets make the decoders release the frames they still hold; a read error
                // is treated as the end of the file.
                avcodec_send_packet(t.videoDecoder, nullptr);
                if (t.audioDecoder)
                    avcodec_send_packet(t.audioDecoder, nullptr);
            } else {
                // Once a stream has passed the end of the range its packets are skipped, while the
                // other stream is read on.
                if (t.packet->stream_index == t.videoIndex && !videoDone)
                    avcodec_send_packet(t.videoDecoder, t.packet);
                else if (t.packet->stream_index == t.audioIndex && !audioDone)
                    avcodec_send_packet(t.audioDecoder, t.packet);
                av_packet_unref(t.packet);
            }
        }
        bool gotAny = false;
        while (!videoDone && !failed && avcodec_receive_frame(t.videoDecoder, t.frame) == 0) {
            gotAny = true;
            failed = !onVideo();
        }
        while (t.audioDecoder && !audioDone && avcodec_receive_frame(t.audioDecoder, t.frame) == 0) {
            gotAny = true;
            onAudio();
        }
        // Needed when the file ends before the range does, as the done flags are then never set.
        if (ended && !gotAny)
            break; // both decoders are empty
    }
    if (failed || t.framesWritten == 0)
        return fail();
    // The encoder keeps frames back to compress them better; they have to be written before the
    // trailer.
    if (!drain(t, t.videoEncoder, t.videoOut, nullptr))
        return fail();
    if (t.audioEncoder) {
        // First the queued rest goes into the encoder, then the encoder is emptied; the other way
        // round it would take no more samples.
        pumpAudio(t, true);
        drain(t, t.audioEncoder, t.audioOut, nullptr);
    }
    // The trailer completes the index an MP4 needs to be played, so a clip without it is thrown
    // away.
    if (av_write_trailer(t.output) < 0)
        return fail();
    // Closing writes out buffered bytes before the path is handed over, and clears the pointer so
    // that the destructor does not close it again.
    avio_closep(&t.output->pb);
    result.path = target;
    // Taken from the range, not from the frames written: 2500 ms gives 3, and 400 ms gives 1
    // instead of 0.
    result.seconds = std::max(1, int(std::lround(double(range.end - range.start) / 1000.0)));
    return true;
}

} // namespace mv
