#pragma once
// The cameras of calls through Qt Multimedia (QCamera into a QVideoSink). Built into a
// library of its own (libzindle_camera.so beside the program), loaded with the first
// camera a call asks for, so that Qt Multimedia is not loaded before then.

#include "calls/media_room.h"

#include <QList>
#include <QString>

#include <memory>

namespace mv {

class CameraEngine {
public:
    virtual ~CameraEngine() = default;
    // The video inputs, default first ("videoinput" devices: ID and label).
    virtual QList<VideoInput> inputs() const = 0;
    // A running camera on the device (the default one when empty), or null with the
    // reason in error.
    virtual std::shared_ptr<CameraTrack> open(const QString &deviceID, const CameraCapture &capture,
                                              QString *error) = 0;
};

// The engine of the process (loaded once); null when its library cannot be loaded.
CameraEngine *cameraEngine();

} // namespace mv

// The library's entry point.
extern "C" mv::CameraEngine *zindle_camera_engine();
