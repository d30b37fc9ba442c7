#pragma once
// The threads that decode and scale media pictures off the UI thread. Not Qt's global
// thread pool: the raster painter splits large fills and picture draws over that pool
// and waits for every part, so a decode queued there would hold up a frame.

#include "core/disk_images_decodes.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

class QThreadPool;

namespace mv {

QThreadPool &mediaPool();

// Runs the work on the media pool, its thread lowered first (as the disk cache's decoding
// threads are), so that decodes and scalings yield to the UI thread and the display
// server while a list scrolls.
template <typename Work>
auto runOnMediaPool(Work work)
{
    return QtConcurrent::run(&mediaPool(), [work = std::move(work)]() mutable {
        lowerDecodingThread();
        return work();
    });
}

} // namespace mv
