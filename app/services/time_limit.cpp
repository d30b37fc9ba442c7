#include "services/time_limit.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/detached.h"

#include <memory>

namespace mv {

namespace {

QCoro::Task<void> runThenSettle(QCoro::Task<void> work, std::shared_ptr<SharedResult<bool>> outcome)
{
    try {
        co_await std::move(work);
    } catch (const std::exception &) {
        // The caller only asks whether the work ended in time; how it ended is its own.
    }
    outcome->settle(true);
}

} // namespace

QCoro::Task<bool> finishWithin(QCoro::Task<void> work, int64_t ms)
{
    auto outcome = std::make_shared<SharedResult<bool>>();
    outcome->begin();
    const Clock::TimerId timer = Clock::instance().schedule(ms, [outcome] { outcome->settle(false); });
    startDetached(runThenSettle(std::move(work), outcome));
    const bool inTime = co_await outcome->wait();
    Clock::instance().cancel(timer);
    co_return inTime;
}

} // namespace mv
