/*
 * Encodes a grey ramp into an MP4 file. makeClip opens an MPEG-4 encoder and, if asked, an AAC
 * one, then hands raw frames to writeFrames, which moves finished packets from the encoder into
 * the muxer. FFmpeg fixes the order: streams and their parameters first, then the header, the
 * packets and the trailer. levelAt is the one formula from time to grey, so a check that uses it
 * agrees with the drawn frames.
 */
#pragma once
// Tiny test videos made with FFmpeg's own encoders: each frame is one grey level that
// rises with time (black at the start, white at the end), so a decoded picture tells
// when it was taken. Optional rotation (clockwise to show upright) and a sine tone.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <QString>

#include <cmath>

namespace runner_test {

// What a test clip is made of: its picture size, frame rate, length, turn and tone.
struct ClipRecipe {
    // Even sizes fit the chroma planes, which are filled at half size: 64x48 gives 32x24.
    int width = 64;
    int height = 48;
    int fps = 10;
    // Must be above zero, since levelAt divides by it.
    double seconds = 1.0;
    int rotation = 0;
    bool sound = false;
    int sampleRate = 44100;
    int channels = 1;
};

// The grey level of the frame at a time.
inline int levelAt(double t, double seconds) { return int(std::lround(255.0 * t / seconds)); }

// A null frame ends the input: the encoder then gives up the packets it still holds, so that must
// be the last call for a codec. The loop stops once the encoder has no packet ready.
inline bool writeFrames(AVCodecContext *codec, AVFormatContext *format, AVStream *stream, AVFrame *frame)
{
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    AVPacket *packet = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(codec, packet) == 0) {
        if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1; // one frame: the last one counts in the length
        // Packets carry the encoder's time base, while writing the header may have changed the
        // stream's. With a stream base of 1/10240, frame 3 at 10 fps goes from 3 to 3072.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and leaves it blank, so one packet serves the
        // whole loop.
        ok = av_interleaved_write_frame(format, packet) >= 0 && ok;
    }
    av_packet_free(&packet);
    return ok;
}

inline bool makeClip(const QString &path, const ClipRecipe &recipe)
{
    AVFormatContext *format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", name.constData()) < 0)
        return false;
    const AVCodec *videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream *video = avformat_new_stream(format, nullptr);
    AVCodecContext *v = avcodec_alloc_context3(videoCodec);
    v->width = recipe.width;
    v->height = recipe.height;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{1, recipe.fps};
    v->framerate = AVRational{recipe.fps, 1};
    v->gop_size = recipe.fps;
    v->bit_rate = 400000;
    // MP4 keeps the codec setup in its header. The flag must be set before the encoder opens, and
    // the parameters are copied afterwards, when that setup exists.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(v, videoCodec, nullptr) < 0)
        return false;
    avcodec_parameters_from_context(video->codecpar, v);
    video->time_base = v->time_base;
    if (recipe.rotation) {
        auto *matrix = reinterpret_cast<int32_t *>(av_stream_new_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, recipe.rotation); // read back as turned the other way
    }
    AVStream *audio = nullptr;
    AVCodecContext *a = nullptr;
    if (recipe.sound) {
        const AVCodec *audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        audio = avformat_new_stream(format, nullptr);
        a = avcodec_alloc_context3(audioCodec);
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = recipe.sampleRate;
        av_channel_layout_default(&a->ch_layout, recipe.channels);
        a->bit_rate = 64000;
        a->time_base = AVRational{1, recipe.sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(a, audioCodec, nullptr) < 0)
            return false;
        avcodec_parameters_from_context(audio->codecpar, a);
        audio->time_base = a->time_base;
    }
    if (avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0)
        return false;

    const int frames = int(std::lround(recipe.seconds * recipe.fps));
    AVFrame *frame = av_frame_alloc();
    frame->format = v->pix_fmt;
    frame->width = v->width;
    frame->height = v->height;
    av_frame_get_buffer(frame, 0);
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        // The encoder may still hold the previous picture's buffer; a fresh copy is made then, so
        // drawing cannot change a frame already sent.
        av_frame_make_writable(frame);
        const int level = levelAt(double(i) / recipe.fps, recipe.seconds);
        // Video luma runs from 16 to 235. Halfway through a clip the level is 128, which gives 16
        // + 128 * 219 / 255 = 125.
        const int luma = 16 + level * 219 / 255;
        for (int y = 0; y < v->height; ++y)
            memset(frame->data[0] + y * frame->linesize[0], luma, size_t(v->width));
        for (int y = 0; y < v->height / 2; ++y) {
            memset(frame->data[1] + y * frame->linesize[1], 128, size_t(v->width / 2));
            memset(frame->data[2] + y * frame->linesize[2], 128, size_t(v->width / 2));
        }
        frame->pts = i;
        ok = writeFrames(v, format, video, frame);
    }
    ok = writeFrames(v, format, video, nullptr) && ok;
    av_frame_free(&frame);

    if (a) {
        AVFrame *samples = av_frame_alloc();
        samples->format = a->sample_fmt;
        samples->nb_samples = a->frame_size;
        av_channel_layout_copy(&samples->ch_layout, &a->ch_layout);
        samples->sample_rate = a->sample_rate;
        av_frame_get_buffer(samples, 0);
        const int64_t total = int64_t(recipe.seconds * recipe.sampleRate);
        // Whole encoder frames are sent, so the tone can run a little past the picture: 44100
        // samples in frames of 1024 take 44 frames, 45056 samples.
        for (int64_t at = 0; at < total && ok; at += a->frame_size) {
            av_frame_make_writable(samples);
            for (int c = 0; c < recipe.channels; ++c) {
                auto *out = reinterpret_cast<float *>(samples->data[c]);
                for (int k = 0; k < a->frame_size; ++k)
                    out[k] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(at + k) / recipe.sampleRate));
            }
            samples->pts = at;
            ok = writeFrames(a, format, audio, samples);
        }
        ok = writeFrames(a, format, audio, nullptr) && ok;
        av_frame_free(&samples);
        avcodec_free_context(&a);
    }
    // The trailer writes the index of an MP4 file, so both encoders must be drained before it.
    ok = av_write_trailer(format) >= 0 && ok;
    avcodec_free_context(&v);
    avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

} // namespace runner_test
