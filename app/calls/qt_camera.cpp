// The camera engine over Qt Multimedia: the device list from QMediaDevices, a running
// camera as QCamera into a QVideoSink whose newest frame is kept as a picture.

#include "calls/camera_engine.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace mv {

namespace {

class QtCameraTrack : public CameraTrack {
public:
    QtCameraTrack(const QCameraDevice &device, const CameraCapture &capture) : m_capture(capture)
    {
        m_session.setVideoSink(&m_sink);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink,
                         [this](const QVideoFrame &frame) { m_frame = frame.toImage(); });
        use(device);
    }
    ~QtCameraTrack() override { stop(); }

    bool start(QString *error)
    {
        m_camera->start();
        if (m_camera->error() != QCamera::NoError) {
            if (error)
                *error = m_camera->errorString();
            return false;
        }
        return true;
    }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
        m_frame = {};
    }
    bool switchTo(const QString &deviceID) override
    {
        for (const QCameraDevice &d : QMediaDevices::videoInputs()) {
            if (QString::fromLatin1(d.id()) != deviceID)
                continue;
            const bool running = m_camera && m_camera->isActive();
            use(d);
            if (running)
                m_camera->start();
            return true;
        }
        return false;
    }
    void setFront(bool front) override
    {
        const auto want = front ? QCameraDevice::FrontFace : QCameraDevice::BackFace;
        for (const QCameraDevice &d : QMediaDevices::videoInputs())
            if (d.position() == want && d != m_camera->cameraDevice()) {
                switchTo(QString::fromLatin1(d.id()));
                return;
            }
    }
    QImage frame() const override { return m_frame; }

private:
    void use(const QCameraDevice &device)
    {
        m_camera = std::make_unique<QCamera>(device);
        // The format nearest to the capture settings.
        QCameraFormat best;
        int bestScore = INT_MAX;
        for (const QCameraFormat &f : device.videoFormats()) {
            const int score = std::abs(f.resolution().width() - m_capture.width) +
                              std::abs(f.resolution().height() - m_capture.height) +
                              10 * std::abs(int(f.maxFrameRate()) - m_capture.fps);
            if (score < bestScore) {
                bestScore = score;
                best = f;
            }
        }
        if (!best.isNull())
            m_camera->setCameraFormat(best);
        m_session.setCamera(m_camera.get());
    }

    CameraCapture m_capture;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QImage m_frame;
};

class QtCameraEngine : public CameraEngine {
public:
    QList<VideoInput> inputs() const override
    {
        QList<VideoInput> out;
        const QCameraDevice preferred = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice &d : QMediaDevices::videoInputs()) {
            const VideoInput input{QString::fromLatin1(d.id()), d.description()};
            if (d == preferred)
                out.prepend(input);
            else
                out.append(input);
        }
        return out;
    }
    std::shared_ptr<CameraTrack> open(const QString &deviceID, const CameraCapture &capture, QString *error) override
    {
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        if (devices.isEmpty()) {
            if (error)
                *error = QStringLiteral("no camera on this computer");
            return nullptr;
        }
        QCameraDevice device = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice &d : devices)
            if (!deviceID.isEmpty() && QString::fromLatin1(d.id()) == deviceID)
                device = d;
        if (device.isNull())
            device = devices.first();
        auto track = std::make_shared<QtCameraTrack>(device, capture);
        if (!track->start(error))
            return nullptr;
        return track;
    }
};

} // namespace

} // namespace mv

extern "C" __attribute__((visibility("default"))) mv::CameraEngine *zindle_camera_engine()
{
    static mv::QtCameraEngine engine;
    return &engine;
}
