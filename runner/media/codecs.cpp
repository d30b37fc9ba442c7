#include "media/codecs.h"

#include "ui_task_queue.h"

#include "app/core/clock.h"

#include <QDir>
#include <QLibrary>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace mv {

namespace {

std::atomic<const CodecModule *> g_loaded{nullptr};

using Entry = const CodecModule *(*)();

const CodecModule *load()
{
    // A binary linked with the library (the tests) has the entry point already.
    if (auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "zindle_codec_module")))
        return entry();
    // The library stays loaded for the life of the process.
    auto *library = new QLibrary(QDir(ExeDirectory()).filePath(QStringLiteral("data/libzindle_codecs.so")));
    // Every call back into the program is bound now: a missing one fails the load, not a later call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        std::fprintf(stderr, "zindle: codecs not loaded: %s\n", qPrintable(library->errorString()));
        delete library;
        return nullptr;
    }
    auto entry = reinterpret_cast<Entry>(library->resolve("zindle_codec_module"));
    if (!entry) {
        std::fprintf(stderr, "zindle: codecs library has no entry point\n");
        return nullptr;
    }
    return entry();
}

} // namespace

const CodecModule *Codecs()
{
    static std::once_flag once;
    std::call_once(once, [] { g_loaded = load(); });
    return g_loaded;
}

const CodecModule *LoadedCodecs() { return g_loaded; }

int64_t CodecHostNowUs() { return nowUs(); }

} // namespace mv
