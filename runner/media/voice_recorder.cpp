/*
 * Records the microphone into a mono AAC file on a separate thread. StartRecording creates the
 * thread and waits for a promise that reports whether input and file are open. The thread then
 * reads blocks, turns them into 16-bit mono at the output rate and passes them to the AAC writer
 * until the stop flag is set or reading fails. StopRecording sets the flag, joins the thread and
 * hands out the path only if sound was written. Both threads use the same VoiceRecording, which
 * has to outlive its thread.
 */
#include "media/voice_recorder.h"

#include "channels.h"
#include "media/codecs.h"
#include "media/private_temp.h"
#include "media/video_source.h"
#include "platform/system_services.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace mv {

namespace {

// Maps -1.0 to 1.0 onto 16 bits: 0.5 gives 16383.5, rounded to 16384. Louder float input is
// clamped, as it would not fit the cast.
int16_t toPcm(double v)
{
    const double scaled = std::round(v * 32767.0); // half away from zero
    return int16_t(std::clamp(scaled, -32768.0, 32767.0));
}

} // namespace

// Averages the channels of each frame, then resamples by linear interpolation. Output is appended
// to, so the caller clears it. position and lastSample carry over between calls, so the blocks of
// one recording go through one converter in order.
void MonoPcmConverter::Convert(const char *data, size_t byteCount, std::vector<int16_t> &output)
{
    const size_t frameBytes = size_t(channels) * bytesPerSample;
    // Bytes after the last whole frame are dropped, and a frame size of 0 gives no frames.
    const size_t frames = frameBytes ? byteCount / frameBytes : 0;
    mono.resize(frames);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned char *p = bytes + f * frameBytes + c * bytesPerSample;
            if (isFloat) {
                float v;
                std::memcpy(&v, p, 4);
                sum += v;
            } else if (bytesPerSample == 2) {
                sum += int16_t(uint16_t(p[0] | (p[1] << 8))) / 32768.0;
            } else if (bytesPerSample == 3) {
                int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
                // Extends the sign from 24 to 32 bits: the bytes FF FF FF read as 16777215 and
                // become -1.
                if (v & 0x800000)
                    v -= 0x1000000;
                sum += v / 8388608.0;
            } else if (bytesPerSample == 4) {
                int32_t v;
                std::memcpy(&v, p, 4);
                sum += v / 2147483648.0;
            }
        }
        mono[f] = float(sum / channels);
    }
    if (step == 1.0) {
        for (float v : mono)
            output.push_back(toPcm(v));
        return;
    }
    if (frames == 0)
        return;
    // position counts input frames from the start of this block. From 24,000 to 48,000 Hz the step
    // is 0.5, so a block of two frames gives outputs at 0, 0.5 and 1 and leaves position at 1.5.
    while (position <= double(frames - 1)) {
        const auto i = int64_t(std::floor(position));
        // A negative position lies between the last sample of the previous block and the first of
        // this one.
        const float s0 = i < 0 ? lastSample : mono[size_t(i)];
        // The next frame is absent only when position is exactly on the last one; the fraction is
        // then 0 and s1 has no weight.
        const float s1 = i + 1 < int64_t(frames) ? mono[size_t(i + 1)] : s0;
        const float v = float(double(s0) + double(s1 - s0) * (position - double(i)));
        output.push_back(toPcm(v));
        position += step;
    }
    // Rebased for the next block: 1.5 minus 2 frames is -0.5, halfway between lastSample and the
    // next mono[0]. The loop ends above frames - 1, so the result stays above -1.
    position -= double(frames);
    lastSample = mono[frames - 1];
}

int VoiceOutputRate(int inputRate) { return inputRate == 44100 || inputRate == 48000 ? inputRate : 48000; }

