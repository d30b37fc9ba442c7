#pragma once
// The message record the client sends over the gateway, in protobuf form: the message
// itself, its content as JSON text and the offline push info the server uses to
// notify receivers who are not connected.

#include "core/text_message.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace mv {

// The service kinds that travel in the "service" key of a text message's content;
// any other kind travels (and arrives) as plain text.
bool isKnownServiceKind(const QString &kind);

// A text, service or call message, or (content type 113, online-only) a typing or
// presence signal.
struct OutgoingText {
    QString clientMsgID{};
    QString groupID{};
    QString senderName{};
    QString recvID{};
    QString sendID{};
    int64_t sendTime = 0;
    int sessionType = 1; // 1 direct, 3 group
    QString text{};
    QString card{};
    QString faceURL{};
    QString forwardId{};
    QString presence{};
    MessageQuote quote{};
    QString serviceKind{};
    int contentType = 101;
    MentionMap mentions{};
    bool onlineOnly = false;
};

// A picture, voice clip, video or file whose media is already uploaded.
struct OutgoingMedia {
    int64_t albumCount = 0;
    QString albumID{};
    int64_t albumIndex = 0;
    QString caption{};
    QString clientMsgID{};
    QString faceURL{};
    QString forwardId{};
    QString groupID{};
    int64_t height = 0;
    QString mediaKind{}; // "image", "voice", "video"; anything else is a file
    QString mediaName{};
    QString senderName{};
    MessageQuote quote{};
    QString recvID{};
    int64_t seconds = 0;
    QString sendID{};
    int64_t sendTime = 0;
    int sessionType = 1;
    int64_t size = 0;
    QString url{};
    int64_t width = 0;
};

QByteArray encodeTextMessage(const OutgoingText &message);
QByteArray encodeMediaMessage(const OutgoingMedia &message);

// The offline-push description made from a message text: trimmed, line feeds turned
// into spaces, cut to 80 UTF-16 units plus "…" (never inside a surrogate pair).
QString pushTextOf(const QString &text);

} // namespace mv
