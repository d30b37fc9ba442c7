#pragma once
// The labels the moments screens share: the relative time of a post, comment or
// notice (on the process clock, in local time), the visitors' range and the
// audience.

#include <QString>

#include <cstdint>

namespace mv {

// "刚刚", "%s 分钟前", "%s 小时前", "昨天", "%s 天前", then month/day (this
// year) or year/month/day. "" for a time below 1.
QString momentTime(int64_t ms);
QString momentRangeLabel(const QString &range);
QString momentVisibilityLabel(const QString &visibility);

} // namespace mv
