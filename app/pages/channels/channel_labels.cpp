/*
 * Puts a channel's kind and subscriber count into words, passing the strings through L.
 */
#include "pages/channels/channel_labels.h"

#include "core/lang.h"

namespace mv {

QString channelKindLabel(bool isPublic)
{
    return isPublic ? L(QStringLiteral("公开频道")) : L(QStringLiteral("私有频道"));
}

QString channelSubsLine(int64_t subs)
{
    // 0 and -1 both land here; 2 and up fill the %s below.
    if (subs <= 0)
        return L(QStringLiteral("还没有订阅者"));
    if (subs == 1)
        return L(QStringLiteral("1 位订阅者"));
    return L(QStringLiteral("%s 位订阅者"), QString::number(subs));
}

} // namespace mv
