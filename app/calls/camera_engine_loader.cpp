/*
 * Finds the camera library on first use, asks its entry point for the engine, and keeps the
 * outcome, null included, for the rest of the process.
 */
#include "calls/camera_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>

namespace mv {

CameraEngine *cameraEngine()
{
    static CameraEngine *const engine = []() -> CameraEngine * {
        QStringList paths{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/libzindle_camera.so"))};
#ifdef ZINDLE_CAMERA_ENGINE_PATH
        paths << QStringLiteral(ZINDLE_CAMERA_ENGINE_PATH);
#endif
        for (const QString &path : paths) {
            if (!QFile::exists(path))
                continue;
            auto *library = new QLibrary(path); // kept loaded for the process
            using Make = CameraEngine *(*)();
            // A file without the entry point is logged and the next path tried; whatever the entry
            // point returns, even null, ends the search.
            if (auto make = reinterpret_cast<Make>(library->resolve("zindle_camera_engine")))
                return make();
            qWarning("camera library %s: %s", qPrintable(path), qPrintable(library->errorString()));
            delete library;
        }
        return nullptr;
    }();
    return engine;
}

} // namespace mv
