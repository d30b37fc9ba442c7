// The camera of calls through Qt Multimedia, loaded from its own library: it loads, lists
// the video inputs, and on a machine without a camera it says so instead of giving a
// camera that shows nothing.

#include "test_main.h"
#include "run_task.h"

#include "calls/camera_engine.h"
#include "calls/livekit_room.h"

#include <QDir>
#include <QTest>

using namespace mv;

class TestCameraEngine : public QObject {
    Q_OBJECT
private slots:
    void theEngineLoadsAndListsInputs()
    {
        CameraEngine *engine = cameraEngine();
        QVERIFY(engine);
        QCOMPARE(cameraEngine(), engine); // loaded once
        LiveKitDevices devices;
        const QList<VideoInput> inputs = devices.videoInputs();
        QCOMPARE(inputs.size(), engine->inputs().size());
        for (const VideoInput &input : inputs) {
            QVERIFY(!input.deviceID.isEmpty());
            QVERIFY(!input.label.isEmpty());
        }
    }
    void withoutACameraOpeningFails()
    {
        LiveKitDevices devices;
        if (!devices.videoInputs().isEmpty())
            QSKIP("this machine has a camera");
        auto outcome = zt::launch(devices.createCamera(CameraCapture{}));
        QVERIFY(QTest::qWaitFor([&] { return outcome->done; }, 5000));
        QVERIFY(outcome->error);
        const auto e = outcome->errorAs<std::runtime_error>();
        QVERIFY(e);
        QVERIFY2(QByteArray(e->what()).contains("no camera"), e->what());
    }
};

ZINDLE_TEST(TestCameraEngine)
#include "tst_camera_engine.moc"
