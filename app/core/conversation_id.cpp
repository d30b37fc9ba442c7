/*
 * Builds conversation IDs from user or group IDs and takes them apart again, with both directions
 * sharing the two prefixes below. The functions keep no state and report an ID of the wrong kind
 * with an empty string or false.
 */
#include "core/conversation_id.h"

namespace mv {

namespace {
const QLatin1String kDirect("si_");
const QLatin1String kGroup("sg_");
} // namespace

QString directConversationID(const QString &userA, const QString &userB)
{
    // Sorting makes both users arrive at the same ID. QString compares code units, not numbers, so
    // "u9" and "u10" give "si_u10_u9" in either argument order.
    const bool aFirst = userA < userB;
    return kDirect + (aFirst ? userA : userB) + QChar(u'_') + (aFirst ? userB : userA);
}

QString groupConversationID(const QString &groupID) { return kGroup + groupID; }

QString conversationOf(const QString &sendID, const QString &recvID, const QString &groupID)
{
    return groupID.isEmpty() ? directConversationID(sendID, recvID) : groupConversationID(groupID);
}

QString peerOfConversation(const QString &conversationID, const QString &myID)
{
    if (!conversationID.startsWith(kDirect))
        return {};
    const QString rest = conversationID.mid(kDirect.size());
    if (!myID.isEmpty()) {
        if (rest == myID + QChar(u'_') + myID)
            return myID;
        if (rest.startsWith(myID + QChar(u'_')))
            return rest.mid(myID.size() + 1);
        if (rest.endsWith(QChar(u'_') + myID))
            return rest.left(rest.size() - myID.size() - 1);
    }
    // Reached when myID is empty or at neither end. Without a "_" the whole remainder is returned,
    // so "si_a" gives "a".
    const qsizetype cut = rest.indexOf(QChar(u'_'));
    return cut < 0 ? rest : rest.left(cut);
}

QString groupOfConversation(const QString &conversationID)
{
    return conversationID.startsWith(kGroup) ? conversationID.mid(kGroup.size()) : QString();
}

bool isChannelID(const QString &id)
{
    if (id.size() != 15 || !id.startsWith(QLatin1String("ch-")))
        return false;
    for (qsizetype i = 3; i < id.size(); ++i) {
        const QChar c = id[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace mv
