#pragma once
// Voice clips from the default microphone into an AAC ".m4a" file in the private
// temporary folder. The capture runs on a thread of its own; "recordStart" and
// "recordStop" run on the UI thread. Tests feed the capture through VoiceInput.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

// Interleaved PCM blocks to 16-bit mono at the output rate: channels averaged, linear
// interpolation whose position and last sample carry over from block to block.
struct MonoPcmConverter {
    bool isFloat = false;
    unsigned channels = 1;
    unsigned bytesPerSample = 2; // 2, 3 or 4 for integers, 4 for floats
    double step = 1.0;           // input rate / output rate
    double position = 0;
    float lastSample = 0;
    std::vector<float> mono;

    void Convert(const char *data, size_t byteCount, std::vector<int16_t> &output);
};

// What a capture device delivers.
struct VoiceFormat {
    bool isFloat = false;
    int channels = 1;
    int bitsPerSample = 16;
    int rate = 48000;
};

// The capture device as the recorder sees it; made and used on the capture thread.
class VoiceInput {
public:
    virtual ~VoiceInput() = default;
    // Empty on success (the format filled in), else the failure text.
    virtual QString Open(VoiceFormat &format) = 0;
    // Blocks for the next block; false at the end or on a failure.
    virtual bool Read(QByteArray &block) = 0;
};
using VoiceInputFactory = std::function<std::unique_ptr<VoiceInput>()>;
// Test seam: the device the next recordings capture from (nullptr: the microphone).
void SetVoiceInputForTests(VoiceInputFactory factory);
// Test seam: how long a start waits for the device (0: the usual 5 s).
void SetVoiceStartWaitForTests(int ms);

// The output rate for a device rate: 44,100 and 48,000 Hz stay, others become 48,000.
int VoiceOutputRate(int inputRate);

// "" when capture runs; "mic_denied"; or a failure text.
QString StartRecording();
struct StoppedVoice {
    QString path; // empty when nothing was recorded
    int64_t seconds = 1;
};
StoppedVoice StopRecording();
// At exit: stops and joins every capture thread, the ones that timed out at start
// included, and deletes their files (a current recording's file stays).
void ShutdownRecordings();

} // namespace mv
