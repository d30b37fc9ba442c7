/*
 * Turns one message object of a history pull into what the client works with. serverMessageState
 * sorts the entry into deleted, revoked or normal, revokedIDOfServerMessage finds the message a
 * revocation is about, and textFromServer builds a TextMessage. The last two share decodeContent,
 * so the readers behind them are handed decoded text. No state is kept between calls.
 */
#include "services/history.h"

#include "core/chat_api_exception.h"
#include "core/json.h"
#include "core/push_decoder.h"
#include "services/reply_readers.h"

#include <QStringDecoder>

namespace mv {

namespace {

constexpr int64_t kRevoked = 2101;
constexpr int64_t kStatusDeleted = 4;

// Base64 of strict UTF-8, else the content unchanged.
QString decodeContent(const QString &content)
{
    for (const QChar c : content) {
        if (c.unicode() > 0x7F)
            return content; // not Base64
    }
    // Aborting on errors refuses the whole text at the first foreign character instead of skipping
    // it, so a plain "hi there" comes back unchanged because of its space.
    const auto decoded = QByteArray::fromBase64Encoding(
        content.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return content;
    // Plain text can happen to be valid Base64: "abcd" decodes to the bytes 69 B7 1D, which are
    // not UTF-8, so "abcd" itself is returned. Stateless makes a sequence cut off at the end count
    // as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return content;
    return text;
}

} // namespace

ServerMessageState serverMessageState(const json::object &message)
{
    if (asInt(jsonAt(message, "status")) == kStatusDeleted)
        return ServerMessageState::Deleted;
    if (asInt(jsonAt(message, "contentType")) == kRevoked)
        return ServerMessageState::Revoked;
    return ServerMessageState::Normal;
}

QString revokedIDOfServerMessage(const json::object &message)
{
    return revokedMessageID(decodeContent(jsonText(message, "content")), jsonText(message, "clientMsgID"));
}

std::optional<TextMessage> textFromServer(const json::object &message)
{
    const int64_t contentType = asInt(jsonAt(message, "contentType"));
    const QString content = jsonText(message, "content");
    if (content.isEmpty())
        return std::nullopt;
    const QString text = decodeContent(content);
    if (text.isEmpty())
        return std::nullopt;
    MessagePayload p;
    p.clientMsgID = jsonText(message, "clientMsgID");
    p.contentType = contentType;
    p.groupID = jsonText(message, "groupID");
    p.content = text;
    p.recvID = jsonText(message, "recvID");
    p.sendID = jsonText(message, "sendID");
    p.sendTime = asInt(jsonAt(message, "sendTime"));
    p.senderName = jsonText(message, "senderNickname");
    p.seq = asInt(jsonAt(message, "seq"));
    p.isRead = jsonTrue(message, "isRead");
    try {
        return messageFromPayload(p);
    } catch (...) {
        // A content the readers cannot make sense of drops this one message.
        return std::nullopt;
    }
}

bool isAlreadyRevoked(const ChatApiException &error)
{
    // Lower-casing first lets "Already Revoked" match, since "already revoked" contains the
    // searched words.
    return error.code == 1404 || error.errMsg.toLower().contains(QLatin1String("already revoke"));
}

} // namespace mv
