#pragma once
// Work that must run after the next frame: once pending layouts and repaints have been
// carried out, so that what it measures is where it is drawn. Several requests within
// one frame run in order in one batch; a request made by a callback runs after the
// following frame. A callback with a context is dropped when the context is gone.
//
//     mv::afterFrame(this, [this] { checkRowsInView(); });
//     co_await mv::nextFrame();       // inside a coroutine; re-check your guard after it

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>

namespace mv {

void afterFrame(QObject *context, std::function<void()> callback);
// Work the frame has no use for (a request, a sound, taking widgets apart): runs after
// the next frame, in a pass of its own behind the events painting that frame queued,
// so that none of it stands between the frame and the display. In order with the other
// such requests; dropped when the context is gone.
void afterFrameShown(QObject *context, std::function<void()> callback);
// Number of callbacks waiting for the next frame.
int pendingAfterFrame();

class FrameAwaiter {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        afterFrame(nullptr, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

inline FrameAwaiter nextFrame() { return FrameAwaiter(); }

// Runs frames until no after-frame work is left (at most `limit` rounds): for tests and
// for grabbing a settled screen.
void settleFrames(int limit = 8);

} // namespace mv
