#pragma once
// Waiting for work for at most a given time on the process clock. Work still running
// when the time is up goes on by itself; its outcome is dropped.

#include <QCoroTask>

#include <cstdint>

namespace mv {

// True when the work ended (succeeded or failed) within ms; false when the time ran out.
QCoro::Task<bool> finishWithin(QCoro::Task<void> work, int64_t ms);

} // namespace mv
