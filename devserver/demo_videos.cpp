// Two short demo videos in the alice–bob chat, made with FFmpeg's libraries when the
// service starts: a wide one whose message gives its size, and a tall one whose
// message does not (the client learns its shape from the first frame).

#include "demo_videos.h"

#include "core.h"
#include "json_util.h"
#include "services_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace devserver {
namespace {

// Draws clips frame by frame and encodes them with FFmpeg: an MP4 written to a temporary file and
// read back, and a transparent WebM built in memory. Both open the codec, copy its parameters to
// the stream, write the header, feed frames, flush with a null frame and write the trailer, in
// that order. Encoder owns the MP4 side's FFmpeg objects, so an early return frees whatever exists
// by then. loadDemoVideos makes the MP4s anew on each call and adds a message only when the chat
// lacks it. A clip that fails comes back as empty bytes, which the loader skips.
struct Encoder {
    AVFormatContext *out = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // Runs on every way out of makeDemoVideo, also half-way through the setup. The av free
    // functions accept members that are still null, and the output file is closed before the
    // context that holds its pointer is freed.
    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (out) {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
    // Sends one frame and writes out every packet the encoder has ready, which may be none or
    // several. A null input starts the flush: the encoder then gives up what it still holds and
    // ends with AVERROR_EOF. After that it takes no more frames.
    bool drain(AVFrame *input)
    {
        if (avcodec_send_frame(codec, input) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame first, and EOF that the flush is
            // complete. Neither is a failure.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // The encoder counts in 1/15 s, but the muxer may choose another time base for the
            // stream when it writes the header. Without the rescaling the clip could play at the
            // wrong speed.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                return false;
        }
    }
};

// One frame: a colour wash with a light bar moving across, so playback shows.
void paint(AVFrame *f, int index, int count, int hue)
{
    const int w = f->width;
    const int h = f->height;
    // The bar's left edge goes from 0 towards the right border. With w = 320 and count = 45, frame
    // 0 gives 0, frame 22 gives 156 and frame 44 gives 312; the bar is 40 wide, so the last one is
    // cut off at the border.
    const int bar = (index * w) / std::max(1, count);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inBar = x >= bar && x < bar + w / 8;
            // Rows are linesize bytes apart, which can be more than the width because of padding,
            // so the offset must not be computed from w. Outside the bar the brightness climbs
            // from 60 in the top row to just under 160 at the bottom.
            f->data[0][y * f->linesize[0] + x] = uint8_t(inBar ? 235 : 60 + (y * 100) / h);
        }
    }
    // In YUV 4:2:0 each colour sample covers 2 × 2 pixels, hence the halved loops. 128 is neutral:
    // hue 40 gives 168 and 88, hue -40 the reverse.
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = uint8_t(128 + hue);
            f->data[2][y * f->linesize[2] + x] = uint8_t(128 - hue);
        }
    }
}

} // namespace

