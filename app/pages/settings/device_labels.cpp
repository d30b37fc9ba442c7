/*
 * Builds the device texts from a login record and the current time. The one-line summary and the
 * detail share the same wording for times, and both collect their parts in a list from which empty
 * ones are dropped before joining, so a missing field leaves no stray separator or blank line.
 */
#include "pages/settings/device_labels.h"

#include "services/this_device.h"
#include "core/lang.h"

#include <QDateTime>
#include <QStringList>

namespace mv {

bool isStale(const LoginDevice &device, int64_t now) { return device.at > 0 && now - device.at > kStaleAfterMs; }

QString seenLabel(int64_t at, int64_t now)
{
    if (at < 1)
        return L("最近登录");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(at).toLocalTime();
    const QDateTime today = QDateTime::fromMSecsSinceEpoch(now).toLocalTime();
    const QString hhmm = when.toString(QStringLiteral("HH:mm"));
    // Calendar days in local time are compared, not elapsed hours: a login at 23:59 seen two
    // minutes later already shows its date.
    if (when.date() == today.date())
        return L("今天 %s", hhmm);
    return mvDate(when, when.date().year() != today.date().year()) + QLatin1Char(' ') + hhmm;
}

QString deviceLine(const LoginDevice &device, bool mine, int64_t now)
{
    QStringList parts;
    // Being this device wins over being stale, and the stale mark takes the place of the time.
    parts << (mine ? L("这台") : isStale(device, now) ? L("可能已失效") : seenLabel(device.at, now));
    parts << device.os;
    parts << L("编号 %s", device.shortCode());
    if (!device.country.isEmpty())
        parts << countryLabel(device.country);
    parts << device.ip;
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString deviceDetail(const LoginDevice &device, bool mine, int64_t now)
{
    QStringList lines;
    if (mine)
        lines << L("当前这台设备");
    // The model is left out when it would only repeat the title.
    if (!device.name.isEmpty() && device.name != device.title())
        lines << L("型号 %s", device.name);
    lines << device.os;
    lines << L("编号 %s", device.shortCode());
    if (!device.ver.isEmpty())
        lines << L("应用 %s", device.ver);
    if (!device.country.isEmpty() || !device.ip.isEmpty()) {
        QStringList place;
        if (!device.country.isEmpty())
            place << countryLabel(device.country);
        if (!device.ip.isEmpty())
            place << device.ip;
        lines << place.join(QStringLiteral(" · "));
    }
    // Without this check an unknown first time would read "最近登录", as seenLabel answers for values
    // below 1.
    if (device.first > 0)
        lines << L("首次记录 %s", seenLabel(device.first, now));
    lines << (mine ? L("当前会话") : seenLabel(device.at, now));
    QStringList kept;
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty())
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

} // namespace mv
