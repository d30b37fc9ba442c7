// Moving stickers of the sticker service: a GIF, a video or a WebM, decoded with FFmpeg's
// libraries, cut to its time window and its square, scaled to the output box, with the
// overlay laid over every frame, and encoded as an animated WebP by FFmpeg's libwebp
// encoder. The source is read through our own reader from a stored file or from memory:
// no protocol is opened, and only the containers of moving pictures are probed, so a
// playlist or a concat script cannot make the service open other files. VP8 and VP9 go
// through libvpx where it is there, as it alone decodes the alpha a WebM sticker carries
// beside its colour.

#include "sticker_motion.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace devserver {

namespace {

constexpr int kEdge = 512;
constexpr int kFps = 30;                       // frames a second at most, on this grid
constexpr double kMaxSeconds = 10;             // a GIF is cut here
constexpr double kMaxWindow = 3;               // a clip's window
constexpr double kMinWindow = 0.5;
constexpr double kVideoSeconds = 3;            // a clip without a window: its start
constexpr int kMaxFrames = int(kMaxSeconds) * kFps;
constexpr int kMaxDecodedFrames = 3000;        // decoded before the window ends
constexpr int kMaxSide = 4096;                 // larger sources are refused undecoded
constexpr qint64 kMaxStoredBytes = 64 * 1024 * 1024;
constexpr double kSlack = 0.05;                // seconds a window may pass the clip's end by
constexpr int kIoBuffer = 32 * 1024;

MotionRefusal unreadable(const char *why) { return MotionRefusal{false, QString::fromLatin1(why)}; }
MotionRefusal badRequest(const char *why) { return MotionRefusal{true, QString::fromLatin1(why)}; }

// FFmpeg's input: reads and seeks a Qt device (a stored file or a buffer).
int readDevice(void *opaque, uint8_t *buffer, int size)
{
    const qint64 n = static_cast<QIODevice *>(opaque)->read(reinterpret_cast<char *>(buffer), size);
    return n > 0 ? int(n) : n == 0 ? AVERROR_EOF : AVERROR(EIO);
}

int64_t seekDevice(void *opaque, int64_t offset, int whence)
{
    auto *device = static_cast<QIODevice *>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return device->size();
    qint64 to = -1;
    if (whence == SEEK_SET)
        to = offset;
    else if (whence == SEEK_CUR)
        to = device->pos() + offset;
    else if (whence == SEEK_END)
        to = device->size() + offset;
    if (to < 0 || to > device->size() || !device->seek(to))
        return AVERROR(EINVAL);
    return to;
}

struct Input {
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *scale = nullptr;
    ~Input()
    {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format); // leaves our reader to us
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

struct Output {
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    QByteArray file;
    ~Output()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
    // Sends one frame (none: the end) and keeps what comes out; the animated WebP
    // encoder gives the whole file as one packet at the end.
    bool send(AVFrame *input)
    {
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            file.append(reinterpret_cast<const char *>(packet->data), packet->size);
            av_packet_unref(packet);
        }
    }
};

QSize fitted(QSize s)
{
    const double m = std::max(s.width(), s.height());
    return QSize(std::max(1, int(std::round(s.width() * kEdge / m))), std::max(1, int(std::round(s.height() * kEdge / m))));
}

const AVCodec *decoderFor(AVCodecID id)
{
    if (id == AV_CODEC_ID_VP9)
        if (const AVCodec *c = avcodec_find_decoder_by_name("libvpx-vp9"))
            return c;
    if (id == AV_CODEC_ID_VP8)
        if (const AVCodec *c = avcodec_find_decoder_by_name("libvpx"))
            return c;
    return avcodec_find_decoder(id);
}

MotionResult make(QIODevice &device, const MotionCut &cut)
{
    Input in;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBuffer));
    if (!buffer)
        return unreadable("out of memory");
    in.io = avio_alloc_context(buffer, kIoBuffer, 0, &device, &readDevice, nullptr, &seekDevice);
    if (!in.io) {
        av_free(buffer);
        return unreadable("out of memory");
    }
    in.format = avformat_alloc_context();
    if (!in.format)
        return unreadable("out of memory");
    in.format->pb = in.io;
    in.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", "gif,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi", 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&in.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return unreadable("the source cannot be read"); // the context went with the failed open
    if (avformat_find_stream_info(in.format, nullptr) < 0)
        return unreadable("the source cannot be read");
    const int index = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return unreadable("the source has no pictures");
    AVStream *stream = in.format->streams[index];
    const QSize source(stream->codecpar->width, stream->codecpar->height);
    if (source.width() < 1 || source.height() < 1 || source.width() > kMaxSide || source.height() > kMaxSide)
        return unreadable("the source's size is not taken");
    const AVCodec *decoder = decoderFor(stream->codecpar->codec_id);
    if (!decoder)
        return unreadable("the source cannot be decoded");
    in.codec = avcodec_alloc_context3(decoder);
    if (!in.codec || avcodec_parameters_to_context(in.codec, stream->codecpar) < 0)
        return unreadable("the source cannot be decoded");
    in.codec->thread_count = 1;
    if (avcodec_open2(in.codec, decoder, nullptr) < 0)
        return unreadable("the source cannot be decoded");
    const bool gif = QByteArray(in.format->iformat->name).split(',').contains("gif");

    double duration = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = stream->duration * av_q2d(stream->time_base);
    else if (in.format->duration != AV_NOPTS_VALUE && in.format->duration > 0)
        duration = double(in.format->duration) / AV_TIME_BASE;

    // The window: a moving picture with its own time takes it as given. A window that
    // fits in the clip must lie inside it; a longer one takes what the clip has from its
    // start on.
    double start = 0;
    double length = gif ? kMaxSeconds : kVideoSeconds;
    if (cut.start || cut.length) {
        if (gif)
            return badRequest("a GIF is not cut in time");
        if (!cut.start || !cut.length)
            return badRequest("start and length go together");
        start = *cut.start;
        length = *cut.length;
        if (!(length >= kMinWindow - 1e-6 && length <= kMaxWindow + 1e-6) || !(start >= 0))
            return badRequest("the window is not within 0.5 to 3 seconds");
        if (duration > 0 && length <= duration && start + length > duration + kSlack)
            return unreadable("the window is not inside the clip");
    }

    // The part of every frame that is kept, and the box it is scaled to.
    QRect part(QPoint(0, 0), source);
    if (cut.crop) {
        const QRectF &f = *cut.crop;
        part = QRect(int(std::round(f.x() * source.width())), int(std::round(f.y() * source.height())),
                     int(std::round(f.width() * source.width())), int(std::round(f.height() * source.height())))
                   .intersected(QRect(QPoint(0, 0), source));
        if (part.isEmpty() || std::abs(part.width() - part.height()) > 2)
            return badRequest("crop is not a square inside the picture");
    }
    QSize box = cut.crop ? QSize(kEdge, kEdge) : fitted(source);
    if (!cut.overlay.isNull() && cut.overlay.size() != box) {
        // A source that is square within 2 px is sent without a cut but with a square
        // overlay: the overlay's box is taken when it fits the kept part that closely.
        const QSize o = cut.overlay.size();
        const bool close = o.width() == kEdge || o.height() == kEdge;
        const double across = o.height() > 0 ? double(o.width()) * part.height() / o.height() : 0;
        if (!close || std::abs(across - part.width()) > 2)
            return badRequest("overlay is not a PNG of the output size");
        box = o;
    }
    const QImage overlay = cut.overlay.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const AVCodec *encoder = avcodec_find_encoder_by_name("libwebp_anim");
    if (!encoder)
        return unreadable("no animated WebP encoder");
    Output out;
    out.codec = avcodec_alloc_context3(encoder);
    if (!out.codec)
        return unreadable("out of memory");
    out.codec->width = box.width();
    out.codec->height = box.height();
    out.codec->pix_fmt = AV_PIX_FMT_BGRA; // the byte order of QImage::Format_ARGB32 here
    out.codec->time_base = AVRational{1, kFps};
    out.codec->framerate = AVRational{kFps, 1};
    out.codec->compression_level = 1; // libwebp's method: quick, as a request waits for it
    AVDictionary *encoding = nullptr;
    av_dict_set(&encoding, "quality", "80", 0);
    av_dict_set(&encoding, "lossless", "0", 0);
    const int encoderOpened = avcodec_open2(out.codec, encoder, &encoding);
    av_dict_free(&encoding);
    if (encoderOpened < 0)
        return unreadable("the encoder does not open");
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    if (!out.frame || !out.packet)
        return unreadable("out of memory");
    out.frame->format = AV_PIX_FMT_BGRA;
    out.frame->width = box.width();
    out.frame->height = box.height();
    if (av_frame_get_buffer(out.frame, 0) < 0)
        return unreadable("out of memory");

    in.frame = av_frame_alloc();
    in.packet = av_packet_alloc();
    if (!in.frame || !in.packet)
        return unreadable("out of memory");
    QImage picture(source, QImage::Format_ARGB32);
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    int frames = 0;
    int decoded = 0;
    int lastSlot = -1;
    bool past = false;
    // One decoded frame: kept when it falls in the window and starts a new slot of the
    // frame grid.
    const auto take = [&](AVFrame *f) -> bool {
        if (++decoded > kMaxDecodedFrames || f->width > kMaxSide || f->height > kMaxSide)
            return false; // a long clip cut near its end, or a frame grown past the cap midway
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        const double t = ts == AV_NOPTS_VALUE ? 0 : (ts - origin) * av_q2d(stream->time_base);
        if (t < start - 1e-3)
            return true;
        if (t >= start + length - 1e-3 || frames >= kMaxFrames) {
            past = true;
            return true;
        }
        // Rounded: container times are often whole milliseconds, a little off the grid.
        const int slot = frames == 0 ? 0 : int(std::lround((t - start) * kFps));
        if (slot <= lastSlot)
            return true;
        in.scale = sws_getCachedContext(in.scale, f->width, f->height, AVPixelFormat(f->format), source.width(),
                                        source.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!in.scale)
            return false;
        uint8_t *planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
        sws_scale(in.scale, f->data, f->linesize, 0, f->height, planes, strides);
        QImage shown = picture.copy(part)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!overlay.isNull()) {
            QPainter painter(&shown);
            painter.drawImage(0, 0, overlay);
        }
        shown = shown.convertToFormat(QImage::Format_ARGB32);
        if (av_frame_make_writable(out.frame) < 0)
            return false;
        for (int y = 0; y < box.height(); ++y)
            memcpy(out.frame->data[0] + y * out.frame->linesize[0], shown.constScanLine(y), size_t(box.width()) * 4);
        out.frame->pts = slot;
        lastSlot = slot;
        ++frames;
        return out.send(out.frame);
    };
    const auto drain = [&]() -> bool {
        while (!past) {
            const int got = avcodec_receive_frame(in.codec, in.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            const bool ok = take(in.frame);
            av_frame_unref(in.frame);
            if (!ok)
                return false;
        }
        return true;
    };
    while (!past && av_read_frame(in.format, in.packet) >= 0) {
        const bool ours = in.packet->stream_index == index;
        const bool sent = !ours || avcodec_send_packet(in.codec, in.packet) >= 0;
        av_packet_unref(in.packet);
        if (!sent || (ours && !drain()))
            return unreadable("the source cannot be decoded");
    }
    if (!past && (avcodec_send_packet(in.codec, nullptr) < 0 || !drain()))
        return unreadable("the source cannot be decoded");
    if (frames == 0)
        return unreadable("the window holds no picture");
    if (!out.send(nullptr) || !out.file.startsWith("RIFF") || out.file.mid(8, 4) != "WEBP")
        return unreadable("the sticker could not be encoded");
    return MotionSticker{out.file, box, frames};
}

} // namespace

MotionResult motionStickerOfFile(const QString &storedFile, const MotionCut &cut)
{
    QFile file(storedFile);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable("the source is not stored");
    if (file.size() > kMaxStoredBytes)
        return unreadable("the source is too large");
    return make(file, cut);
}

MotionResult motionStickerOf(const QByteArray &bytes, const MotionCut &cut)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return make(buffer, cut);
}

bool looksLikeWebm(const QByteArray &bytes) { return bytes.startsWith("\x1A\x45\xDF\xA3"); }

bool looksLikeGif(const QByteArray &bytes) { return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"); }

} // namespace devserver