namespace {

// The default microphone through Qt Multimedia, pulled on the capture thread.
class MicrophoneInput : public VoiceInput {
public:
    QString Open(VoiceFormat &format) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return QStringLiteral("没有找到麦克风");
        QAudioFormat wanted = device.preferredFormat();
        // capture refuses 8-bit sound, so such a device is asked for 16 bits instead.
        if (wanted.sampleFormat() == QAudioFormat::UInt8)
            wanted.setSampleFormat(QAudioFormat::Int16);
        m_source = std::make_unique<QAudioSource>(device, wanted);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError)
            return m_source->error() == QAudio::OpenError ? QStringLiteral("mic_denied") : QStringLiteral("麦克风没有打开");
        const QAudioFormat f = m_source->format();
        format.isFloat = f.sampleFormat() == QAudioFormat::Float;
        format.channels = f.channelCount();
        format.bitsPerSample = f.bytesPerSample() * 8;
        format.rate = f.sampleRate();
        return {};
    }
    // False means a device error. Without sound it returns after 50 rounds, at least half a second
    // of sleeping, so that the capture loop can check its stop flag again.
    bool Read(QByteArray &block) override
    {
        for (int i = 0; i < 50; ++i) {
            // The capture thread runs no event loop, so its pending events are handled here.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (m_source->error() != QAudio::NoError && m_source->error() != QAudio::UnderrunError)
                return false;
            block = m_io->readAll();
            if (!block.isEmpty())
                return true;
            QThread::msleep(10);
        }
        return true; // no sound yet: an empty block
    }

private:
    std::unique_ptr<QAudioSource> m_source;
    // Belongs to m_source and is valid only as long as that lives.
    QIODevice *m_io = nullptr;
};

int &startWaitMs()
{
    static int ms = 5000;
    return ms;
}

VoiceInputFactory &inputFactory()
{
    static VoiceInputFactory factory;
    return factory;
}

// AAC in an MPEG-4 file, fed 16-bit mono blocks; times count the samples written.
class AacFileWriter {
public:
    ~AacFileWriter() { Release(); }
    bool Begin(const QString &path, int rate)
    {
        QuietMediaLibraries();
        const QByteArray name = QFile::encodeName(path);
        if (avformat_alloc_output_context2(&m_format, nullptr, "ipod", name.constData()) < 0)
            return false;
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        m_codec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_codec)
            return false;
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = rate;
        av_channel_layout_default(&m_codec->ch_layout, 1);
        m_codec->bit_rate = 96000;
        m_codec->time_base = AVRational{1, rate};
        // Has to be set before avcodec_open2, since the encoder prepares its header data while
        // opening.
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m_codec, codec, nullptr) < 0)
            return false;
        m_stream = avformat_new_stream(m_format, nullptr);
        if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_codec) < 0)
            return false;
        m_stream->time_base = m_codec->time_base;
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 4096);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        return m_fifo && m_frame && m_packet && avio_open(&m_format->pb, name.constData(), AVIO_FLAG_WRITE) >= 0
               && avformat_write_header(m_format, nullptr) >= 0;
    }
    // Blocks of any length queue in the FIFO, and full encoder frames are taken out at once.
    // written() thus counts samples accepted, including those still queued.
    bool Write(const std::vector<int16_t> &samples)
    {
        std::vector<float> floats(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            floats[i] = float(samples[i]) / 32768.0f;
        void *planes[1] = {floats.data()};
        if (av_audio_fifo_write(m_fifo, planes, int(floats.size())) < int(floats.size()))
            return false;
        m_written += int64_t(samples.size());
        return Pump(false);
    }
    bool Finish()
    {
        // The order matters: the queued rest is encoded, a null frame drains the encoder, and only
        // then does the trailer complete the file.
        return Pump(true) && Send(nullptr) && av_write_trailer(m_format) >= 0;
    }
    void Release()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        av_audio_fifo_free(m_fifo);
        // av_audio_fifo_free leaves the pointer as it is, and the destructor runs Release again
        // after capture has called it.
        m_fifo = nullptr;
        avcodec_free_context(&m_codec);
        if (m_format) {
            if (m_format->pb)
                avio_closep(&m_format->pb);
            avformat_free_context(m_format);
            m_format = nullptr;
        }
    }
    int64_t written() const { return m_written; }

