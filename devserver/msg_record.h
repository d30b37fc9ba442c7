#pragma once
// The IM server's message record (field by field as the gateway carries it), its JSON form
// in history replies, and the few small records around it (send reply, push record,
// newest-sequence request and reply).

#include "json_util.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace devserver {

enum SessionType { SingleChat = 1, GroupChat = 3, NotificationChat = 4 };
enum MsgStatus { MsgSending = 1, MsgSucceeded = 2, MsgFailed = 3, MsgDeleted = 4 };

namespace content {
constexpr int Text = 101;
constexpr int Picture = 102;
constexpr int Voice = 103;
constexpr int Video = 104;
constexpr int File = 105;
constexpr int Typing = 113;
constexpr int FirstUser = 101;
constexpr int LastUser = 199;
constexpr int FriendAdded = 1204;
constexpr int UserInfoUpdated = 1303;
constexpr int GroupCreated = 1501;
constexpr int ClearConversation = 1703;
constexpr int Revoke = 2101;
constexpr int HasReadReceipt = 2200;
} // namespace content

struct MsgRecord {
    QString sendID;           // 1
    QString recvID;           // 2
    QString groupID;          // 3
    QString clientMsgID;      // 4
    QString serverMsgID;      // 5
    qint64 senderPlatformID = 0; // 6
    QString senderNickname;   // 7
    QString senderFaceURL;    // 8
    qint64 sessionType = 0;   // 9
    qint64 msgFrom = 0;       // 10
    qint64 contentType = 0;   // 11
    QByteArray content;       // 12
    qint64 seq = 0;           // 14
    qint64 sendTime = 0;      // 15
    qint64 createTime = 0;    // 16
    qint64 status = 0;        // 17
    bool isRead = false;      // 18
    std::vector<std::pair<QString, bool>> options; // 19 (map entries, in order)
    QByteArray offlinePushInfo; // 20, kept as its record bytes
    QStringList atUserIDList; // 21
    QString attachedInfo;     // 22
    QString ex;               // 23

    QByteArray encode() const;
    // Throws wire::WireError on a malformed record or a string field with invalid UTF-8.
    static MsgRecord decode(const QByteArray &bytes);
    // The option's value, or true when the record does not name it.
    bool option(const QString &name) const;
    // The JSON form of history replies (content in Base64).
    json::object toJson() const;
};

// Send reply: server message ID = 1, client message ID = 2, send time = 3.
QByteArray encodeSendReply(const QString &serverMsgID, const QString &clientMsgID, qint64 sendTime);

// Push record: field 1 = message map, field 2 = notification map; each entry is
// {1: conversation ID, 2: {1: repeated message record}}.
QByteArray encodePush(const QString &conversationID, const QList<MsgRecord> &messages, bool notification);

// Newest-sequence request {1: userID} and reply {1: map conv -> max seq, 2: map conv -> min seq}.
QString decodeNewestSeqRequest(const QByteArray &bytes);
QByteArray encodeNewestSeqReply(const QList<std::pair<QString, qint64>> &maxSeqs,
                                const QList<std::pair<QString, qint64>> &minSeqs);

// ---- the gateway's other requests and replies (all readers throw wire::WireError) ----

// Pull by ranges: {1: userID, 2: repeated {1: conversationID, 2: begin, 3: end, 4: num}, 3: order}.
struct SeqWindow {
    QString conversationID;
    qint64 begin = 0;
    qint64 end = 0;
    qint64 num = 0;
};
struct PullRangesRequest {
    QString userID;
    QList<SeqWindow> ranges;
    qint64 order = 0; // 0 ascending, 1 descending
};
PullRangesRequest decodePullRangesRequest(const QByteArray &bytes);

// Pull by seq lists: {1: userID, 2: repeated {2: conversationID, 3: repeated seq}, 3: order}.
struct PullSeqsRequest {
    QString userID;
    QList<std::pair<QString, QList<qint64>>> conversations;
    qint64 order = 0;
};
PullSeqsRequest decodePullSeqsRequest(const QByteArray &bytes);

// A request naming the user and some conversations: {1: userID, 2: repeated conversationID}
// (read and newest seqs, last messages; further fields are skipped).
struct ConversationsRequest {
    QString userID;
    QStringList conversationIDs;
};
ConversationsRequest decodeConversationsRequest(const QByteArray &bytes);

// {1: userID, 2: a flag or number} (background state: isBackground; sign-out: platformID).
struct UserFlagRequest {
    QString userID;
    qint64 value = 0;
};
UserFlagRequest decodeUserFlagRequest(const QByteArray &bytes);

// The messages of one conversation in a pull reply: {1: repeated record, 2: isEnd, 3: endSeq}.
struct PulledMsgs {
    QList<MsgRecord> msgs;
    bool isEnd = false;
    qint64 endSeq = 0;
};
// A pull reply: {1: map conv -> messages, 2: map conv -> notification messages}, in the
// order given.
QByteArray encodePullReply(const QList<std::pair<QString, PulledMsgs>> &msgs,
                           const QList<std::pair<QString, PulledMsgs>> &notifications);

// Read and newest seqs reply: {1: map conv -> {1: maxSeq, 2: hasReadSeq, 3: maxSeqTime}}.
struct ReadState {
    qint64 maxSeq = 0;
    qint64 hasReadSeq = 0;
    qint64 maxSeqTime = 0;
};
QByteArray encodeReadStatesReply(const QList<std::pair<QString, ReadState>> &states);

// Last messages reply: {1: map conv -> record}.
QByteArray encodeLastMessagesReply(const QList<std::pair<QString, MsgRecord>> &messages);

} // namespace devserver
