/*
 * Opens a video file with FFmpeg and decodes pictures near chosen times. Open picks the streams,
 * fills the public fields and prepares the decoder; ReadFrameAt then seeks, decodes forward and
 * converts frames with a scaler kept for the next one. The free functions at the end open a source
 * of their own for one question, and fit and turn the frames, which come out as stored. Times are
 * in 100-ns units here and are converted to and from the stream's time base at each FFmpeg call.
 */
#include "media/video_source.h"

#include "media/picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QFile>

#include <cmath>
#include <mutex>

namespace mv {

void QuietMediaLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

int StreamRotation(const AVStream *stream)
{
    size_t sideSize = 0;
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
    // The display matrix is nine 32-bit numbers, 36 bytes; anything shorter cannot be read as one.
    if (!matrix || sideSize < 9 * sizeof(int32_t))
        return 0;
    // The matrix turns counter-clockwise; showing upright turns the other way.
    const double turn = -av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (std::isnan(turn))
        return 0;
    const long degrees = std::lround(turn);
    // Adding 360 before the second remainder brings negative turns into range: -90 gives 270 and
    // -180 gives 180. An angle such as 45 counts as no turn.
    return degrees % 90 == 0 ? int(((degrees % 360) + 360) % 360) : 0;
}

// Converts at the frame's own size, so only the pixel format changes. The caller owns the scaler
// and must free it; it is replaced here when the size or format of the frames changes, and is null
// after a failure.
QImage FrameToPicture(const AVFrame *frame, SwsContext **scaler)
{
    QImage picture(frame->width, frame->height, QImage::Format_RGB32);
    *scaler = sws_getCachedContext(*scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!*scaler || picture.isNull())
        return {};
    uint8_t *planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return picture; // RGB32: opaque whatever the source's fourth byte
}

// Owns the FFmpeg objects of one open file. The decoder and the scaler exist only while a file is
// open, and close leaves all pointers null, so it can run again from Open, Close and the
// destructor.
struct VideoSource::State {
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    SwsContext *scaler = nullptr;

