// The entry point of the codec library: the table the program calls through.

#include "media/codecs.h"
#include "media/video_source.h"

extern "C" __attribute__((visibility("default"))) const mv::CodecModule *zindle_codec_module()
{
    static const mv::CodecModule table{
        &mv::VideoSeconds,   &mv::VideoThumbs,   &mv::VideoFrame,        &mv::TrimVideo,
        &mv::StartRecording, &mv::StopRecording, &mv::ShutdownRecordings,
    };
    return &table;
}