QByteArray makeDemoVideo(int width, int height, int frames, int hue)
{
    // Declared before the Encoder, so it is destroyed after it: the output file is closed by the
    // time the folder is removed.
    QTemporaryDir dir;
    if (!dir.isValid() || width < 16 || height < 16 || frames < 1)
        return {};
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("demo.mp4")));
    Encoder e;
    if (avformat_alloc_output_context2(&e.out, nullptr, "mp4", path.constData()) < 0 || !e.out)
        return {};
    // FFmpeg's own MPEG-4 encoder: always there, and the same bytes on every run.
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return {};
    e.codec = avcodec_alloc_context3(codec);
    // The halved colour planes need even sides, so an odd size loses one pixel: 181 becomes 180.
    e.codec->width = width & ~1;
    e.codec->height = height & ~1;
    e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so the plain frame index serves as the timestamp below.
    e.codec->time_base = AVRational{1, 15};
    e.codec->framerate = AVRational{15, 1};
    e.codec->gop_size = 15;
    e.codec->bit_rate = 200000;
    // The same clip on every start: the stored messages give its size.
    e.codec->thread_count = 1;
    e.codec->flags |= AV_CODEC_FLAG_BITEXACT;
    e.out->flags |= AVFMT_FLAG_BITEXACT;
    // MP4 keeps the codec's setup data in the file header, not in the packets. The flag has to be
    // set before the codec is opened, because opening produces that data.
    if (e.out->oformat->flags & AVFMT_GLOBALHEADER)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.codec, codec, nullptr) < 0)
        return {};
    e.stream = avformat_new_stream(e.out, nullptr);
    // Copied only after the codec is open, so that the setup data made by opening reaches the
    // stream as well.
    if (!e.stream || avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0)
        return {};
    e.stream->time_base = e.codec->time_base;
    if (avio_open(&e.out->pb, path.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(e.out, nullptr) < 0)
        return {};
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    e.frame->format = AV_PIX_FMT_YUV420P;
    e.frame->width = e.codec->width;
    e.frame->height = e.codec->height;
    if (av_frame_get_buffer(e.frame, 0) < 0)
        return {};
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer. This call gives
        // the frame a buffer of its own in that case, so painting cannot alter a picture that is
        // waiting to be encoded.
        if (av_frame_make_writable(e.frame) < 0)
            return {};
        paint(e.frame, i, frames, hue);
        e.frame->pts = i;
        if (!e.drain(e.frame))
            return {};
    }
    // The flush must come before the trailer, since the trailer completes the MP4 index and no
    // packet may follow it.
    if (!e.drain(nullptr) || av_write_trailer(e.out) < 0)
        return {};
    // Closing writes out what is still buffered, so the read below gets the whole file. It also
    // nulls the pointer, which keeps the destructor from closing it twice.
    avio_closep(&e.out->pb);
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Works like makeDemoVideo but without a temporary file, and with a fourth plane for the
// transparency. It gives empty bytes when this FFmpeg build has no libvpx-vp9 encoder.
QByteArray makeStickerWebm(int side, int frames, int hue)
{
    if (side < 16 || frames < 1)
        return {};
    side &= ~1;
    const AVCodec *codec = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!codec)
        return {};
    AVFormatContext *out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "webm", nullptr) < 0 || !out)
        return {};
    // On an early return the memory buffer, if already opened, is closed and its bytes are freed
    // before the context goes. On success pb is null by then and only the context is freed.
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> outOwner(out, [](AVFormatContext *o) {
        if (o->pb) {
            uint8_t *left = nullptr;
            avio_close_dyn_buf(o->pb, &left);
            av_free(left);
        }
        avformat_free_context(o);
    });
    const std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> enc(avcodec_alloc_context3(codec), [](AVCodecContext *c) {
        avcodec_free_context(&c);
    });
    if (!enc)
        return {};
    enc->width = side;
    enc->height = side;
    enc->pix_fmt = AV_PIX_FMT_YUVA420P;
    enc->time_base = AVRational{1, 30};
    enc->framerate = AVRational{30, 1};
    enc->bit_rate = 300000;
    enc->gop_size = 30;
    enc->thread_count = 1;
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Trades compression for speed. A lag of 0 frames keeps the encoder from holding pictures back
    // to look ahead.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "lag-in-frames", "0", 0);
    const int opened = avcodec_open2(enc.get(), codec, &options);
    // Opening leaves the options it did not recognise in the dictionary, so it is freed whether or
    // not opening worked.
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
    const std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    const std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    if (!frame || !packet)
        return {};
    frame->format = AV_PIX_FMT_YUVA420P;
    frame->width = side;
    frame->height = side;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    // The same loop as Encoder::drain, on the locally owned objects; a null frame flushes here
    // too.
    const auto write = [&](AVFrame *f) {
        if (avcodec_send_frame(enc.get(), f) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(enc.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
            packet->stream_index = st->index;
            if (av_interleaved_write_frame(out, packet.get()) < 0)
                return false;
        }
    };
    const double radius = side * 0.3;
    for (int i = 0; i < frames; ++i) {
        if (av_frame_make_writable(frame.get()) < 0)
            return {};
        // A disc travelling from left to right over a clear backdrop.
        const double cx = side * (0.3 + 0.4 * i / std::max(1, frames - 1));
        const double cy = side / 2.0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Adding 0.5 measures from the middle of the pixel, which keeps the disc
                // symmetric.
                const bool in = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius;
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(in ? 150 : 16);
                // Plane 3 is the alpha at full resolution: 255 is opaque and 0 is clear.
                frame->data[3][y * frame->linesize[3] + x] = uint8_t(in ? 255 : 0);
            }
        }
        for (int y = 0; y < side / 2; ++y) {
            for (int x = 0; x < side / 2; ++x) {
                // The colour fills the whole picture, but shows only where the alpha lets it.
                // Clamping keeps large hues in a byte: hue 200 gives 255 and 0 instead of wrapping
                // round.
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(std::clamp(90 + hue, 0, 255));
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(std::clamp(200 - hue, 0, 255));
            }
        }
        frame->pts = i;
        if (!write(frame.get()))
            return {};
    }
    if (!write(nullptr) || av_write_trailer(out) < 0)
        return {};
    uint8_t *data = nullptr;
    const int n = avio_close_dyn_buf(out->pb, &data);
    // The buffer is closed already, so the owner's deleter must not find it again.
    out->pb = nullptr;
    // The byte array takes a copy, so FFmpeg's buffer can be freed right after.
    QByteArray bytes(reinterpret_cast<const char *>(data), n);
    av_free(data);
    return bytes;
}

