#include "media/audio.h"

#include "ui_task_queue.h"

#include <QDir>
#include <QLibrary>

#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace mv {

namespace {

using AudioEntry = const AudioModule *(*)();

const AudioModule *loadAudio()
{
    // A binary linked with the library has the entry point already.
    if (auto entry = reinterpret_cast<AudioEntry>(dlsym(RTLD_DEFAULT, "zindle_audio_module")))
        return entry();
    // The library stays loaded for the life of the process.
    auto *library = new QLibrary(QDir(ExeDirectory()).filePath(QStringLiteral("data/libzindle_audio.so")));
    if (!library->load()) {
        std::fprintf(stderr, "zindle: audio not loaded: %s\n", qPrintable(library->errorString()));
        delete library;
        return nullptr;
    }
    auto entry = reinterpret_cast<AudioEntry>(library->resolve("zindle_audio_module"));
    if (!entry) {
        std::fprintf(stderr, "zindle: audio library has no entry point\n");
        return nullptr;
    }
    return entry();
}

} // namespace

const AudioModule *Audio()
{
    static std::once_flag once;
    static const AudioModule *loaded = nullptr;
    std::call_once(once, [] { loaded = loadAudio(); });
    return loaded;
}

} // namespace mv
