#include "detached.h"

#include <exception>

namespace mv {
namespace {
std::function<void(const char *)> &observer()
{
    static std::function<void(const char *)> o;
    return o;
}

QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        if (observer())
            observer()(e.what());
    } catch (...) {
        if (observer())
            observer()("unknown exception");
    }
}
} // namespace

void startDetached(QCoro::Task<void> task)
{
    // A QCoro task starts eagerly and keeps running when its handle is dropped.
    guarded(std::move(task));
}

void setDetachedErrorObserver(std::function<void(const char *what)> o) { observer() = std::move(o); }

} // namespace mv
