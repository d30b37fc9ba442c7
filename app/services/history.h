#pragma once
// Records of the IM server's history: the sync of the last messages of every
// conversation, read cursors, and the reading of one server message.

#include "core/json_fwd.h"
#include "core/text_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace mv {

class ChatApiException;

// The last messages of every conversation that has any.
struct ChatHistory {
    QList<TextMessage> messages; // all conversations in one list, by sendTime ascending
    QStringList revokedIDs;      // client message IDs revoked by their sender or an admin (content type 2101)
    QStringList deletedIDs;      // client message IDs this user deleted for themselves (status 4)
    QStringList conversationIDs; // every conversation the newest-sequence reply listed, in reply order
};

// How far the user has read one conversation, on any device.
struct ReadCursor {
    int64_t hasReadSeq = 0;
    bool operator==(const ReadCursor &) const = default;
};

// What the server says happened to one message of a pull.
enum class ServerMessageState { Normal, Revoked, Deleted };
// Status 4: deleted for this user; content type 2101: revoked (a deletion wins when both hold).
ServerMessageState serverMessageState(const json::object &message);

// The message a revocation entry of a pull names: the revoked message's client message ID
// from the detail of its content, else the entry's own ID (a revoked original shown in
// place); "" when neither names one.
QString revokedIDOfServerMessage(const json::object &message);

// One server message of a pull as a TextMessage, or none when it yields nothing to show.
// The content is Base64 of UTF-8 text, or (when it does not decode so) the text itself.
std::optional<TextMessage> textFromServer(const json::object &message);

// A revoke refused because the message is revoked already (code 1404, or a server text
// with "already revoke" in any case).
bool isAlreadyRevoked(const ChatApiException &error);

} // namespace mv
