/*
 * Works out how far a forward may reach, which messages belong together as albums, and how fast a
 * heavy run may go. Both album functions use albumItem() to decide what belongs to an album. Only
 * ForwardPacer keeps state, the times of the batches it let through; the other functions depend on
 * their arguments alone, apart from the note's translation.
 */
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
    // Whole-number division: 11 messages allow 90 chats and 30 allow 33. For 2000 it gives 0,
    // which the clamp raises to 1.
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
    // The totals need a pass of their own, because the first item's place already carries the
    // album's full count.
    QHash<QString, int> counts;
    for (const auto &m : messages)
        if (albumItem(m))
            ++counts[m.mediaAlbumID()];
    QHash<QString, int> next;
    QHash<QString, AlbumPlace> out;
    for (const auto &m : messages) {
        if (!albumItem(m) || counts.value(m.mediaAlbumID()) < 2)
            continue;
        // Places start at 0 and skip other messages: picture, text, picture of one album gives the
        // pictures places 0 and 1 of 2.
        const int index = next[m.mediaAlbumID()]++;
        out.insert(m.clientMsgID(), AlbumPlace{m.mediaAlbumID(), counts.value(m.mediaAlbumID()), index});
    }
    return out;
}

QList<TextMessage> withAlbumSiblings(const QList<TextMessage> &messages, const QList<TextMessage> &chat)
{
    QSet<QString> albums;
    for (const auto &m : messages)
        if (albumItem(m))
            albums.insert(m.mediaAlbumID());
    // Without an album the given order is kept, not the chat's.
    if (albums.isEmpty())
        return messages;
    QSet<QString> chosen;
    for (const auto &m : messages)
        chosen.insert(m.clientMsgID());
    QList<TextMessage> out;
    QSet<QString> inChat;
    for (const auto &m : chat) {
        inChat.insert(m.clientMsgID());
        // The media URL is asked of added siblings only; a chosen message stays even without one.
        if (chosen.contains(m.clientMsgID()) ||
            (albumItem(m) && albums.contains(m.mediaAlbumID()) && !m.mediaURL().isEmpty()))
            out << m;
    }
    for (const auto &m : messages)
        if (!inChat.contains(m.clientMsgID()))
            out << m;
    return out;
}

// Adding 9 rounds up to full batches: 25 messages make 3, so 6 targets give 18, not heavy, and 7
// give 21, heavy.
bool heavyForward(int messageCount, int targetCount) { return (messageCount + 9) / 10 * targetCount > 18; }

bool ForwardPacer::admit(int64_t nowMs)
{
    // Once stamps a minute old are dropped, the list's size is the last minute's count.
    m_stamps.removeIf([&](int64_t t) { return nowMs - t >= 60'000; });
    const auto recent = std::count_if(m_stamps.cbegin(), m_stamps.cend(), [&](int64_t t) { return nowMs - t < 10'000; });
    if (recent < 18 && m_stamps.size() < 55) {
        m_stamps << nowMs;
        return true;
    }
    // A refusal leaves no stamp, so asking again does not lengthen the wait.
    return false;
}

} // namespace mv
