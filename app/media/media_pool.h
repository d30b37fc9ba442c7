#pragma once
// The threads that decode and scale media pictures off the UI thread. Not Qt's global
// thread pool: the raster painter splits large fills and picture draws over that pool
// and waits for every part, so a decode queued there would hold up a frame.

class QThreadPool;

namespace mv {

QThreadPool &mediaPool();

} // namespace mv
