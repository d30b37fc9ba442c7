/*
 * Builds the JSON frames sent to the gateway and judges the ones that come in. Sends and
 * heartbeats share one envelope and differ in the request number and the Base64 text in data. An
 * incoming frame is decoded to a JSON object, matched to its send by isSendAck, then read by
 * ackFailure and ackFailureKind or, on success, by sendAckOf. Nothing is kept between calls, and
 * unusable input comes back as none, -1 or empty parts.
 */
#include "core/gateway_frames.h"

#include "core/friendly_error.h"
#include "core/json.h"
#include "core/lang.h"
#include "core/proto_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mv {

QByteArray gatewayFrame(int64_t reqIdentifier, const QString &token, const QString &sendID,
                        const QString &operationID, const QString &msgIncr, const QString &data)
{
    json::object frame;
    frame["reqIdentifier"] = reqIdentifier;
    frame["token"] = jstr(token);
    frame["sendID"] = jstr(sendID);
    frame["operationID"] = jstr(operationID);
    frame["msgIncr"] = jstr(msgIncr);
    frame["data"] = jstr(data);
    return toJsonBytes(frame);
}

QByteArray sendFrame(const QString &token, const QString &sendID, const QString &operationID,
                     const QString &msgIncr, const QByteArray &record)
{
    return gatewayFrame(kReqSend, token, sendID, operationID, msgIncr, QString::fromLatin1(record.toBase64()));
}

QByteArray heartbeatFrame(const QString &token, const QString &sendID, const QString &operationID,
                          const QString &msgIncr)
{
    ProtoWriter request;
    request.writeString(1, sendID);
    return gatewayFrame(kReqHeartbeat, token, sendID, operationID, msgIncr,
                        QString::fromLatin1(request.bytes().toBase64()));
}

std::optional<json::object> decodeFrame(const QByteArray &bytes)
{
    // The parser rejects malformed UTF-8, so a frame that is not UTF-8 gives none.
    return parseJsonObject(bytes);
}

std::optional<json::object> decodeFrame(const QString &text) { return parseJsonObject(text.toUtf8()); }

int64_t frameReq(const json::object &frame)
{
    const auto it = frame.find("reqIdentifier");
    if (it == frame.end())
        return -1;
    const json::value &v = it->value();
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return v.get_uint64() > uint64_t(INT64_MAX) ? -1 : int64_t(v.get_uint64());
    if (v.is_double()) {
        // 1003.4 gives 1003. The bound lies below 2^63, about 9.22e18, because casting a larger
        // double to int64_t is undefined; NaN fails the comparison too and gives -1.
        const double d = std::round(v.get_double());
        return std::fabs(d) < 9.0e18 ? int64_t(d) : -1;
    }
    return parseIntText(textForm(v)).value_or(-1);
}

bool isSendAck(const json::object &frame, const QString &msgIncr)
{
    if (frameReq(frame) != kReqSend)
        return false;
    const auto it = frame.find("msgIncr");
    return it != frame.end() && textForm(it->value()) == msgIncr;
}

std::optional<QString> ackFailure(const json::object &frame)
{
    const json::value &code = jsonAt(frame, "errCode");
    const bool ok = (code.is_int64() && code.get_int64() == 0) || (code.is_uint64() && code.get_uint64() == 0) ||
                    (code.is_double() && code.get_double() == 0.0) || (code.is_string() && code.get_string() == "0");
    if (ok)
        return std::nullopt;
    QString name = jsonText(frame, "errMsg");
    if (name.isEmpty())
        name = QStringLiteral("发送失败");
    const QString text = friendlyError(name);
    // friendlyError gives an empty text for a cancelled action; the plain failure text stands in,
    // so that a failed send still has something to show.
    return text.isEmpty() ? L("发送失败") : text;
}

// Success is not tested here, so the result has a meaning only for a frame that ackFailure has
// judged failed.
ErrorKind ackFailureKind(const json::object &frame)
{
    const QString name = jsonText(frame, "errMsg");
    const ErrorKind kind = errorKindOf(jsonInt(frame, "errCode"), name);
    // Nothing to tell beyond the failure itself: shown as the plain send failure.
    if (kind == ErrorKind::Other && (name.trimmed().isEmpty() || friendlyError(name).isEmpty()))
        return ErrorKind::Failed;
    return kind;
}

SendAck sendAckOf(const json::object &frame)
{
    SendAck out;
    const auto *text = jsonAt(frame, "data").if_string();
    if (!text || text->empty())
        return out;
    // Decoding fails at an invalid character; the default option would skip it and hand shifted
    // bytes to the reader.
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray(text->data(), qsizetype(text->size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return out;
    try {
        ProtoReader r(*bytes);
        while (r.atData()) {
            // Field number and wire type must both match before a value is read; the rest, such as
            // the client message ID in field 2, is skipped so that the next key is found.
            const auto key = r.readKey();
            if (key.field == 1 && key.wireType == 2)
                out.serverMsgID = r.readString();
            else if (key.field == 3 && key.wireType == 0)
                out.sendTime = int64_t(r.readVarint());
            else
                r.skip(key.wireType);
        }
    } catch (const std::exception &) {
        // A damaged reply: the send itself was acknowledged; its details are unknown.
        return SendAck{};
    }
    return out;
}

std::optional<QString> tokenRefusalOf(const QByteArray &body)
{
    const auto reply = parseJsonObject(body);
    if (!reply)
        return std::nullopt;
    // In code order, as the index is code - 1501: 1501 gives the first name, 1505 the fifth,
    // TokenUnknownError. The range check below must keep matching the array's size.
    static constexpr std::array<const char *, 7> names = {
        "TokenExpiredError",     "TokenInvalidError", "TokenMalformedError", "TokenNotValidYetError",
        "TokenUnknownError",     "TokenKickedError",  "TokenNotExistError",
    };
    const int64_t code = jsonInt(*reply, "errCode");
    if (code < 1501 || code > 1507)
        return std::nullopt;
    const QString name = jsonText(*reply, "errMsg").trimmed();
    // The server's own name when it gives one of the token names, else the code's.
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const char *n) { return name == QLatin1String(n); });
    return friendlyError(known ? name : QString::fromLatin1(names[size_t(code - 1501)]));
}

int64_t backoffDelayMs(int attempts, double r)
{
    static constexpr std::array<int64_t, 5> bases = {1, 2, 4, 8, 15};
    // Zero attempts count as one, and more than five stay at the 15 s base. A third attempt has a
    // base of 4 s: r = 0 gives 3200 ms, r = 0.5 gives 4000 ms.
    const int n = std::clamp(attempts, 1, 5);
    return std::llround(double(bases[size_t(n - 1)]) * 1000.0 * (0.8 + 0.4 * r));
}

} // namespace mv
