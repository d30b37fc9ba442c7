#pragma once
// Readers of the push records the gateway receives (and of the server's message
// payloads the history client fetches). Pure functions; a malformed record raises
// ProtoFormatError and nothing of it is returned.

#include "core/json_fwd.h"
#include "core/text_message.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace mv {

// The chat messages of a push record, typing and presence signals included, in order.
QList<TextMessage> decodePushedText(const QByteArray &pushRecord);
// The client message IDs of the messages revoked in a push record, in order.
QStringList decodeRevokedClientMsgIDs(const QByteArray &pushRecord);
// The message a revocation (content type 2101) names: the real gateway puts the revoked
// message's ID in the detail of the content ({"detail": "<JSON text>"}, "clientMsgID");
// the record's own ID (ownID) is the revocation notice's, used only when the detail
// names none. Pushes and history pulls read it alike.
QString revokedMessageID(const QString &content, const QString &ownID);
// The notification content types of a push record (1200–1399, 1500–1599, 1700–1799,
// 2200–2299), one per message record, in order.
QList<int64_t> decodePushedNotices(const QByteArray &pushRecord);
// A notification of a push record: its content type, the conversations its detail
// names (none: the notice names no conversation) and the group it is about (the record's
// group, else the group of its detail; empty for notices about no group).
struct PushedNotice {
    int64_t type = 0;
    QStringList conversationIDs{};
    QString groupID{};
    bool operator==(const PushedNotice &) const = default;
};
QList<PushedNotice> decodePushedNoticeDetails(const QByteArray &pushRecord);

// One server message (content type and content text) as a TextMessage, or none when
// it yields nothing to show.
struct MessagePayload {
    QString clientMsgID{};
    int64_t contentType = 0;
    QString groupID{};
    QString content{};
    QString recvID{};
    QString sendID{};
    int64_t sendTime = 0;
    QString senderName{};
    int64_t seq = 0;
    bool isRead = false;
};
std::optional<TextMessage> messageFromPayload(const MessagePayload &payload);

// A mentions object as a map: empty keys and blank names are dropped, names trimmed.
MentionMap mentionMap(const json::value &value);

} // namespace mv
