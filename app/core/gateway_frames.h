#pragma once
// The JSON frames of the message gateway: the frames the client writes (heartbeat,
// send), the reading of incoming frames, acknowledgement matching and judging, request
// IDs (RequestIds, with the gateway) and the redial back-off.

#include "core/error_kind.h"
#include "core/json_fwd.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace mv {

// Request identifiers.
enum GatewayReq : int64_t {
    kReqHeartbeat = 1001, // out: heartbeat (any answer is a sign of life)
    kReqSend = 1003,      // out: a message or signal; in: its acknowledgement
    kReqPush = 2001,      // in: pushed messages
    kReqKicked = 2002,    // in: this session was kicked off the gateway
};

// An outgoing frame: {"reqIdentifier", "token", "sendID", "operationID", "msgIncr",
// "data"} as UTF-8 JSON, written as one binary websocket frame.
QByteArray gatewayFrame(int64_t reqIdentifier, const QString &token, const QString &sendID,
                        const QString &operationID, const QString &msgIncr, const QString &data);
// A send frame: the record bytes in standard Base64 with padding.
QByteArray sendFrame(const QString &token, const QString &sendID, const QString &operationID,
                     const QString &msgIncr, const QByteArray &record);

// A heartbeat frame: its data is the newest-sequence request naming the user (a
// protobuf record whose field 1 is the user ID), in Base64, which the server answers
// like any request rather than with an error.
QByteArray heartbeatFrame(const QString &token, const QString &sendID, const QString &operationID,
                          const QString &msgIncr);

// The largest frame the gateway reads; a longer one makes it drop the link.
inline constexpr qsizetype kMaxGatewayFrameBytes = 51'200;

// An incoming frame as a JSON object; none for anything else (not UTF-8, not JSON,
// not an object).
std::optional<json::object> decodeFrame(const QByteArray &bytes);
std::optional<json::object> decodeFrame(const QString &text);

// The request identifier of a frame: an integer is itself, a number with a fraction is
// rounded, anything else parsed from its text form; -1 when that fails (also for a
// missing key).
int64_t frameReq(const json::object &frame);
// The frame acknowledges the send with this client message ID.
bool isSendAck(const json::object &frame, const QString &msgIncr);
// The user text of a failed acknowledgement, or none when the send succeeded
// ("errCode" the number 0 or the text "0").
std::optional<QString> ackFailure(const json::object &frame);
// The kind of a failed acknowledgement, by its "errCode" (or its "errMsg" name); one
// that names no error at all is a plain failure.
ErrorKind ackFailureKind(const json::object &frame);

// What the server answered for a sent record: its own ID for the message and the send
// time it gave it (0 when the answer did not say).
struct SendAck {
    QString serverMsgID;
    int64_t sendTime = 0;
    bool operator==(const SendAck &) const = default;
};
// The answer a successful acknowledgement carries in its "data" (Base64 of the send
// reply: 1 server message ID, 2 client message ID, 3 send time); empty parts for a
// missing or damaged one.
SendAck sendAckOf(const json::object &frame);

// The user text of a dial refused for its token: the body of a failed upgrade holding
// errCode 1501-1507 (expired, invalid, malformed, not yet valid, unknown, kicked, not
// existing); none for any other body.
std::optional<QString> tokenRefusalOf(const QByteArray &body);

// The redial delay after the given number of failed attempts: 1, 2, 4, 8, 15 s by
// attempt (the last repeating) scaled by 0.8 + 0.4 × r, r in [0, 1).
int64_t backoffDelayMs(int attempts, double r);

} // namespace mv
