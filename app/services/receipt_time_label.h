#pragma once
// The building blocks of the time labels of read receipts and last seen: the local clock text
// and the distance in calendar days between two instants.

#include <QString>

#include <cstdint>

namespace mv {

// "HH:mm" of the instant (epoch ms) in local time.
QString localClockText(int64_t atMs);
// Calendar days from the local date of thenMs to the local date of nowMs (0 for the
// same day, 1 for yesterday), right across daylight-saving changes.
int64_t localDayDistance(int64_t thenMs, int64_t nowMs);

// The label of an instant as seen at nowMs: the clock text today, "昨天 HH:mm"
// yesterday, month, day and clock within the same year, else the full date.
// lastSeen selects the last-seen templates ("最后上线 …") when true.
QString receiptTimeLabel(int64_t atMs, int64_t nowMs, bool lastSeen);

} // namespace mv
