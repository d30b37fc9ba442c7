#pragma once
// Conversation IDs in the server's form and back: "si_" + the two user IDs in
// ascending order joined by "_" for a direct chat, "sg_" + the group ID for a group.
// Every place that builds or reads one goes through these.

#include <QString>

namespace mv {

QString directConversationID(const QString &userA, const QString &userB);
QString groupConversationID(const QString &groupID);
// The conversation of a message: the group's when groupID is set, else the direct one.
QString conversationOf(const QString &sendID, const QString &recvID, const QString &groupID);

// The other user of a direct conversation as seen by myID. User IDs may contain "_",
// so my own ID is matched at either end: "si_" + me + "_" + peer or "si_" + peer + "_" +
// me. "si_me_me" (the saved-messages chat) gives my own ID. An ID that names me at
// neither end gives the segment before the first "_"; a non-direct ID gives "".
QString peerOfConversation(const QString &conversationID, const QString &myID);

// The group of a "sg_" conversation, else "".
QString groupOfConversation(const QString &conversationID);

// A channel ID: "ch-" followed by 12 lower-case hexadecimal digits.
bool isChannelID(const QString &id);

} // namespace mv
