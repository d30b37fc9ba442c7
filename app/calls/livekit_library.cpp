/*
 * Loads two shared objects into the process and exposes four C functions of the second as static
 * pointers. The stub has to go in first and with global visibility, because loading the core
 * resolves its imports at once. g_core is set only after all four functions were found, so
 * isOpen() also means the pointers can be called. A failed open() leaves the reason in g_error and
 * the pointers null, and a later call may try again.
 */
#include "calls/livekit_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace mv {

namespace {

void *g_core = nullptr;
QString g_error;

QString besideProgram(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/") + QLatin1String(name));
}

QString lastDlError()
{
    // dlerror() hands out its message once and returns null when nothing failed, so it is read
    // straight after the failing dlopen().
    const char *e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
}

} // namespace

LiveKitLibrary::InitializeFn LiveKitLibrary::initialize = nullptr;
LiveKitLibrary::RequestFn LiveKitLibrary::request = nullptr;
LiveKitLibrary::DropHandleFn LiveKitLibrary::dropHandle = nullptr;
LiveKitLibrary::DisposeFn LiveKitLibrary::dispose = nullptr;

QString LiveKitLibrary::open(const QString &corePath, const QString &stubPath)
{
    // Once open, further calls succeed without looking at their paths.
    if (g_core)
        return {};
    const QString core = corePath.isEmpty() ? besideProgram("rtc-node.linux-x64-gnu.node") : corePath;
    const QString stub = stubPath.isEmpty() ? besideProgram("libzindle_napi_stub.so") : stubPath;
    // A stub path of "-" skips this step, for a process in which the imports already resolve.
    if (stubPath != QLatin1String("-")) {
        // Kept open for the life of the process: the core's imports resolve to it.
        if (!dlopen(QFile::encodeName(stub).constData(), RTLD_NOW | RTLD_GLOBAL)) {
            g_error = lastDlError();
            return g_error;
        }
    }
    // RTLD_NOW makes an unresolved import fail here instead of at a later call. RTLD_LOCAL keeps
    // the core's symbols private, so they are looked up through the handle.
    void *handle = dlopen(QFile::encodeName(core).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        g_error = lastDlError();
        return g_error;
    }
    const auto find = [&](const char *name) { return dlsym(handle, name); };
    initialize = reinterpret_cast<InitializeFn>(find("livekit_ffi_initialize"));
    request = reinterpret_cast<RequestFn>(find("livekit_ffi_request"));
    dropHandle = reinterpret_cast<DropHandleFn>(find("livekit_ffi_drop_handle"));
    dispose = reinterpret_cast<DisposeFn>(find("livekit_ffi_dispose"));
    if (!initialize || !request || !dropHandle || !dispose) {
        // The pointers are cleared along with the close, since they would point into an unmapped
        // library.
        g_error = QStringLiteral("the client core lacks its C interface");
        dlclose(handle);
        initialize = nullptr;
        request = nullptr;
        dropHandle = nullptr;
        dispose = nullptr;
        return g_error;
    }
    g_core = handle;
    g_error.clear();
    return {};
}

bool LiveKitLibrary::isOpen() { return g_core != nullptr; }

QString LiveKitLibrary::error() { return g_error; }

} // namespace mv
