#include "core/day_label.h"

#include "core/clock.h"
#include "core/lang.h"

#include <QTimeZone>

#include <array>
#include <limits>

namespace mv {

namespace {

// A stretch of time between two transitions of the local zone, over which the offset
// from UTC holds.
struct OffsetSpan {
    int64_t from = 0;
    int64_t to = 0; // empty until looked up
    int64_t offsetMs = 0;
};

OffsetSpan offsetSpanAt(int64_t ms)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    OffsetSpan span;
    span.offsetMs = int64_t(zone.offsetFromUtc(at)) * 1000;
    // A transition at the very instant belongs to the span it opens.
    const QTimeZone::OffsetData before = zone.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData after = zone.nextTransition(at);
    span.from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : std::numeric_limits<int64_t>::min();
    span.to = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() : std::numeric_limits<int64_t>::max();
    return span;
}

constexpr int64_t kDayMs = 86'400'000;

// The local calendar day of an instant, counted from the epoch's.
int64_t localDayIndex(int64_t ms)
{
    const int64_t local = ms + localOffsetMs(ms);
    return local / kDayMs - (local % kDayMs < 0 ? 1 : 0);
}

} // namespace

int64_t localOffsetMs(int64_t ms)
{
    thread_local std::array<OffsetSpan, 4> spans{};
    thread_local std::size_t nextSlot = 0;
    for (const OffsetSpan &s : spans)
        if (ms >= s.from && ms < s.to)
            return s.offsetMs;
    spans[nextSlot] = offsetSpanAt(ms);
    const int64_t offset = spans[nextSlot].offsetMs;
    nextSlot = (nextSlot + 1) % spans.size();
    return offset;
}

bool sameLocalDay(int64_t aMs, int64_t bMs) { return localDayIndex(aMs) == localDayIndex(bMs); }

QString dayLabel(int64_t stamp, const QDateTime &now)
{
    if (stamp < 1)
        return QString();
    const int64_t ms = stamp < 1'000'000'000'000LL ? stamp * 1000 : stamp;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (t.date() == today)
        return L("今天");
    if (t.date() == today.addDays(-1))
        return L("昨天");
    return mvDate(t, t.date().year() != today.year());
}

QString dayLabel(int64_t stamp) { return dayLabel(stamp, QDateTime::fromMSecsSinceEpoch(nowMs())); }

} // namespace mv
