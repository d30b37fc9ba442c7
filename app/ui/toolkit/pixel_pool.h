#pragma once
// Pixel buffers for the pictures the window paints and keeps: a row's cached picture, a
// picture's layer, a backdrop. When the last picture on a buffer goes, the buffer is kept
// here for a moment (kPixelPoolKeepMs) and handed to the next picture of about its size.
//
// The program maps large blocks apart and gives them back when freed (start-up sets the
// allocator so), which keeps memory low but makes each such picture new memory: every
// page of it faults on its first write, and on a virtual machine a fault is dear. A list
// scrolling through pictures drops the rows behind it and makes those ahead, each with
// pictures of about the same sizes; with the buffers kept, a new row's pictures are drawn
// into memory that is already there.

#include <QImage>
#include <QSize>

#include <cstdint>

namespace mv {

// A picture of `pixels` in `format`, not cleared, on a kept buffer when one of about its
// size is idle. Small pictures are plain images.
QImage pooledImage(const QSize &pixels, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

struct PixelPoolCounts {
    int64_t idleBytes = 0;
    int idleBuffers = 0;
    int reused = 0; // pictures given a kept buffer, over the program's run
    int made = 0;   // buffers made
};
PixelPoolCounts pixelPoolCounts();

// How long an idle buffer is kept, and how much is kept idle at most.
inline constexpr int64_t kPixelPoolKeepMs = 1000;
inline constexpr int64_t kPixelPoolIdleBytes = 8ll * 1024 * 1024;

} // namespace mv
