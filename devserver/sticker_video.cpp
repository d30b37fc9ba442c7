/*
 * Turns a cut of a video clip held in memory into an animated WebP, and draws small VP9 WebM clips
 * with an alpha plane. For the WebP, packets are read through a custom FFmpeg input, decoded,
 * thinned to a fixed frame grid, cropped, scaled and handed to the encoder frame by frame. Codecs
 * hold frames back, so both directions end by sending null to flush them, and the order of fill,
 * flush and close matters. Failures come back as an empty result, with FFmpeg objects released by
 * their owners.
 */
#include "sticker_video.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace devserver {

namespace {

constexpr int kIoBuffer = 32 * 1024;
// Frames decoded before the window ends: a long clip cut near its end is refused.
constexpr int kMaxDecodedFrames = 3000;

// The clip's bytes as FFmpeg's input: read and seek in memory.
struct MemoryInput {
    // Borrowed from the caller: the array must outlive the reads.
    const QByteArray *bytes = nullptr;
    qint64 at = 0;

    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        const qint64 left = in->bytes->size() - in->at;
        // The end is reported as AVERROR_EOF, not as a count of 0. A short read near the end is
        // fine: with 10 bytes left and 32 asked for, 10 are returned.
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<qint64>(left, size));
        memcpy(buffer, in->bytes->constData() + in->at, size_t(n));
        in->at += n;
        return n;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        const qint64 size = in->bytes->size();
        // FFmpeg may add the force bit to whence, which would make the comparisons below miss.
        whence &= ~AVSEEK_FORCE;
        qint64 to = -1;
        // A question for the total size only; the position stays where it is.
        if (whence == AVSEEK_SIZE)
            return size;
        if (whence == SEEK_SET)
            to = offset;
        else if (whence == SEEK_CUR)
            to = in->at + offset;
        else if (whence == SEEK_END)
            to = size + offset;
        // An offset equal to the size is allowed, and the next read then reports the end. An
        // unknown whence leaves -1 and is refused here too.
        if (to < 0 || to > size)
            return AVERROR(EINVAL);
        in->at = to;
        return to;
    }
};

// Owns what openClip builds, including after a failure halfway. The I/O context keeps the address
// of input, so a Reader must stay in place once opened.
struct Reader {
    MemoryInput input;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    ~Reader()
    {
        avcodec_free_context(&decoder);
        avformat_close_input(&format); // frees the context; the custom I/O stays ours
        if (io) {
            // Freed through the context, since FFmpeg may have replaced the buffer that was first
            // handed over.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

// FFmpeg's free functions take the address of a pointer so that they can null it; the deleters
// pass the address of their own parameter.
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct CodecFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct ScaleFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

// The decoder for the stream: libvpx for VP8 and VP9 where it is there, as it alone
// decodes the alpha a WebM sticker carries beside its colour.
const AVCodec *decoderFor(AVCodecID id)
{
    // Where the named decoder is not built in, the search falls through to FFmpeg's default for
    // the ID.
    if (id == AV_CODEC_ID_VP9)
        if (const AVCodec *c = avcodec_find_decoder_by_name("libvpx-vp9"))
            return c;
    if (id == AV_CODEC_ID_VP8)
        if (const AVCodec *c = avcodec_find_decoder_by_name("libvpx"))
            return c;
    return avcodec_find_decoder(id);
}

// Builds the chain from bytes to an opened decoder in r. On false the parts made so far stay in r
// for its destructor, and stream must not be used.
bool openClip(Reader &r, const QByteArray &clip, int &stream)
{
    r.input.bytes = &clip;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBuffer));
    if (!buffer)
        return false;
    r.io = avio_alloc_context(buffer, kIoBuffer, 0, &r.input, &MemoryInput::read, nullptr, &MemoryInput::seek);
    if (!r.io) {
        // Without a context nothing owns the buffer yet, so ~Reader would not free it.
        av_free(buffer);
        return false;
    }
    r.format = avformat_alloc_context();
    if (!r.format)
        return false;
    // The I/O must be in place before the open, which is given no file name.
    r.format->pb = r.io;
    r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only clip containers, and nothing opened beside the bytes given.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,gif", 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&r.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return false; // the context was freed by the failed open
    if (avformat_find_stream_info(r.format, nullptr) < 0)
        return false;
    stream = av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return false;
    const AVCodecParameters *par = r.format->streams[stream]->codecpar;
    // Checked on the stream's declared size, before a decoder is set up for it.
    if (par->width <= 0 || par->height <= 0 || par->width > kClipMaxSide || par->height > kClipMaxSide)
        return false;
    const AVCodec *codec = decoderFor(par->codec_id);
    if (!codec)
        return false;
    r.decoder = avcodec_alloc_context3(codec);
    if (!r.decoder || avcodec_parameters_to_context(r.decoder, par) < 0)
        return false;
    r.decoder->thread_count = 1;
    return avcodec_open2(r.decoder, codec, nullptr) >= 0;
}

// The output size: the cut's shape with its longer side kClipEdge.
QSize outputSize(int w, int h)
{
    // A double, so the divisions keep their fractions. A 2:1 cut becomes kClipEdge by half of it,
    // and smaller cuts are scaled up. The floor of 1 keeps a very thin shape from rounding to no
    // pixels.
    const double m = std::max(w, h);
    return QSize(std::max(1, int(std::lround(w * kClipEdge / m))), std::max(1, int(std::lround(h * kClipEdge / m))));
}

// The animated WebP encoder, fed RGB frames at 1/kClipMaxFps steps.
struct WebpEncoder {
    CodecPtr codec;
    // Encoded packets joined in order; a whole file only after send(nullptr).
    QByteArray out;

