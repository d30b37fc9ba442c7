#include "bridge/video_estimates.h"

#include "core/lang.h"

#include <algorithm>
#include <cmath>

namespace mv {

int64_t estimateVideoBytes(int64_t size, const QString &quality, double seconds)
{
    if (quality == QLatin1String("original"))
        return size;
    const double t = std::clamp(seconds, 0.4, 3600.0);
    const bool high = quality == QLatin1String("high");
    const bool medium = quality == QLatin1String("medium");
    const double rate = high ? 0.5 : medium ? 0.22 : 0.1;
    const int64_t cap = std::llround(t * rate * 1024 * 1024);
    int64_t estimate = cap;
    if (size >= 1) {
        const double share = high ? 0.72 : medium ? 0.4 : 0.18;
        estimate = std::min<int64_t>(std::llround(double(size) * share), cap);
    }
    return std::max<int64_t>(estimate, 1024);
}

QString estimateVideoSize(int64_t size, const QString &quality, double seconds)
{
    if (quality == QLatin1String("original")) {
        const QString text = formatMediaSize(size);
        return text.isEmpty() ? L("原画质") : text;
    }
    return L("约 %s", formatMediaSize(estimateVideoBytes(size, quality, seconds)));
}

QString formatMediaSize(int64_t bytes)
{
    if (bytes < 1)
        return QString();
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(std::llround(double(bytes) / 1024)) + QStringLiteral(" KB");
    const double m = double(bytes) / 1048576;
    if (m >= 10)
        return QString::number(std::llround(m)) + QStringLiteral(" MB");
    return QString::number(m, 'f', 1) + QStringLiteral(" MB");
}

} // namespace mv