    ~State() { close(); }
    void close()
    {
        sws_freeContext(scaler);
        // sws_freeContext takes the pointer by value, unlike the two calls below, which clear it
        // themselves.
        scaler = nullptr;
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

VideoSource::VideoSource() : m_state(std::make_unique<State>()) {}
VideoSource::~VideoSource() = default;

void VideoSource::Close() { m_state->close(); }

bool VideoSource::Open(const QString &path)
{
    QuietMediaLibraries();
    Close();
    videoStream = audioStream = -1;
    width = height = rotation = 0;
    frameRateNumerator = 30;
    frameRateDenominator = 1;
    duration = 0;
    if (path.isEmpty())
        return false;
    State &s = *m_state;
    if (avformat_open_input(&s.format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(s.format, nullptr) < 0) {
        Close();
        return false;
    }
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVStream *stream = s.format->streams[i];
        const AVCodecParameters *p = stream->codecpar;
        // Cover art is stored as a video stream with one attached picture and must not be taken
        // for the video.
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && videoStream < 0 && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            videoStream = int(i);
            width = std::max(0, p->width);
            height = std::max(0, p->height);
            rotation = StreamRotation(stream);
            const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            // The division is a whole-number one: 30000/1001 counts as 29 and is kept, while
            // 90000/1 is refused and 30/1 stays.
            if (rate.num >= 1 && rate.den >= 1 && rate.num / rate.den <= 120) {
                frameRateNumerator = rate.num;
                frameRateDenominator = rate.den;
            }
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && audioStream < 0) {
            audioStream = int(i);
        }
    }
    if (s.format->duration > 0)
        duration = s.format->duration * 10; // microseconds to 100 ns
    if (videoStream < 0) {
        Close();
        return false;
    }
    const AVCodecParameters *p = s.format->streams[videoStream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(p->codec_id);
    // A codec without a decoder leaves the pointer null, which the check below treats like any
    // other failure to open.
    s.decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!s.decoder || avcodec_parameters_to_context(s.decoder, p) < 0 || avcodec_open2(s.decoder, codec, nullptr) < 0) {
        Close();
        videoStream = -1;
        return false;
    }
    return true;
}

// Decodes from the key frame before the target until a frame is near enough, keeping the latest
// picture as the answer. If the file ends first, the last decoded frame is returned.
QImage VideoSource::ReadFrameAt(int64_t target, int maxEarly)
{
    State &s = *m_state;
    if (!s.format || !s.decoder || maxEarly < 1)
        return {};
    AVStream *stream = s.format->streams[videoStream];
    // A target of 0 reads on from where the source stands, which is the beginning just after Open.
    if (target > 0) {
        const int64_t at = av_rescale_q(target, AVRational{1, 10000000}, stream->time_base);
        av_seek_frame(s.format, videoStream, at, AVSEEK_FLAG_BACKWARD);
        // The decoder still holds frames from the old position, which would otherwise come out
        // first.
        avcodec_flush_buffers(s.decoder);
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    QImage best;
    int early = 0;
    bool done = false, draining = false;
    // Returns false only when the frame could not be converted; the null picture is then the
    // result of the read.
    auto take = [&]() {
        // Every decoded frame becomes the best one; a frame near enough ends the read.
        best = FrameToPicture(frame, &s.scaler);
        if (best.isNull())
            return false;
        const int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp;
        const int64_t time = av_rescale_q(pts - (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time),
                                          stream->time_base, AVRational{1, 10000000});
        // For a target of 10000000 (1 s) a frame at 9600000 is early, since 9766666 is below it,
        // and one at 9900000 is taken. With maxEarly 30 the 30th early frame ends the read.
        if (time + 166666 < target && ++early < maxEarly)
            return true;
        done = true;
        return true;
    };
    while (!done) {
        int got = avcodec_receive_frame(s.decoder, frame);
        if (got == 0) {
            if (!take())
                break;
            continue;
        }
        // Only EAGAIN, the wish for more input, lets the loop go on.
        if (got == AVERROR_EOF || (got != AVERROR(EAGAIN)))
            break;
        if (draining)
            break;
        const int read = av_read_frame(s.format, packet);
        if (read < 0) {
            draining = true;
            // A null packet makes the decoder give out the frames it held back for reordering. A
            // read error is handled like the end of the file.
            avcodec_send_packet(s.decoder, nullptr);
            continue;
        }
        if (packet->stream_index == videoStream)
            avcodec_send_packet(s.decoder, packet);
        // Packets of other streams are dropped, but their data has to be released as well.
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return best;
}

int VideoSeconds(const QString &path)
{
    VideoSource source;
    if (!source.Open(path) || source.duration <= 0)
        return 0;
    // 12.5 s gives 13, and a clip shorter than half a second gives 0.
    return int(std::llround(double(source.duration) / 10000000.0));
}

QList<QImage> VideoThumbs(const QString &path, int count, int edge)
{
    QList<QImage> thumbs;
    VideoSource source;
    if (!source.Open(path))
        return thumbs;
    const int n = std::max(1, count);
    for (int i = 0; i < n; ++i) {
        // Five pictures of a 10 s video are asked for at 0, 2.5, 5, 7.5 and 9.75 s; the last one
        // is moved back because there may be no frame at the very end.
        int64_t t = n == 1 ? 0 : int64_t(i) * source.duration / (n - 1);
        if (n > 1 && i == n - 1)
            t = t - 2500000 > 0 ? t - 2500000 : 0;
        const QImage frame = source.ReadFrameAt(t, 45);
        // Fitting first leaves fewer pixels to turn, and the longer side is the same either way.
        if (!frame.isNull())
            thumbs << RotateBitmap(FitBitmap(frame, edge), source.rotation);
    }
    return thumbs;
}

QImage VideoFrame(const QString &path, double seconds, int edge)
{
    VideoSource source;
    if (!source.Open(path))
        return {};
    int64_t target = int64_t(seconds * 10000000.0);
    // With an unknown duration the time is used as given. A negative time does not seek and gets
    // the first frame.
    if (source.duration > 0 && target >= source.duration)
        target = 0;
    const QImage frame = source.ReadFrameAt(target, 30);
    if (frame.isNull())
        return {};
    return RotateBitmap(FitBitmap(frame, edge), source.rotation);
}

} // namespace mv