    bool open(QSize size)
    {
        const AVCodec *c = avcodec_find_encoder_by_name("libwebp_anim");
        if (!c)
            return false;
        codec.reset(avcodec_alloc_context3(c));
        if (!codec)
            return false;
        codec->width = size.width();
        codec->height = size.height();
        // Despite its name this format has an alpha channel, which carries the sticker's
        // transparency.
        codec->pix_fmt = AV_PIX_FMT_RGB32;
        // With this time base a frame's pts is simply its slot number on the grid.
        codec->time_base = AVRational{1, kClipMaxFps};
        codec->framerate = AVRational{kClipMaxFps, 1};
        codec->compression_level = 1; // libwebp's method: quick, as a request waits for it
        AVDictionary *options = nullptr;
        av_dict_set(&options, "quality", "80", 0);
        av_dict_set(&options, "lossless", "0", 0);
        const int opened = avcodec_open2(codec.get(), c, &options);
        av_dict_free(&options);
        return opened >= 0;
    }
    // Passes one frame, or null to finish, then collects the packets that are ready.
    bool send(const AVFrame *frame)
    {
        if (avcodec_send_frame(codec.get(), frame) < 0)
            return false;
        PacketPtr packet(av_packet_alloc());
        for (;;) {
            const int got = avcodec_receive_packet(codec.get(), packet.get());
            // Both mean success: the encoder wants another frame, or it has been flushed to the
            // end.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            out.append(reinterpret_cast<const char *>(packet->data), packet->size);
            av_packet_unref(packet.get());
        }
    }
};

} // namespace

// Looks at the first four bytes only, so true does not promise that the clip can be decoded.
bool looksLikeWebm(const QByteArray &bytes) { return bytes.startsWith("\x1A\x45\xDF\xA3"); }

