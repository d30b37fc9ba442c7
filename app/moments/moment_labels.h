#pragma once
// The labels the moments screens share: the relative time of a post, comment or
// notice (on the process clock, in local time), the visitors' range and the
// audience.

#include <QList>
#include <QString>

#include <cstdint>

namespace mv {

// "刚刚", "%s 分钟前", "%s 小时前", "昨天", "%s 天前", then month/day (this
// year) or year/month/day. "" for a time below 1.
QString momentTime(int64_t ms);
// The first moment after now at which momentTime of any of the times may read
// differently: the next whole minute of a time under an hour old, the next whole hour
// of one under a day old, and for every time the next local midnight. 0 for no times.
int64_t momentTimeNextChange(const QList<int64_t> &times);
QString momentRangeLabel(const QString &range);
QString momentVisibilityLabel(const QString &visibility);

} // namespace mv