void loadDemoVideos(DevServerPrivate &d)
{
    const User *alice = d.userByEmail(QStringLiteral("alice@zindle.example"));
    const User *bob = d.userByEmail(QStringLiteral("bob@zindle.example"));
    if (!alice || !bob)
        return;
    struct Clip {
        const char *id;
        const char *name;
        int width;
        int height;
        int hue;
        bool sizeKnown;
        QString from;
        QString to;
    };
    const QList<Clip> clips{
        {"demo-video-wide", "demo/video-wide.mp4", 320, 180, 40, true, bob->userID, alice->userID},
        {"demo-video-tall", "demo/video-tall.mp4", 180, 320, -40, false, alice->userID, bob->userID},
    };
    const QString conv = DevServerPrivate::singleConversation(alice->userID, bob->userID);
    // Each stored message moves the time on by 10 s, so on a first run the two clips are dated 20
    // s and 10 s in the past, in list order.
    qint64 at = d.nowMs() - 30'000;
    for (const Clip &clip : clips) {
        // The objects live in memory; the messages may already be in the data folder.
        const QByteArray bytes = makeDemoVideo(clip.width, clip.height, 45, clip.hue);
        if (bytes.isEmpty())
            continue;
        const QString key = putObject(d, QString::fromLatin1(clip.name), QStringLiteral("video/mp4"), bytes);
        if (key.isEmpty())
            continue;
        const Conversation &existing = d.db.conversation(conv);
        // A message is recognised by its sender and client ID joined with a line feed. The check
        // comes after putObject on purpose: the object is stored again even when its message is
        // already there.
        if (existing.bySender.contains(clip.from + QLatin1Char('\n') + QLatin1String(clip.id)))
            continue;
        // The duration of 3 s follows from 45 frames at 15 per second and has to change along with
        // that count. A snapshot size of 0 × 0 marks the size as not given.
        json::object content{{"videoPath", ""},
                             {"videoUUID", clip.id},
                             {"videoUrl", jstr(QString::fromLatin1(kStorageBucketUrl) + QLatin1Char('/') + QString::fromLatin1(clip.name))},
                             {"videoType", "mp4"},
                             {"videoSize", qint64(bytes.size())},
                             {"duration", 3},
                             {"snapshotPath", ""},
                             {"snapshotUUID", ""},
                             {"snapshotSize", 0},
                             {"snapshotUrl", ""},
                             {"snapshotWidth", clip.sizeKnown ? clip.width : 0},
                             {"snapshotHeight", clip.sizeKnown ? clip.height : 0}};
        MsgRecord m;
        m.sendID = clip.from;
        m.recvID = clip.to;
        m.clientMsgID = QString::fromLatin1(clip.id);
        m.senderPlatformID = 5;
        m.senderNickname = d.db.users.value(clip.from).nickname;
        m.msgFrom = 100;
        m.contentType = content::Video;
        m.content = toBytes(content);
        m.sendTime = m.createTime = at += 10'000;
        m.sessionType = SingleChat;
        d.store(conv, m);
    }
}

} // namespace devserver