// Gives the whole cut or nothing: a failure midway discards the frames already encoded. A clip
// that ends inside the window is accepted with the frames it had.
std::optional<MadeWebp> animatedWebpOf(const QByteArray &clip, const ClipCut &cut)
{
    // The negated comparisons also refuse NaN, which a plain "start < 0" would let through. The
    // small slack admits a full-length cut that arithmetic has nudged over the limit.
    if (!(cut.start >= 0) || !(cut.length > 0) || cut.length > kClipMaxSeconds + 1e-6)
        return std::nullopt;
    Reader r;
    int stream = -1;
    if (!openClip(r, clip, stream))
        return std::nullopt;
    const AVStream *st = r.format->streams[stream];
    const double tb = av_q2d(st->time_base);
    // Times are counted from the stream's own start. With millisecond units and a start of 500, a
    // pts of 1500 is at 1.0 s.
    const int64_t origin = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    FramePtr frame(av_frame_alloc());
    FramePtr rgb(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    std::unique_ptr<SwsContext, ScaleFree> scale;
    WebpEncoder encoder;
    QSize size;
    int lastSlot = -1;
    int decoded = 0;
    int kept = 0;
    // Ends the loops like failed does, but keeps what has been encoded.
    bool past = false;
    bool failed = false;

    // One decoded frame: kept when it falls in the window and starts a new 1/30 s slot.
    const auto take = [&](AVFrame *f) {
        // Frames ahead of the window count too: there is no seek, so they are decoded to reach the
        // cut.
        if (++decoded > kMaxDecodedFrames) {
            failed = true;
            return;
        }
        const int64_t pts = f->best_effort_timestamp == AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
        const double t = pts == AV_NOPTS_VALUE ? 0 : (pts - origin) * tb;
        // The slack keeps a frame that lies on the start but computes a hair below it.
        if (t < cut.start - 1e-6)
            return;
        // The window's end is exclusive: a cut from 1.0 s of length 2.0 s leaves out a frame at
        // 3.0 s.
        if (t >= cut.start + cut.length - 1e-6) {
            past = true;
            return;
        }
        // Rounded: container times are often whole milliseconds, a little off the frame grid.
        const int slot = int(std::lround((t - cut.start) * kClipMaxFps));
        // With 30 slots a second, frames at 0, 17 and 33 ms give 0, 0.51 and 0.99, so slots 0, 1
        // and 1, and the third is dropped. Slots therefore rise strictly, as the encoder's
        // timestamps must.
        if (slot <= lastSlot)
            return;
        if (cut.crop) {
            // The crop is in fractions of the frame. On 640x360, x 0.25, y 0, width 0.5625 and
            // height 1 give a 360x360 square at 160,0.
            const QRectF c = *cut.crop;
            const int x = int(std::lround(c.x() * f->width));
            const int y = int(std::lround(c.y() * f->height));
            const int w = int(std::lround(c.width() * f->width));
            const int h = int(std::lround(c.height() * f->height));
            // The cut must be square in pixels, give or take 2 for rounding, and lie inside the
            // frame.
            if (w <= 0 || h <= 0 || std::abs(w - h) > 2 || x < 0 || y < 0 || x + w > f->width || y + h > f->height) {
                failed = true;
                return;
            }
            // FFmpeg counts the crop inward from each edge; in the 640x360 example the right side
            // loses 640 - 160 - 360 = 120.
            f->crop_left = size_t(x);
            f->crop_top = size_t(y);
            f->crop_right = size_t(f->width - x - w);
            f->crop_bottom = size_t(f->height - y - h);
            // The flag keeps the left edge exact instead of moving it for memory alignment.
            // Afterwards the frame's width and height are those of the cut, which the code below
            // relies on.
            if (av_frame_apply_cropping(f, AV_FRAME_CROP_UNALIGNED) < 0) {
                failed = true;
                return;
            }
        }
        // The first kept frame fixes the output size and opens the encoder; later frames are
        // scaled to that size.
        if (!size.isValid()) {
            size = outputSize(f->width, f->height);
            if (!encoder.open(size)) {
                failed = true;
                return;
            }
            rgb->format = AV_PIX_FMT_RGB32;
            rgb->width = size.width();
            rgb->height = size.height();
            if (av_frame_get_buffer(rgb.get(), 0) < 0) {
                failed = true;
                return;
            }
        }
        // The call reuses the old scaler or frees and replaces it when the frame's size or format
        // changes. Ownership is released first, so the old one is not freed twice.
        scale.reset(sws_getCachedContext(scale.release(), f->width, f->height, AVPixelFormat(f->format),
                                         size.width(), size.height(), AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr));
        // The encoder may still refer to the previous picture's buffer; writing into it would
        // alter that frame.
        if (!scale || av_frame_make_writable(rgb.get()) < 0) {
            failed = true;
            return;
        }
        sws_scale(scale.get(), f->data, f->linesize, 0, f->height, rgb->data, rgb->linesize);
        // Gaps survive as timing: a 10 fps clip is sent with pts 0, 3, 6 on a 30-slot grid.
        rgb->pts = slot;
        lastSlot = slot;
        ++kept;
        if (!encoder.send(rgb.get()))
            failed = true;
    };
    const auto drain = [&] {
        while (!failed && !past) {
            const int got = avcodec_receive_frame(r.decoder, frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0) {
                failed = true;
                return;
            }
            take(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // One packet may yield no frame or several, so the decoder is drained after each accepted one.
    // A packet it refuses is skipped without failing the clip.
    while (!failed && !past && av_read_frame(r.format, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(r.decoder, packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // A null packet releases frames the decoder still holds. Once past the window they are not
    // needed.
    if (!failed && !past && avcodec_send_packet(r.decoder, nullptr) >= 0)
        drain();
    // The kept test must come before the flush, because the encoder is not open until a frame has
    // been kept.
    if (failed || kept == 0 || !encoder.send(nullptr))
        return std::nullopt;
    if (!encoder.out.startsWith("RIFF") || encoder.out.mid(8, 4) != "WEBP")
        return std::nullopt;
    return MadeWebp{encoder.out, size, kept};
}

// Returns an empty array on failure, for a side under 16 or for no frames. hue shifts the two
// colour planes in opposite directions.
QByteArray makeStickerWebm(int side, int frames, int hue)
{
    if (side < 16 || frames < 1)
        return {};
    // Made even, as the colour planes have half the side: 17 becomes 16.
    side &= ~1;
    const AVCodec *codec = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!codec)
        return {};
    AVFormatContext *out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "webm", nullptr) < 0 || !out)
        return {};
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> outOwner(out, [](AVFormatContext *o) {
        // Only for early returns: the successful path closes the buffer itself and nulls pb.
        if (o->pb) {
            uint8_t *left = nullptr;
            avio_close_dyn_buf(o->pb, &left);
            av_free(left);
        }
        avformat_free_context(o);
    });
    CodecPtr enc(avcodec_alloc_context3(codec));
    enc->width = side;
    enc->height = side;
    enc->pix_fmt = AV_PIX_FMT_YUVA420P;
    enc->time_base = AVRational{1, 30};
    enc->framerate = AVRational{30, 1};
    enc->bit_rate = 300000;
    enc->gop_size = 30;
    enc->thread_count = 1;
    // Must be set before the encoder opens, so that its headers go to the container's header.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
    const int opened = avcodec_open2(enc.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return {};
    AVStream *st = avformat_new_stream(out, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, enc.get()) < 0)
        return {};
    st->time_base = enc->time_base;
    av_dict_set(&st->metadata, "alpha_mode", "1", 0); // the muxer marks the track as carrying alpha
    if (avio_open_dyn_buf(&out->pb) < 0 || avformat_write_header(out, nullptr) < 0)
        return {};
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    frame->format = AV_PIX_FMT_YUVA420P;
    frame->width = side;
    frame->height = side;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    const auto write = [&](AVFrame *f) {
        if (avcodec_send_frame(enc.get(), f) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(enc.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // Writing the header may change the stream's time base. If it becomes milliseconds,
            // pts 3 in 1/30 s units turns into 100.
            av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
            packet->stream_index = st->index;
            // Takes over the packet's contents and leaves it blank, ready for the next receive.
            if (av_interleaved_write_frame(out, packet.get()) < 0)
                return false;
        }
    };
    // For a side of 100 the radius is 30 and the centre runs from 30 to 70, so the disc just
    // touches the left and right edges. A single frame stays at 30, with the divisor held at 1.
    const double radius = side * 0.3;
    for (int i = 0; i < frames; ++i) {
        if (av_frame_make_writable(frame.get()) < 0)
            return {};
        // A disc travelling from left to right over a clear backdrop.
        const double cx = side * (0.3 + 0.4 * i / std::max(1, frames - 1));
        const double cy = side / 2.0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Measured from the pixel's centre, hence the halves.
                const bool in = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius;
                // Rows are stepped by linesize, which may be wider than the picture. Plane 0 is
                // brightness and plane 3 alpha, both at full size.
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(in ? 150 : 16);
                frame->data[3][y * frame->linesize[3] + x] = uint8_t(in ? 255 : 0);
            }
        }
        for (int y = 0; y < side / 2; ++y) {
            for (int x = 0; x < side / 2; ++x) {
                // The colour is the same over the whole frame; alpha alone hides the backdrop. A
                // hue of 30 gives 120 and 170.
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(std::clamp(90 + hue, 0, 255));
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(std::clamp(200 - hue, 0, 255));
            }
        }
        frame->pts = i;
        if (!write(frame.get()))
            return {};
    }
    // The flush comes before the trailer, so that late packets still land in the file.
    if (!write(nullptr) || av_write_trailer(out) < 0)
        return {};
    uint8_t *data = nullptr;
    const int n = avio_close_dyn_buf(out->pb, &data);
    // The buffer now belongs to this function; with pb left set, the owner's deleter would close
    // it a second time.
    out->pb = nullptr;
    QByteArray bytes(reinterpret_cast<const char *>(data), n);
    av_free(data);
    return bytes;
}

} // namespace devserver
