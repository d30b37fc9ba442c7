#pragma once
// The standard binary codec of the channels and the method-call envelopes on top of it.
//
// Wire form of a value: one type byte, then its payload (little-endian):
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 double (aligned to 8 bytes from the
//   start of the message), 7 UTF-8 string, 8 byte list, 12 list, 13 string-keyed map.
// Sizes: below 254 one byte; 254 then uint16; 255 then uint32.

#include "value.h"

#include <optional>

namespace embed {

QByteArray encodeValue(const Value &value);
// Decodes exactly one value that fills the whole buffer; nullopt on any malformed,
// truncated or trailing input. Never reads past the end of the data.
std::optional<Value> decodeValue(const QByteArray &bytes, QString *error = nullptr);

struct MethodCall {
    QString method;
    Value arguments;
};

QByteArray encodeMethodCall(const MethodCall &call);
std::optional<MethodCall> decodeMethodCall(const QByteArray &bytes);

// One reply to a method call: success with a value, error with a short ASCII code,
// a message and optional details, or not implemented (the empty reply).
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    Value value;    // success value, or the error details
    QString code;   // error only
    QString message; // error only

    static MethodReply success(Value v) { return {Kind::Success, std::move(v), {}, {}}; }
    static MethodReply error(QString code, QString message, Value details = {})
    {
        return {Kind::Error, std::move(details), std::move(code), std::move(message)};
    }
    static MethodReply notImplemented() { return {}; }
    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
};

// Success and error envelopes; not implemented is the empty byte array.
QByteArray encodeReply(const MethodReply &reply);
// Empty input is "not implemented"; malformed input is an error with code "decode".
MethodReply decodeReply(const QByteArray &bytes);

} // namespace embed