private:
    // Encodes in pieces of the codec's frame size. With a size of 1024 and blocks of 480 samples,
    // the third block brings the queue to 1440: one frame goes out and 416 samples stay. With
    // finish set, such a rest goes out as a shorter last frame.
    bool Pump(bool finish)
    {
        const int size = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
        while (av_audio_fifo_size(m_fifo) >= size || (finish && av_audio_fifo_size(m_fifo) > 0)) {
            const int count = std::min(size, av_audio_fifo_size(m_fifo));
            // The encoder may still hold the previous buffer, so the frame drops its reference and
            // gets a new one. Sample count, format and layout must be set before
            // av_frame_get_buffer.
            av_frame_unref(m_frame);
            m_frame->nb_samples = count;
            m_frame->format = m_codec->sample_fmt;
            m_frame->sample_rate = m_codec->sample_rate;
            av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
            if (av_frame_get_buffer(m_frame, 0) < 0)
                return false;
            av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_frame->data), count);
            // The time base is 1/rate, so the number of samples encoded so far is the timestamp.
            m_frame->pts = m_encoded;
            m_encoded += count;
            if (!Send(m_frame))
                return false;
        }
        return true;
    }
    bool Send(const AVFrame *frame)
    {
        if (avcodec_send_frame(m_codec, frame) < 0)
            return false;
        while (true) {
            const int got = avcodec_receive_packet(m_codec, m_packet);
            // Either the encoder needs more input or it is fully drained after a null frame; both
            // count as success.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // avformat_write_header may have changed the stream's time base, so the packet times
            // are converted from the codec's.
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if (av_interleaved_write_frame(m_format, m_packet) < 0)
                return false;
        }
    }
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int64_t m_written = 0;
    int64_t m_encoded = 0;
};

// The capture thread holds a raw pointer to this object, so the destructor joins it before the
// members go. stop and written are atomic because both threads use them while capture runs; path
// is set before the thread starts.
struct VoiceRecording {
    QThread *thread = nullptr; // joinable until waited for
    std::atomic<bool> stop{false};
    std::atomic<int64_t> written{0};
    QString path;
    int64_t startUs = 0; // on the clock seam
    ~VoiceRecording()
    {
        if (thread) {
            stop = true;
            thread->wait();
            delete thread;
        }
    }
};

struct Recordings {
    std::unique_ptr<VoiceRecording> current;
    // Captures that did not start in time: stopped, joined and deleted at exit.
    std::list<std::unique_ptr<VoiceRecording>> abandoned;
};

Recordings &recordings()
{
    static Recordings r;
    return r;
}

// Body of the capture thread, which opens, reads and destroys the input. The promise is answered
// once, with an empty text for success, and no file is created until the format has been accepted.
void capture(VoiceRecording *recording, std::promise<QString> started)
{
    std::unique_ptr<VoiceInput> input = inputFactory() ? inputFactory()() : std::make_unique<MicrophoneInput>();
    VoiceFormat format;
    QString failure = input ? input->Open(format) : QStringLiteral("没有找到麦克风");
    if (failure.isEmpty() && format.rate <= 0)
        failure = QStringLiteral("麦克风没有打开");
    const int bytes = format.bitsPerSample / 8;
    // 8-bit devices and odd sample layouts are refused.
    if (failure.isEmpty() && !(format.isFloat ? bytes == 4 : (bytes >= 2 && bytes <= 4)))
        failure = QStringLiteral("麦克风的声音格式不支持");
    const int outRate = VoiceOutputRate(format.rate);
    AacFileWriter writer;
    if (failure.isEmpty() && (!CreateExclusive(recording->path, {}) || !writer.Begin(recording->path, outRate)))
        failure = QStringLiteral("麦克风没有打开");
    if (!failure.isEmpty()) {
        started.set_value(failure);
        return;
    }
    MonoPcmConverter converter;
    converter.isFloat = format.isFloat;
    converter.channels = unsigned(std::max(1, format.channels));
    converter.bytesPerSample = unsigned(bytes);
    converter.step = double(format.rate) / double(outRate);
    started.set_value(QString());

    QByteArray block;
    std::vector<int16_t> samples;
    while (!recording->stop) {
        // A read error ends the capture, but the recording stays current until it is stopped, so
        // the sound so far can still be kept.
        if (!input->Read(block))
            break;
        if (block.isEmpty())
            continue;
        samples.clear();
        converter.Convert(block.constData(), size_t(block.size()), samples);
        if (samples.empty())
            continue;
        if (writer.Write(samples))
            recording->written = writer.written();
    }
    if (writer.written() > 0)
        writer.Finish();
    // The file is closed before the thread ends, so whoever joins the thread can delete it or pass
    // it on.
    writer.Release();
    input.reset();
}

