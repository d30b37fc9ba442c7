/*
 * Turns an instant into a label by comparing local calendar dates, not elapsed hours. The checks
 * run from nearest to farthest, and each relies on the earlier ones having failed.
 */
#include "services/receipt_time_label.h"

#include "core/lang.h"

#include <QDateTime>

namespace mv {

QString localClockText(int64_t atMs)
{
    return QDateTime::fromMSecsSinceEpoch(atMs).toLocalTime().toString(QStringLiteral("HH:mm"));
}

int64_t localDayDistance(int64_t thenMs, int64_t nowMs)
{
    const QDate then = QDateTime::fromMSecsSinceEpoch(thenMs).toLocalTime().date();
    const QDate now = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().date();
    // 23:50 to 00:10 the next day counts as 1, though only 20 minutes passed. An instant after
    // nowMs on a later date gives a negative number, which the label treats as today.
    return then.daysTo(now);
}

QString receiptTimeLabel(int64_t atMs, int64_t nowMs, bool lastSeen)
{
    const QString clock = localClockText(atMs);
    const int64_t days = localDayDistance(atMs, nowMs);
    const QDate date = QDateTime::fromMSecsSinceEpoch(atMs).toLocalTime().date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().date();
    if (days < 1)
        return lastSeen ? L(QStringLiteral("最后上线 %s"), clock) : clock;
    // Tested before the year, so 31 December seen on 1 January is still yesterday.
    if (days == 1)
        return lastSeen ? L(QStringLiteral("最后上线 昨天 %s"), clock) : L(QStringLiteral("昨天 %s"), clock);
    if (date.year() == today.year())
        return lastSeen ? L(QStringLiteral("最后上线 %s月%s日 %s"), date.month(), date.day(), clock)
                        : L(QStringLiteral("%s月%s日 %s"), date.month(), date.day(), clock);
    return lastSeen ? L(QStringLiteral("最后上线 %s年%s月%s日"), date.year(), date.month(), date.day())
                    : L(QStringLiteral("%s年%s月%s日"), date.year(), date.month(), date.day());
}

} // namespace mv
