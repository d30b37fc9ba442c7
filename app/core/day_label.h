#pragma once
// The day label of a time stamp, as date chips and list rows show it.

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace mv {

// "" below 1, "今天", "昨天" (calendar days in local time, so a daylight-saving change
// never shifts them), else the date with the year only when it is not the current
// year. Values below 10^12 are seconds.
QString dayLabel(int64_t stamp, const QDateTime &now);
// The same against the clock seam's now.
QString dayLabel(int64_t stamp);

// The local zone's offset from UTC at that instant (ms since the epoch), in ms. Lists ask
// for many stamps, nearly all in the few stretches of one offset: those stretches are
// kept (per thread), so most stamps are answered without reading the zone again.
int64_t localOffsetMs(int64_t ms);
// Whether two instants (ms since the epoch) fall on the same calendar day in local time.
bool sameLocalDay(int64_t aMs, int64_t bMs);

} // namespace mv
