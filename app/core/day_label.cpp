#include "core/day_label.h"

#include "core/clock.h"
#include "core/lang.h"

namespace mv {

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
