#include "home/forward_rules.h"

#include "core/lang.h"

#include <QSet>

#include <algorithm>

namespace mv {

namespace {

bool albumItem(const TextMessage &m)
{
    return !m.mediaAlbumID().isEmpty() &&
           (m.mediaKind() == QLatin1String("image") || m.mediaKind() == QLatin1String("video"));
}

} // namespace

int forwardChatLimit(int messageCount)
{
    if (messageCount <= 10)
        return 100;
    return std::clamp(1000 / messageCount, 1, 100);
}

QString forwardLimitNote(int messageCount)
{
    const int limit = forwardChatLimit(messageCount);
    if (limit == 100)
        return {};
    return L(QStringLiteral("这次有 %s 条消息，最多发给 %s 个聊天"), QString::number(messageCount),
             QString::number(limit));
}

QHash<QString, AlbumPlace> forwardAlbumPlaces(const QList<TextMessage> &messages)
{
    QHash<QString, int> counts;
    for (const auto &m : messages)
        if (albumItem(m))
            ++counts[m.mediaAlbumID()];
    QHash<QString, int> next;
    QHash<QString, AlbumPlace> out;
    for (const auto &m : messages) {
        if (!albumItem(m) || counts.value(m.mediaAlbumID()) < 2)
            continue;
        const int index = next[m.mediaAlbumID()]++;
        out.insert(m.clientMsgID(), AlbumPlace{m.mediaAlbumID(), counts.value(m.mediaAlbumID()), index});
    }
    return out;
}

QList<TextMessage> withAlbumSiblings(const QList<TextMessage> &messages, const QList<TextMessage> &chat)
{
    QList<TextMessage> out;
    QSet<QString> taken;
    QSet<QString> albums;
    for (const auto &m : messages) {
        if (albumItem(m) && !albums.contains(m.mediaAlbumID())) {
            albums.insert(m.mediaAlbumID());
            bool any = false;
            for (const auto &c : chat) {
                if (c.mediaAlbumID() != m.mediaAlbumID() || !albumItem(c) || c.mediaURL().isEmpty())
                    continue;
                any = true;
                if (!taken.contains(c.clientMsgID())) {
                    taken.insert(c.clientMsgID());
                    out << c;
                }
            }
            if (any)
                continue;
        }
        if (!taken.contains(m.clientMsgID())) {
            taken.insert(m.clientMsgID());
            out << m;
        }
    }
    return out;
}

bool heavyForward(int messageCount, int targetCount) { return (messageCount + 9) / 10 * targetCount > 18; }

bool ForwardPacer::admit(int64_t nowMs)
{
    m_stamps.removeIf([&](int64_t t) { return nowMs - t >= 60'000; });
    const auto recent = std::count_if(m_stamps.cbegin(), m_stamps.cend(), [&](int64_t t) { return nowMs - t < 10'000; });
    if (recent < 18 && m_stamps.size() < 55) {
        m_stamps << nowMs;
        return true;
    }
    return false;
}

} // namespace mv
