#pragma once
// The forward rules that need no screen: how many chats one forward may reach, the
// picker's note, which messages travel as albums and at which places, whether a run is
// heavy, and the pacing of heavy runs.

#include "core/text_message.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

namespace mv {

// 100 chats for up to 10 messages; else 1000 / count, between 1 and 100.
int forwardChatLimit(int messageCount);
// Empty at the full limit; else "这次有 %s 条消息，最多发给 %s 个聊天" (translated).
QString forwardLimitNote(int messageCount);

struct AlbumPlace {
    QString albumID; // the source album (each target gets its own new ID)
    int count = 0;
    int index = 0;
    bool operator==(const AlbumPlace &) const = default;
};
// For every picture or video whose album has at least two pictures or videos among the
// messages: its album, their number and its place among them in the given order.
QHash<QString, AlbumPlace> forwardAlbumPlaces(const QList<TextMessage> &messages);

// The messages widened to whole albums: the chat's messages in chat order that are chosen
// or are pictures and videos with a media URL of a chosen album, then the chosen ones the
// chat does not hold, in their order.
QList<TextMessage> withAlbumSiblings(const QList<TextMessage> &messages, const QList<TextMessage> &chat);

// A run of batches of ten to every target: heavy beyond 18 batches.
bool heavyForward(int messageCount, int targetCount);

// The pacing of a heavy run: at most 18 batches in any 10 s and fewer than 55 in a minute.
class ForwardPacer {
public:
    // True (and the batch is stamped) when a batch may go at this time.
    bool admit(int64_t nowMs);
    static constexpr int64_t kStepMs = 400; // the wait before asking again

private:
    QList<int64_t> m_stamps;
};

} // namespace mv
