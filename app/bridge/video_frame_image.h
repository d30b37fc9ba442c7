#pragma once
// A decoded video frame as a picture, converted on the calling thread's processor.
// Qt's own conversion first sets up a GPU context on every thread it runs on (with a
// software renderer, a shader compile of several hundred milliseconds), which delayed
// each player's first frame; frames in memory in the usual layouts are converted here.

#include <QImage>

class QVideoFrame;

namespace mv {

// The frame as an RGB32 picture, turned and mirrored as the frame says; a null picture
// for a layout this does not read (the caller then uses QVideoFrame::toImage).
QImage videoFrameImage(const QVideoFrame &frame);

} // namespace mv
