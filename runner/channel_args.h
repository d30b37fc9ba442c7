#pragma once
// Readers of the named arguments of a channel call. A call carries one value; methods
// with arguments expect a map of them. Every reader falls back to its default when the
// arguments are not a map, the key is missing or the value is of another kind, so no
// call is ever refused for the kind of its arguments.

#include "embed/value.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace mv {

// The value stored under the key when the arguments are a map holding it; nullptr
// otherwise (null arguments, a list, a number, a missing key).
const embed::Value *FindArg(const embed::Value &args, const QString &name);

// The value if it is a bool, else the default.
bool ArgBool(const embed::Value &args, const QString &name, bool fallback);
// A 32- or 64-bit integer, or a double truncated toward zero (a double outside the
// 64-bit range is held at its nearest end); else the default. NaN gives the default.
int64_t ArgInt(const embed::Value &args, const QString &name, int64_t fallback);
// A double, or an integer converted; else the default.
double ArgDouble(const embed::Value &args, const QString &name, double fallback);
// The value if it is a text, else the default.
QString ArgString(const embed::Value &args, const QString &name, const QString &fallback = {});
// A copy of the value if it is a byte list, else an empty byte list.
QByteArray ArgBytes(const embed::Value &args, const QString &name);

// A 64-bit integer held within the 32-bit range.
int32_t ClampToInt32(int64_t value);

} // namespace mv
