#pragma once
// The texts of the devices page: when a device was last seen, its one-line summary and
// its detail, and whether it has been idle for more than 30 days. Times are epoch ms;
// `now` is the clock's current time.

#include "services/login_device.h"

#include <QString>

#include <cstdint>

namespace mv {

inline constexpr int64_t kStaleAfterMs = 2'592'000'000; // 30 days
inline constexpr int kDeviceLimit = 5;

// Last active more than 30 days ago (an unknown time is never stale).
bool isStale(const LoginDevice &device, int64_t now);
// "最近登录" for an unknown time; "今天 hh:mm" today; else the date (with the year only
// in another year) and hh:mm.
QString seenLabel(int64_t at, int64_t now);
// This device's mark or when it was seen, the system, the short code, the place and
// the address, joined by " · ".
QString deviceLine(const LoginDevice &device, bool mine, int64_t now);
// The device menu's body: one fact a line.
QString deviceDetail(const LoginDevice &device, bool mine, int64_t now);

} // namespace mv