// Stops and joins the capture; its file is deleted unless kept.
void endRecording(std::unique_ptr<VoiceRecording> recording, bool keepFile)
{
    if (!recording)
        return;
    // Copied because path goes away with the recording. Removal comes after the join, when the
    // writer has closed the file.
    const QString path = recording->path;
    recording.reset(); // stops and joins
    if (!keepFile)
        QFile::remove(path);
}

} // namespace

void SetVoiceInputForTests(VoiceInputFactory factory) { inputFactory() = std::move(factory); }

void SetVoiceStartWaitForTests(int ms) { startWaitMs() = ms > 0 ? ms : 5000; }

QString StartRecording()
{
    if (!platform::ConsentAllowed(QStringLiteral("microphone")))
        return QStringLiteral("mic_denied");
    Recordings &r = recordings();
    endRecording(std::move(r.current), false); // a clip never stopped is thrown away
    auto recording = std::make_unique<VoiceRecording>();
    recording->path = TempMediaPath(QStringLiteral("mv-"), QStringLiteral(".m4a"));
    if (recording->path.isEmpty())
        return QStringLiteral("麦克风没有打开");
    std::promise<QString> promise;
    std::future<QString> started = promise.get_future();
    VoiceRecording *raw = recording.get();
    recording->thread = QThread::create([raw, promise = std::move(promise)]() mutable { capture(raw, std::move(promise)); });
    recording->thread->start();
    if (started.wait_for(std::chrono::milliseconds(startWaitMs())) != std::future_status::ready) {
        // Told to stop and kept on the side: joined and its file deleted at exit.
        recording->stop = true;
        // Joining here would block the caller until the slow input has finished opening.
        r.abandoned.push_back(std::move(recording));
        return QStringLiteral("麦克风没有打开");
    }
    const QString failure = started.get();
    if (!failure.isEmpty()) {
        endRecording(std::move(recording), false);
        return failure;
    }
    // Taken once the input is open, so the time spent opening does not count.
    recording->startUs = CodecHostNowUs();
    r.current = std::move(recording);
    return {};
}

StoppedVoice StopRecording()
{
    Recordings &r = recordings();
    StoppedVoice stopped;
    if (!r.current)
        return stopped;
    // Read before the join, so waiting for the thread does not count. The elapsed clock time is
    // rounded and at least 1: 0.3 s gives 1 and 2.6 s gives 3.
    const double elapsed = double(CodecHostNowUs() - r.current->startUs) / 1e6;
    stopped.seconds = std::max<int64_t>(1, std::llround(elapsed));
    std::unique_ptr<VoiceRecording> recording = std::move(r.current);
    recording->stop = true;
    recording->thread->wait();
    // Stopped before any sound: no clip, and no unfinished file left behind.
    const bool heard = recording->written > 0;
    stopped.path = heard ? recording->path : QString();
    endRecording(std::move(recording), heard);
    return stopped;
}

// A running clip that already has sound is completed and its file kept. Joining an abandoned
// capture takes until its input has finished opening.
void ShutdownRecordings()
{
    Recordings &r = recordings();
    if (r.current) {
        const bool heard = r.current->written > 0;
        endRecording(std::move(r.current), heard);
    }
    while (!r.abandoned.empty()) {
        endRecording(std::move(r.abandoned.front()), false);
        r.abandoned.pop_front();
    }
}

} // namespace mv
