/*
 * Turns times, visitor ranges and visibility values into display text, and tells when a shown time
 * will need redrawing. momentTime and momentTimeNextChange share the same minute, hour and day
 * limits, so a change to one has to be made in the other.
 */
#include "moments/moment_labels.h"

#include "core/clock.h"
#include "core/lang.h"

#include <QDateTime>

#include <algorithm>

namespace mv {

QString momentTime(int64_t ms)
{
    if (ms < 1)
        return {};
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs()).toLocalTime();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const int64_t minutes = (now.toMSecsSinceEpoch() - ms) / 60'000;
    if (minutes < 1)
        return L(QStringLiteral("刚刚"));
    const int64_t hours = minutes / 60;
    if (hours < 1)
        return L(QStringLiteral("%s 分钟前"), minutes);
    // Counts calendar days, not spans of 24 hours. A post from 23:50 reads "30 分钟前" at 00:20, but
    // "昨天" at 01:00, when the hour is full and the date differs.
    const int64_t days = t.date().daysTo(now.date());
    if (days == 0)
        return L(QStringLiteral("%s 小时前"), hours);
    if (days == 1)
        return L(QStringLiteral("昨天"));
    if (days < 7)
        return L(QStringLiteral("%s 天前"), days);
    const QDate d = t.date();
    if (d.year() == now.date().year())
        return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
    return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}

int64_t momentTimeNextChange(const QList<int64_t> &times)
{
    constexpr int64_t minute = 60'000;
    constexpr int64_t hour = 60 * minute;
    const int64_t now = nowMs();
    const QDate today = QDateTime::fromMSecsSinceEpoch(now).toLocalTime().date();
    const int64_t midnight = QDateTime(today.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    int64_t next = 0;
    for (const int64_t at : times) {
        if (at < 1)
            continue;
        int64_t change = midnight;
        // A time ahead of the clock reads "刚刚" until a minute after it.
        const int64_t age = std::max<int64_t>(0, now - at);
        // A time 3 min 20 s old changes at its fourth minute, one 2 h 30 min old at its third
        // hour, unless midnight comes first. From 24 hours on only midnight matters.
        if (age < hour)
            change = std::min(change, at + (age / minute + 1) * minute);
        else if (age < 24 * hour)
            change = std::min(change, at + (age / hour + 1) * hour);
        // Here 0 stands for "none found yet", so the first valid time sets the value.
        next = next == 0 ? change : std::min(next, change);
    }
    return next;
}

QString momentRangeLabel(const QString &range)
{
    if (range == QLatin1String("3d"))
        return L(QStringLiteral("最近三天"));
    if (range == QLatin1String("1m"))
        return L(QStringLiteral("最近一个月"));
    if (range == QLatin1String("6m"))
        return L(QStringLiteral("最近半年"));
    // An unknown or empty range ends here too.
    return L(QStringLiteral("全部"));
}

QString momentVisibilityLabel(const QString &visibility)
{
    if (visibility == QLatin1String("private"))
        return L(QStringLiteral("私密"));
    if (visibility == QLatin1String("include"))
        return L(QStringLiteral("部分可见"));
    if (visibility == QLatin1String("exclude"))
        return L(QStringLiteral("不给谁看"));
    // An unknown or empty value is labelled as public.
    return L(QStringLiteral("公开"));
}

} // namespace mv
