// Moving stickers of the sticker service: a GIF, a video or a WebM from the service's
// own storage, decoded with FFmpeg's libraries, cut to its time window and its square,
// scaled to the output box, with the overlay laid over every frame, and encoded as an
// animated WebP. Inputs are opened with the file protocol and the formats of moving
// pictures only.

#include "sticker_motion.h"

#include <QFile>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace devserver {

namespace {

constexpr int kEdge = 512;
constexpr int kFrameGapMs = 40;       // at most 25 frames a second
constexpr int kMaxFrames = 250;        // ten seconds at that rate
constexpr double kMaxSeconds = 10;     // a GIF without a window is cut here
constexpr double kSlack = 0.05;        // seconds a window may pass the clip's ends by

struct Input {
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
        avformat_close_input(&format);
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
    return QSize(int(std::round(s.width() * kEdge / m)), int(std::round(s.height() * kEdge / m)));
}

} // namespace

std::variant<MotionSticker, MotionRefusal> makeMotionSticker(const QString &path, const MotionCut &cut)
{
    Input in;
    if (!QFile::exists(path))
        return MotionRefusal{false, QStringLiteral("the source is not stored")};
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Only formats of moving pictures: a playlist or a concat script would make the
    // service open other files of its storage.
    av_dict_set(&options, "format_whitelist", "gif,mov,mp4,matroska,webm,avi", 0);
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&in.format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return MotionRefusal{false, QStringLiteral("the source cannot be read")};
    if (avformat_find_stream_info(in.format, nullptr) < 0)
        return MotionRefusal{false, QStringLiteral("the source cannot be read")};
    const AVCodec *decoder = nullptr;
    const int index = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return MotionRefusal{false, QStringLiteral("the source has no pictures")};
    AVStream *stream = in.format->streams[index];
    in.codec = avcodec_alloc_context3(decoder);
    if (!in.codec || avcodec_parameters_to_context(in.codec, stream->codecpar) < 0
        || avcodec_open2(in.codec, decoder, nullptr) < 0)
        return MotionRefusal{false, QStringLiteral("the source cannot be decoded")};
    const QSize source(in.codec->width, in.codec->height);
    if (source.width() < 1 || source.height() < 1 || source.width() > 4096 || source.height() > 4096)
        return MotionRefusal{false, QStringLiteral("the source's size is not taken")};
    const bool gif = QByteArray(in.format->iformat->name).split(',').contains("gif");

    double duration = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = stream->duration * av_q2d(stream->time_base);
    else if (in.format->duration != AV_NOPTS_VALUE && in.format->duration > 0)
        duration = double(in.format->duration) / AV_TIME_BASE;

    // The window: a moving picture with its own time takes it as the editor set it.
    double start = 0;
    double length = kMaxSeconds;
    if (cut.start || cut.length) {
        if (gif)
            return MotionRefusal{true, QStringLiteral("a GIF is not cut in time")};
        if (!cut.start || !cut.length)
            return MotionRefusal{true, QStringLiteral("start and length go together")};
        start = *cut.start;
        length = *cut.length;
        if (!(length >= 0.5 - 1e-6 && length <= 3 + 1e-6) || !(start >= 0))
            return MotionRefusal{true, QStringLiteral("the window is not within 0.5 to 3 seconds")};
        if (duration > 0 && start > std::max(0.0, duration - std::min(length, duration)) + kSlack)
            return MotionRefusal{true, QStringLiteral("the window is not inside the clip")};
    } else if (!gif) {
        length = 3; // a video without a window: its first three seconds
    }

    // The part of every frame that is kept, and the box it is scaled to.
    QRect part(QPoint(0, 0), source);
    if (cut.crop) {
        const QRectF &f = *cut.crop;
        part = QRect(int(std::round(f.x() * source.width())), int(std::round(f.y() * source.height())),
                     int(std::round(f.width() * source.width())), int(std::round(f.height() * source.height())))
                   .intersected(QRect(QPoint(0, 0), source));
        if (part.isEmpty() || std::abs(part.width() - part.height()) > 2)
            return MotionRefusal{true, QStringLiteral("crop is not a square inside the picture")};
    }
    QSize box = cut.crop ? QSize(kEdge, kEdge) : fitted(source);
    if (!cut.overlay.isNull() && cut.overlay.size() != box) {
        // A source that is square within 2 px is sent without a cut but with a square
        // overlay: the overlay's box is taken when it fits the kept part that closely.
        const QSize o = cut.overlay.size();
        const bool close = o.width() == kEdge || o.height() == kEdge;
        const double across = o.height() > 0 ? double(o.width()) * part.height() / o.height() : 0;
        if (!close || std::abs(across - part.width()) > 2)
            return MotionRefusal{true, QStringLiteral("overlay is not a PNG of the output size")};
        box = o;
    }
    const QImage overlay = cut.overlay.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const AVCodec *encoder = avcodec_find_encoder_by_name("libwebp_anim");
    if (!encoder)
        return MotionRefusal{false, QStringLiteral("no animated WebP encoder")};
    Output out;
    out.codec = avcodec_alloc_context3(encoder);
    out.codec->width = box.width();
    out.codec->height = box.height();
    out.codec->pix_fmt = AV_PIX_FMT_BGRA; // the byte order of QImage::Format_ARGB32 here
    out.codec->time_base = AVRational{1, 1000};
    out.codec->compression_level = 2;
    out.codec->global_quality = 80 * FF_QP2LAMBDA;
    out.codec->flags |= AV_CODEC_FLAG_QSCALE;
    if (avcodec_open2(out.codec, encoder, nullptr) < 0)
        return MotionRefusal{false, QStringLiteral("the encoder does not open")};
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    out.frame->format = AV_PIX_FMT_BGRA;
    out.frame->width = box.width();
    out.frame->height = box.height();
    if (av_frame_get_buffer(out.frame, 0) < 0)
        return MotionRefusal{false, QStringLiteral("out of memory")};

    in.frame = av_frame_alloc();
    in.packet = av_packet_alloc();
    QImage picture(source, QImage::Format_ARGB32);
    int frames = 0;
    qint64 lastMs = -kFrameGapMs;
    bool past = false;
    const auto take = [&](AVFrame *f) -> bool {
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        const double t = ts == AV_NOPTS_VALUE ? 0 : (ts - (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0))
                                                        * av_q2d(stream->time_base);
        if (t < start - 1e-3)
            return true;
        if (t >= start + length - 1e-3 || frames >= kMaxFrames) {
            past = true;
            return true;
        }
        const qint64 ms = qint64(std::llround((t - start) * 1000));
        if (frames > 0 && ms - lastMs < kFrameGapMs)
            return true;
        in.scale = sws_getCachedContext(in.scale, f->width, f->height, AVPixelFormat(f->format), source.width(),
                                        source.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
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
        out.frame->pts = frames == 0 ? 0 : ms;
        lastMs = frames == 0 ? 0 : ms;
        ++frames;
        return out.send(out.frame);
    };
    const auto drain = [&]() -> bool {
        for (;;) {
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
    };
    while (!past && av_read_frame(in.format, in.packet) >= 0) {
        const bool ours = in.packet->stream_index == index;
        const bool sent = !ours || avcodec_send_packet(in.codec, in.packet) >= 0;
        av_packet_unref(in.packet);
        if (!sent || (ours && !drain()))
            return MotionRefusal{false, QStringLiteral("the source cannot be decoded")};
    }
    if (!past) {
        avcodec_send_packet(in.codec, nullptr);
        if (!drain())
            return MotionRefusal{false, QStringLiteral("the source cannot be decoded")};
    }
    if (frames == 0)
        return MotionRefusal{false, QStringLiteral("the window holds no picture")};
    if (!out.send(nullptr) || out.file.isEmpty())
        return MotionRefusal{false, QStringLiteral("the sticker could not be encoded")};
    return MotionSticker{out.file, box, frames};
}

} // namespace devserver
