#pragma once
// The program's video and voice codecs (FFmpeg) live in a library of their own beside
// the application library, loaded on first use: the program starts without FFmpeg and
// the many libraries it brings, and loads them when a video or a recording first needs
// them.

#include "host_export.h"
#include "media/video_trim.h"
#include "media/voice_recorder.h"

#include <QImage>
#include <QList>
#include <QString>

namespace mv {

struct CodecModule {
    int (*videoSeconds)(const QString &path);
    QList<QImage> (*videoThumbs)(const QString &path, int count, int edge);
    QImage (*videoFrame)(const QString &path, double seconds, int edge);
    bool (*trimVideo)(const QString &path, int64_t startMs, int64_t endMs, bool mute, const QString &quality,
                      TrimResult &result);
    QString (*startRecording)();
    StoppedVoice (*stopRecording)();
    void (*shutdownRecordings)();
};

// The codecs, loaded now when they were not (from any thread); nullptr when the library
// cannot be loaded (the reason is logged once).
const CodecModule *Codecs();
// The codecs when they were loaded already; nullptr otherwise (never loads them).
const CodecModule *LoadedCodecs();

// The program's clock seam as the codecs read it (they keep no clock of their own).
ZINDLE_HOST_EXPORT int64_t CodecHostNowUs();

} // namespace mv

// The codec library's one entry point.
extern "C" const mv::CodecModule *zindle_codec_module();
