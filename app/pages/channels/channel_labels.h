#pragma once
// The one-line descriptions of a channel every channel surface shares: its kind and its
// subscriber count.

#include <QString>

#include <cstdint>

namespace mv {

// "公开频道" or "私有频道".
QString channelKindLabel(bool isPublic);
// "还没有订阅者" for none (or a negative count), else "%s 位订阅者".
QString channelSubsLine(int64_t subs);

} // namespace mv
